#pragma once
// The RC4 (ARCFOUR) stream cipher. Encryption and decryption are the same operation.

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace Common {

// The cipher state: the two indices and the permutation; 258 bytes, kept by its user.
struct RC4State {
    std::uint8_t i;
    std::uint8_t j;
    std::uint8_t s[256];
};

// Runs the key schedule over `key` (at least one byte) and sets both indices to 0.
void RC4Init(std::size_t key_length, RC4State& state, const std::uint8_t* key);

// Transforms `count` bytes from `input` into `output` (which may be the same buffer). The
// state carries over to the next call, so a long message can be transformed in pieces.
void RC4Crypt(RC4State& state, std::size_t count, const std::uint8_t* input, std::uint8_t* output);

}  // namespace Common
}  // namespace mvn
