#include "SDF/Container.h"

namespace mvn {
namespace SDF {

bool Container::IsContainer() { return true; }

}  // namespace SDF
}  // namespace mvn
