#pragma once
// mvn::SDF::CryptHandler: the common part of the crypt handlers of V 4 crypt filters. A crypt
// handler encrypts and decrypts with its own method and key, and asks its parent, the standard
// handler, for authorization, permissions and the Encrypt dictionary.

#include "SDF/SecurityHandler.h"

namespace mvn {
namespace SDF {

class CryptHandler : public SecurityHandler {
public:
    void OnAuthorizationFailed() override;
    bool RequestAuthorization(Permission p) override;
    bool AskPermission(Permission p) override;
    Obj* CreateEncryptDict(SDFDoc* doc) override;
    bool GetPermission(Permission p) override;

    StdSecurityHandler* GetParent() const { return mp_parent; }
    void SetParent(StdSecurityHandler* parent) { mp_parent = parent; }

protected:
    using SecurityHandler::SecurityHandler;
    CryptHandler(const CryptHandler& other) = default;

    StdSecurityHandler* mp_parent = nullptr;
};

}  // namespace SDF
}  // namespace mvn
