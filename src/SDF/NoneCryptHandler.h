#pragma once
// mvn::SDF::NoneCryptHandler: the crypt handler of a V 4 crypt filter without a known method:
// data passes unchanged. Everything else is asked of its parent, the standard handler.

#include "SDF/SecurityHandler.h"

namespace mvn {
namespace SDF {

class NoneCryptHandler : public SecurityHandler {
public:
    NoneCryptHandler();
    ~NoneCryptHandler() override;

    void OnAuthorizationFailed() override;
    // Always true.
    bool TestPermission(Permission p) override;
    bool RequestAuthorization(Permission p) override;
    bool AskPermission(Permission p) override;
    Obj* CreateEncryptDict(SDFDoc* doc) override;
    // Records the parent only.
    void Initialize(SDFDoc* doc, Obj* encrypt_dict, StdSecurityHandler* parent) override;
    bool GetPermission(Permission p) override;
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

    StdSecurityHandler* GetParent() const { return mp_parent; }
    void SetParent(StdSecurityHandler* parent) { mp_parent = parent; }

protected:
    NoneCryptHandler(const NoneCryptHandler& other);

private:
    StdSecurityHandler* mp_parent = nullptr;
};

}  // namespace SDF
}  // namespace mvn
