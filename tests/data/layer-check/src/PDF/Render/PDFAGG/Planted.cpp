#include "PDF/Page.h"
#include "PDF/Render/RenderState.h"
#include "SDF/Obj.h"
