// CCITTFaxDecode: Group 3 (one- and two-dimensional) and Group 4 data written by libtiff under
// every parameter, and the handling of damaged, short and oddly aligned streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "Filters/CCITTFaxDecode.h"
#include "Filters/DecoderTestUtil.h"
#include "Filters/TiffFixtureUtil.h"

using namespace mvn::Filters;
using namespace mvn::test;

namespace {

struct Params {
    int k = 0;
    bool end_of_line = false;
    bool byte_align = false;
    int columns = 1728;
    int rows = 0;
    bool end_of_block = true;
    bool black_is_1 = true;
    int damaged_allowed = 0;
};

std::vector<Bytes> DecodeRows(const Bytes& coded, const Params& p, std::size_t chunk = 1u << 20)
{
    CCITTFaxDecode d(new ChunkedSource(coded, chunk), p.k, p.end_of_line, p.byte_align, p.columns,
                     p.rows, p.end_of_block, p.black_is_1, p.damaged_allowed);
    return ReadWindows(d, 100000);
}

// A bilevel image (1 = black) with runs of every length; half of the rows are small changes of
// the row above, as in scanned pages, so that two-dimensional coding has work to do.
TiffImage MakeImage(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    TiffImage img;
    img.width = width;
    img.height = height;
    img.bits_per_sample = 1;
    std::mt19937 rng(seed);
    const std::size_t row_bytes = img.RowBytes();
    img.pixels.assign(row_bytes * height, 0);
    std::vector<int> prev;  // previous row as pixels
    for (std::uint32_t y = 0; y < height; ++y) {
        std::vector<int> px(width, 0);
        if (y > 0 && rng() % 2) {
            px = prev;
            for (int n = static_cast<int>(rng() % 6); n > 0; --n) {
                const std::uint32_t x = rng() % width;
                const int len = 1 + static_cast<int>(rng() % 4);
                for (std::uint32_t i = x; i < std::min<std::uint32_t>(width, x + len); ++i)
                    px[i] ^= 1;
            }
        } else if (rng() % 8 != 0) {
            std::uint32_t x = 0;
            int color = static_cast<int>(rng() % 2);
            while (x < width) {
                const std::uint32_t r = rng() % 10;
                std::uint32_t len = r < 6   ? 1 + rng() % 8
                                    : r < 9 ? 1 + rng() % 300
                                            : 1 + rng() % 6000;
                len = std::min(len, width - x);
                for (std::uint32_t i = x; i < x + len; ++i) px[i] = color;
                x += len;
                color ^= 1;
            }
        }  // else an all-white row
        for (std::uint32_t x = 0; x < width; ++x) {
            if (px[x])
                img.pixels[y * row_bytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        prev = px;
    }
    return img;
}

std::vector<Bytes> Rows(const TiffImage& img)
{
    std::vector<Bytes> rows;
    const std::size_t n = img.RowBytes();
    for (std::uint32_t y = 0; y < img.height; ++y) {
        auto b = img.pixels.begin() + static_cast<std::ptrdiff_t>(y * n);
        rows.emplace_back(b, b + static_cast<std::ptrdiff_t>(n));
    }
    return rows;
}

enum class Coding { kModifiedHuffman, kG3, kG3Aligned, kG3TwoD, kG3TwoDAligned, kG4, kG3NoEol };

struct Coded {
    Bytes data;
    Params params;
};

Coded Encode(const TiffImage& img, Coding coding)
{
    Coded c;
    c.params.columns = static_cast<int>(img.width);
    switch (coding) {
    case Coding::kModifiedHuffman:
        c.data = TiffStrip(img, COMPRESSION_CCITTRLE);
        c.params.byte_align = true;
        c.params.end_of_block = false;
        break;
    case Coding::kG3:
    case Coding::kG3Aligned:
    case Coding::kG3TwoD:
    case Coding::kG3TwoDAligned: {
        std::uint32_t options = 0;
        if (coding == Coding::kG3TwoD || coding == Coding::kG3TwoDAligned)
            options |= GROUP3OPT_2DENCODING;
        if (coding == Coding::kG3Aligned || coding == Coding::kG3TwoDAligned)
            options |= GROUP3OPT_FILLBITS;
        c.data = TiffStrip(img, COMPRESSION_CCITTFAX3,
                           [options](TIFF* t) { TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, options); });
        c.params.k = (options & GROUP3OPT_2DENCODING) ? 4 : 0;
        c.params.end_of_line = true;
        c.params.byte_align = (options & GROUP3OPT_FILLBITS) != 0;
        break;
    }
    case Coding::kG3NoEol:
        c.data = TiffStrip(img, COMPRESSION_CCITTFAX3, [](TIFF* t) {
            TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
            TIFFSetField(t, TIFFTAG_FAXMODE, FAXMODE_NOEOL | FAXMODE_NORTC);
        });
        break;
    case Coding::kG4:
        c.data = TiffStrip(img, COMPRESSION_CCITTFAX4);
        c.params.k = -1;
        break;
    }
    return c;
}

const char* Name(Coding c)
{
    switch (c) {
    case Coding::kModifiedHuffman: return "modified Huffman";
    case Coding::kG3: return "G3";
    case Coding::kG3Aligned: return "G3 fill bits";
    case Coding::kG3TwoD: return "G3 2-D";
    case Coding::kG3TwoDAligned: return "G3 2-D fill bits";
    case Coding::kG4: return "G4";
    case Coding::kG3NoEol: return "G3 without EOL";
    }
    return "";
}

// Coded data as a string of '0' and '1', for building streams bit by bit.
using Bits = std::string;

constexpr std::string_view kEol = "000000000001";

Bits ToBits(const Bytes& data)
{
    Bits bits;
    for (std::uint8_t b : data) {
        for (int i = 7; i >= 0; --i) bits += ((b >> i) & 1) ? '1' : '0';
    }
    return bits;
}

// Zero bits complete the last byte.
Bytes FromBits(const Bits& bits)
{
    Bytes data((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') data[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    return data;
}

// The end-of-block codes: the RTC of Group 3 (six EOLs, each with a tag bit 1 in mixed coding),
// the EOFB of Group 4 (two EOLs).
Bits EndCodes(int k)
{
    Bits bits;
    for (int i = 0; i < (k < 0 ? 2 : 6); ++i) {
        bits += kEol;
        if (k > 0) bits += '1';
    }
    return bits;
}

// libtiff does not write the RTC into TIFF strips.
void AppendRtc(Bytes& data, bool two_d) { data = FromBits(ToBits(data) + EndCodes(two_d ? 4 : 0)); }

// Bit positions just after each EOL (eleven or more zero bits and a 1).
std::vector<std::size_t> EolEnds(const Bytes& data)
{
    std::vector<std::size_t> ends;
    int zeros = 0;
    const Bits bits = ToBits(data);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == '1') {
            if (zeros >= 11) ends.push_back(i + 1);
            zeros = 0;
        } else {
            ++zeros;
        }
    }
    return ends;
}

TiffImage FirstRows(const TiffImage& img, std::uint32_t height)
{
    TiffImage part = img;
    part.height = height;
    part.pixels.resize(img.RowBytes() * height, 0);  // added rows are white
    return part;
}

// Each row's own codes (the tag bit first in mixed coding, K > 0), cut out of libtiff's data:
// Group 3 data with an EOL before every row, or the Group 4 data of ever longer first parts of
// the image, each ending where its EOFB begins.
std::vector<Bits> RowCodes(const TiffImage& img, int k)
{
    std::vector<Bits> codes;
    if (k >= 0) {
        const std::uint32_t options = k > 0 ? GROUP3OPT_2DENCODING : 0;
        const Bytes data =
            TiffStrip(FirstRows(img, img.height + 1), COMPRESSION_CCITTFAX3,
                      [options](TIFF* t) { TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, options); });
        const Bits bits = ToBits(data);
        const auto ends = EolEnds(data);
        if (ends.size() != img.height + 1) return {};
        for (std::uint32_t y = 0; y < img.height; ++y)
            codes.push_back(bits.substr(ends[y], ends[y + 1] - kEol.size() - ends[y]));
        return codes;
    }
    std::size_t begin = 0;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        const Bytes data = TiffStrip(FirstRows(img, y + 1), COMPRESSION_CCITTFAX4);
        const auto ends = EolEnds(data);
        if (ends.empty()) return {};
        const std::size_t end = ends[0] - kEol.size();
        codes.push_back(ToBits(data).substr(begin, end - begin));
        begin = end;
    }
    return codes;
}

// How rows and EOLs are laid out.
enum class Framing {
    kPlain,  // EOLs right after the row before
    kFill,   // zero bits before each EOL, so that it ends on a byte boundary
    // EncodedByteAlign: rows without an EOL start on a byte boundary, and
    kAlignedEolEndsOnByte,  // EOLs as in kFill: the row after it starts on a byte boundary too
    kAlignedEolAfterRow,    // EOLs right after the row before
    kAlignedEolOnByte,      // EOLs start on a byte boundary
};

const Framing kFramings[] = {Framing::kPlain, Framing::kFill, Framing::kAlignedEolEndsOnByte,
                             Framing::kAlignedEolAfterRow, Framing::kAlignedEolOnByte};

const char* Name(Framing f)
{
    switch (f) {
    case Framing::kPlain: return "EOLs right after rows";
    case Framing::kFill: return "EOLs ending on bytes";
    case Framing::kAlignedEolEndsOnByte: return "aligned, EOLs ending on bytes";
    case Framing::kAlignedEolAfterRow: return "aligned, EOLs right after rows";
    case Framing::kAlignedEolOnByte: return "aligned, EOLs starting on bytes";
    }
    return "";
}

bool IsAligned(Framing f) { return f != Framing::kPlain && f != Framing::kFill; }

// The rows' codes, those marked with an EOL ahead of them, laid out as `framing` says, and the
// end-of-block codes laid out as another EOL when `end_codes`.
Bytes Frame(const std::vector<Bits>& codes, const std::vector<bool>& eol, Framing framing, int k,
            bool end_codes)
{
    Bits bits;
    const auto pad_to_byte = [&bits](std::size_t then) {
        while ((bits.size() + then) % 8 != 0) bits += '0';
    };
    const auto put_eol = [&](const Bits& eols) {
        if (framing == Framing::kFill || framing == Framing::kAlignedEolEndsOnByte)
            pad_to_byte(kEol.size());
        if (framing == Framing::kAlignedEolOnByte) pad_to_byte(0);
        bits += eols;
    };
    for (std::size_t y = 0; y < codes.size(); ++y) {
        if (eol[y]) {
            put_eol(Bits(kEol));
        } else if (IsAligned(framing)) {
            pad_to_byte(0);
        }
        bits += codes[y];
    }
    if (end_codes) put_eol(EndCodes(k));
    return FromBits(bits);
}

// A wide page's margins: white rows, some with a short black run near the right edge. Each row
// starts with a white run over 1792.
TiffImage MarginImage(std::uint32_t width, std::uint32_t height)
{
    TiffImage img;
    img.width = width;
    img.height = height;
    img.bits_per_sample = 1;
    img.pixels.assign(img.RowBytes() * height, 0);
    for (std::uint32_t y = 0; y < height; y += 3) {
        for (std::uint32_t x = width - 40 + y % 7; x < width - 30; ++x)
            img.pixels[y * img.RowBytes() + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    return img;
}

const Coding kAllCodings[] = {
    Coding::kModifiedHuffman, Coding::kG3, Coding::kG3Aligned, Coding::kG3TwoD,
    Coding::kG3TwoDAligned,   Coding::kG4, Coding::kG3NoEol};

}  // namespace

TEST(CCITTFaxDecode, DecodesLibtiffStreamsOfEveryKind)
{
    for (std::uint32_t width : {1u, 7u, 8u, 9u, 64u, 1728u, 2600u, 6000u}) {
        const TiffImage img = MakeImage(width, 40, width);
        const auto expected = Rows(img);
        for (Coding coding : kAllCodings) {
            SCOPED_TRACE(testing::Message() << Name(coding) << ", width " << width);
            Coded c = Encode(img, coding);
            ASSERT_FALSE(c.data.empty());
            // Rows given, and rows unknown (the end of the data or the end-of-block codes end it).
            c.params.rows = static_cast<int>(img.height);
            EXPECT_EQ(DecodeRows(c.data, c.params), expected);
            c.params.rows = 0;
            EXPECT_EQ(DecodeRows(c.data, c.params), expected);
            c.params.rows = -1;
            EXPECT_EQ(DecodeRows(c.data, c.params, 1), expected);
        }
    }
}

TEST(CCITTFaxDecode, BlackIs1FalseInvertsEveryByte)
{
    const TiffImage img = MakeImage(13, 20, 3);
    for (Coding coding : {Coding::kG3, Coding::kG4}) {
        Coded c = Encode(img, coding);
        c.params.black_is_1 = false;
        auto rows = DecodeRows(c.data, c.params);
        const auto expected = Rows(img);
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t y = 0; y < rows.size(); ++y) {
            for (auto& b : rows[y]) b = static_cast<std::uint8_t>(~b);
            EXPECT_EQ(rows[y], expected[y]) << y;
        }
    }
    // An all-white row is 0xFF bytes, pad bits included.
    TiffImage white;
    white.width = 20;
    white.height = 2;
    white.bits_per_sample = 1;
    white.pixels.assign(white.RowBytes() * 2, 0);
    Coded c = Encode(white, Coding::kG4);
    c.params.black_is_1 = false;
    EXPECT_EQ(DecodeRows(c.data, c.params), (std::vector<Bytes>(2, Bytes{0xFF, 0xFF, 0xFF})));
}

TEST(CCITTFaxDecode, EveryRowStartsOnAByteWhenAligned)
{
    // Group 4, 8 columns, rows white, black, white, black, each coded from a byte boundary:
    // V0 | H W0 B8 | P | H W0 B8.
    const Bytes aligned = {0x80, 0x26, 0xA2, 0x80, 0x10, 0x26, 0xA2, 0x80};
    Params p;
    p.k = -1;
    p.columns = 8;
    p.byte_align = true;
    const std::vector<Bytes> expected = {{0x00}, {0xFF}, {0x00}, {0xFF}};
    EXPECT_EQ(DecodeRows(aligned, p), expected);
    p.rows = 4;
    EXPECT_EQ(DecodeRows(aligned, p, 1), expected);
    // Read without alignment the same bits mean something else.
    p.byte_align = false;
    EXPECT_NE(DecodeRows(aligned, p), expected);
}

// Data with EOLs ahead of any of its rows, laid out in every way, decodes whole when EndOfLine
// does not announce the EOLs. With EncodedByteAlign, the zero bits between a row and an EOL that
// starts within the row's last byte belong to the EOL: aligning first would cut into it. Zero
// bits there can also be a row's padding and the start of the next row's first code: a white
// run of 1792 or more begins with seven of them, as in the blank rows of a wide page.
TEST(CCITTFaxDecode, RowsWithEolsAnywhereDecodeWithoutEndOfLine)
{
    struct EolRows {
        const char* name;
        bool (*ahead_of)(std::uint32_t row);
    };
    const EolRows kEolRows[] = {
        {"every row", [](std::uint32_t) { return true; }},
        {"all but the first row", [](std::uint32_t y) { return y > 0; }},
        {"the third row on", [](std::uint32_t y) { return y > 1; }},
        {"some rows", [](std::uint32_t y) { return y % 3 == 1 || y % 5 == 2; }},
        {"no row", [](std::uint32_t) { return false; }},
    };
    std::vector<TiffImage> images;
    for (std::uint32_t width : {7u, 64u, 1728u, 2600u})
        images.push_back(MakeImage(width, 40, width + 11));
    images.push_back(MarginImage(2600, 40));

    std::ostringstream failures;
    for (const TiffImage& img : images) {
        const auto expected = Rows(img);
        for (int k : {0, 4, -1}) {
            const std::vector<Bits> codes = RowCodes(img, k);
            ASSERT_EQ(codes.size(), expected.size());
            for (const EolRows& eol_rows : kEolRows) {
                std::vector<bool> eol;
                for (std::uint32_t y = 0; y < img.height; ++y) eol.push_back(eol_rows.ahead_of(y));
                for (Framing framing : kFramings) {
                    // An EOL right after a byte-aligned row can read as well as the row's
                    // padding and a two-dimensional code that starts with zero bits: the
                    // reading follows the EOLs the data has shown (none: padding, as data
                    // without EOLs needs). Such data is whole with EOLs ahead of all rows or
                    // none.
                    if (framing == Framing::kAlignedEolAfterRow && k != 0 &&
                        std::count(eol.begin(), eol.end(), true) % eol.size() != 0)
                        continue;
                    Params p;
                    p.k = k;
                    p.columns = static_cast<int>(img.width);
                    p.byte_align = IsAligned(framing);
                    for (bool end_codes : {true, false}) {
                        const Bytes data = Frame(codes, eol, framing, k, end_codes);
                        for (int rows : {0, static_cast<int>(img.height)}) {
                            p.rows = rows;
                            const auto got = DecodeRows(data, p);
                            std::size_t same = 0;
                            while (same < std::min(got.size(), expected.size()) &&
                                   got[same] == expected[same])
                                ++same;
                            if (same == expected.size() && got.size() == expected.size()) continue;
                            failures << "\nwidth " << img.width << ", K " << k << ", EOLs ahead of "
                                     << eol_rows.name << ", " << Name(framing)
                                     << (end_codes ? ", end codes" : "") << ", Rows " << rows
                                     << ": " << got.size() << " rows, the first " << same
                                     << " right";
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures.str(), "");
}

TEST(CCITTFaxDecode, RowsZeroEndsAtTheEndOfBlockCodes)
{
    const TiffImage img = MakeImage(100, 12, 5);
    const Bytes junk = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    for (Coding coding : {Coding::kG3, Coding::kG3TwoD, Coding::kG4}) {
        SCOPED_TRACE(Name(coding));
        Coded c = Encode(img, coding);
        if (coding != Coding::kG4) AppendRtc(c.data, coding == Coding::kG3TwoD);
        c.data.insert(c.data.end(), junk.begin(), junk.end());
        c.params.rows = 0;
        c.params.end_of_block = false;  // forced on by Rows 0
        EXPECT_EQ(DecodeRows(c.data, c.params), Rows(img));
    }
}

TEST(CCITTFaxDecode, FlushLeavesTheSourceRightAfterTheData)
{
    // The bit buffer reads ahead, and a row read twice keeps the bytes read for it; after the
    // last row, Flush gives back the whole bytes not used (an inline image's content goes on
    // right after its data).
    struct Case {
        std::string name;
        Coded coded;
        std::vector<Bytes> rows;
        std::size_t unused;  // bytes of the data the row count leaves unread
        bool reads_on;       // far beyond the data: only bytes of the current window go back
    };
    std::vector<Case> cases;
    const TiffImage img = MakeImage(100, 12, 7);
    for (Coding coding : {Coding::kG3, Coding::kG3TwoD, Coding::kG4}) {
        // Group 4 data from libtiff ends in its end-of-block codes (three bytes).
        cases.push_back(
            {Name(coding), Encode(img, coding), Rows(img), coding == Coding::kG4 ? 3u : 0u, false});
    }
    // Blank wide rows, byte-aligned, EOLs ending on bytes ahead of all but the last row: the
    // last row's first code starts like such an EOL and is read as one first, into the data after.
    const TiffImage blank = FirstRows(MarginImage(2600, 1), 3);
    Case twice{"row read twice", {}, Rows(blank), 0, true};
    twice.coded.data =
        Frame(RowCodes(blank, 0), {true, true, false}, Framing::kAlignedEolEndsOnByte, 0, false);
    twice.coded.params.columns = 2600;
    twice.coded.params.byte_align = true;
    cases.push_back(twice);

    Bytes tail = ToBytes("EI Q");
    for (int i = 0; i < 100; ++i) tail.insert(tail.end(), {' ', 'q', ' ', 'Q'});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Params p = c.coded.params;
        p.rows = static_cast<int>(c.rows.size());
        p.end_of_block = false;
        Bytes data = c.coded.data;
        data.insert(data.end(), tail.begin(), tail.end());
        for (std::size_t chunk : {std::size_t(1) << 20, std::size_t(5)}) {
            if (c.reads_on && chunk < data.size()) continue;
            auto* source = new ChunkedSource(data, chunk);
            CCITTFaxDecode d(source, p.k, p.end_of_line, p.byte_align, p.columns, p.rows,
                             p.end_of_block, p.black_is_1, p.damaged_allowed);
            EXPECT_EQ(ReadWindows(d), c.rows);
            d.Flush();
            // Bytes of the last window read before it cannot go back: at most that chunk.
            const std::size_t left = tail.size() + c.unused;
            if (chunk > data.size()) {
                EXPECT_EQ(source->Unread(), left);
            } else {
                EXPECT_GE(source->Unread() + chunk, left);
            }
        }
    }
}

TEST(CCITTFaxDecode, MissingRowsAreWhite)
{
    const TiffImage img = MakeImage(50, 8, 6);
    const auto rows = Rows(img);
    for (Coding coding : {Coding::kG3, Coding::kG4, Coding::kModifiedHuffman}) {
        SCOPED_TRACE(Name(coding));
        Coded c = Encode(img, coding);
        c.params.rows = 10;
        const Bytes white(rows.back().size(), c.params.black_is_1 ? 0x00 : 0xFF);
        auto expected = rows;
        expected.push_back(white);
        expected.push_back(white);
        EXPECT_EQ(DecodeRows(c.data, c.params), expected);
    }
}

TEST(CCITTFaxDecode, RowsWithoutAnyDataAreWhite)
{
    Params p;
    p.k = -1;
    p.columns = 12;
    p.rows = 3;
    EXPECT_EQ(DecodeRows({}, p), (std::vector<Bytes>(3, Bytes{0x00, 0x00})));
    p.black_is_1 = false;
    EXPECT_EQ(DecodeRows({}, p), (std::vector<Bytes>(3, Bytes{0xFF, 0xFF})));
    // K > 0 whose first row is tagged two-dimensional: no rows of its own (EOL, tag 0, V0).
    const Bytes first_2d = {0x00, 0x14};
    p = Params{};
    p.k = 2;
    p.end_of_line = true;
    p.columns = 16;
    EXPECT_TRUE(DecodeRows(first_2d, p).empty());
    p.rows = 2;
    EXPECT_EQ(DecodeRows(first_2d, p), (std::vector<Bytes>(2, Bytes{0x00, 0x00})));
}

TEST(CCITTFaxDecode, DamagedRowsAreResynchronisedAtTheNextEol)
{
    const TiffImage img = MakeImage(400, 8, 9);
    auto rows = Rows(img);
    Coded c = Encode(img, Coding::kG3Aligned);
    const auto eols = EolEnds(c.data);
    ASSERT_EQ(eols.size(), 8u);  // one before each row
    for (int r : {2, 4, 6}) {
        const std::size_t at = eols[static_cast<std::size_t>(r)] / 8;
        ASSERT_EQ(eols[static_cast<std::size_t>(r)] % 8, 0u);
        ASSERT_GE(eols[static_cast<std::size_t>(r) + 1] / 8, at + 4);
        c.data[at] = 0x00;  // eight zero bits and then ones: no code
        c.data[at + 1] = 0xFF;
    }
    const Bytes white(rows[0].size(), 0);
    c.params.byte_align = false;
    c.params.rows = 8;

    // Two damaged rows are allowed; the third stops decoding after it.
    c.params.damaged_allowed = 2;
    EXPECT_EQ(DecodeRows(c.data, c.params),
              (std::vector<Bytes>{rows[0], rows[1], white, rows[3], white, rows[5], white, white}));
    c.params.rows = 0;
    EXPECT_EQ(DecodeRows(c.data, c.params),
              (std::vector<Bytes>{rows[0], rows[1], white, rows[3], white, rows[5], white}));
    c.params.damaged_allowed = 5;
    EXPECT_EQ(DecodeRows(c.data, c.params), (std::vector<Bytes>{rows[0], rows[1], white, rows[3],
                                                                white, rows[5], white, rows[7]}));

    // Without EndOfLine no damage is allowed: the first damaged row is the last.
    c.params.end_of_line = false;
    c.params.rows = 8;
    EXPECT_EQ(DecodeRows(c.data, c.params),
              (std::vector<Bytes>{rows[0], rows[1], white, white, white, white, white, white}));
}

TEST(CCITTFaxDecode, RowsOfTheWrongLengthAreDamaged)
{
    // The same stream read with fewer columns: every row's runs go beyond the row.
    const TiffImage img = MakeImage(64, 4, 10);
    Coded c = Encode(img, Coding::kG3);
    c.params.columns = 40;
    c.params.damaged_allowed = 100;
    const auto rows = DecodeRows(c.data, c.params);
    ASSERT_FALSE(rows.empty());
    for (const Bytes& r : rows) EXPECT_EQ(r.size(), 5u);
    c.params.damaged_allowed = 0;
    EXPECT_EQ(DecodeRows(c.data, c.params).size(), 1u);
}

TEST(CCITTFaxDecode, TruncatedStreamDeliversTheRowsItHas)
{
    const TiffImage img = MakeImage(300, 30, 12);
    const auto expected = Rows(img);
    for (Coding coding : kAllCodings) {
        const Coded full = Encode(img, coding);
        for (double fraction : {0.0, 0.3, 0.7}) {
            SCOPED_TRACE(testing::Message() << Name(coding) << " " << fraction);
            Coded c = full;
            c.data.resize(static_cast<std::size_t>(c.data.size() * fraction));
            c.params.rows = 30;
            const auto rows = DecodeRows(c.data, c.params);
            ASSERT_EQ(rows.size(), 30u);
            // The rows before the cut are right; at least a few of them.
            std::size_t same = 0;
            while (same < rows.size() && rows[same] == expected[same]) ++same;
            if (fraction > 0.5) {
                EXPECT_GE(same, 10u);
            }
            // The rows after the one where decoding stopped are white padding.
            const Bytes white(rows[0].size(), c.params.black_is_1 ? 0x00 : 0xFF);
            for (std::size_t y = same + 1; y < rows.size(); ++y) EXPECT_EQ(rows[y], white) << y;
        }
    }
}

TEST(CCITTFaxDecode, ColumnsOutOfRangeGiveNoData)
{
    Params p;
    p.rows = 5;
    for (int columns : {0, -8, 65536, 0x7FFFFFFF}) {
        p.columns = columns;
        EXPECT_TRUE(DecodeRows({0xFF, 0xFF}, p).empty()) << columns;
    }
    p.columns = 65535;
    EXPECT_EQ(DecodeRows({}, p).size(), 5u);
    CCITTFaxDecode d(NewSource({}), 0, false, false, 8, 1, true, true, 0);
    EXPECT_STREQ(d.GetName(), "CCITTFaxDecode");
}
