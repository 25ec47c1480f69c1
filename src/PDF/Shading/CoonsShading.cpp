#include "PDF/Shading/CoonsShading.h"

namespace mvn {
namespace PDF {
namespace Shd {

CoonsShading::Type CoonsShading::GetType() { return Shading::e_coons_shading; }

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
