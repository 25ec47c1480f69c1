#pragma once
// mvn::SDF::DefaultSecurityHandler: the standard handler as the registry makes it, holding a
// password to try and, optionally, callbacks through which a caller of the toolkit takes over
// the permission questions. No part of the toolkit sets the callbacks.

#include <string>

#include "SDF/StdSecurityHandler.h"

namespace mvn {
namespace SDF {

class DefaultSecurityHandler : public StdSecurityHandler {
public:
    using ReleaseCallback = void (*)(void* data);
    using TestCallback = int (*)(void* data, int permission);
    using FailureCallback = void (*)(void* data);
    using RequestCallback = std::uint8_t (*)(void* data, int permission);
    using AskCallback = int (*)(void* data, int permission);
    using EncryptDictCallback = Obj* (*)(void* data, SDFDoc* doc);

    // The standard handler for (V, key length) with `password` as the user and the owner
    // password to try.
    DefaultSecurityHandler(int crypt_version, const char* password, int key_length_bits);
    // Without a password.
    DefaultSecurityHandler(const char* filter_name, int key_length_bits, int crypt_version);
    // Releases the caller data through the release callback, when both are set.
    ~DefaultSecurityHandler() override;

    // The registry's factory.
    static SecurityHandler* Create(const char* filter_name, int key_length_bits, int crypt_version);

    void OnAuthorizationFailed() override;
    bool TestPermission(Permission p) override;
    // Without a request callback: false for an empty password; otherwise the password is
    // offered again.
    bool RequestAuthorization(Permission p) override;
    bool AskPermission(Permission p) override;
    Obj* CreateEncryptDict(SDFDoc* doc) override;

    // A callback is consulted only while the caller data is set.
    void SetCallerData(void* data) { mp_data = data; }
    void SetReleaseCallback(ReleaseCallback f) { m_release = f; }
    void SetTestCallback(TestCallback f) { m_test = f; }
    void SetFailureCallback(FailureCallback f) { m_failure = f; }
    void SetRequestCallback(RequestCallback f) { m_request = f; }
    void SetAskCallback(AskCallback f) { m_ask = f; }
    void SetEncryptDictCallback(EncryptDictCallback f) { m_encrypt_dict = f; }

private:
    std::string m_password;
    void* mp_data = nullptr;
    ReleaseCallback m_release = nullptr;
    TestCallback m_test = nullptr;
    FailureCallback m_failure = nullptr;
    RequestCallback m_request = nullptr;
    AskCallback m_ask = nullptr;
    EncryptDictCallback m_encrypt_dict = nullptr;
};

}  // namespace SDF
}  // namespace mvn
