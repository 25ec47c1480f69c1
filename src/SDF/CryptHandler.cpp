/*
 * Forwards authorization, permission and Encrypt dictionary requests to the parent handler.
 * Without a parent, a failure notice is dropped, every question is answered false and no
 * dictionary is made.
 */
#include "SDF/CryptHandler.h"

#include "SDF/StdSecurityHandler.h"

namespace mvn {
namespace SDF {

void CryptHandler::OnAuthorizationFailed()
{
    if (mp_parent) {
        mp_parent->OnAuthorizationFailed();
    }
}

bool CryptHandler::RequestAuthorization(Permission p)
{
    return mp_parent && mp_parent->RequestAuthorization(p);
}

bool CryptHandler::AskPermission(Permission p) { return mp_parent && mp_parent->AskPermission(p); }

Obj* CryptHandler::CreateEncryptDict(SDFDoc* doc)
{
    return mp_parent ? mp_parent->CreateEncryptDict(doc) : nullptr;
}

bool CryptHandler::GetPermission(Permission p) { return mp_parent && mp_parent->GetPermission(p); }

}  // namespace SDF
}  // namespace mvn
