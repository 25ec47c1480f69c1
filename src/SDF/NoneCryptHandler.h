#pragma once
// mvn::SDF::NoneCryptHandler: the crypt handler of a V 4 crypt filter without a known method:
// data passes unchanged. Everything else is asked of its parent, the standard handler.

#include "SDF/CryptHandler.h"

namespace mvn {
namespace SDF {

class NoneCryptHandler : public CryptHandler {
public:
    NoneCryptHandler();
    ~NoneCryptHandler() override;

    // Always true.
    bool TestPermission(Permission p) override;
    // Records the parent only.
    void Initialize(SDFDoc* doc, Obj* encrypt_dict, StdSecurityHandler* parent) override;
    // The given filter itself.
    Filters::Filter* CreateEncryptFilter(Filters::Filter* input, std::uint32_t obj_num,
                                         std::uint16_t gen_num) override;
    Filters::Filter* CreateDecryptFilter(Filters::Filter* input, std::uint32_t obj_num,
                                         std::uint16_t gen_num) override;
    // Nothing.
    void EncryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                       std::uint16_t gen_num) override;
    void DecryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                       std::uint16_t gen_num) override;
    SecurityHandler* Clone() override;

protected:
    NoneCryptHandler(const NoneCryptHandler& other);
};

}  // namespace SDF
}  // namespace mvn
