/*
 * Encrypts and decrypts strings and streams with RC4, using a key derived for each object from the
 * document key and the object and generation numbers. Initialize sets the parent and the key
 * length, TestPermission then passes m_key to the parent's password tests, and the encrypt and
 * decrypt calls use that key, so they come last.
 */
#include "SDF/V2CryptHandler.h"

#include <algorithm>
#include <cstring>

#include "Common/RC4.h"
#include "Filters/CryptoFilter.h"
#include "SDF/Obj.h"
#include "SDF/StdSecurityHandler.h"

namespace mvn {
namespace SDF {

V2CryptHandler::V2CryptHandler() : CryptHandler(128, 2, "Standard") {}

V2CryptHandler::V2CryptHandler(const V2CryptHandler& other) : CryptHandler(other)
{
    std::memcpy(m_key, other.m_key, sizeof m_key);
}

V2CryptHandler::~V2CryptHandler() = default;

bool V2CryptHandler::TestPermission(Permission)
{
    // The permission asked for plays no part, and without a parent the answer is false.
    return mp_parent && mp_parent->TestPasswords(3, m_key_length, m_key);
}

void V2CryptHandler::Initialize(SDFDoc*, Obj* encrypt_dict, StdSecurityHandler* parent)
{
    mp_parent = parent;
    Obj* length = encrypt_dict ? encrypt_dict->FindObj("Length") : nullptr;
    if (length) {
        const double bits = length->GetNumber();
        // RC4 keys hold 40 to 128 bits.
        const double bytes = (std::clamp(bits, 40.0, 128.0) + 7) * 0.125;
        // The bits round up to whole bytes: 40 gives 5.875 and so 5, 41 gives 6, and 128 gives 16,
        // which just fills m_key.
        m_key_length = static_cast<int>(bytes);
    }
}

Filters::Filter* V2CryptHandler::CreateEncryptFilter(Filters::Filter* input, std::uint32_t obj_num,
                                                     std::uint16_t gen_num)
{
    std::uint8_t key[16];
    const int n = ComputeObjectKey(m_key, m_key_length, obj_num, gen_num, false, key);
    return new Filters::CryptoFilter(input, key, static_cast<std::size_t>(n));
}

Filters::Filter* V2CryptHandler::CreateDecryptFilter(Filters::Filter* input, std::uint32_t obj_num,
                                                     std::uint16_t gen_num)
{
    // RC4 XORs the data with a key stream, so the same operation undoes itself.
    return CreateEncryptFilter(input, obj_num, gen_num);
}

void V2CryptHandler::EncryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                                   std::uint16_t gen_num)
{
    std::uint8_t key[16];
    const int n = ComputeObjectKey(m_key, m_key_length, obj_num, gen_num, false, key);
    Common::RC4State state;
    Common::RC4Init(static_cast<std::size_t>(n), state, key);
    // Works in place, from a fresh state for each string.
    Common::RC4Crypt(state, bytes.size(), bytes.data(), bytes.data());
}

void V2CryptHandler::DecryptString(std::vector<std::uint8_t>& bytes, std::uint32_t obj_num,
                                   std::uint16_t gen_num)
{
    EncryptString(bytes, obj_num, gen_num);
}

SecurityHandler* V2CryptHandler::Clone() { return new V2CryptHandler(*this); }

}  // namespace SDF
}  // namespace mvn
