#include "SDF/DocCore.h"

namespace mvn {
namespace SDF {

ProblemLog::~ProblemLog() = default;

DocCore::~DocCore() = default;

ProblemLog* DocCore::GetProblemLog() { return nullptr; }

void DocCore::SetHeader(const char*, std::size_t) {}

bool DocCore::EncryptStringForWrite(const std::uint8_t*, std::size_t, std::uint32_t, std::uint16_t,
                                    std::vector<std::uint8_t>&)
{
    return false;
}

bool DocCore::IsHexStrings() { return false; }

}  // namespace SDF
}  // namespace mvn
