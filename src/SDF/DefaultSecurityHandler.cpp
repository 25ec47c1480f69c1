/*
 * Answers permission and authorization questions through the caller's callbacks, and falls back to
 * the standard handler or the stored password when the callback or the caller data is missing. The
 * password is offered once on construction and again on request.
 */
#include "SDF/DefaultSecurityHandler.h"

#include <cstring>

namespace mvn {
namespace SDF {

// A null password is stored as an empty string. It is still offered here, but RequestAuthorization
// will not offer it again.
DefaultSecurityHandler::DefaultSecurityHandler(int crypt_version, const char* password,
                                               int key_length_bits)
    : StdSecurityHandler(crypt_version, key_length_bits, "Standard"),
      m_password(password ? password : "")
{
    InitPassword(reinterpret_cast<const std::uint8_t*>(m_password.data()), m_password.size());
}

// No password is offered here and m_password stays empty, so RequestAuthorization answers false
// unless a request callback takes over.
DefaultSecurityHandler::DefaultSecurityHandler(const char* filter_name, int key_length_bits,
                                               int crypt_version)
    : StdSecurityHandler(crypt_version, key_length_bits, filter_name)
{
}

DefaultSecurityHandler::~DefaultSecurityHandler()
{
    if (mp_data && m_release) {
        m_release(mp_data);
        mp_data = nullptr;
    }
}

// The caller owns the new handler.
SecurityHandler* DefaultSecurityHandler::Create(const char* filter_name, int key_length_bits,
                                                int crypt_version)
{
    return new DefaultSecurityHandler(filter_name, key_length_bits, crypt_version);
}

void DefaultSecurityHandler::OnAuthorizationFailed()
{
    if (mp_data && m_failure) {
        m_failure(mp_data);
    }
}

bool DefaultSecurityHandler::TestPermission(Permission p)
{
    if (mp_data && m_test) {
        return m_test(mp_data, p) != 0;
    }
    return StdSecurityHandler::TestPermission(p);
}

bool DefaultSecurityHandler::RequestAuthorization(Permission p)
{
    if (mp_data && m_request) {
        return m_request(mp_data, p) != 0;
    }
    if (m_password.empty()) {
        return false;
    }
    InitPassword(reinterpret_cast<const std::uint8_t*>(m_password.data()), m_password.size());
    // True means only that the password was offered again; whether it opens the document is not
    // tested here.
    return true;
}

bool DefaultSecurityHandler::AskPermission(Permission p)
{
    if (mp_data && m_ask) {
        return m_ask(mp_data, p) != 0;
    }
    return false;
}

Obj* DefaultSecurityHandler::CreateEncryptDict(SDFDoc* doc)
{
    if (mp_data && m_encrypt_dict) {
        return m_encrypt_dict(mp_data, doc);
    }
    return StdSecurityHandler::CreateEncryptDict(doc);
}

}  // namespace SDF
}  // namespace mvn
