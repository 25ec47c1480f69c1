/*
 * Gives the document defaults that collect no problems, ignore the header and encrypt no strings.
 * The lookup functions go from object to holder to document, and yield null or level 0 where a
 * link is missing.
 */
#include "SDF/DocCore.h"

#include "SDF/Indirect.h"
#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

ProblemLog::~ProblemLog() = default;

DocCore::~DocCore() = default;

ProblemLog* DocCore::GetProblemLog() { return nullptr; }

int DocCore::GetCollectLevel() const { return 0; }

void DocCore::SetHeader(const char*, std::size_t) {}

bool DocCore::EncryptStringForWrite(const std::uint8_t*, std::size_t, std::uint32_t, std::uint16_t,
                                    std::vector<std::uint8_t>&)
{
    return false;
}

bool DocCore::IsHexStrings() { return false; }

DocCore* DocCoreOf(Obj* obj)
{
    if (obj == nullptr) return nullptr;
    // A table entry serves as its own holder, while a direct object must ask for the entry it lies
    // in.
    Indirect* holder = obj->IsIndirect() ? static_cast<Indirect*>(obj) : obj->GetHolder();
    return holder ? holder->GetDocCore() : nullptr;
}

ProblemLog* ProblemLogOf(Obj* obj)
{
    DocCore* doc = DocCoreOf(obj);
    return doc ? doc->GetProblemLog() : nullptr;
}

int CollectLevelOf(Obj* obj)
{
    DocCore* doc = DocCoreOf(obj);
    return doc ? doc->GetCollectLevel() : 0;
}

}  // namespace SDF
}  // namespace mvn
