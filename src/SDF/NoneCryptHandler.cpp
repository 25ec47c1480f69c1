#include "SDF/NoneCryptHandler.h"

#include "SDF/StdSecurityHandler.h"

namespace mvn {
namespace SDF {

NoneCryptHandler::NoneCryptHandler() : SecurityHandler(0, 2, "Standard") {}

NoneCryptHandler::NoneCryptHandler(const NoneCryptHandler& other)
    : SecurityHandler(other), mp_parent(other.mp_parent)
{
}

NoneCryptHandler::~NoneCryptHandler() = default;

void NoneCryptHandler::OnAuthorizationFailed()
{
    if (mp_parent) {
        mp_parent->OnAuthorizationFailed();
    }
}

bool NoneCryptHandler::TestPermission(Permission)
{
    return true;
}

bool NoneCryptHandler::RequestAuthorization(Permission p)
{
    return mp_parent && mp_parent->RequestAuthorization(p);
}

bool NoneCryptHandler::AskPermission(Permission p)
{
    return mp_parent && mp_parent->AskPermission(p);
}

Obj* NoneCryptHandler::CreateEncryptDict(SDFDoc* doc)
{
    return mp_parent ? mp_parent->CreateEncryptDict(doc) : nullptr;
}

void NoneCryptHandler::Initialize(SDFDoc*, Obj*, StdSecurityHandler* parent)
{
    mp_parent = parent;
}

bool NoneCryptHandler::GetPermission(Permission p)
{
    return mp_parent && mp_parent->GetPermission(p);
}

Filters::Filter* NoneCryptHandler::CreateEncryptFilter(Filters::Filter* input, std::uint32_t,
                                                       std::uint16_t)
{
    return input;
}

Filters::Filter* NoneCryptHandler::CreateDecryptFilter(Filters::Filter* input, std::uint32_t,
                                                       std::uint16_t)
{
    return input;
}

void NoneCryptHandler::EncryptString(std::vector<std::uint8_t>&, std::uint32_t, std::uint16_t) {}
void NoneCryptHandler::DecryptString(std::vector<std::uint8_t>&, std::uint32_t, std::uint16_t) {}

SecurityHandler* NoneCryptHandler::Clone()
{
    return new NoneCryptHandler(*this);
}

}  // namespace SDF
}  // namespace mvn
