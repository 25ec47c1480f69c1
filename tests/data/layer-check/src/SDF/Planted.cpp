#include "Filters/Filter.h"
#include "PDF/Page.h"
#include "PDF/Point.h"
#include "SDF/Obj.h"
