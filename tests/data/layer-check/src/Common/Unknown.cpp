#include "Common/Planted.h"
#include "Nowhere/Header.h"
// #include "SDF/Obj.h" is a comment, not an include.
