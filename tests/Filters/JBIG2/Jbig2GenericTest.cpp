// Segments, pages, generic regions (templates, typical prediction, adaptive pixels, MMR) and
// refinement regions of the JBIG2 decoder, on streams made by the test encoder and, where it is
// installed, cross-checked with jbig2dec.

#include <gtest/gtest.h>

#include <algorithm>

#include "Filters/JBIG2/Jbig2Decoder.h"
#include "Filters/JBIG2/Jbig2TestUtil.h"

using namespace mvn::test::jbig2;

namespace {

constexpr std::uint8_t kFileHeader[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

Bytes Concat(const std::vector<Segment>& segs)
{
    Bytes b;
    for (const Segment& s : segs) Append(b, SegmentBytes(s));
    return b;
}

Segment PageSegment(std::uint32_t number, std::uint32_t w, std::uint32_t h, std::uint8_t flags = 0,
                    std::uint16_t striping = 0)
{
    Segment s;
    s.number = number;
    s.type = 48;
    s.data = PageInfo(w, h, flags, striping);
    return s;
}

Segment EndOfPage(std::uint32_t number)
{
    Segment s;
    s.number = number;
    s.type = 49;
    return s;
}

Segment GenericSegment(std::uint32_t number, const Image& img, std::uint32_t x, std::uint32_t y,
                       int tmpl = 0, bool tpgdon = false, const int* at = nullptr, int op = 0,
                       int type = 38)
{
    Segment s;
    s.number = number;
    s.type = type;
    s.data = GenericRegionData(img, x, y, tmpl, tpgdon, at, op);
    return s;
}

// `img` drawn onto a page of w x h with OR.
Image Place(const Image& img, int w, int h, int x, int y, Image page = Image())
{
    if (page.w == 0) page = Image(w, h);
    for (int j = 0; j < img.h; ++j)
        for (int i = 0; i < img.w; ++i)
            if (img.Get(i, j) && x + i < w && y + j < h) page.Set(x + i, y + j, 1);
    return page;
}

Image Noise(int w, int h, std::uint64_t seed, int density)
{
    Image img(w, h);
    Rng rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rng.Uniform(100) < density) img.Set(x, y, 1);
    return img;
}

void ExpectSameAsJbig2dec(const Bytes& stream, const Image& expected, bool embedded = true)
{
    if (auto ref = DecodeWithJbig2dec(stream, nullptr, embedded)) {
        EXPECT_EQ(*ref, expected) << "jbig2dec disagrees";
    }
}

// --- Generic regions ------------------------------------------------------------------------

struct GenericCase {
    int tmpl;
    int at_kind;  // 0 nominal, 1 moved nearby, 2 moved far along the current row
    bool tpgdon;
};

class Jbig2GenericRegionTest : public ::testing::TestWithParam<GenericCase> {};

TEST_P(Jbig2GenericRegionTest, DecodesWhatWasCoded)
{
    const GenericCase& c = GetParam();
    static const int kNear[8] = {-2, -1, 1, -2, -4, 0, 3, -3};
    static const int kFar[8] = {-40, 0, -3, -2, 5, -1, -9, -4};
    const int* at = c.at_kind == 0 ? NominalAt(c.tmpl) : c.at_kind == 1 ? kNear : kFar;

    // Text with a little noise, an odd width, and blank rows at the top (typical rows).
    Image img = MakeTextImage(203, 61, 7 + std::uint64_t(c.tmpl), 30, 18);
    const Image noise = Noise(203, 61, 3, 2);
    for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] |= noise.data[i];
    for (int x = 0; x < img.w; ++x) img.Set(x, 0, 0), img.Set(x, 1, 0);

    const Bytes stream =
        Concat({PageSegment(0, 211, 70), GenericSegment(1, img, 5, 3, c.tmpl, c.tpgdon, at)});
    const Image page = Decode(stream, 211);
    const Image expected = Place(img, 211, 70, 5, 3);
    EXPECT_EQ(page, expected);
    ExpectSameAsJbig2dec(stream, expected);
}

std::vector<GenericCase> AllGenericCases()
{
    std::vector<GenericCase> v;
    for (int t = 0; t < 4; ++t)
        for (int a = 0; a < 3; ++a)
            for (int tp = 0; tp < 2; ++tp) v.push_back(GenericCase{t, a, tp != 0});
    return v;
}

std::string GenericCaseName(const ::testing::TestParamInfo<GenericCase>& info)
{
    static const char* kAt[] = {"Nominal", "Near", "Far"};
    std::string name = "T";
    name += std::to_string(info.param.tmpl);
    name += kAt[info.param.at_kind];
    if (info.param.tpgdon) name += "Tpgdon";
    return name;
}

INSTANTIATE_TEST_SUITE_P(Templates, Jbig2GenericRegionTest, ::testing::ValuesIn(AllGenericCases()),
                         GenericCaseName);

TEST(Jbig2Generic, TypicalFirstRowIsWhite)
{
    // A region whose rows are all white: with TPGDON each is typical, the first one included.
    // A black page (default pixel 1) that lets the region REPLACE what lies under it.
    const Image img(40, 6);
    const Bytes stream =
        Concat({PageSegment(0, 40, 6, 0x44), GenericSegment(1, img, 0, 0, 0, true, nullptr, 4)});
    const Image page = Decode(stream, 40);
    EXPECT_EQ(page, Image(40, 6));
}

TEST(Jbig2Generic, ConsecutiveRegionsStartWithFreshContexts)
{
    const Image a = MakeTextImage(120, 40, 1, 20, 12);
    const Image b = MakeTextImage(120, 40, 2, 20, 12);
    const Bytes stream =
        Concat({PageSegment(0, 120, 80), GenericSegment(1, a, 0, 0), GenericSegment(2, b, 0, 40)});
    EXPECT_EQ(Decode(stream, 120), Place(b, 120, 80, 0, 40, Place(a, 120, 80, 0, 0)));
}

TEST(Jbig2Generic, RegionOperatorNeedsThePageOverrideFlag)
{
    const Image a = Noise(64, 16, 11, 40);
    const Image b = Noise(64, 16, 12, 40);
    Image ored(64, 16), xored(64, 16);
    for (std::size_t i = 0; i < a.data.size(); ++i) {
        ored.data[i] = a.data[i] | b.data[i];
        xored.data[i] = a.data[i] ^ b.data[i];
    }
    // Without the override flag the page's default operator (OR) applies.
    Bytes stream = Concat({PageSegment(0, 64, 16), GenericSegment(1, a, 0, 0),
                           GenericSegment(2, b, 0, 0, 0, false, nullptr, 2)});
    EXPECT_EQ(Decode(stream, 64), ored);
    stream = Concat({PageSegment(0, 64, 16, 0x40), GenericSegment(1, a, 0, 0),
                     GenericSegment(2, b, 0, 0, 0, false, nullptr, 2)});
    EXPECT_EQ(Decode(stream, 64), xored);
    // The page's default operator itself: XOR in bits 3 and 4.
    stream = Concat(
        {PageSegment(0, 64, 16, 2 << 3), GenericSegment(1, a, 0, 0), GenericSegment(2, b, 0, 0)});
    EXPECT_EQ(Decode(stream, 64), xored);
}

TEST(Jbig2Generic, RegionsOutsideThePageAreClipped)
{
    const Image a = Noise(50, 20, 5, 50);
    const Bytes stream = Concat({PageSegment(0, 40, 30), GenericSegment(1, a, 30, 0)});
    Image expected(40, 30);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) expected.Set(30 + x, y, a.Get(x, y));
    EXPECT_EQ(Decode(stream, 40), expected);
}

// --- MMR ------------------------------------------------------------------------------------

// MMR data made by libtiff's Group 4 encoder for the corpus test picture (399 x 400), with
// and without the trailing end-of-block code, and for its top half only.
TEST(Jbig2Mmr, DecodesGroup4Data)
{
    const std::string dir = std::string(MVN_TEST_DATA_DIR) + "/JBIG2/";
    const Bytes data = ReadFileBytes(dir + "mmr-picture.jb2");
    ASSERT_FALSE(data.empty());
    const Image page = Decode(data, 399);
    EXPECT_EQ(page.h, 400);
    EXPECT_EQ(Hash(page), 0xa559fc277eb2f538ull);
    ExpectSameAsJbig2dec(data, page);
}

TEST(Jbig2Mmr, EndOfBlockAfterHalfTheRowsLeavesTheRestWhite)
{
    const std::string dir = std::string(MVN_TEST_DATA_DIR) + "/JBIG2/";
    const Bytes data = ReadFileBytes(dir + "mmr-half.jb2");
    ASSERT_FALSE(data.empty());
    const Image page = Decode(data, 399);
    const Image full = Decode(ReadFileBytes(dir + "mmr-picture.jb2"), 399);
    ASSERT_EQ(page.h, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 399; ++x)
            ASSERT_EQ(page.Get(x, y), y < 200 ? full.Get(x, y) : 0) << x << "," << y;
}

// A region whose MMR data is cut short: its data length set short of its data with the segments
// after it kept, or the stream ending inside it. The rows decoded before the cut stand, the
// rest of the region stays white, and the segments after it (a region below) are decoded. So
// it is when four bytes of the data are zeroed there instead.
struct MmrCutCase {
    const char* name;
    int percent;  // of the segment's data kept (at least the region's header)
    bool stream_ends;
    bool unknown_length;   // the data length left open, the codes ended by 00 00 and a row count
    bool damaged = false;  // four bytes zeroed where the cut would fall instead, the rest kept
};

void PrintTo(const MmrCutCase& c, std::ostream* os) { *os << c.name; }

class Jbig2MmrCutTest : public ::testing::TestWithParam<MmrCutCase> {};

TEST_P(Jbig2MmrCutTest, KeepsTheRowsDecodedBeforeTheCut)
{
    const MmrCutCase& c = GetParam();
    const Image picture = MakeTextImage(399, 400, 17, 30, 18);
    const Image below = Noise(399, 20, 6, 30);
    Segment region;
    region.number = 1;
    region.type = 38;
    region.data = RegionInfo(399, 400, 0, 0);
    region.data.push_back(0x01);  // MMR
    const std::size_t header = region.data.size();
    Append(region.data, MmrData(picture));
    const std::size_t kept = std::max(header, region.data.size() * std::size_t(c.percent) / 100);
    if (c.unknown_length) {
        region.unknown_length = true;
        region.data.resize(kept);
        region.data.push_back(0x00);
        region.data.push_back(0x00);
        Put32(region.data, 400);
    }
    Bytes stream;
    if (c.stream_ends) {
        stream = Concat({PageSegment(0, 399, 420), region});
        stream.resize(stream.size() - (region.data.size() - kept));
    } else {
        if (c.damaged)
            std::fill_n(region.data.begin() + std::ptrdiff_t(kept), 4, 0);
        else if (!c.unknown_length)
            region.data.resize(kept);
        stream = Concat(
            {PageSegment(0, 399, 420), region, GenericSegment(2, below, 0, 400), EndOfPage(3)});
    }
    Image page;
    ASSERT_NO_THROW(page = Decode(stream, 399));
    ASSERT_EQ(page.h, 420);
    // The rows the page has of the picture, and the pixels of the next row up to the first
    // that differs: they stand for the rows decoded before the cut and the start of the row it
    // falls in, and all else must be white.
    int rows = 0, start = 0;
    auto whole_row = [&](int y) {
        for (start = 0; start < 399 && page.Get(start, y) == picture.Get(start, y);) ++start;
        return start == 399;
    };
    while (rows < 400 && whole_row(rows)) ++rows;
    if (rows == 400) start = 0;
    // Every row whose codes lie wholly before the cut.
    EXPECT_GE(rows, MmrRowsWithin(picture, kept - header));
    Image expected = Place(TopRows(picture, rows), 399, 420, 0, 0);
    for (int x = 0; x < start; ++x) expected.Set(x, rows, picture.Get(x, rows));
    if (!c.stream_ends) expected = Place(below, 399, 420, 0, 400, expected);
    EXPECT_EQ(page, expected) << rows << " rows and " << start << " pixels";
    // jbig2dec reads on past a cut into the segment after it.
    if (c.percent == 100) ExpectSameAsJbig2dec(stream, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, Jbig2MmrCutTest,
    ::testing::Values(
        MmrCutCase{"Half", 50, false, false}, MmrCutCase{"FourFifths", 80, false, false},
        MmrCutCase{"NoRowData", 0, false, false}, MmrCutCase{"StreamEndsAtHalf", 50, true, false},
        MmrCutCase{"StreamEndsAtFourFifths", 80, true, false},
        MmrCutCase{"Whole", 100, false, false}, MmrCutCase{"UnknownLength", 100, false, true},
        MmrCutCase{"UnknownLengthCutAtHalf", 50, false, true},
        MmrCutCase{"FourBytesZeroedAtHalf", 50, false, false, true}),
    [](const ::testing::TestParamInfo<MmrCutCase>& info) { return std::string(info.param.name); });

// `codes` with `bits` ('0' and '1') written over them from bit `at` on; with `end`, the data
// ends after them, 0 bits filling its last byte.
Bytes WriteBits(Bytes codes, std::size_t at, const std::string& bits, bool end)
{
    if (end) codes.resize((at + bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size() || (end && (at + i) % 8 != 0); ++i) {
        const std::uint8_t m = std::uint8_t(0x80 >> ((at + i) % 8));
        std::uint8_t& b = codes[(at + i) / 8];
        b = std::uint8_t(i < bits.size() && bits[i] == '1' ? b | m : b & ~m);
    }
    return codes;
}

// A region whose MMR codes stop where a row starts, the segments after it kept: damaged (bits
// that are no code, in the middle of the data or a few bits before its end) or, with its
// length left open, cut inside a code before the 00 00 and the row count that end its data.
// As after a cut, the rows decoded before stand, the rest of the region stays white, and the
// region below is decoded.
struct MmrDamageCase {
    const char* name;
    int row;           // the row whose codes are replaced, about
    std::string bits;  // written over the codes from the start of that row
    bool end;          // the data ends after them (else the codes after them follow)
    bool unknown_length = false;
};

void PrintTo(const MmrDamageCase& c, std::ostream* os) { *os << c.name; }

class Jbig2MmrDamageTest : public ::testing::TestWithParam<MmrDamageCase> {};

TEST_P(Jbig2MmrDamageTest, KeepsTheRowsDecodedBefore)
{
    const MmrDamageCase& c = GetParam();
    const Image picture = MakeTextImage(399, 400, 17, 30, 18);
    const Image below = Noise(399, 20, 6, 30);
    // The first row from c.row on whose codes start where the data can end after the bits.
    int row = c.row;
    while (c.end && (MmrRowBits(picture, row) + c.bits.size()) % 8 != 0) ++row;
    Segment region;
    region.number = 1;
    region.type = 38;
    region.data = RegionInfo(399, 400, 0, 0);
    region.data.push_back(0x01);  // MMR
    Append(region.data, WriteBits(MmrData(picture), MmrRowBits(picture, row), c.bits, c.end));
    if (c.unknown_length) {
        region.unknown_length = true;
        region.data.push_back(0x00);
        region.data.push_back(0x00);
        Put32(region.data, 400);
    }
    const Bytes stream =
        Concat({PageSegment(0, 399, 420), region, GenericSegment(2, below, 0, 400), EndOfPage(3)});
    Image page;
    ASSERT_NO_THROW(page = Decode(stream, 399));
    EXPECT_EQ(page, Place(below, 399, 420, 0, 400, Place(TopRows(picture, row), 399, 420, 0, 0)));
}

// Seven 0 bits start no code but an end of line, which the 1 bits after them make no end of.
std::string NoCode(std::size_t bits) { return std::string(7, '0') + std::string(bits - 7, '1'); }

INSTANTIATE_TEST_SUITE_P(
    Stops, Jbig2MmrDamageTest,
    ::testing::Values(MmrDamageCase{"ZerosMidData", 200, std::string(32, '0'), false},
                      MmrDamageCase{"ZerosFromTheFirstRow", 0, std::string(32, '0'), false},
                      MmrDamageCase{"NoCode12BitsBeforeTheEnd", 200, NoCode(12), true},
                      MmrDamageCase{"NoCode13BitsBeforeTheEnd", 200, NoCode(13), true},
                      MmrDamageCase{"NoCode14BitsBeforeTheEnd", 200, NoCode(14), true},
                      MmrDamageCase{"NoCode40BitsBeforeTheEnd", 200, NoCode(40), true},
                      // Horizontal mode, a white run of 0 and the first bit of a black run of 3
                      // ("10"): the 0 bits of the end marker must not complete it.
                      MmrDamageCase{"UnknownLengthCutInsideACode", 200,
                                    "001"
                                    "00110101"
                                    "1",
                                    true, true}),
    [](const ::testing::TestParamInfo<MmrDamageCase>& info) {
        return std::string(info.param.name);
    });

// --- Segment headers, pages, organisations --------------------------------------------------

TEST(Jbig2Segments, UnknownLengthRegionOnAPageOfUnknownHeight)
{
    const Image a = MakeTextImage(90, 33, 4, 20, 12);
    Segment g = GenericSegment(1, a, 0, 0, 0, true);
    // Height 0xFFFFFFFF in the region information; the data ends with the marker and the row count.
    g.data[4] = g.data[5] = g.data[6] = g.data[7] = 0xFF;
    Put32(g.data, 33);
    g.unknown_length = true;
    const Image b = MakeTextImage(90, 17, 5, 20, 12);
    Segment stripe;
    stripe.number = 2;
    stripe.type = 50;
    Put32(stripe.data, 32);
    Segment stripe2 = stripe;
    stripe2.number = 4;
    stripe2.data.clear();
    Put32(stripe2.data, 49);
    const Bytes stream = Concat({PageSegment(0, 90, 0xFFFFFFFF, 0, 0x8000 | 40), g, stripe,
                                 GenericSegment(3, b, 0, 33, 1), stripe2, EndOfPage(5)});
    const Image page = Decode(stream, 90);
    EXPECT_EQ(page.h, 50);
    EXPECT_EQ(page, Place(b, 90, 50, 0, 33, Place(a, 90, 50, 0, 0)));
    ExpectSameAsJbig2dec(stream, page);
}

// A generic region of unknown length on a page of unknown height, in a stream that ends before
// the region's end marker and row count, with no end of stripe: inside its region information,
// just after its header, inside its coded data, or inside the row count after data that is
// whole. It decodes as the same region with its data length known and cut at the same place:
// the rows decoded before the end stand, the rest of its height white (MMR) or decoded from
// the 1 bits fed past the data (arithmetic). With its own height left open as well
// (0xFFFFFFFF) it has the rows decoded before the end and the row the data ends in, none after.
struct UnknownLengthCutCase {
    const char* name;
    int tmpl;  // -1 for MMR
    bool tpgdon;
    bool open_height;
    int cut;  // percent of the coded data kept; kInHeader, kAfterHeader or kInRowCount
    bool ink_to_bottom = false;  // the picture's last rows have ink (else a white margin)
};
constexpr int kInHeader = -1, kAfterHeader = -2, kInRowCount = -3;

void PrintTo(const UnknownLengthCutCase& c, std::ostream* os) { *os << c.name; }

class Jbig2UnknownLengthCutTest : public ::testing::TestWithParam<UnknownLengthCutCase> {};

TEST_P(Jbig2UnknownLengthCutTest, KeepsTheRowsDecodedBeforeTheEnd)
{
    const UnknownLengthCutCase& c = GetParam();
    Image picture = MakeTextImage(399, 400, 17, 30, 18);
    if (c.ink_to_bottom)
        for (int x = 0; x < 399; x += 3) picture.Set(x, 399, 1);
    // Region information and flags, then the coded data with its end marker and row count.
    Bytes header, codes;
    if (c.tmpl < 0) {
        header = RegionInfo(399, 400, 0, 0);
        header.push_back(0x01);  // MMR
        codes = MmrData(picture);
        codes.push_back(0x00);
        codes.push_back(0x00);
    } else {
        const Bytes data = GenericRegionData(picture, 0, 0, c.tmpl, c.tpgdon);
        const std::size_t fields = 18 + (c.tmpl == 0 ? 8 : 2);
        header.assign(data.begin(), data.begin() + std::ptrdiff_t(fields));
        codes.assign(data.begin() + std::ptrdiff_t(fields), data.end());  // ends with FF AC
    }
    const std::size_t marker = codes.size() - 2;
    Put32(codes, 400);
    const std::size_t kept = c.cut == kInHeader      ? 9
                             : c.cut == kAfterHeader ? header.size()
                             : c.cut == kInRowCount
                                 ? header.size() + codes.size() - 2
                                 : header.size() + marker * std::size_t(c.cut) / 100;
    const Segment page = PageSegment(0, 399, 0xFFFFFFFF, 0, 0x8000 | 0x7FFF);
    Segment region;
    region.number = 1;
    region.type = 38;
    region.data = header;
    Append(region.data, codes);
    // With the height left open, the same region of known length is given room for rows
    // past the picture.
    Segment known = region;
    if (c.open_height) {
        const Bytes taller = RegionInfo(399, 800, 0, 0);
        std::copy_n(taller.begin() + 4, 4, known.data.begin() + 4);
    }
    known.data.resize(kept);
    region.unknown_length = true;
    if (c.open_height) std::fill_n(region.data.begin() + 4, 4, 0xFF);
    Bytes stream = Concat({page, region});
    stream.resize(stream.size() - (region.data.size() - kept));

    Image decoded;
    ASSERT_NO_THROW(decoded = Decode(stream, 399));
    const Image cut = Decode(Concat({page, known}), 399);
    if (!c.open_height) {
        EXPECT_EQ(decoded, cut);
        return;
    }
    // The rows of the picture the region of known length has.
    int rows = 0;
    auto same_row = [&](const Image& a, int y) {
        return std::equal(a.data.begin() + y * a.stride, a.data.begin() + (y + 1) * a.stride,
                          picture.data.begin() + y * a.stride);
    };
    while (rows < std::min(cut.h, 400) && same_row(cut, rows)) ++rows;
    if (c.cut == kInHeader || c.cut == kAfterHeader) {
        // No rows: the page keeps its first row, white.
        EXPECT_EQ(decoded, Image(399, 1));
        return;
    }
    ASSERT_LE(decoded.h, cut.h);
    EXPECT_EQ(decoded, TopRows(cut, decoded.h));
    EXPECT_LE(decoded.h, rows + 1);
    // Every row with ink among them, and with MMR every row coded wholly before the end.
    const Image white(399, 400);
    int inked = rows;
    while (inked > 0 && std::equal(white.data.begin() + (inked - 1) * white.stride,
                                   white.data.begin() + inked * white.stride,
                                   picture.data.begin() + (inked - 1) * white.stride))
        --inked;
    EXPECT_GE(decoded.h, inked);
    if (c.tmpl < 0 && c.cut >= 0) {
        EXPECT_GE(decoded.h, MmrRowsWithin(picture, kept - header.size()));
    }
    if (c.cut == kInRowCount && c.tmpl < 0) {
        EXPECT_EQ(decoded, picture);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, Jbig2UnknownLengthCutTest,
    ::testing::Values(
        UnknownLengthCutCase{"MmrHalf", -1, false, false, 50},
        UnknownLengthCutCase{"MmrHalfOpenHeight", -1, false, true, 50},
        UnknownLengthCutCase{"MmrInHeader", -1, false, false, kInHeader},
        UnknownLengthCutCase{"MmrInHeaderOpenHeight", -1, false, true, kInHeader},
        UnknownLengthCutCase{"MmrAfterHeader", -1, false, false, kAfterHeader},
        UnknownLengthCutCase{"MmrAfterHeaderOpenHeight", -1, false, true, kAfterHeader},
        UnknownLengthCutCase{"MmrNearTheEnd", -1, false, false, 95},
        UnknownLengthCutCase{"MmrNearTheEndOpenHeight", -1, false, true, 95},
        UnknownLengthCutCase{"MmrInRowCountOpenHeight", -1, false, true, kInRowCount},
        UnknownLengthCutCase{"ArithHalf", 0, false, false, 50},
        UnknownLengthCutCase{"ArithHalfOpenHeight", 0, false, true, 50},
        UnknownLengthCutCase{"ArithTpgdonHalf", 0, true, false, 50},
        UnknownLengthCutCase{"ArithTpgdonHalfOpenHeight", 0, true, true, 50},
        UnknownLengthCutCase{"ArithT1NearTheEndOpenHeight", 1, false, true, 95, true},
        UnknownLengthCutCase{"ArithT2TpgdonQuarterOpenHeight", 2, true, true, 25},
        UnknownLengthCutCase{"ArithT3AfterHeaderOpenHeight", 3, false, true, kAfterHeader},
        UnknownLengthCutCase{"ArithInHeaderOpenHeight", 0, true, true, kInHeader},
        UnknownLengthCutCase{"ArithInRowCount", 0, false, false, kInRowCount},
        UnknownLengthCutCase{"ArithInRowCountOpenHeight", 0, false, true, kInRowCount},
        UnknownLengthCutCase{"ArithTpgdonInRowCountOpenHeight", 0, true, true, kInRowCount},
        UnknownLengthCutCase{"ArithInRowCountInkToTheBottomOpenHeight", 0, false, true, kInRowCount,
                             true},
        UnknownLengthCutCase{"ArithTpgdonInRowCountInkToTheBottomOpenHeight", 0, true, true,
                             kInRowCount, true}),
    [](const ::testing::TestParamInfo<UnknownLengthCutCase>& info) {
        return std::string(info.param.name);
    });

TEST(Jbig2Segments, OpenHeightTakesTheRowsItsDataCodesWithinTheBitmapLimit)
{
    // A region of unknown length and open height whose MMR data of 1 bits runs to the end of
    // the stream: each bit codes a white row (vertical mode 0), 8 rows a byte. The region
    // takes those rows and grows within the bitmap limit; past it the image fails.
    Segment region;
    region.number = 1;
    region.type = 38;
    region.unknown_length = true;
    region.data = RegionInfo(100, 0xFFFFFFFF, 0, 0);
    region.data.push_back(0x01);  // MMR
    region.data.insert(region.data.end(), 50, 0xFF);
    const Bytes stream = Concat({PageSegment(0, 100, 0xFFFFFFFF, 0, 0x8000 | 0x7FFF), region});
    EXPECT_EQ(Decode(stream, 100), Image(100, 400));

    namespace J = mvn::Filters::JBIG2;
    struct Restore {
        const J::Jbig2Limits saved = J::Jbig2GetLimits();
        ~Restore() { J::Jbig2SetLimits(saved); }
    } restore;
    J::Jbig2Limits limits = restore.saved;
    limits.max_bitmap_pixels = 100 * 400;
    J::Jbig2SetLimits(limits);
    EXPECT_EQ(Decode(stream, 100), Image(100, 400));
    limits.max_bitmap_pixels = 100 * 399;
    J::Jbig2SetLimits(limits);
    EXPECT_THROW(DecodeRows(stream), mvn::Common::Exception);
}

TEST(Jbig2Segments, ReferenceNumberWidthFollowsTheSegmentNumber)
{
    // Intermediate regions refined by segments numbered 300 (2-byte references) and 70000
    // (4-byte references).
    const Image r1 = MakeTextImage(48, 24, 8, 12, 10);
    const Image r2 = MakeTextImage(48, 24, 9, 12, 10);
    Image t1 = r1, t2 = r2;
    t1.Set(3, 3, 1 - t1.Get(3, 3));
    t2.Set(40, 20, 1 - t2.Get(40, 20));
    auto refinement = [](std::uint32_t number, std::uint32_t ref, const Image& t, const Image& r,
                         std::uint32_t y) {
        Segment s;
        s.number = number;
        s.type = 42;
        s.refs = {ref};
        s.data = RegionInfo(std::uint32_t(t.w), std::uint32_t(t.h), 0, y);
        s.data.push_back(0x01);  // template 1, no TPGRON
        MqEncoder e;
        Contexts cx;
        EncodeRefinement(e, cx, t, r, 0, 0, 1, false, nullptr);
        Append(s.data, e.Finish());
        return s;
    };
    const Bytes stream =
        Concat({PageSegment(0, 48, 48), GenericSegment(5, r1, 0, 0, 0, false, nullptr, 0, 36),
                GenericSegment(6, r2, 0, 24, 0, false, nullptr, 0, 36),
                refinement(300, 5, t1, r1, 0), refinement(70000, 6, t2, r2, 24)});
    const Image page = Decode(stream, 48);
    EXPECT_EQ(page, Place(t2, 48, 48, 0, 24, Place(t1, 48, 48, 0, 0)));
}

TEST(Jbig2Segments, LongFormReferredToCount)
{
    Segment g = GenericSegment(1, Noise(16, 4, 1, 50), 0, 0);
    g.long_refs = true;
    g.refs = {0};
    const Bytes stream = Concat({PageSegment(0, 16, 4), g});
    EXPECT_EQ(Decode(stream, 16), Noise(16, 4, 1, 50));
}

Bytes FileOf(const std::vector<Segment>& segs, bool random_access)
{
    Bytes b(kFileHeader, kFileHeader + 8);
    b.push_back(random_access ? 0x00 : 0x01);
    Put32(b, 1);
    if (random_access) {
        for (const Segment& s : segs) Append(b, SegmentHeader(s));
        for (const Segment& s : segs) Append(b, s.data);
    } else {
        Append(b, Concat(segs));
    }
    return b;
}

TEST(Jbig2Segments, StandaloneFileInBothOrganisations)
{
    const Image a = MakeTextImage(100, 40, 21, 20, 14);
    Segment eof;
    eof.number = 3;
    eof.type = 51;
    eof.page = 0;
    const std::vector<Segment> segs = {PageSegment(0, 100, 40), GenericSegment(1, a, 0, 0, 2),
                                       EndOfPage(2), eof};
    const Image seq = Decode(FileOf(segs, false), 100);
    const Image ra = Decode(FileOf(segs, true), 100);
    EXPECT_EQ(seq, a);
    EXPECT_EQ(ra, a);
    if (auto ref = DecodeWithJbig2dec(FileOf(segs, true), nullptr, false)) {
        EXPECT_EQ(*ref, a);
    }
}

TEST(Jbig2Segments, EmbeddedStreamWithoutEndOfPageYieldsItsPage)
{
    const Image a = Noise(30, 10, 4, 30);
    EXPECT_EQ(Decode(Concat({PageSegment(0, 30, 10), GenericSegment(1, a, 0, 0)}), 30), a);
    EXPECT_EQ(
        Decode(Concat({PageSegment(0, 30, 10), GenericSegment(1, a, 0, 0), EndOfPage(2)}), 30), a);
}

TEST(Jbig2Segments, LastRegionWithoutTerminatingMarker)
{
    // PDF streams end with the last region's data; arithmetic data need not end with 0xFF 0xAC.
    // Past the end the decoder is fed 1 bits, as poppler does (jbig2dec pads otherwise and
    // differs in the last pixels of some of these streams).
    for (int tmpl = 0; tmpl < 4; ++tmpl) {
        const Image a = MakeTextImage(77, 31, 60 + std::uint64_t(tmpl), 15, 10);
        Segment g;
        g.number = 1;
        g.type = 38;
        g.data = GenericRegionData(a, 0, 0, tmpl, tmpl & 1, nullptr, 0, false);
        const Bytes stream = Concat({PageSegment(0, 77, 31), g});
        EXPECT_EQ(Decode(stream, 77), a) << "template " << tmpl;
    }
}

TEST(Jbig2Segments, TrailingBytesAfterTheLastSegmentAreIgnored)
{
    const Image a = Noise(30, 10, 4, 30);
    Bytes stream = Concat({PageSegment(0, 30, 10), GenericSegment(1, a, 0, 0)});
    stream.push_back(0x0A);
    stream.push_back(0x00);
    EXPECT_EQ(Decode(stream, 30), a);
}

TEST(Jbig2Segments, SegmentWhoseDataEndsInsideItsFieldsIsPassedOver)
{
    // A region between two others whose data ends inside its fixed fields (its data length set
    // short of them, from none to its region information and part of its adaptive pixels, the
    // segments after it kept), or with the stream ending there: nothing of it is drawn and the
    // fields are not read from the segments after it; the regions around it are drawn.
    const Image top = Noise(60, 20, 1, 30), middle = Noise(60, 20, 2, 30),
                bottom = Noise(60, 20, 3, 30);
    const Image expected = Place(bottom, 60, 60, 0, 40, Place(top, 60, 60, 0, 0));
    for (std::size_t kept : {0, 5, 17, 21}) {
        for (bool stream_ends : {false, true}) {
            SCOPED_TRACE(testing::Message() << kept << (stream_ends ? ", stream ends" : ""));
            Segment cut = GenericSegment(2, middle, 0, 20);
            Bytes stream;
            if (stream_ends) {
                stream = Concat({PageSegment(0, 60, 60), GenericSegment(1, top, 0, 0), cut});
                stream.resize(stream.size() - (cut.data.size() - kept));
            } else {
                cut.data.resize(kept);
                stream = Concat({PageSegment(0, 60, 60), GenericSegment(1, top, 0, 0), cut,
                                 GenericSegment(3, bottom, 0, 40), EndOfPage(4)});
            }
            Image page;
            ASSERT_NO_THROW(page = Decode(stream, 60));
            EXPECT_EQ(page, stream_ends ? Place(top, 60, 60, 0, 0) : expected);
        }
    }
}

TEST(Jbig2Segments, FailuresReportTheFilterError)
{
    const Image a = Noise(30, 10, 4, 30);
    Segment reserved;
    reserved.number = 1;
    reserved.type = 1;
    Segment truncated = PageSegment(0, 30, 10);
    truncated.data.resize(10);  // inside the page information
    const Bytes cases[] = {
        Bytes{},                                     // empty
        Concat({reserved, PageSegment(2, 30, 10)}),  // a reserved type stops before any page
        Concat({GenericSegment(1, a, 0, 0)}),        // no page at all
        Concat({PageSegment(0, 0, 10), GenericSegment(1, a, 0, 0)}),  // zero width
        Concat({truncated, GenericSegment(1, a, 0, 0)}),              // page information cut short
    };
    for (const Bytes& c : cases) {
        try {
            DecodeRows(c);
            ADD_FAILURE() << "expected an error for case " << (&c - cases);
        } catch (const mvn::Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), "An error occurred while decoding JBIG2 stream");
        }
    }
}

// --- Refinement -----------------------------------------------------------------------------

struct RefineCase {
    int tmpl;
    bool tpgron;
    bool moved_at;
};

class Jbig2RefinementTest : public ::testing::TestWithParam<RefineCase> {};

TEST_P(Jbig2RefinementTest, IntermediateRegionIsReplacedByItsRefinement)
{
    const RefineCase& c = GetParam();
    static const int kMoved[4] = {-2, 0, 1, -2};
    const int* at = c.moved_at ? kMoved : nullptr;
    static const int kNominal[4] = {-1, -1, -1, -1};
    if (!at) at = kNominal;

    // The reference has uniform borders and solid blocks (typical pixels); the target differs
    // in places, on the border among them.
    Image ref = MakeTextImage(150, 48, 31, 24, 16);
    for (int y = 20; y < 30; ++y)
        for (int x = 60; x < 100; ++x) ref.Set(x, y, 1);
    Image target = ref;
    Rng rng(5);
    for (int i = 0; i < 60; ++i) {
        const int x = rng.Uniform(150), y = rng.Uniform(48);
        target.Set(x, y, 1 - target.Get(x, y));
    }
    target.Set(0, 0, 1);
    target.Set(149, 47, 1);
    target.Set(75, 25, 0);

    Segment inter = GenericSegment(1, ref, 10, 5, 0, false, nullptr, 0, 36);
    Segment refine;
    refine.number = 2;
    refine.type = 42;
    refine.refs = {1};
    refine.data = RegionInfo(150, 48, 10, 5);
    refine.data.push_back(std::uint8_t(c.tmpl | (c.tpgron ? 2 : 0)));
    if (c.tmpl == 0)
        for (int i = 0; i < 4; ++i) refine.data.push_back(std::uint8_t(std::int8_t(at[i])));
    MqEncoder e;
    Contexts cx;
    EncodeRefinement(e, cx, target, ref, 0, 0, c.tmpl, c.tpgron, at);
    Append(refine.data, e.Finish());

    const Bytes stream = Concat({PageSegment(0, 170, 60), inter, refine});
    const Image page = Decode(stream, 170);
    EXPECT_EQ(page, Place(target, 170, 60, 10, 5));
}

INSTANTIATE_TEST_SUITE_P(Templates, Jbig2RefinementTest,
                         ::testing::Values(RefineCase{0, false, false}, RefineCase{0, true, false},
                                           RefineCase{0, true, true}, RefineCase{1, false, false},
                                           RefineCase{1, true, false}),
                         [](const ::testing::TestParamInfo<RefineCase>& info) {
                             std::string name = "T";
                             name += std::to_string(info.param.tmpl);
                             if (info.param.tpgron) name += "Tpgron";
                             if (info.param.moved_at) name += "MovedAt";
                             return name;
                         });

TEST(Jbig2Refinement, WithoutAnIntermediateRegionThePageIsTheReference)
{
    // The page holds `a`; a refinement region over part of it turns that part into `b`.
    const Image a = MakeTextImage(80, 40, 41, 20, 14);
    Image part(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) part.Set(x, y, a.Get(x + 25, y + 10));
    Image b = part;
    for (int x = 0; x < 30; ++x) b.Set(x, 10, 1);
    Segment refine;
    refine.number = 2;
    refine.type = 42;
    refine.data = RegionInfo(30, 20, 25, 10, 4 /* REPLACE */);
    refine.data.push_back(0x03);  // template 1, TPGRON
    MqEncoder e;
    Contexts cx;
    EncodeRefinement(e, cx, b, part, 0, 0, 1, true, nullptr);
    Append(refine.data, e.Finish());
    const Bytes stream = Concat({PageSegment(0, 80, 40, 0x40), GenericSegment(1, a, 0, 0), refine});
    Image expected = a;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) expected.Set(x + 25, y + 10, b.Get(x, y));
    const Image page = Decode(stream, 80);
    EXPECT_EQ(page, expected);
    ExpectSameAsJbig2dec(stream, expected);
}

}  // namespace
