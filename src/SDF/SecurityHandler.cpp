/*
 * Holds the state common to security handlers and the loop that alternates testing a permission
 * with asking for credentials, built on the TestPermission and RequestAuthorization of derived
 * classes.
 */
#include "SDF/SecurityHandler.h"

namespace mvn {
namespace SDF {

// A null filter name becomes an empty string, as std::string must not be built from null; 40 bits
// give (40 + 7) / 8 = 5 bytes.
SecurityHandler::SecurityHandler(int key_length_bits, int crypt_version, const char* filter_name)
    : m_filter_name(filter_name ? filter_name : ""),
      m_crypt_version(crypt_version),
      m_key_length((key_length_bits + 7) / 8)
{
}

SecurityHandler::SecurityHandler(const SecurityHandler& other)
    : m_filter_name(other.m_filter_name),
      m_crypt_version(other.m_crypt_version),
      m_key_length(other.m_key_length)
{
}

SecurityHandler::~SecurityHandler() = default;

void SecurityHandler::OnAuthorizationFailed() {}

bool SecurityHandler::GetPermission(Permission p)
{
    if (TestPermission(p)) {
        return true;
    }
    // A false from RequestAuthorization ends the loop at once, without calling
    // OnAuthorizationFailed.
    for (int round = 0; round < 3; ++round) {
        if (!RequestAuthorization(p)) {
            return false;
        }
        if (TestPermission(p)) {
            return true;
        }
        OnAuthorizationFailed();
    }
    return false;
}

int SecurityHandler::GetKeyLength() { return m_key_length; }
int SecurityHandler::GetCryptVersion() { return m_crypt_version; }
const char* SecurityHandler::GetFilterName() { return m_filter_name.c_str(); }
bool SecurityHandler::IsModified() { return m_modified; }
void SecurityHandler::SetModified(bool modified) { m_modified = modified; }

}  // namespace SDF
}  // namespace mvn
