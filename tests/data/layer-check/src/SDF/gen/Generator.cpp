// Not in a layer folder: not checked.
#include "PDF/Page.h"
