#include "Filters/MemoryFilter.h"
#include "Platform/Http/HttpRangeReceiver.h"
