#pragma once
// mvn::SDF::StdSecurityHandler: the standard password security handler (filter "Standard"),
// revisions 2 to 4. It reads the Encrypt dictionary, proves a user or owner password, answers
// the permission questions from P, and encrypts and decrypts strings and streams: with RC4
// under a per-object key, or, for V 4, through the crypt handlers of the dictionary's crypt
// filters (CF, StrF, StmF).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SDF/SecurityHandler.h"

namespace mvn {
namespace SDF {

class DocImpl;

// The values the password algorithms work from.
struct StdPasswordParams {
    int revision = 3;
    // n, the document key length in bytes (1 to 16).
    int key_length = 16;
    const std::uint8_t* owner_key = nullptr;  // O, 32 bytes
    const std::uint8_t* user_key = nullptr;   // U, 32 bytes
    std::int32_t permissions = -4;
    const std::uint8_t* file_id = nullptr;
    std::size_t file_id_length = 0;
    bool encrypt_metadata = true;
};

// The key of one object: MD5 over the first `key_length` bytes of the document key, the low
// three bytes of the object number and the low two of the generation (least significant
// first) and, for AES, the salt "sAlT"; the first min(hashed length, 16) bytes. Answers the
// key's length.
int ComputeObjectKey(const std::uint8_t* doc_key, int key_length, std::uint32_t obj_num,
                     std::uint16_t gen_num, bool aes, std::uint8_t* key16);
// The document key of a password (the first n bytes of `key16` are set).
void ComputeEncryptionKey(const StdPasswordParams& params, const std::uint8_t* password,
                          std::size_t length, std::uint8_t* key16);
// The owner-key transformation of 32 bytes: the padded user password gives O, and O gives
// back the padded user password.
void ComputeOwnerKey(const StdPasswordParams& params, const std::uint8_t* owner_password,
                     std::size_t length, const std::uint8_t* input32, std::uint8_t* output32);
// The document key of a password (into `key16`) and the U value it gives (into `u32`; under
// revisions 3 and 4 only the first 16 bytes carry the result, the rest is zero).
void ComputeUserKey(const StdPasswordParams& params, const std::uint8_t* password,
                    std::size_t length, std::uint8_t* key16, std::uint8_t* u32);
// Whether the password is the user password (all 32 bytes of U under revision 2, the first
// 16 under 3 and 4). `key16` receives the document key of the password.
bool CheckUserPassword(const StdPasswordParams& params, const std::uint8_t* password,
                       std::size_t length, std::uint8_t* key16);
// Whether the password is the owner password: the user password it recovers from O must pass
// CheckUserPassword.
bool CheckOwnerPassword(const StdPasswordParams& params, const std::uint8_t* password,
                        std::size_t length, std::uint8_t* key16);

// The revision of the standard security handler that the document's Encrypt dictionary names
// when it is one this handler cannot open (above 4: AES-256), else 0 (also for a document
// without encryption or with another handler). No password opens such a document.
int UnsupportedStdRevision(SDFDoc& doc);

class StdSecurityHandler : public SecurityHandler {
public:
    // Checks the key length against V: V 1 takes 40 bits only, V 2 40 to 128, V 4 128; any
    // other V is brought into 40 to 128.
    StdSecurityHandler(int crypt_version, int key_length_bits,
                       const char* filter_name = "Standard");
    ~StdSecurityHandler() override;

    // The user password and the owner password to try (or to encrypt with) both become these.
    void InitPassword(const std::uint8_t* bytes, std::size_t count);

    bool TestPermission(Permission p) override;
    bool RequestAuthorization(Permission p) override;
    bool AskPermission(Permission p) override;
    Obj* CreateEncryptDict(SDFDoc* doc) override;
    // Reads R, O, U, P, the trailer's file identifier and, for V 4, EncryptMetadata and the
    // crypt filters. The parent is not used.
    void Initialize(SDFDoc* doc, Obj* encrypt_dict, StdSecurityHandler* parent) override;
    Filters::Filter* CreateEncryptFilter(Filters::Filter* input, std::uint32_t obj_num,
                                         std::uint16_t gen_num) override;
    Filters::Filter* CreateDecryptFilter(Filters::Filter* input, std::uint32_t obj_num,
                                         std::uint16_t gen_num) override;
    void EncryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                       std::uint16_t gen_num) override;
    void DecryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                       std::uint16_t gen_num) override;
    // A StdSecurityHandler with the same settings, passwords and key, whose crypt handlers are
    // clones of these (with the clone as their parent); its modified flag is set.
    SecurityHandler* Clone() override;

    // V 4 with AES-128 as the crypt filter of streams.
    bool IsAESStreams();
    // False when a V 4 dictionary says the metadata stream is not encrypted.
    bool GetEncryptMetadata() const { return m_encrypt_metadata; }
    int GetRevision() const { return m_rev_num; }
    std::int32_t GetPermissions() const { return m_p; }
    Obj* GetEncryptDict() const { return mp_encrypt_dict; }
    const std::vector<std::uint8_t>& GetUserPassword() const { return m_user_pwd; }
    const std::vector<std::uint8_t>& GetOwnerPassword() const { return m_owner_pwd; }
    // The values of the password algorithms under the given revision and key length.
    StdPasswordParams GetPasswordParams(int revision, int key_length) const;
    // The owner test with the owner password, then, when it fails, the user test with the
    // user password, under the given revision and key length. Sets the owner flag to whether
    // the owner test passed; `key16` receives the document key of the password that passed.
    // The crypt handlers of V 4 documents run their password tests through it.
    bool TestPasswords(int revision, int key_length, std::uint8_t* key16);
    bool GetOwnerFlag() const { return m_owner; }
    // The crypt handler of the crypt filter `name` of CF (V 4), or null for Identity and for
    // names CF does not define (such data is not encrypted).
    SecurityHandler* GetCryptFilterHandler(const char* name) const;
    // The crypt handlers of strings and streams (V 4), or null.
    SecurityHandler* GetStringCryptHandler() const { return mp_str_handler; }
    SecurityHandler* GetStreamCryptHandler() const { return mp_stm_handler; }

protected:
    StdSecurityHandler(const StdSecurityHandler& other);

private:
    // The object key of the handler's own document key (RC4, no salt).
    int ObjectKey(std::uint32_t obj_num, std::uint16_t gen_num, std::uint8_t* key16) const;

    Obj* mp_encrypt_dict = nullptr;
    int m_rev_num = 3;
    std::int32_t m_p = -4;
    std::uint8_t m_u[32] = {};
    std::uint8_t m_o[32] = {};
    std::vector<std::uint8_t> m_file_id;
    SecurityHandler* mp_str_handler = nullptr;
    SecurityHandler* mp_stm_handler = nullptr;
    std::map<std::string, std::unique_ptr<SecurityHandler>> m_crypt_handlers;
    bool m_encrypt_metadata = true;
    std::vector<std::uint8_t> m_user_pwd;
    std::vector<std::uint8_t> m_owner_pwd;
    std::uint8_t m_doc_key[16] = {};
};

}  // namespace SDF
}  // namespace mvn
