#pragma once
// AES-128 (FIPS-197) block cipher and CBC chaining. Only 128-bit keys (10 rounds) are used.

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace Common {

// The 44 round-key words: for encryption those of the key expansion; for decryption those of
// the equivalent inverse cipher, in the order the decryption rounds use them.
struct AESKeySchedule {
    std::uint32_t rk[44];
};

void AESSetEncryptKey(const std::uint8_t* key16, AESKeySchedule& schedule);
void AESSetDecryptKey(const std::uint8_t* key16, AESKeySchedule& schedule);

// One 16-byte block; input and output may be the same. Both answer 0.
int AESEncryptBlock(const AESKeySchedule& schedule, const std::uint8_t* input,
                    std::uint8_t* output);
int AESDecryptBlock(const AESKeySchedule& schedule, const std::uint8_t* input,
                    std::uint8_t* output);

// Encrypts `count` bytes of `buffer` in place in CBC mode. `chain` (16 bytes) is the IV
// before the first block and afterwards the last ciphertext block, so a chain can continue
// over several calls. Answers 1 and changes nothing when `count` is not a multiple of 16,
// else 0.
int AESEncryptCBC(std::size_t count, std::uint8_t* buffer, std::uint8_t* chain,
                  const AESKeySchedule& schedule);
// Decrypts `count` bytes from `input` into `output` (which may be the same buffer) in CBC
// mode, `chain` as above. Answers 1 and changes nothing when `count` is not a multiple of 16,
// else 0.
int AESDecryptCBC(std::uint8_t* chain, const AESKeySchedule& schedule, const std::uint8_t* input,
                  std::uint8_t* output, std::size_t count);

}  // namespace Common
}  // namespace mvn
