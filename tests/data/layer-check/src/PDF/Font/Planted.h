#pragma once
#include "PDF/Annots/TextMeasure.h"
#include "PDF/Font.h"
