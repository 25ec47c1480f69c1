// The RC4 and AES cipher filters: lengths, padding, round trips across window borders, and
// the handling of damaged AES data.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Common/AES.h"
#include "Common/RC4.h"
#include "DecoderTestUtil.h"
#include "Filters/AESDecryptFilter.h"
#include "Filters/AESEncryptFilter.h"
#include "Filters/CryptoFilter.h"

using namespace mvn::Filters;
using mvn::test::Bytes;

namespace {

// The AES helpers and tests here share this one key, so output of Encrypt and of EncryptRaw both
// open in Decrypt.
const std::uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                               0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

// The default chunk of 1 MiB is larger than any plaintext used here, so the source can hand over
// everything at once; small chunks force blocks to straddle its windows.
Bytes Encrypt(const Bytes& plain, std::size_t chunk = 1u << 20)
{
    AESEncryptFilter enc(new mvn::test::ChunkedSource(plain, chunk), kKey);
    return mvn::test::ReadAll(enc);
}

// The problems stand in the order in which the filter reported them, so a test can check both how
// many there were and which came first.
struct Decrypted {
    Bytes data;
    std::vector<AESDecryptFilter::Problem> problems;
};

Decrypted Decrypt(const Bytes& cipher, std::size_t chunk = 1u << 20)
{
    Decrypted out;
    // The callback holds a reference to out, so out has to be declared before dec: locals are
    // destroyed in reverse order and the filter goes first.
    AESDecryptFilter dec(new mvn::test::ChunkedSource(cipher, chunk), kKey,
                         [&out](AESDecryptFilter::Problem p) { out.problems.push_back(p); });
    out.data = mvn::test::ReadAll(dec);
    return out;
}

// The IV and CBC ciphertext of `plain`, padded with `pad` bytes of value `pad_value`.
Bytes EncryptRaw(const Bytes& plain, std::size_t pad, std::uint8_t pad_value)
{
    Bytes data = plain;
    // The pad count and the pad value are independent, which lets a test build padding that
    // AESEncryptFilter would not write. Plain size plus pad has to be a multiple of 16, since CBC
    // without further padding takes whole blocks only; the callers use 15 + 1 and 2047 + 1.
    data.insert(data.end(), pad, pad_value);
    mvn::Common::AESKeySchedule sched;
    mvn::Common::AESSetEncryptKey(kKey, sched);
    std::uint8_t chain[16];
    for (int k = 0; k < 16; ++k) chain[k] = static_cast<std::uint8_t>(100 + k);
    // The IV is copied out before the CBC call, so the output starts with the initial value
    // whatever the call leaves in chain.
    Bytes out(chain, chain + 16);
    EXPECT_EQ(mvn::Common::AESEncryptCBC(data.size(), data.data(), chain, sched), 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(CryptoFilter, MatchesRC4AcrossWindowsAndRoundTrips)
{
    const Bytes plain = mvn::test::RandomBytes(5000, 7);
    const std::uint8_t key[5] = {1, 2, 3, 4, 5};
    Bytes expected = plain;
    mvn::Common::RC4State state;
    mvn::Common::RC4Init(5, state, key);
    // The reference is made in one call over all 5000 bytes, so its keystream has no borders at
    // all.
    mvn::Common::RC4Crypt(state, expected.size(), expected.data(), expected.data());

    // A filter that restarted its keystream in a new window would differ from the reference after
    // the first border. Chunks of 1025 give four full windows and one of 900 bytes; 100000 holds
    // all the data.
    for (std::size_t chunk : {1u, 7u, 1024u, 1025u, 100000u}) {
        CryptoFilter enc(new mvn::test::ChunkedSource(plain, chunk), key, 5);
        const Bytes cipher = mvn::test::ReadAll(enc);
        EXPECT_EQ(cipher, expected) << chunk;
        // RC4 XORs data with a keystream, so the same filter with the same key also decrypts.
        CryptoFilter dec(new mvn::test::ChunkedSource(cipher, chunk), key, 5);
        EXPECT_EQ(mvn::test::ReadAll(dec), plain) << chunk;
    }
}

TEST(CryptoFilter, ForwardsStreamLengthAndNames)
{
    const Bytes plain = mvn::test::ToBytes("0123456789");
    const std::uint8_t key[1] = {42};
    CryptoFilter f(mvn::test::NewSource(plain), key, 1);
    // The limit is set on the filter before the first read, and 4 of the 10 source bytes come out.
    f.SetStreamLength(4);
    EXPECT_EQ(mvn::test::ReadAll(f).size(), 4u);
    EXPECT_STREQ(f.GetName(), "CryptoFilter");
    EXPECT_STREQ(f.GetDecodeName(), "CryptoFilter");
}

TEST(AESEncryptFilter, OutputLengthsAndPadding)
{
    // The output is a 16-byte IV plus the data padded to the next multiple of 16, with at least
    // one padding byte. So 20 bytes get 12 of padding, 16 + 32 = 48, while 32 bytes already fill
    // two blocks and get a whole block more, 16 + 48 = 64.
    const struct {
        std::size_t in;
        std::size_t out;
        std::uint8_t pad;
    } cases[] = {{0, 32, 16},    {20, 48, 12},    {32, 64, 16},
                 {991, 1008, 1}, {992, 1024, 16}, {1008, 1040, 16}};
    mvn::Common::AESKeySchedule dec;
    mvn::Common::AESSetDecryptKey(kKey, dec);
    for (const auto& c : cases) {
        const Bytes plain = mvn::test::RandomBytes(c.in, 3);
        Bytes cipher = Encrypt(plain);
        ASSERT_EQ(cipher.size(), c.out) << c.in;
        // Decrypted by hand: the data, then the padding.
        std::uint8_t chain[16];
        // The first 16 bytes of the output are the IV, which CBC needs as the chaining value for
        // the first block.
        std::copy(cipher.begin(), cipher.begin() + 16, chain);
        Bytes body(cipher.begin() + 16, cipher.end());
        ASSERT_EQ(mvn::Common::AESDecryptCBC(chain, dec, body.data(), body.data(), body.size()), 0);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), body.begin())) << c.in;
        // The padding runs from the end of the data to the end of the body; for 20 bytes that is
        // positions 20 to 31, each holding 12.
        for (std::size_t k = c.in; k < body.size(); ++k) {
            EXPECT_EQ(body[k], c.pad) << c.in;
        }
    }
}

TEST(AESEncryptFilter, DrawsAFreshInitialisationVector)
{
    const Bytes plain = mvn::test::ToBytes("same data");
    const Bytes a = Encrypt(plain);
    const Bytes b = Encrypt(plain);
    // With a repeated IV, equal plaintexts under one key would give equal ciphertexts, so the
    // leading 16 bytes of the two runs must differ.
    EXPECT_NE(Bytes(a.begin(), a.begin() + 16), Bytes(b.begin(), b.begin() + 16));
}

TEST(AESDecryptFilter, RoundTripsEveryLengthAcrossWindows)
{
    // The lengths sit on both sides of block borders: 991 bytes encrypt to 1008 with the IV, 992
    // to 1024. Length 0 still has a block of pure padding, which must vanish without a problem.
    for (std::size_t n : {0u, 1u, 15u, 16u, 991u, 992u, 1008u, 1009u, 2032u, 5000u}) {
        const Bytes plain = mvn::test::RandomBytes(n, static_cast<std::uint32_t>(n));
        for (std::size_t chunk : {3u, 16u, 1000u, 1u << 20}) {
            const Decrypted d = Decrypt(Encrypt(plain, chunk), chunk);
            EXPECT_EQ(d.data, plain) << n << " " << chunk;
            EXPECT_TRUE(d.problems.empty()) << n << " " << chunk;
        }
    }
}

TEST(AESDecryptFilter, BadPaddingDeliversTheDecryptedBytes)
{
    // Final bytes 0, 17 and 0x20 are no padding lengths: every decrypted byte is delivered.
    for (std::uint8_t last : {0, 17, 0x20}) {
        for (std::size_t n : {15u, 2047u}) {
            Bytes plain = mvn::test::RandomBytes(n, 11);
            const Bytes cipher = EncryptRaw(plain, 1, last);
            // The last byte counts as data when it is no valid padding length, so it belongs to
            // the expected output.
            plain.push_back(last);
            const Decrypted d = Decrypt(cipher, 100);
            EXPECT_EQ(d.data, plain) << int(last) << " " << n;
            EXPECT_EQ(d.problems, std::vector{AESDecryptFilter::e_bad_padding});
        }
    }
}

TEST(AESDecryptFilter, PartialTrailingBlockIsDroppedNotPassedOn)
{
    for (std::size_t n : {20u, 1000u, 3000u}) {
        const Bytes plain = mvn::test::RandomBytes(n, 5);
        Bytes cipher = Encrypt(plain);
        // This is the size before the tail is added; the cut further down is measured from it.
        const std::size_t whole = cipher.size();
        // Five bytes more: the whole blocks decrypt, the tail is dropped.
        cipher.insert(cipher.end(), {'e', 'n', 'd', 's', 't'});
        for (std::size_t chunk : {7u, 1u << 20}) {
            const Decrypted d = Decrypt(cipher, chunk);
            EXPECT_EQ(d.data, plain) << n;
            EXPECT_EQ(d.problems, std::vector{AESDecryptFilter::e_partial_block}) << n;
        }
        // Cut inside the last block: the padding block is lost, so the last whole block's
        // bytes are delivered unstripped; no ciphertext byte is ever delivered.
        Bytes cut(cipher.begin(), cipher.begin() + static_cast<std::ptrdiff_t>(whole - 3));
        // For 20 bytes the ciphertext is 48 long and the cut leaves 45: the IV, one whole block
        // and 13 stray bytes. One block of 16 comes out, which is 48 - 32.
        const Decrypted d = Decrypt(cut);
        ASSERT_EQ(d.data.size(), whole - 32);
        EXPECT_TRUE(std::equal(d.data.begin(), d.data.end(), plain.begin()));
        ASSERT_FALSE(d.problems.empty());
        // Only the first problem is fixed: the last delivered block ends in ordinary data, which
        // may or may not pass for padding.
        EXPECT_EQ(d.problems.front(), AESDecryptFilter::e_partial_block);
    }
}

TEST(AESDecryptFilter, ShortOrEmptyInput)
{
    // Nothing at all, and an initialisation vector without data: no data and no problem.
    EXPECT_EQ(Decrypt({}).data.size(), 0u);
    EXPECT_TRUE(Decrypt({}).problems.empty());
    const Decrypted iv_only = Decrypt(Bytes(16, 1));
    EXPECT_TRUE(iv_only.data.empty());
    EXPECT_TRUE(iv_only.problems.empty());
    // Less than an initialisation vector.
    const Decrypted short_iv = Decrypt(Bytes(10, 1));
    EXPECT_TRUE(short_iv.data.empty());
    // Ten bytes cannot fill the IV, so this counts as a partial block, not as bad padding.
    EXPECT_EQ(short_iv.problems, std::vector{AESDecryptFilter::e_partial_block});
}

TEST(AESDecryptFilter, ForwardsStreamLength)
{
    const Bytes plain = mvn::test::RandomBytes(100, 9);
    Bytes cipher = Encrypt(plain);
    const std::size_t length = cipher.size();
    // What follows the stream in a file ("\nendstream") must not be read.
    cipher.insert(cipher.end(), {'\n', 'e', 'n', 'd', 's', 't', 'r', 'e', 'a', 'm'});
    auto* src = mvn::test::NewSource(cipher);
    // The length has to be set on the source before the filter reads from it. 100 bytes encrypt to
    // 16 + 112 = 128, and the 10 bytes behind them would otherwise look like a partial block.
    src->SetStreamLength(length);
    AESDecryptFilter dec(src, kKey);
    EXPECT_EQ(mvn::test::ReadAll(dec), plain);
    EXPECT_STREQ(dec.GetName(), "AESDecryptFilter");
}

}  // namespace
