#include "Expat/XMLParser.h"
#include "Filters/JBIG2/Jbig2Internal.h"
#include "SDF/Obj.h"
