// The JPXDecode filter and ReadJPXImageInfo on JPEG 2000 fixtures (tests/data/JPX: files made
// with opj_compress, a palette file and a Motion JPEG 2000 style container built around such
// codestreams, and the two streams of a corpus PDF). Pixels are compared with opj_decompress
// when it is installed, and with recorded checksums always. Palette indices and opacity
// channels are checked on files built in the test from known samples.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "Common/Exception.h"
#include "Filters/DecoderTestUtil.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/JPXDecode.h"
#include "Support/Jp2Fixtures.h"

using mvn::Filters::JPXDecode;
using mvn::test::Bytes;

namespace {

Bytes Load(const std::string& name)
{
    std::ifstream f(std::string(MVN_TEST_DATA_DIR) + "/JPX/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Decoded {
    std::uint32_t width = 0, height = 0, bpp = 0;
    std::size_t rows = 0;
    Bytes pixels;
};

Decoded Drain(JPXDecode& f)
{
    Decoded d;
    d.width = f.GetWidth();
    d.height = f.GetHeight();
    d.bpp = f.GetBytesPerPixel();
    for (;;) {
        const std::size_t n = f.Size();
        if (n == 0) break;
        EXPECT_EQ(n, std::size_t(d.width) * d.bpp);
        d.pixels.insert(d.pixels.end(), f.Begin(), f.Begin() + n);
        f.Consume(n);
        ++d.rows;
    }
    return d;
}

Decoded DecodeJpx(const Bytes& data, int components, bool four = false, std::size_t chunk = 0)
{
    mvn::Filters::Filter* src =
        chunk ? static_cast<mvn::Filters::Filter*>(new mvn::test::ChunkedSource(data, chunk))
              : mvn::test::NewSource(data);
    JPXDecode f(src, components, four);
    return Drain(f);
}

std::uint64_t Fnv(const Bytes& b)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t v : b) {
        h ^= v;
        h *= 0x100000001b3ull;
    }
    return h;
}

// --- The independent decoder ----------------------------------------------------------------

struct Component {
    int w = 0, h = 0, prec = 0;
    bool sgnd = false;
    std::vector<std::int32_t> v;
};

bool HaveOpjDecompress() { return std::system("command -v opj_decompress >/dev/null 2>&1") == 0; }

// The components opj_decompress writes for `data` (as a file with extension `ext`).
std::optional<std::vector<Component>> OpjDecompress(const Bytes& data, const std::string& ext)
{
    if (!HaveOpjDecompress()) return std::nullopt;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("mvn_jpx_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path in = dir / ("in." + ext);
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    const std::string cmd = "opj_decompress -i " + in.string() + " -o " +
                            (dir / "out.pgx").string() + " >/dev/null 2>&1";
    std::vector<Component> comps;
    if (std::system(cmd.c_str()) == 0) {
        for (int i = 0;; ++i) {
            std::ifstream f(dir / ("out_" + std::to_string(i) + ".pgx"), std::ios::binary);
            if (!f) break;
            std::string pg, ml, sign;
            Component c;
            f >> pg >> ml >> sign >> c.prec >> c.w >> c.h;
            f.get();
            c.sgnd = sign == "-";
            const int bytes = c.prec <= 8 ? 1 : c.prec <= 16 ? 2 : 4;
            for (int k = 0; k < c.w * c.h; ++k) {
                std::uint32_t u = 0;
                for (int b = 0; b < bytes; ++b) u = (u << 8) | std::uint8_t(f.get());
                std::int32_t s = std::int32_t(u);
                if (c.sgnd && bytes < 4 && (u >> (8 * bytes - 1)))
                    s = std::int32_t(u) - (std::int32_t(1) << (8 * bytes));
                c.v.push_back(s);
            }
            comps.push_back(std::move(c));
        }
    }
    fs::remove_all(dir);
    return comps;
}

// Samples to 8 bits: higher precisions shifted down with rounding, lower ones scaled up.
std::uint8_t To8(std::int32_t v, const Component& c)
{
    if (c.sgnd) v += 1 << (c.prec - 1);
    if (c.prec > 8)
        return std::uint8_t(std::clamp((v + (1 << (c.prec - 9))) >> (c.prec - 8), 0, 255));
    if (c.prec < 8) {
        const int max = (1 << c.prec) - 1;
        return std::uint8_t((std::clamp(v, 0, max) * 255 + max / 2) / max);
    }
    return std::uint8_t(std::clamp(v, 0, 255));
}

Bytes Interleave(const std::vector<Component>& comps, const std::vector<int>& which)
{
    Bytes out;
    const Component& c0 = comps[std::size_t(which[0])];
    for (int i = 0; i < c0.w * c0.h; ++i)
        for (int k : which)
            out.push_back(To8(comps[std::size_t(k)].v[std::size_t(i)], comps[std::size_t(k)]));
    return out;
}

// --- Fixtures -------------------------------------------------------------------------------

enum Oracle { kSamples, kGrayToRgb, kRgb, kCmyk, kNear };

struct Fixture {
    const char* file;
    int components;  // what the chain passes: 1 single-component path, 3 composed RGB path
    std::uint32_t w, h, bpp;
    Oracle oracle;
    const char* oracle_file;  // decoded by opj_decompress instead of `file` (null: the file itself)
    std::vector<int> channels;  // kSamples: the components delivered
    std::uint64_t hash;         // of the rows delivered
};

class JPXFixtureTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(JPXFixtureTest, DeliversTheImageRowByRow)
{
    const Fixture& fx = GetParam();
    const Bytes data = Load(fx.file);
    ASSERT_FALSE(data.empty());
    const Decoded d = DecodeJpx(data, fx.components);
    EXPECT_EQ(d.width, fx.w);
    EXPECT_EQ(d.height, fx.h);
    EXPECT_EQ(d.bpp, fx.bpp);
    EXPECT_EQ(d.rows, std::size_t(fx.h));
    EXPECT_EQ(Fnv(d.pixels), fx.hash) << std::hex << Fnv(d.pixels);

    // The same rows through windows of 7 bytes.
    EXPECT_EQ(DecodeJpx(data, fx.components, false, 7).pixels, d.pixels);

    const std::string oracle_file = fx.oracle_file ? fx.oracle_file : fx.file;
    const std::string ext = oracle_file.substr(oracle_file.rfind('.') + 1);
    const auto comps = OpjDecompress(Load(oracle_file), ext);
    if (!comps) return;
    ASSERT_FALSE(comps->empty()) << "opj_decompress failed on " << oracle_file;
    Bytes expected;
    switch (fx.oracle) {
    case kSamples: expected = Interleave(*comps, fx.channels); break;
    case kGrayToRgb:
        for (std::uint8_t g : Interleave(*comps, {0})) expected.insert(expected.end(), {g, g, g});
        break;
    case kRgb:
    case kNear: expected = Interleave(*comps, {0, 1, 2}); break;
    case kCmyk: {
        const Bytes cmyk = Interleave(*comps, {0, 1, 2, 3});
        for (std::size_t i = 0; i < cmyk.size(); i += 4) {
            const int white = 255 - cmyk[i + 3];
            for (int k = 0; k < 3; ++k)
                expected.push_back(
                    std::uint8_t(((255 - cmyk[i + std::size_t(k)]) * white + 127) / 255));
        }
        break;
    }
    }
    ASSERT_EQ(expected.size(), d.pixels.size());
    if (fx.oracle == kNear) {
        // opj_decompress converts YCbCr itself, with its own rounding and chroma upsampling.
        int worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(int(expected[i]) - int(d.pixels[i])));
        EXPECT_LE(worst, 3);
    } else {
        EXPECT_EQ(d.pixels, expected);
    }
}

std::string FixtureName(const ::testing::TestParamInfo<Fixture>& info)
{
    std::string n = info.param.file;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n + "_" + std::to_string(info.param.components);
}

const Fixture kFixtures[] = {
    {"gray8.jp2", 1, 61, 47, 1, kSamples, nullptr, {0}, 0x0d1cd6a91eb04219ull},
    {"gray8.jp2", 3, 61, 47, 3, kGrayToRgb, nullptr, {}, 0x93ebb3738eb60711ull},
    {"gray8.j2k", 1, 61, 47, 1, kSamples, nullptr, {0}, 0x0d1cd6a91eb04219ull},
    {"gray8.j2k", 3, 61, 47, 3, kGrayToRgb, nullptr, {}, 0x93ebb3738eb60711ull},
    {"rgb8.jp2", 3, 61, 47, 3, kRgb, nullptr, {}, 0x059d14427022809aull},
    {"rgb8.j2k", 3, 61, 47, 3, kRgb, nullptr, {}, 0xc6d7d50da7e9d67dull},
    // Three components where one was announced: all of them, interleaved.
    {"rgb8.j2k", 1, 61, 47, 3, kSamples, nullptr, {0, 1, 2}, 0xc6d7d50da7e9d67dull},
    {"gray12.j2k", 1, 61, 47, 1, kSamples, nullptr, {0}, 0xf78468e07017d1f1ull},
    {"gray4.j2k", 1, 61, 47, 1, kSamples, nullptr, {0}, 0x3fbbea7a20247df4ull},
    {"signed8.j2k", 1, 61, 47, 1, kSamples, nullptr, {0}, 0x746c4b89110c6024ull},
    {"cmyk8.j2k", 3, 61, 47, 3, kCmyk, nullptr, {}, 0x46d2600fd424c2bbull},
    {"ycc420.jp2", 3, 61, 47, 3, kNear, nullptr, {}, 0xfecabe3d3ee6ff7bull},
    // The palette applied on the composed path; the index component on the single one.
    {"palette.jp2", 3, 61, 47, 3, kRgb, nullptr, {}, 0xe69a9526a01e173cull},
    {"palette.jp2", 1, 61, 47, 1, kSamples, "idx.j2k", {0}, 0x99654c505935599full},
    // Motion JPEG 2000: the first frame (the codestream of rgb8.j2k).
    {"motion.mj2", 3, 61, 47, 3, kRgb, "rgb8.j2k", {}, 0xc6d7d50da7e9d67dull},
    // Corpus: 16-bit gray with an opacity channel, DeviceGray in its PDF. The opacity channel
    // is not delivered.
    {"issue19326-gray-alpha.jp2", 1, 551, 337, 1, kSamples, nullptr, {0}, 0x831c74afac0bdccfull},
    {"issue19326-gray-alpha.jp2", 3, 551, 337, 3, kGrayToRgb, nullptr, {}, 0x123c9dccb58f97afull},
    {"issue19326-smask.jp2", 1, 1, 1, 1, kSamples, nullptr, {0}, 0xaf64924c860321ceull},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, JPXFixtureTest, ::testing::ValuesIn(kFixtures), FixtureName);

// --- Behaviour ------------------------------------------------------------------------------

TEST(JPXDecode, PrecisionScaling)
{
    // 12-bit samples are shifted down with rounding, 4-bit ones scaled to the full range.
    const Decoded g12 = DecodeJpx(Load("gray12.j2k"), 1);
    const Decoded g4 = DecodeJpx(Load("gray4.j2k"), 1);
    // gray12: (x * 67 + y * 31) mod 4096 at (0, 0) is 0, at (1, 0) 67 -> 4, at (60, 0) 4020 -> 251.
    EXPECT_EQ(g12.pixels[0], 0);
    EXPECT_EQ(g12.pixels[1], 4);
    EXPECT_EQ(g12.pixels[60], 251);
    // gray4: (x + y) mod 16: 1 -> 17, 15 -> 255.
    EXPECT_EQ(g4.pixels[1], 17);
    EXPECT_EQ(g4.pixels[15], 255);
}

// A palette file read for an Indexed colour space (one component): the index values themselves,
// whatever their precision (a 4-bit index 1 stays 1, not 17). The composed path looks them up.
TEST(JPXDecode, PaletteIndicesAreDeliveredUnscaled)
{
    constexpr std::uint32_t w = 9, h = 5;
    std::vector<int> index;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) index.push_back(int((x + 3 * y) % 16));
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back({std::uint8_t(i * 16), std::uint8_t(255 - i * 7), std::uint8_t(i * 5)});
    for (int bits : {4, 8}) {
        SCOPED_TRACE(bits);
        const Bytes cs = mvn::test::EncodeCodestream(w, h, 1, bits, index);
        ASSERT_FALSE(cs.empty());
        const Bytes file =
            mvn::test::Jp2File(cs, w, h, 1, bits, 16, mvn::test::PaletteBoxes(palette));
        const Decoded d = DecodeJpx(file, 1);
        EXPECT_EQ(d.bpp, 1u);
        EXPECT_EQ(d.pixels, Bytes(index.begin(), index.end()));
        Bytes rgb;
        for (int i : index)
            rgb.insert(rgb.end(), palette[std::size_t(i)].begin(), palette[std::size_t(i)].end());
        EXPECT_EQ(DecodeJpx(file, 3).pixels, rgb);
    }
}

// The opacity decoder delivers the channel the channel definitions mark as opacity, wherever it
// stands, one byte a pixel; an image without one is opaque. The colour paths leave it out.
TEST(JPXDecode, OpacityChannelAlone)
{
    constexpr std::uint32_t w = 7, h = 4;
    struct Case {
        int components;
        std::vector<int> types;  // channel definitions; empty: none
        int opacity;             // the opacity component, -1 for none
    };
    const Case cases[] = {
        {4, {0, 0, 0, 1}, 3},
        {4, {1, 0, 0, 0}, 0},
        {2, {0, 1}, 1},
        {3, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.components * 10 + c.opacity);
        std::vector<int> samples;
        Bytes alpha, colour;
        for (std::uint32_t i = 0; i < w * h; ++i) {
            for (int k = 0; k < c.components; ++k) {
                const int v = int((i * 37 + std::uint32_t(k) * 90) % 256);
                samples.push_back(v);
                (k == c.opacity ? alpha : colour).push_back(std::uint8_t(v));
            }
        }
        const Bytes cs = mvn::test::EncodeCodestream(w, h, c.components, 8, samples);
        ASSERT_FALSE(cs.empty());
        const Bytes file = mvn::test::Jp2File(
            cs, w, h, c.components, 8, c.components >= 3 ? 16 : 17,
            c.types.empty() ? Bytes{} : mvn::test::ChannelDefinitionBox(c.types));
        std::unique_ptr<JPXDecode> f(JPXDecode::CreateOpacity(mvn::test::NewSource(file)));
        const Decoded d = Drain(*f);
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
        EXPECT_EQ(d.bpp, 1u);
        EXPECT_EQ(d.pixels, c.opacity < 0 ? Bytes(w * h, 255) : alpha);
        EXPECT_EQ(DecodeJpx(file, c.components >= 3 ? 3 : 1).pixels, colour);
    }
}

TEST(JPXDecode, FourBytesPerPixel)
{
    const Decoded three = DecodeJpx(Load("rgb8.jp2"), 3);
    const Decoded four = DecodeJpx(Load("rgb8.jp2"), 3, true);
    ASSERT_EQ(four.bpp, 4u);
    ASSERT_EQ(four.pixels.size(), three.pixels.size() / 3 * 4);
    for (std::size_t i = 0, j = 0; i < three.pixels.size(); i += 3, j += 4) {
        ASSERT_EQ(four.pixels[j], three.pixels[i]);
        ASSERT_EQ(four.pixels[j + 1], three.pixels[i + 1]);
        ASSERT_EQ(four.pixels[j + 2], three.pixels[i + 2]);
        ASSERT_EQ(four.pixels[j + 3], 0);
    }
}

TEST(JPXDecode, TheNameAndTheEnd)
{
    JPXDecode f(mvn::test::NewSource(Load("gray8.j2k")), 1);
    EXPECT_STREQ(f.GetName(), "JPXDecode");
    std::size_t rows = 0;
    while (f.Size()) {
        f.Consume(f.Size());
        ++rows;
    }
    EXPECT_EQ(rows, 47u);
    EXPECT_EQ(f.Process(), 0u);
}

void ExpectError(const Bytes& data, int components, const char* message)
{
    try {
        JPXDecode f(data.empty() ? nullptr : mvn::test::NewSource(data), components);
        ADD_FAILURE() << "expected an error";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), message);
    }
}

TEST(JPXDecode, Errors)
{
    for (int components : {1, 3, -1}) {
        ExpectError({}, components, "NULL stream");
        ExpectError(Load("damaged.j2k"), components,
                    "JPXDecode: An error occurred reading the image");
        ExpectError(Load("badtile.j2k"), components,
                    "JPXDecode: An error occurred reading the image");
        ExpectError(mvn::test::ToBytes("not a JPEG 2000 image at all"), components,
                    "JPXDecode: An error occurred reading the image");
    }
    // The opacity decoder fails as the others do.
    try {
        delete JPXDecode::CreateOpacity(mvn::test::NewSource(Load("damaged.j2k")));
        ADD_FAILURE() << "expected an error";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "JPXDecode: An error occurred reading the image");
    }
}

TEST(JPXDecode, SampleLimit)
{
    mvn::Filters::JPXSetMaxSamples(61 * 47 - 1);
    ExpectError(Load("gray8.j2k"), 1, "JPXDecode: An error occurred reading the image");
    mvn::Filters::JPXSetMaxSamples(std::uint64_t(1) << 28);
    EXPECT_EQ(DecodeJpx(Load("gray8.j2k"), 1).rows, 47u);
}

TEST(ReadJPXImageInfo, ReportsTheHeader)
{
    struct Case {
        const char* file;
        int components, bits;
        std::uint32_t w, h;
    };
    const Case cases[] = {
        {"gray8.jp2", 1, 8, 61, 47},   {"rgb8.j2k", 3, 8, 61, 47},
        {"gray12.j2k", 1, 12, 61, 47}, {"cmyk8.j2k", 4, 8, 61, 47},
        {"motion.mj2", 3, 8, 61, 47},  {"issue19326-gray-alpha.jp2", 2, 16, 551, 337},
        {"palette.jp2", 3, 8, 61, 47},  // the palette's channels, not the index component
    };
    for (const Case& c : cases) {
        const Bytes data = Load(c.file);
        mvn::Filters::ExtBufInputFilter in(data.data(), data.size());
        int components = 0, bits = 0;
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE(mvn::Filters::ReadJPXImageInfo(in, components, bits, w, h)) << c.file;
        EXPECT_EQ(components, c.components) << c.file;
        EXPECT_EQ(bits, c.bits) << c.file;
        EXPECT_EQ(w, c.w) << c.file;
        EXPECT_EQ(h, c.h) << c.file;
    }
    for (const Bytes& junk : {Bytes{}, mvn::test::ToBytes("junk data"), Load("damaged.j2k")}) {
        mvn::Filters::ExtBufInputFilter in(junk.data(), junk.size());
        int components = 0, bits = 0;
        std::uint32_t w = 0, h = 0;
        EXPECT_FALSE(mvn::Filters::ReadJPXImageInfo(in, components, bits, w, h));
    }
}

// `data` with its size marker rewritten: image `w` x `h` from the origin, tiles `tw` x `th`.
Bytes WithSize(Bytes data, std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th)
{
    static const std::uint8_t kSocSiz[4] = {0xFF, 0x4F, 0xFF, 0x51};
    const auto at = std::search(data.begin(), data.end(), kSocSiz, kSocSiz + 4);
    EXPECT_NE(at, data.end());
    std::uint8_t* p = &*at + 8;  // Xsiz, after SOC, SIZ, Lsiz and Rsiz
    for (std::uint32_t v : {w, h, 0u, 0u, tw, th, 0u, 0u}) {
        for (int shift = 24; shift >= 0; shift -= 8) *p++ = std::uint8_t(v >> shift);
    }
    return data;
}

// The size marker is checked before the decoder reads the header: it sets up records for
// every tile component there, and a tall image with thousands of tiles once took tens of
// seconds before the sample bound refused it.
TEST(ReadJPXImageInfo, SizeMarkerBoundsTilesAndSamples)
{
    struct Case {
        const char* file;
        std::uint32_t w, h, tw, th;
        bool read;
    };
    const Case cases[] = {
        {"gray8.j2k", 4096, 1, 1, 1, true},  // tiles x components at the limit
        {"gray8.j2k", 4097, 1, 1, 1, false},
        {"rgb8.j2k", 1366, 1, 1, 1, false},
        {"gray8.jp2", 128, 129, 1, 1, false},             // inside the JP2 boxes
        {"gray8.j2k", 16384, 16384, 16384, 16384, true},  // samples at the bound
        {"gray8.j2k", 16384, 16385, 16384, 16385, false},
        {"rgb8.j2k", 37, 1140850711, 37, 61975, false},
    };
    for (const Case& c : cases) {
        const Bytes data = WithSize(Load(c.file), c.w, c.h, c.tw, c.th);
        mvn::Filters::ExtBufInputFilter in(data.data(), data.size());
        int components = 0, bits = 0;
        std::uint32_t w = 0, h = 0;
        EXPECT_EQ(mvn::Filters::ReadJPXImageInfo(in, components, bits, w, h), c.read)
            << c.file << " " << c.w << " x " << c.h;
        if (c.read) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
        } else {
            ExpectError(data, 1, "JPXDecode: An error occurred reading the image");
        }
    }
}

}  // namespace
