// RC4, AES-128 with CBC chaining and MD5 against their published test vectors.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/AES.h"
#include "Common/MD5.h"
#include "Common/RC4.h"
#include "Support/Bytes.h"

using namespace mvn::Common;
using mvn::test::FromHex;
using mvn::test::ToHex;

namespace {

// Copies the characters without the terminating zero of a C string, so the length handed to the
// algorithms is that of the text: "Key" gives 3 bytes and "" an empty vector.
std::vector<std::uint8_t> Bytes(const std::string& text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// ---- MD5 -----------------------------------------------------------------------------------

struct MD5Case {
    std::string input;
    // Hex text of the 16 digest bytes, compared as a string with what ToHex writes, so the case of
    // its letters counts.
    const char* digest;
};

class MD5Vectors : public ::testing::TestWithParam<MD5Case> {};

TEST_P(MD5Vectors, MatchesDigest)
{
    // For the empty input in.data() may be null, so that case also calls MD5 with length 0 and
    // possibly no buffer at all.
    const std::vector<std::uint8_t> in = Bytes(GetParam().input);
    std::uint8_t out[16];
    MD5(in.data(), in.size(), out);
    EXPECT_EQ(ToHex(out, 16), GetParam().digest);
}

// The test suite of RFC 1321, appendix A.5.
INSTANTIATE_TEST_SUITE_P(
    RFC1321, MD5Vectors,
    ::testing::Values(
        MD5Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
        MD5Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
        MD5Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
        MD5Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        MD5Case{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        MD5Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                "d174ab98d277d9f5a5611c2c9f419d9f"},
        MD5Case{"1234567890123456789012345678901234567890123456789012345678901234567890123456"
                "7890",
                "57edf4a22be3c955ac49da2e2107b67a"}));

// Lengths around the padding boundaries, hashed into a separate buffer and into the input
// itself (the digest overwrites the first 16 bytes of what it hashes).
TEST(MD5, PaddingBoundariesAlsoInPlace)
{
    // MD5 pads with at least one byte and an 8-byte length to a multiple of 64. 55 bytes make 55 +
    // 1 + 8 = 64, exactly one block; 56 no longer fit and need a second; 63, 64 and 65 lie around
    // a full block of data; 1000 is 15 blocks and 40 bytes.
    const struct {
        std::size_t n;
        const char* digest;
    } cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"}, {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"}, {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"}, {1000, "10046f077f2082ac19676b8079f1cb1a"}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> data(c.n);
        for (std::size_t k = 0; k < c.n; ++k) {
            // The cast wraps modulo 256: k = 36 gives 255 and k = 37 gives 262 - 256 = 6. The
            // digests above belong to exactly this pattern, so a change here needs new digests.
            data[k] = static_cast<std::uint8_t>(k * 7 + 3);
        }
        std::uint8_t out[16];
        MD5(data.data(), data.size(), out);
        EXPECT_EQ(ToHex(out, 16), c.digest) << c.n;
        // Has to follow the call with the separate buffer, since it destroys the input. The
        // shortest case has 55 bytes, so the 16 digest bytes fit into the vector.
        MD5(data.data(), data.size(), data.data());
        EXPECT_EQ(ToHex(data.data(), 16), c.digest) << c.n << " in place";
    }
}

// ---- RC4 -----------------------------------------------------------------------------------

struct RC4Case {
    const char* key;
    // Number of key stream bytes that come before the 16 compared ones.
    std::size_t offset;
    const char* stream;
};

class RC4KeyStream : public ::testing::TestWithParam<RC4Case> {};

// Key stream bytes at an offset: the encryption of zeros.
TEST_P(RC4KeyStream, MatchesRFC6229)
{
    const std::vector<std::uint8_t> key = FromHex(GetParam().key);
    RC4State state;
    RC4Init(key.size(), state, key.data());
    // RC4 XORs its key stream onto the data, so zeros turn into the key stream itself. The stream
    // cannot be entered in the middle: offset 4096 needs 4112 bytes, of which the last 16 are
    // compared.
    std::vector<std::uint8_t> zeros(GetParam().offset + 16, 0);
    // In uneven pieces: the state carries over between calls.
    std::size_t done = 0;
    // The pieces grow as 1, 4, 13, 40, 121 and so on, the last one cut to what is left: the 16
    // bytes for offset 0 go as 1, 4 and 11.
    for (std::size_t piece = 1; done < zeros.size(); piece = piece * 3 + 1) {
        const std::size_t n = std::min(piece, zeros.size() - done);
        RC4Crypt(state, n, zeros.data() + done, zeros.data() + done);
        done += n;
    }
    EXPECT_EQ(ToHex(zeros.data() + GetParam().offset, 16), GetParam().stream);
}

INSTANTIATE_TEST_SUITE_P(
    RFC6229, RC4KeyStream,
    ::testing::Values(
        RC4Case{"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        RC4Case{"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        RC4Case{"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        RC4Case{"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        RC4Case{"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        RC4Case{"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        RC4Case{"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        RC4Case{"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"}));

TEST(RC4, ClassicVectorsAndRoundTrip)
{
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {{"Key", "Plaintext", "bbf316e8d940af0ad3"},
                 {"Wiki", "pedia", "1021bf0420"},
                 {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"}};
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> key = Bytes(c.key);
        const std::vector<std::uint8_t> plain = Bytes(c.plain);
        std::vector<std::uint8_t> out(plain.size());
        RC4State state;
        RC4Init(key.size(), state, key.data());
        RC4Crypt(state, plain.size(), plain.data(), out.data());
        EXPECT_EQ(ToHex(out.data(), out.size()), c.cipher);
        // A fresh state with the same key restores the input.
        RC4Init(key.size(), state, key.data());
        // The first pass moved the state past the bytes it produced; without the new RC4Init this
        // call would XOR with later key stream. Source and destination are one buffer here, unlike
        // in the first pass.
        RC4Crypt(state, out.size(), out.data(), out.data());
        EXPECT_EQ(out, plain);
    }
}

// ---- AES -----------------------------------------------------------------------------------

TEST(AES, FIPS197Blocks)
{
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        // Appendix B and appendix C.1.
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    for (const auto& c : cases) {
        const auto key = FromHex(c.key);
        auto block = FromHex(c.plain);
        AESKeySchedule enc;
        AESKeySchedule dec;
        AESSetEncryptKey(key.data(), enc);
        AESSetDecryptKey(key.data(), dec);
        // Encrypts in place, so block holds the ciphertext from here on, which the decryption
        // below reads. Success is reported as 0.
        EXPECT_EQ(AESEncryptBlock(enc, block.data(), block.data()), 0);
        EXPECT_EQ(ToHex(block.data(), 16), c.cipher);
        std::uint8_t back[16];
        EXPECT_EQ(AESDecryptBlock(dec, block.data(), back), 0);
        EXPECT_EQ(ToHex(back, 16), c.plain);
    }
}

// NIST SP 800-38A, F.2.1 and F.2.2: CBC-AES128.
const char kCbcKey[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kCbcIV[] = "000102030405060708090a0b0c0d0e0f";
// 128 hex digits, that is 64 bytes or four AES blocks.
const char kCbcPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char kCbcCipher[] =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

TEST(AES, CBCVectors)
{
    const auto key = FromHex(kCbcKey);
    AESKeySchedule enc;
    AESSetEncryptKey(key.data(), enc);
    auto data = FromHex(kCbcPlain);
    auto chain = FromHex(kCbcIV);
    // Works in place on data and also changes chain, which no longer holds the initial vector
    // afterwards and has to be reloaded before the decryption.
    EXPECT_EQ(AESEncryptCBC(data.size(), data.data(), chain.data(), enc), 0);
    EXPECT_EQ(ToHex(data.data(), data.size()), kCbcCipher);
    // The chaining block ends as the last ciphertext block.
    EXPECT_EQ(ToHex(chain.data(), 16), std::string(kCbcCipher).substr(96));

    AESKeySchedule dec;
    AESSetDecryptKey(key.data(), dec);
    const auto cipher = FromHex(kCbcCipher);
    std::vector<std::uint8_t> out(cipher.size());
    chain = FromHex(kCbcIV);
    // The arguments stand in another order than for AESEncryptCBC: the chaining block comes first
    // and the length last.
    EXPECT_EQ(AESDecryptCBC(chain.data(), dec, cipher.data(), out.data(), cipher.size()), 0);
    EXPECT_EQ(ToHex(out.data(), out.size()), kCbcPlain);
    // In place, in two calls that continue one chain.
    auto inplace = cipher;
    chain = FromHex(kCbcIV);
    // CBC XORs a decrypted block with the ciphertext block before it. Decrypting in place
    // overwrites that ciphertext, so this call must keep it in chain for the next one, which takes
    // the remaining 64 - 16 = 48 bytes.
    EXPECT_EQ(AESDecryptCBC(chain.data(), dec, inplace.data(), inplace.data(), 16), 0);
    EXPECT_EQ(AESDecryptCBC(chain.data(), dec, inplace.data() + 16, inplace.data() + 16, 48), 0);
    EXPECT_EQ(ToHex(inplace.data(), inplace.size()), kCbcPlain);
}

TEST(AES, CBCChainContinuesOverCalls)
{
    const auto key = FromHex(kCbcKey);
    AESKeySchedule enc;
    AESSetEncryptKey(key.data(), enc);
    std::vector<std::uint8_t> one(48);
    for (std::size_t k = 0; k < one.size(); ++k) {
        one[k] = static_cast<std::uint8_t>(k * 13);
    }
    auto two = one;
    auto chain1 = FromHex(kCbcIV);
    auto chain2 = FromHex(kCbcIV);
    AESEncryptCBC(48, one.data(), chain1.data(), enc);
    // 32 and then 16 bytes through chain2 must equal 48 bytes through chain1, the final chaining
    // block included. If this call left chain2 unchanged, the next would start again from the
    // initial vector at byte 32.
    AESEncryptCBC(32, two.data(), chain2.data(), enc);
    AESEncryptCBC(16, two.data() + 32, chain2.data(), enc);
    EXPECT_EQ(one, two);
    EXPECT_EQ(chain1, chain2);
}

// 17 bytes are one full block and one byte more. The refusal, return value 1, must come before any
// write: neither the full first block nor the chaining block may change.
TEST(AES, CBCRefusesPartialBlocks)
{
    const auto key = FromHex(kCbcKey);
    AESKeySchedule sched;
    AESSetEncryptKey(key.data(), sched);
    std::vector<std::uint8_t> data(17, 0x5a);
    const auto before = data;
    auto chain = FromHex(kCbcIV);
    EXPECT_EQ(AESEncryptCBC(17, data.data(), chain.data(), sched), 1);
    EXPECT_EQ(data, before);
    EXPECT_EQ(chain, FromHex(kCbcIV));

    AESSetDecryptKey(key.data(), sched);
    std::vector<std::uint8_t> out(17, 0);
    // chain needs no reload, because the refused encryption had to leave the initial vector in it.
    // The zeros in out would show a write.
    EXPECT_EQ(AESDecryptCBC(chain.data(), sched, data.data(), out.data(), 17), 1);
    EXPECT_EQ(out, std::vector<std::uint8_t>(17, 0));
    EXPECT_EQ(chain, FromHex(kCbcIV));
}

}  // namespace
