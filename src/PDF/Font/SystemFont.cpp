/*
 * Defines the virtual destructor through which system fonts are deleted.
 */
#include "PDF/Font/SystemFont.h"

namespace mvn::PDF::Fnt {

SystemFont::~SystemFont() = default;

}  // namespace mvn::PDF::Fnt
