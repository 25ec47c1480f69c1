/*
 * Expands a key into a permutation of the 256 byte values, then walks that permutation to make a
 * keystream that is XORed onto the data; the key schedule must run on a state before its first
 * transform.
 */
#include "Common/RC4.h"

#include <utility>

namespace mvn {
namespace Common {

void RC4Init(std::size_t key_length, RC4State& state, const std::uint8_t* key)
{
    for (int k = 0; k < 256; ++k) {
        state.s[k] = static_cast<std::uint8_t>(k);
    }
    std::uint8_t j = 0;
    std::size_t key_pos = 0;
    for (int k = 0; k < 256; ++k) {
        j = static_cast<std::uint8_t>(j + state.s[k] + key[key_pos]);
        if (++key_pos == key_length) {
            key_pos = 0;
        }
        std::swap(state.s[k], state.s[j]);
    }
    state.i = 0;
    state.j = 0;
}

void RC4Crypt(RC4State& state, std::size_t count, const std::uint8_t* input, std::uint8_t* output)
{
    std::uint8_t i = state.i;
    std::uint8_t j = state.j;
    std::uint8_t* const s = state.s;
    for (std::size_t k = 0; k < count; ++k) {
        i = static_cast<std::uint8_t>(i + 1);
        // The swap leaves the sum si + sj unchanged, so the two saved bytes still give the output
        // index, reduced modulo 256.
        const std::uint8_t si = s[i];
        j = static_cast<std::uint8_t>(j + si);
        const std::uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        output[k] = input[k] ^ s[static_cast<std::uint8_t>(si + sj)];
    }
    state.i = i;
    state.j = j;
}

}  // namespace Common
}  // namespace mvn
