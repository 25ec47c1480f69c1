#pragma once
// mvn::SDF::V2CryptHandler: the crypt handler of a V 4 crypt filter with the method V2 (RC4).
// It runs the password tests of its filter under revision 3 with its own key length, keeps
// the document key it found, and asks its parent, the standard handler, for everything else.

#include "SDF/CryptHandler.h"

namespace mvn {
namespace SDF {

class V2CryptHandler : public CryptHandler {
public:
    V2CryptHandler();
    ~V2CryptHandler() override;

    // The owner test, then the user test, with the parent's passwords and values.
    bool TestPermission(Permission p) override;
    // Records the parent; the key length is taken from the Encrypt dictionary's Length when
    // it has one (kept within 40 to 128 bits), otherwise it stays 16 bytes.
    void Initialize(SDFDoc* doc, Obj* encrypt_dict, StdSecurityHandler* parent) override;
    Filters::Filter* CreateEncryptFilter(Filters::Filter* input, std::uint32_t obj_num,
                                         std::uint16_t gen_num) override;
    Filters::Filter* CreateDecryptFilter(Filters::Filter* input, std::uint32_t obj_num,
                                         std::uint16_t gen_num) override;
    void EncryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                       std::uint16_t gen_num) override;
    void DecryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                       std::uint16_t gen_num) override;
    // Same parent, same key.
    SecurityHandler* Clone() override;

    const std::uint8_t* GetKey() const { return m_key; }

protected:
    V2CryptHandler(const V2CryptHandler& other);

private:
    std::uint8_t m_key[16] = {};
};

}  // namespace SDF
}  // namespace mvn
