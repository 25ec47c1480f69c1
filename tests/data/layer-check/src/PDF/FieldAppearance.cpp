// One of the files above the annotations in their own folder: not reported.
#include "PDF/Annots/AppearanceUtil.h"
#include "PDF/Field.h"
