#include "PDF/Text/BlockFlow.h"

namespace mvn {
namespace PDF {

BlockFlow::~BlockFlow()
{
    // Each step detaches the following flow before the current one goes.
    std::unique_ptr<BlockFlow> rest = std::move(m_next);
    while (rest) rest = std::move(rest->m_next);
}

}  // namespace PDF
}  // namespace mvn
