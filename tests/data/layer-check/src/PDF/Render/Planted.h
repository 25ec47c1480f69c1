#pragma once
#include "Common/Limits.h"
#include "Filters/Filter.h"
#include "PDF/Page.h"
#include "PDF/Point.h"
#include "PDF/Rect.h"
#include "PDF/Render/PDFAGG/Context.h"
#include "PDF/Render/RenderState.h"
#  include "SDF/Obj.h"
