#pragma once
#include <vector>

#include "Filters/Filter.h"
#include "PDF/Rect.h"
#include "Platform/FileSystem.h"
#include "Platform/Http/HttpRangeReceiver.h"
