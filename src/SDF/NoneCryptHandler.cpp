/*
 * Passes strings and streams through untouched, ignoring the object and generation numbers.
 * Initialize keeps just the parent pointer, and no method here reads the document or the
 * encryption dictionary.
 */
#include "SDF/NoneCryptHandler.h"

#include "SDF/StdSecurityHandler.h"

namespace mvn {
namespace SDF {

NoneCryptHandler::NoneCryptHandler() : CryptHandler(0, 2, "Standard") {}

NoneCryptHandler::NoneCryptHandler(const NoneCryptHandler& other) : CryptHandler(other) {}

NoneCryptHandler::~NoneCryptHandler() = default;

bool NoneCryptHandler::TestPermission(Permission) { return true; }

void NoneCryptHandler::Initialize(SDFDoc*, Obj*, StdSecurityHandler* parent) { mp_parent = parent; }

Filters::Filter* NoneCryptHandler::CreateEncryptFilter(Filters::Filter* input, std::uint32_t,
                                                       std::uint16_t)
{
    // No filter is layered on top: the result and the input are the same object, so it must be
    // deleted only once.
    return input;
}

Filters::Filter* NoneCryptHandler::CreateDecryptFilter(Filters::Filter* input, std::uint32_t,
                                                       std::uint16_t)
{
    return input;
}

void NoneCryptHandler::EncryptString(std::vector<std::uint8_t>&, std::uint32_t, std::uint16_t) {}
void NoneCryptHandler::DecryptString(std::vector<std::uint8_t>&, std::uint32_t, std::uint16_t) {}

// Goes through the protected copy constructor, which leaves all copying to CryptHandler.
SecurityHandler* NoneCryptHandler::Clone() { return new NoneCryptHandler(*this); }

}  // namespace SDF
}  // namespace mvn
