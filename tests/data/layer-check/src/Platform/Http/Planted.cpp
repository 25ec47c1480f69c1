#include "Common/Exception.h"
#include "PDF/Download/Downloader.h"
#include "Platform/Http/HttpRangeReceiver.h"
