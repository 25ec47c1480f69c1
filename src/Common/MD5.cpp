/*
 * Hashes the input in 64-byte blocks: whole blocks are read straight from the caller's buffer, and
 * what remains is padded in a local buffer of one or two blocks. Transform folds each block into
 * the same four state words, so blocks must go through in input order. The digest is written only
 * after the last block.
 */
#include "Common/MD5.h"

#include <cstring>

namespace mvn {
namespace Common {

namespace {

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr std::uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                     5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                     4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                     6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Needs n from 1 to 31, as a shift by 32 would be undefined; the table's amounts run from 4 to 23.
inline std::uint32_t Rotl(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

void Transform(std::uint32_t state[4], const std::uint8_t block[64])
{
    std::uint32_t m[16];
    // Building words from bytes by shifts gives little-endian values on any host and asks no
    // alignment of the block.
    for (int k = 0; k < 16; ++k) {
        m[k] = static_cast<std::uint32_t>(block[4 * k]) |
               (static_cast<std::uint32_t>(block[4 * k + 1]) << 8) |
               (static_cast<std::uint32_t>(block[4 * k + 2]) << 16) |
               (static_cast<std::uint32_t>(block[4 * k + 3]) << 24);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int k = 0; k < 64; ++k) {
        std::uint32_t f;
        int g;
        if (k < 16) {
            f = (b & c) | (~b & d);
            g = k;
        } else if (k < 32) {
            f = (d & b) | (~d & c);
            // The multiplier is odd, so the 16 steps of this round use each message word once: k =
            // 16 gives 81 & 15 = 1, k = 17 gives 6.
            g = (5 * k + 1) & 15;
        } else if (k < 48) {
            f = b ^ c ^ d;
            g = (3 * k + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * k) & 15;
        }
        // The old d is kept because it becomes a, and b moves to c before b changes.
        const std::uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kSine[k] + m[g], kShift[k]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void MD5(const std::uint8_t* input, std::size_t count, std::uint8_t* output)
{
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::size_t done = 0;
    // Comparing the difference avoids the wraparound that done + 64 could have near the top of
    // size_t.
    for (; count - done >= 64; done += 64) {
        Transform(state, input + done);
    }
    // The tail, the 0x80 marker, zeros up to 56 mod 64, and the bit length (little endian).
    std::uint8_t tail[128] = {};
    const std::size_t rest = count - done;
    // Skipping the empty copy keeps a null input with a count of 0 away from memcpy.
    if (rest) {
        std::memcpy(tail, input + done, rest);
    }
    tail[rest] = 0x80;
    // The marker and the length take 9 bytes: 55 left over just fill one block, 56 need a second.
    const std::size_t total = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(count) * 8u;
    for (int k = 0; k < 8; ++k) {
        tail[total - 8 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    Transform(state, tail);
    if (total == 128) {
        Transform(state, tail + 64);
    }
    // The input is no longer read, so the digest may go over it.
    for (int k = 0; k < 4; ++k) {
        for (int b = 0; b < 4; ++b) {
            output[4 * k + b] = static_cast<std::uint8_t>(state[k] >> (8 * b));
        }
    }
}

}  // namespace Common
}  // namespace mvn
