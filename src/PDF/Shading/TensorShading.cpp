#include "PDF/Shading/TensorShading.h"

namespace mvn {
namespace PDF {
namespace Shd {

TensorShading::Type TensorShading::GetType() { return Shading::e_tensor_shading; }

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
