#include "PDF/ImageBase.h"

namespace mvn::PDF {

ImageBase::~ImageBase() = default;

}  // namespace mvn::PDF
