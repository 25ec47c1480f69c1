/*
 * Builds the cipher's tables at compile time and runs the key expansion, the block functions and
 * the CBC loops on them. A state column is one 32-bit word with its first byte on top, so a middle
 * round is four table lookups and one key word per column. A caller first fills a schedule with
 * the set-key function for the wanted direction, since the two directions need different round
 * keys, and then passes it to the block or CBC function. What carries over between calls lies in
 * the caller's schedule and chain.
 */
#include "Common/AES.h"

#include <array>
#include <cstring>

namespace mvn {
namespace Common {

namespace {

// Arithmetic in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t XTime(std::uint8_t a)
{
    // The top bit shifted out stands for x^8, which the polynomial replaces by 0x1b: 0x80 gives
    // 0x100 ^ 0x1b, cut to 0x1b.
    return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
}

// Shift-and-add multiplication: a is doubled for each bit of b, and the doublings whose bit is set
// are XORed together. Mul(0x57, 3) is 0x57 ^ 0xae = 0xf9.
constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t r = 0;
    while (b) {
        if (b & 1) {
            r ^= a;
        }
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

// The S-box: the multiplicative inverse (through powers of the generator 3) followed by the
// affine transformation.
constexpr std::array<std::uint8_t, 256> MakeSBox()
{
    std::array<std::uint8_t, 256> exp{};
    std::array<std::uint8_t, 256> log{};
    std::uint8_t g = 1;
    for (int k = 0; k < 255; ++k) {
        exp[k] = g;
        log[g] = static_cast<std::uint8_t>(k);
        // The powers of 3 run through all 255 non-zero bytes before repeating, so log gets an
        // entry for each of them; log[0] is not used.
        g = Mul(g, 3);
    }
    std::array<std::uint8_t, 256> box{};
    for (int x = 0; x < 256; ++x) {
        // The inverse of 3^n is 3^(255 - n). The remainder matters for x = 1, where log is 0 and
        // index 255 must wrap to exp[0] = 1. Zero has no inverse and maps to 0.
        const std::uint8_t inv = x ? exp[(255 - log[x]) % 255] : 0;
        std::uint8_t s = inv;
        std::uint8_t r = inv;
        // XORs the inverse with its left rotations by 1 to 4 bits. For x = 1 that gives 0x01 ^
        // 0x02 ^ 0x04 ^ 0x08 ^ 0x10 = 0x1f, and the final 0x63 makes it 0x7c.
        for (int k = 0; k < 4; ++k) {
            r = static_cast<std::uint8_t>((r << 1) | (r >> 7));
            s ^= r;
        }
        box[x] = static_cast<std::uint8_t>(s ^ 0x63);
    }
    return box;
}

constexpr std::array<std::uint8_t, 256> MakeInvSBox(const std::array<std::uint8_t, 256>& box)
{
    std::array<std::uint8_t, 256> inv{};
    for (int x = 0; x < 256; ++x) {
        inv[box[x]] = static_cast<std::uint8_t>(x);
    }
    return inv;
}

constexpr std::uint32_t Word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    return (static_cast<std::uint32_t>(b0) << 24) | (static_cast<std::uint32_t>(b1) << 16) |
           (static_cast<std::uint32_t>(b2) << 8) | b3;
}

constexpr std::uint32_t RotR8(std::uint32_t w, int times)
{
    for (int k = 0; k < times; ++k) {
        w = (w >> 8) | (w << 24);
    }
    return w;
}

using Table = std::array<std::uint32_t, 256>;

// Te: SubBytes, ShiftRows and MixColumns for one byte position; the four tables are one
// another rotated by a byte.
constexpr Table MakeTe(const std::array<std::uint8_t, 256>& box, int rot)
{
    Table t{};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = box[x];
        // For x = 0 the S-box value is 0x63, its double 0xc6 and its triple 0xa5, so kTe0[0] is
        // 0xc66363a5 and kTe1[0] is 0xa5c66363.
        t[x] = RotR8(Word(Mul(s, 2), s, s, Mul(s, 3)), rot);
    }
    return t;
}

// Td: the same for the inverse cipher.
constexpr Table MakeTd(const std::array<std::uint8_t, 256>& inv, int rot)
{
    Table t{};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = inv[x];
        // The factors are the first column of the InvMixColumns matrix; s = 1 gives 0x0e090d0b
        // before rotation.
        t[x] = RotR8(Word(Mul(s, 14), Mul(s, 9), Mul(s, 13), Mul(s, 11)), rot);
    }
    return t;
}

constexpr std::array<std::uint8_t, 256> kSBox = MakeSBox();
constexpr std::array<std::uint8_t, 256> kInvSBox = MakeInvSBox(kSBox);
constexpr Table kTe0 = MakeTe(kSBox, 0);
constexpr Table kTe1 = MakeTe(kSBox, 1);
constexpr Table kTe2 = MakeTe(kSBox, 2);
constexpr Table kTe3 = MakeTe(kSBox, 3);
constexpr Table kTd0 = MakeTd(kInvSBox, 0);
constexpr Table kTd1 = MakeTd(kInvSBox, 1);
constexpr Table kTd2 = MakeTd(kInvSBox, 2);
constexpr Table kTd3 = MakeTd(kInvSBox, 3);

static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xed && kSBox[0xff] == 0x16);

// Successive doublings of 1 in the field, held in the top byte: after 0x80 the reduction gives
// 0x1b, then 0x36.
constexpr std::uint32_t kRcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                     0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

inline std::uint32_t Load(const std::uint8_t* p) { return Word(p[0], p[1], p[2], p[3]); }

inline void Store(std::uint8_t* p, std::uint32_t w)
{
    p[0] = static_cast<std::uint8_t>(w >> 24);
    p[1] = static_cast<std::uint8_t>(w >> 16);
    p[2] = static_cast<std::uint8_t>(w >> 8);
    p[3] = static_cast<std::uint8_t>(w);
}

inline std::uint32_t SubWord(std::uint32_t w)
{
    return Word(kSBox[w >> 24], kSBox[(w >> 16) & 0xff], kSBox[(w >> 8) & 0xff], kSBox[w & 0xff]);
}

inline void Xor16(std::uint8_t* dst, const std::uint8_t* src)
{
    std::uint64_t a[2];
    std::uint64_t b[2];
    std::memcpy(a, dst, 16);
    std::memcpy(b, src, 16);
    a[0] ^= b[0];
    a[1] ^= b[1];
    std::memcpy(dst, a, 16);
}

}  // namespace

void AESSetEncryptKey(const std::uint8_t* key16, AESKeySchedule& schedule)
{
    std::uint32_t* rk = schedule.rk;
    for (int k = 0; k < 4; ++k) {
        rk[k] = Load(key16 + 4 * k);
    }
    for (int k = 4; k < 44; ++k) {
        std::uint32_t t = rk[k - 1];
        if (k % 4 == 0) {
            // Every fourth word mixes in the previous word rotated left by one byte. k = 4 uses
            // kRcon[0] and k = 40 uses kRcon[9], the last entry.
            t = SubWord((t << 8) | (t >> 24)) ^ kRcon[k / 4 - 1];
        }
        rk[k] = rk[k - 4] ^ t;
    }
}

void AESSetDecryptKey(const std::uint8_t* key16, AESKeySchedule& schedule)
{
    AESKeySchedule enc;
    AESSetEncryptKey(key16, enc);
    // The round keys in reverse order, InvMixColumns applied to all but the first and last.
    for (int round = 0; round <= 10; ++round) {
        for (int k = 0; k < 4; ++k) {
            std::uint32_t w = enc.rk[4 * (10 - round) + k];
            if (round != 0 && round != 10) {
                // The S-box lookup cancels the inverse S-box built into the kTd tables, which
                // leaves InvMixColumns alone. The decryption rounds apply InvMixColumns before
                // they add the key, so these key words need the same transform.
                w = kTd0[kSBox[w >> 24]] ^ kTd1[kSBox[(w >> 16) & 0xff]] ^
                    kTd2[kSBox[(w >> 8) & 0xff]] ^ kTd3[kSBox[w & 0xff]];
            }
            schedule.rk[4 * round + k] = w;
        }
    }
}

int AESEncryptBlock(const AESKeySchedule& schedule, const std::uint8_t* input, std::uint8_t* output)
{
    const std::uint32_t* rk = schedule.rk;
    // All 16 input bytes are read before the first Store, which is what lets output be the input
    // buffer.
    std::uint32_t s0 = Load(input) ^ rk[0];
    std::uint32_t s1 = Load(input + 4) ^ rk[1];
    std::uint32_t s2 = Load(input + 8) ^ rk[2];
    std::uint32_t s3 = Load(input + 12) ^ rk[3];
    for (int round = 1; round < 10; ++round) {
        rk += 4;
        // The byte for row r comes from the column r places further on, which is ShiftRows. Each
        // new column needs all four old ones, so the results wait in t0 to t3 until the round is
        // complete.
        const std::uint32_t t0 = kTe0[s0 >> 24] ^ kTe1[(s1 >> 16) & 0xff] ^ kTe2[(s2 >> 8) & 0xff] ^
                                 kTe3[s3 & 0xff] ^ rk[0];
        const std::uint32_t t1 = kTe0[s1 >> 24] ^ kTe1[(s2 >> 16) & 0xff] ^ kTe2[(s3 >> 8) & 0xff] ^
                                 kTe3[s0 & 0xff] ^ rk[1];
        const std::uint32_t t2 = kTe0[s2 >> 24] ^ kTe1[(s3 >> 16) & 0xff] ^ kTe2[(s0 >> 8) & 0xff] ^
                                 kTe3[s1 & 0xff] ^ rk[2];
        const std::uint32_t t3 = kTe0[s3 >> 24] ^ kTe1[(s0 >> 16) & 0xff] ^ kTe2[(s1 >> 8) & 0xff] ^
                                 kTe3[s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns, so it uses the plain S-box and places the bytes itself.
    Store(output, Word(kSBox[s0 >> 24], kSBox[(s1 >> 16) & 0xff], kSBox[(s2 >> 8) & 0xff],
                       kSBox[s3 & 0xff]) ^
                      rk[0]);
    Store(output + 4, Word(kSBox[s1 >> 24], kSBox[(s2 >> 16) & 0xff], kSBox[(s3 >> 8) & 0xff],
                           kSBox[s0 & 0xff]) ^
                          rk[1]);
    Store(output + 8, Word(kSBox[s2 >> 24], kSBox[(s3 >> 16) & 0xff], kSBox[(s0 >> 8) & 0xff],
                           kSBox[s1 & 0xff]) ^
                          rk[2]);
    Store(output + 12, Word(kSBox[s3 >> 24], kSBox[(s0 >> 16) & 0xff], kSBox[(s1 >> 8) & 0xff],
                            kSBox[s2 & 0xff]) ^
                           rk[3]);
    return 0;
}

int AESDecryptBlock(const AESKeySchedule& schedule, const std::uint8_t* input, std::uint8_t* output)
{
    const std::uint32_t* rk = schedule.rk;
    std::uint32_t s0 = Load(input) ^ rk[0];
    std::uint32_t s1 = Load(input + 4) ^ rk[1];
    std::uint32_t s2 = Load(input + 8) ^ rk[2];
    std::uint32_t s3 = Load(input + 12) ^ rk[3];
    for (int round = 1; round < 10; ++round) {
        rk += 4;
        // The columns are taken in descending order, s0, s3, s2, s1, which undoes the row shift of
        // encryption.
        const std::uint32_t t0 = kTd0[s0 >> 24] ^ kTd1[(s3 >> 16) & 0xff] ^ kTd2[(s2 >> 8) & 0xff] ^
                                 kTd3[s1 & 0xff] ^ rk[0];
        const std::uint32_t t1 = kTd0[s1 >> 24] ^ kTd1[(s0 >> 16) & 0xff] ^ kTd2[(s3 >> 8) & 0xff] ^
                                 kTd3[s2 & 0xff] ^ rk[1];
        const std::uint32_t t2 = kTd0[s2 >> 24] ^ kTd1[(s1 >> 16) & 0xff] ^ kTd2[(s0 >> 8) & 0xff] ^
                                 kTd3[s3 & 0xff] ^ rk[2];
        const std::uint32_t t3 = kTd0[s3 >> 24] ^ kTd1[(s2 >> 16) & 0xff] ^ kTd2[(s1 >> 8) & 0xff] ^
                                 kTd3[s0 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    Store(output, Word(kInvSBox[s0 >> 24], kInvSBox[(s3 >> 16) & 0xff], kInvSBox[(s2 >> 8) & 0xff],
                       kInvSBox[s1 & 0xff]) ^
                      rk[0]);
    Store(output + 4, Word(kInvSBox[s1 >> 24], kInvSBox[(s0 >> 16) & 0xff],
                           kInvSBox[(s3 >> 8) & 0xff], kInvSBox[s2 & 0xff]) ^
                          rk[1]);
    Store(output + 8, Word(kInvSBox[s2 >> 24], kInvSBox[(s1 >> 16) & 0xff],
                           kInvSBox[(s0 >> 8) & 0xff], kInvSBox[s3 & 0xff]) ^
                          rk[2]);
    Store(output + 12, Word(kInvSBox[s3 >> 24], kInvSBox[(s2 >> 16) & 0xff],
                            kInvSBox[(s1 >> 8) & 0xff], kInvSBox[s0 & 0xff]) ^
                           rk[3]);
    return 0;
}

int AESEncryptCBC(std::size_t count, std::uint8_t* buffer, std::uint8_t* chain,
                  const AESKeySchedule& schedule)
{
    if (count % 16 != 0) {
        return 1;
    }
    for (std::size_t off = 0; off < count; off += 16) {
        // The plaintext is XORed into chain and encrypted there, so chain already holds the value
        // the next block needs.
        Xor16(chain, buffer + off);
        AESEncryptBlock(schedule, chain, chain);
        std::memcpy(buffer + off, chain, 16);
    }
    return 0;
}

int AESDecryptCBC(std::uint8_t* chain, const AESKeySchedule& schedule, const std::uint8_t* input,
                  std::uint8_t* output, std::size_t count)
{
    if (count % 16 != 0) {
        return 1;
    }
    std::uint8_t cipher[16];
    for (std::size_t off = 0; off < count; off += 16) {
        // The ciphertext block is kept aside because decrypting in place overwrites it, and it
        // must still become the chain value for the next block.
        std::memcpy(cipher, input + off, 16);
        AESDecryptBlock(schedule, cipher, output + off);
        Xor16(output + off, chain);
        std::memcpy(chain, cipher, 16);
    }
    return 0;
}

}  // namespace Common
}  // namespace mvn
