#pragma once
// mvn::SDF::AESV2CryptHandler: the crypt handler of a V 4 crypt filter with the method AESV2
// (AES-128 in CBC mode). It runs the password tests of its filter under revision 4, keeps the
// document key it found, and asks its parent, the standard handler, for everything else.
//
// Encrypted data carries a 16-byte initialisation vector in front and 1 to 16 bytes of
// padding at the end. Damaged data is never passed on as plaintext: bytes after the last
// whole block are dropped, and data whose padding is invalid is delivered unstripped; both
// are recorded in the document's problem log (e_aes_partial_block, e_aes_bad_padding).

#include <cstdint>

#include "SDF/CryptHandler.h"

namespace mvn {
namespace SDF {

class DocImpl;

class AESV2CryptHandler : public CryptHandler {
public:
    // A zero key.
    AESV2CryptHandler();
    // The given 16-byte document key.
    explicit AESV2CryptHandler(const std::uint8_t* key16);
    ~AESV2CryptHandler() override;

    // The owner test, then the user test, with the parent's passwords and values.
    bool TestPermission(Permission p) override;
    // Records the parent and the document (for its problem log). AES-128 keys are always
    // 16 bytes, whatever the Encrypt dictionary's Length says.
    void Initialize(SDFDoc* doc, Obj* encrypt_dict, StdSecurityHandler* parent) override;
    Filters::Filter* CreateEncryptFilter(Filters::Filter* input, std::uint32_t obj_num,
                                         std::uint16_t gen_num) override;
    Filters::Filter* CreateDecryptFilter(Filters::Filter* input, std::uint32_t obj_num,
                                         std::uint16_t gen_num) override;
    // A random initialisation vector, then the encryption of the bytes and their padding.
    void EncryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                       std::uint16_t gen_num) override;
    // The decryption of the bytes after the initialisation vector, padding removed. An empty
    // string stays empty; a string without data after its initialisation vector becomes empty.
    void DecryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                       std::uint16_t gen_num) override;
    // Same parent, same key.
    SecurityHandler* Clone() override;

    const std::uint8_t* GetKey() const { return m_key; }

protected:
    AESV2CryptHandler(const AESV2CryptHandler& other);

private:
    void ObjectKey(std::uint32_t obj_num, std::uint16_t gen_num, std::uint8_t* key16) const;
    void AddProblem(int code, std::uint32_t obj_num) const;

    std::uint8_t m_key[16] = {};
    DocImpl* mp_doc = nullptr;
};

}  // namespace SDF
}  // namespace mvn
