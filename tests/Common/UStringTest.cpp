/*
 * Checks the UTF-16 string class from the decoding of bytes, through conversion back to bytes, to
 * object ownership and editing. The table-driven fixtures take one row at a time: input goes in
 * with an explicit length, Catch runs the call and records a raised error, and the result is
 * compared unit by unit, so embedded zeros and wrong lengths are noticed. The encoding tables are
 * checked in both directions, because the PDF text cases rely on which units have a one-byte form.
 * The handle tests compare object pointers to tell a transfer from a copy.
 */
#include "Common/UString.h"

#include "Common/Exception.h"
#include "Common/UStringImpl.h"
#include "Common/UStringPath.h"
#include "Common/UnicodeUtils.h"
#include "Support/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

using mvn::Unicode;
using mvn::UString;
using mvn::Common::Exception;
using mvn::test::Catch;
using mvn::test::Raised;

namespace {

// Appends value by value, so a zero byte stays in the string; a literal passed as a plain pointer
// would end there. The cast keeps the low eight bits, so rows should stay within 0x00 to 0xFF.
std::string Bytes(std::initializer_list<unsigned> values)
{
    std::string s;
    for (unsigned v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Copies by length and not up to a zero, so comparisons also catch a wrong length or a lost
// embedded zero.
std::u16string Units(const UString& s) { return std::u16string(s.GetBuffer(), s.GetLength()); }

// Passes the size explicitly for the same reason: u"a\0" with size 2 must arrive as two units.
UString U(const std::u16string& units) { return UString(units.data(), units.size()); }

// AssignAscii ---------------------------------------------------------------------------------

struct AssignCase {
    // Becomes the last part of the test name through the generator lambda, so it must be unique
    // within the suite and made of letters and digits.
    const char* name;
    std::string bytes;
    std::ptrdiff_t size;  // -2: the byte count; -1: zero-terminated
    // A plain int, so that rows can also pass 7 and 99, which they expect to give an empty string.
    // The fixture casts it to the enum.
    int code;
    // Compared only when error is null; a row with an error requires an empty string instead.
    std::u16string expected;
    const char* error;  // message, or null
};

// Replaced by the byte count before the call, so AssignAscii does not receive it. It has to differ
// from -1, which rows pass on deliberately as a size under test.
constexpr std::ptrdiff_t kAll = -2;

class AssignAsciiTest : public ::testing::TestWithParam<AssignCase> {};

// Runs one row and then checks either the error and the emptied string, or the text and its
// terminator. Both outcomes start from a string that already holds text.
TEST_P(AssignAsciiTest, ReadsEachEncoding)
{
    const AssignCase& c = GetParam();
    // Without earlier text, a failed call that forgot to clear the string would look the same as
    // one that cleared it.
    UString s(u"previous text that must go");
    // For the three bytes 41 00 42, kAll becomes 3. The zero byte is then inside the stated size,
    // and the encoding alone decides whether the text ends there.
    const std::ptrdiff_t size =
        c.size == kAll ? static_cast<std::ptrdiff_t>(c.bytes.size()) : c.size;
    // c_str() guarantees a zero byte after the last one, which the rows with size -1 need when the
    // encoding accepts that size.
    const Raised r = Catch(
        [&] { s.AssignAscii(c.bytes.c_str(), size, static_cast<UString::ByteEncoding>(c.code)); });
    if (c.error) {
        ASSERT_TRUE(r.thrown);
        EXPECT_EQ(r.message, c.error);
        EXPECT_TRUE(s.IsEmpty());
        // The buffer must stay readable after an error, with a zero unit in first place.
        EXPECT_EQ(s.GetBuffer()[0], 0);
    } else {
        ASSERT_FALSE(r.thrown) << r.message;
        EXPECT_EQ(Units(s), c.expected);
        // Reads one unit past the text. For A, zero, B the length is 3, so the terminator is
        // expected at index 3 and the embedded zero does not count as one.
        EXPECT_EQ(s.GetBuffer()[s.GetLength()], 0);
    }
}

// The length 3 is needed: built from the pointer alone, the string would end after A.
const std::u16string kAB0 = std::u16string(u"A\0B", 3);

// Going by the row names, code 0 is raw bytes, 1 PDFDocEncoding, 2 Windows-1252, 3 a PDF text
// string, 4 UTF-16BE, 5 UTF-8 and 6 Latin-1. Code 3 chooses by the first two bytes: FE FF 26 3A
// reads high byte first and FF FE 3A 26 low byte first, both giving U+263A, while text with no
// mark is read as PDFDocEncoding. Code 4 drops only the FE FF mark. The last rows show that size
// -1 is refused even for the unknown code 7, so the size check comes before the choice of
// encoding.
INSTANTIATE_TEST_SUITE_P(
    Encodings, AssignAsciiTest,
    ::testing::Values(
        // Raw bytes and Latin-1 stop at a zero byte; UTF-8 keeps it within an explicit size.
        AssignCase{"RawStopsAtZero", Bytes({0x41, 0x00, 0x42}), kAll, 0, u"A", nullptr},
        AssignCase{"RawHighBytes", Bytes({0xE9, 0x80, 0xFF}), kAll, 0, u"\u00E9\u0080\u00FF",
                   nullptr},
        AssignCase{"RawZeroTerminated", "abc", -1, 0, u"abc", nullptr},
        AssignCase{"Latin1StopsAtZero", Bytes({0x41, 0x00, 0x42}), kAll, 6, u"A", nullptr},
        AssignCase{"Utf8KeepsZero", Bytes({0x41, 0x00, 0x42}), kAll, 5, kAB0, nullptr},
        AssignCase{"Utf8ZeroTerminated", "a\xC3\xA9", -1, 5, u"a\u00E9", nullptr},
        AssignCase{"Utf8Cut", Bytes({0xE2, 0x82}), kAll, 5, u"",
                   "Incomplete Unicode at end of string"},
        AssignCase{"Utf8Bad", Bytes({0xC3, 0x28}), kAll, 5, u"", "Invalid UTF8 data"},
        // Text converted before the error is not kept.
        AssignCase{"Utf8CutAfterText", "ab\xE2\x82", kAll, 5, u"",
                   "Incomplete Unicode at end of string"},
        AssignCase{"Utf8BadAfterText", "ab\xED\xA0\x80", kAll, 5, u"", "Bad UTF8 code point"},
        // PDFDocEncoding and Windows-1252.
        AssignCase{"PDFDocStopsAtZero", Bytes({0x41, 0x00, 0x42}), kAll, 1, u"A", nullptr},
        AssignCase{"PDFDocSpecials", Bytes({0x18, 0x1F, 0x80, 0x93, 0x9E, 0xA0, 0x09, 0x0D}), kAll,
                   1, u"\u02D8\u02DC\u2022\uFB01\u017E\u20AC\t\r", nullptr},
        AssignCase{"PDFDocUndefined", Bytes({0x01, 0x0B, 0x17, 0x7F, 0x9F, 0xAD}), kAll, 1,
                   u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", nullptr},
        AssignCase{"Win1252StopsAtZero", Bytes({0x41, 0x00, 0x42}), kAll, 2, u"A", nullptr},
        AssignCase{"Win1252", Bytes({0x01, 0x1F, 0x7F, 0x80, 0x81, 0x8D, 0x9F, 0xA0, 0xFF}), kAll,
                   2, u"\u0001\u001F\u007F\u20AC\uFFFD\uFFFD\u0178\u00A0\u00FF", nullptr},
        // PDF text strings.
        AssignCase{"TextZeroUnitEnds", Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}),
                   kAll, 3, u"A", nullptr},
        AssignCase{"TextOddByteIgnored", Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00}), kAll, 3, u"A",
                   nullptr},
        AssignCase{"TextMarkAndOneByte", Bytes({0xFE, 0xFF, 0x00}), kAll, 3, u"", nullptr},
        AssignCase{"TextMarkOnly", Bytes({0xFE, 0xFF}), kAll, 3, u"", nullptr},
        AssignCase{"TextBigEndian", Bytes({0xFE, 0xFF, 0x26, 0x3A, 0xD8, 0x3D, 0xDE, 0x00}), kAll,
                   3, u"\u263A\U0001F600", nullptr},
        AssignCase{"TextLittleEndian", Bytes({0xFF, 0xFE, 0x3A, 0x26, 0x41, 0x00}), kAll, 3,
                   u"\u263AA", nullptr},
        AssignCase{"TextNoMarkIsPDFDoc", Bytes({0x80, 0x7F, 0x41}), kAll, 3, u"\u2022\uFFFDA",
                   nullptr},
        AssignCase{"TextOneByteIsPDFDoc", Bytes({0xFE}), kAll, 3, u"\u00FE", nullptr},
        // UTF-16BE.
        AssignCase{"Utf16BEWithMark", Bytes({0xFE, 0xFF, 0x00, 0x41, 0x20, 0xAC}), kAll, 4,
                   u"A\u20AC", nullptr},
        AssignCase{"Utf16BEWithoutMark", Bytes({0x00, 0x41, 0x00, 0x42, 0x00}), kAll, 4, u"AB",
                   nullptr},
        AssignCase{"Utf16BEZeroEnds", Bytes({0x00, 0x41, 0x00, 0x00, 0x00, 0x42}), kAll, 4, u"A",
                   nullptr},
        AssignCase{"Utf16BEReversedMarkIsText", Bytes({0xFF, 0xFE, 0x00, 0x41}), kAll, 4,
                   u"\uFFFEA", nullptr},
        // Unknown codes and negative sizes.
        AssignCase{"Code7IsEmpty", "abc", kAll, 7, u"", nullptr},
        AssignCase{"Code99IsEmpty", "abc", kAll, 99, u"", nullptr},
        AssignCase{"NegativeSizeCode1", "abc", -1, 1, u"", "Buffer size is negative"},
        AssignCase{"NegativeSizeCode3", "abc", -1, 3, u"", "Buffer size is negative"},
        AssignCase{"NegativeSizeCode6", "abc", -1, 6, u"", "Buffer size is negative"},
        AssignCase{"NegativeSizeCode7", "abc", -1, 7, u"", "Buffer size is negative"},
        AssignCase{"ZeroSize", "abc", 0, 3, u"", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Condition and function are compared as exact text, so rewording a check or moving it to another
// function in the implementation means changing these strings too.
TEST(AssignAscii, ErrorsNameTheImplementationFunction)
{
    UString s(u"kept?");
    Raised r = Catch([&] { s.AssignAscii(nullptr, 3, UString::e_raw_bytes); });
    ASSERT_TRUE(r.thrown);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.condition, "buf");
    EXPECT_EQ(r.function, "mvn::IMPL_MVN_UStringAssignAscii");
    // The earlier text is gone although the null buffer was refused, the same result as for bad
    // UTF-8.
    EXPECT_TRUE(s.IsEmpty());

    // This constructor gets no size, and the failed condition shows that a negative one reaches
    // the assignment. Raw bytes and UTF-8 accept it as zero-terminated; Windows-1252 does not.
    r = Catch([&] { UString("abc", UString::e_windows_1252); });
    ASSERT_TRUE(r.thrown);
    EXPECT_EQ(r.message, "Buffer size is negative");
    EXPECT_EQ(r.condition, "buf_sz>-1");
    EXPECT_EQ(r.function, "mvn::IMPL_MVN_UStringAssignAscii");

    // F0 announces four bytes but only two are present. The error carries the name of the UTF-8
    // converter and not of the assignment function, so it passes through unchanged.
    r = Catch([&] { UString(Bytes({0x61, 0xF0, 0x9F}), UString::e_utf8_bytes); });
    ASSERT_TRUE(r.thrown);
    EXPECT_EQ(r.message, "Incomplete Unicode at end of string");
    EXPECT_EQ(r.condition, "writeCount>0");
    EXPECT_EQ(r.function, "mvn::Uni::ToUTF16Native");
}

// Compares two routes from UTF-8 to UTF-16 on text long enough to need growth and more than one
// conversion step.
TEST(AssignAscii, Utf8MatchesTheStringConverterOnLongText)
{
    std::string text;
    // Each round adds 1 + 2 + 3 + 4 = 10 bytes and 1 + 1 + 1 + 2 = 5 units, so 3000 rounds make
    // 30000 bytes and 15000 units. All four UTF-8 lengths occur.
    for (int i = 0; i < 3000; ++i) text += "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::string native;
    mvn::Uni::ToUTF16Native(text.size(), text.data(), native);
    const UString s(text, UString::e_utf8_bytes);
    // The converter's output is a byte string with two bytes per unit, hence the factor. This must
    // stop the test on a mismatch, because memcmp below reads native.size() bytes from both
    // buffers.
    ASSERT_EQ(s.GetLength() * 2, native.size());
    EXPECT_EQ(std::memcmp(s.GetBuffer(), native.data(), native.size()), 0);
    EXPECT_EQ(s.ConvertToUtf8(), text);
}

// Tables --------------------------------------------------------------------------------------

TEST(EncodingTables, UndefinedPositionsAndIdentityRanges)
{
    // These are 23 positions. The 255 nonzero codes less these 23 leave the 232 defined ones that
    // the next test counts, so the list and that number must change together.
    const int pdfDocUndefined[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                   0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13,
                                   0x14, 0x15, 0x16, 0x17, 0x7F, 0x9F, 0xAD};
    const int winUndefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    // Takes the list by reference to a deduced type, so each array keeps its own length and
    // std::end works for both.
    auto contains = [](const auto& list, int b) {
        return std::find(std::begin(list), std::end(list), b) != std::end(list);
    };
    // Position 0 holds zero and not the replacement unit, so it fits neither list and the loop
    // starts at 1.
    EXPECT_EQ(mvn::PDFDocEncodingTable[0], 0);
    EXPECT_EQ(mvn::Windows1252Table[0], 0);
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        // Comparing two truth values makes the lists exact: an undefined position that is not
        // listed fails, and so does a listed one that has a value.
        EXPECT_EQ(mvn::PDFDocEncodingTable[b] == 0xFFFD, contains(pdfDocUndefined, b));
        EXPECT_EQ(mvn::Windows1252Table[b] == 0xFFFD, contains(winUndefined, b));
        // Windows-1252 differs from the plain byte value only from 0x80 to 0x9F; control codes and
        // 0x7F map to themselves.
        if (b < 0x80 || b >= 0xA0) {
            EXPECT_EQ(mvn::Windows1252Table[b], b);
        }
        // Leaves out 0xA0, which holds the euro sign, and 0x7F and 0xAD, which are undefined.
        // Codes below 0x20 are not claimed either, since 0x18, for one, gives U+02D8.
        if ((b >= 0x20 && b < 0x7F) || (b >= 0xA1 && b != 0xAD)) {
            EXPECT_EQ(mvn::PDFDocEncodingTable[b], b);
        }
    }
}

// The first loop shows that each defined byte comes back from its unit, so no two bytes share a
// unit. The second starts from the units and shows that no further unit claims a byte.
TEST(EncodingTables, ReverseMapIsTheExactInverse)
{
    int defined = 0;
    for (int b = 1; b < 256; ++b) {
        const Unicode u = mvn::PDFDocEncodingTable[b];
        // All undefined bytes share U+FFFD, so there is no single byte to map it back to.
        if (u == 0xFFFD) continue;
        ++defined;
        EXPECT_EQ(mvn::UnicodeToPDFDocChar(u), b) << std::hex << b;
    }
    EXPECT_EQ(defined, 232);
    int mapped = 0;
    // The counter is wider than a unit on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would not end.
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const int b = mvn::UnicodeToPDFDocChar(static_cast<Unicode>(u));
        if (b < 0) continue;
        ++mapped;
        EXPECT_EQ(mvn::PDFDocEncodingTable[b], u) << std::hex << u;
    }
    EXPECT_EQ(mapped, 232);
    // Zero has no byte although table position 0 holds zero. U+00A0 has none because byte 0xA0 is
    // the euro sign, and U+00AD none because byte 0xAD is undefined.
    EXPECT_EQ(mvn::UnicodeToPDFDocChar(0), -1);
    EXPECT_EQ(mvn::UnicodeToPDFDocChar(0xFFFD), -1);
    EXPECT_EQ(mvn::UnicodeToPDFDocChar(0x00A0), -1);
    EXPECT_EQ(mvn::UnicodeToPDFDocChar(0x00AD), -1);
}

// Conversions out -----------------------------------------------------------------------------

struct PDFTextCase {
    const char* name;
    std::u16string text;
    std::size_t size;  // buffer size
    std::string expected;
    // Counts the whole text whatever the room, so it can exceed the expected bytes: UnicodeCut
    // writes 4 and needs 6.
    std::size_t needed;  // answer of the size query
};

class ConvertToPDFTextTest : public ::testing::TestWithParam<PDFTextCase> {};

// A null buffer asks for the size; the second call writes into limited room and returns the number
// of bytes written.
TEST_P(ConvertToPDFTextTest, WritesWhatFits)
{
    const PDFTextCase& c = GetParam();
    const UString s = U(c.text);
    EXPECT_EQ(s.ConvertToPDFText(nullptr, 0), c.needed);
    // Four guard bytes follow the stated room. All bytes after the returned count must keep 0x55,
    // so neither an overrun nor an added terminating zero goes unnoticed.
    std::string buf(c.size + 4, '\x55');
    const std::size_t n = s.ConvertToPDFText(buf.data(), c.size);
    EXPECT_EQ(buf.substr(0, n), c.expected);
    EXPECT_EQ(buf.substr(n), std::string(c.size + 4 - n, '\x55'));
}

// One unit without a PDFDocEncoding byte switches the whole text to the mark FE FF and big-endian
// units. For a and U+263A that needs 2 + 2 * 2 = 6 bytes; with room for 5, the mark and the first
// unit are written and the fifth byte stays untouched, as a unit is not split. A room of 1 cannot
// hold the mark, so nothing is written.
INSTANTIATE_TEST_SUITE_P(
    Edges, ConvertToPDFTextTest,
    ::testing::Values(
        PDFTextCase{"Ascii", u"abc", 10, "abc", 3}, PDFTextCase{"AsciiCut", u"abc", 2, "ab", 3},
        PDFTextCase{"PDFDocSpecials", u"\u2022\u20AC\uFB02\u00E9", 10,
                    Bytes({0x80, 0xA0, 0x94, 0xE9}), 4},
        PDFTextCase{"Unicode", u"\u263A", 10, Bytes({0xFE, 0xFF, 0x26, 0x3A}), 4},
        PDFTextCase{"UnicodeOddRoom", u"\u263A", 5, Bytes({0xFE, 0xFF, 0x26, 0x3A}), 4},
        PDFTextCase{"UnicodeCut", u"a\u263A", 5, Bytes({0xFE, 0xFF, 0x00, 0x61}), 6},
        PDFTextCase{"UnicodeRoomOne", u"\u263A", 1, "", 4},
        PDFTextCase{"UnicodeMarkOnly", u"\u263A", 2, Bytes({0xFE, 0xFF}), 4},
        PDFTextCase{"ZeroUnitForcesUnicode", std::u16string(u"a\0", 2), 10,
                    Bytes({0xFE, 0xFF, 0x00, 0x61, 0x00, 0x00}), 6},
        PDFTextCase{"NoBreakSpaceForcesUnicode", u"\u00A0", 10, Bytes({0xFE, 0xFF, 0x00, 0xA0}), 4},
        PDFTextCase{"Empty", u"", 10, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A unit above 127 becomes a backslash, U and four upper-case hex digits, six characters that are
// written together or not at all.
TEST(ConvertToAscii, EscapesUnitsAbove127)
{
    const UString e(u"\u00E9");
    EXPECT_EQ(e.ConvertToAscii(nullptr, 0), 6u);
    EXPECT_EQ(e.ConvertToAscii(), "\\U00E9");
    char buf[16];
    EXPECT_EQ(e.ConvertToAscii(buf, 5), 0u);
    // Returns 0 where the null buffer above gave 6: the null pointer asks for the size, not the
    // zero room.
    EXPECT_EQ(e.ConvertToAscii(buf, 0), 0u);

    const UString mixed(u"a\uABCDb\u0080");
    // 1 + 6 + 1 + 6 = 14 characters.
    EXPECT_EQ(mixed.ConvertToAscii(nullptr, 0), 14u);
    EXPECT_EQ(mixed.ConvertToAscii(), "a\\UABCDb\\U0080");
    EXPECT_EQ(mixed.ConvertToAscii(buf, 6), 1u);  // "a" then the escape needs six more
    // The letter, the first escape and b fill 1 + 6 + 1 = 8 exactly, and the second escape finds
    // no room. The comparison below passes the length because no terminator is promised.
    EXPECT_EQ(mixed.ConvertToAscii(buf, 8), 8u);
    EXPECT_EQ(std::string(buf, 8), "a\\UABCDb");

    std::ostringstream os;
    os << mixed;
    EXPECT_EQ(os.str(), "a\\UABCDb\\U0080");
}

TEST(ConvertToUtf8, SizeQueryCopyAndErrors)
{
    const UString s(u"a\u00E9\U0001F600");
    // One byte for a, two for U+00E9 and four for the surrogate pair make 7.
    EXPECT_EQ(s.ConvertToUtf8(nullptr, 0), 7u);
    EXPECT_EQ(s.ConvertToUtf8(), "a\xC3\xA9\xF0\x9F\x98\x80");
    char buf[8] = {};
    // Room 3 ends exactly after the second character, so the cut does not fall inside a sequence.
    EXPECT_EQ(s.ConvertToUtf8(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "a\xC3\xA9");
    EXPECT_EQ(UString().ConvertToUtf8(), "");

    const UString lone(u"a\xDE00");
    const Raised r = Catch([&] { lone.ConvertToUtf8(buf, 8); });
    ASSERT_TRUE(r.thrown);
    EXPECT_EQ(r.message, "Bad UTF16 - leading low surrogate");
    // A high surrogate at the very end counts as incomplete text, a different message from the
    // misplaced low surrogate above, and it comes from the string converter.
    const Raised end = Catch([&] { UString(u"a\xD800").ConvertToUtf8(); });
    ASSERT_TRUE(end.thrown);
    EXPECT_EQ(end.message, "Incomplete Unicode at end of string");
    EXPECT_EQ(end.function, "mvn::Uni::FromUTF16Native");
}

struct Utf32Case {
    const char* name;
    std::u16string units;
    std::u32string expected;
};

class ConvertToUtf32Test : public ::testing::TestWithParam<Utf32Case> {};

// Asks for the count first, which is in values and not in bytes, and then converts the whole text.
TEST_P(ConvertToUtf32Test, OneValuePerCodePoint)
{
    const Utf32Case& c = GetParam();
    const UString s = U(c.units);
    EXPECT_EQ(s.ConvertToUtf32(nullptr, 0), c.expected.size());
    EXPECT_EQ(s.ConvertToUtf32(), c.expected);
}

// Unlike the UTF-8 conversion, which raises on such text, this one puts 0x81 in place of an
// unpaired high surrogate. In D83D D83D DE00 the first unit becomes 0x81 alone and the other two
// still form U+1F600. A lone low surrogate passes through as its own value.
INSTANTIATE_TEST_SUITE_P(
    Edges, ConvertToUtf32Test,
    ::testing::Values(
        Utf32Case{"Pair", u"\xD83D\xDE00", U"\U0001F600"},
        Utf32Case{"LastPair", u"\xDBFF\xDFFF", U"\U0010FFFF"},
        Utf32Case{"FinalHigh", u"a\xD800", U"a\x81"},
        // A high surrogate without its low half is replaced alone; what follows stays.
        Utf32Case{"HighThenLetter", u"\xD83D\x0041", U"\x81\x41"},
        Utf32Case{"HighThenZero", std::u16string(u"\xD83D\0b", 3), std::u32string(U"\x81\0b", 3)},
        Utf32Case{"HighThenHighPair", u"\xD83D\xD83D\xDE00", U"\x81\U0001F600"},
        Utf32Case{"LoneLowKept", u"\xDE00z", U"\xDE00z"},
        Utf32Case{"NonCharactersKept", u"\uFFFE\uFFFF", U"\uFFFE\uFFFF"},
        Utf32Case{"Empty", u"", U""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConvertToUtf32, SmallBufferStoresWhatFitsAndCountsAll)
{
    // The literal is split because the c would otherwise be read as one more hex digit of the
    // escape before it.
    const UString s(
        u"ab\xD83D\xDE00"
        u"c");
    char32_t buf[4] = {0, 0, 0, 0};
    // The four values are a, b, the pair and c. The return value counts them all although only two
    // may be stored, so a caller can compare it with the room.
    EXPECT_EQ(s.ConvertToUtf32(buf, 2), 4u);
    EXPECT_EQ(buf[0], U'a');
    EXPECT_EQ(buf[1], U'b');
    EXPECT_EQ(buf[2], 0u);
}

TEST(FromUtf32, SurrogatePairsAndTermination)
{
    struct Case {
        std::u32string values;
        std::ptrdiff_t count;
        std::u16string expected;
    };
    // For U+1F600, taking away 0x10000 leaves 0xF600; its upper bits, 0x3D, give D83D and its
    // lower ten, 0x200, give DE00. The same sum for 0x110000 would give DC00 as the first half,
    // which is no high surrogate, hence the single U+FFFD. Count -1 stops at a zero, while an
    // explicit count keeps it.
    const Case cases[] = {
        {U"\U00010000", 1, u"\xD800\xDC00"},
        {U"\uFFFF", 1, u"\uFFFF"},
        {U"\U0010FFFF", 1, u"\xDBFF\xDFFF"},
        {U"a\U0001F600b", -1,
         u"a\xD83D\xDE00"
         u"b"},
        {std::u32string(U"a\0b", 3), -1, u"a"},
        {std::u32string(U"a\0b", 3), 3, std::u16string(u"a\0b", 3)},
        {U"abc", 2, u"ab"},
        {U"", -1, u""},
        // Not a code point: one replacement unit rather than a broken pair.
        {std::u32string(1, char32_t(0x110000)), 1, u"\uFFFD"},
        {std::u32string(1, char32_t(0xFFFFFFFF)), 1, u"\uFFFD"},
    };
    for (const auto& c : cases) {
        const UString s(c.values.c_str(), c.count);
        EXPECT_EQ(Units(s), c.expected);
    }
}

// Construction, copies and the wrap handle ---------------------------------------------------

TEST(UStringHandle, EmptyStringsHoldNoObject)
{
    UString empty;
    // An empty string has no object behind it, yet GetBuffer must still return something that can
    // be read at index 0.
    EXPECT_EQ(empty.GetImpl(), nullptr);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetBuffer()[0], 0);
    UString copy(empty);
    EXPECT_EQ(copy.GetImpl(), nullptr);
    EXPECT_EQ(UString("", UString::e_utf8_bytes).GetImpl(), nullptr);
    EXPECT_EQ(UString(std::wstring()).GetImpl(), nullptr);
    // The cast picks the constructor from units; a null pointer there means an empty string.
    UString fromNull(static_cast<const Unicode*>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());
}

TEST(UStringHandle, ConstructorsFromUnitsAndWideText)
{
    // With a length the embedded zero is kept; the pointer alone, on the next line, ends at it.
    EXPECT_EQ(Units(UString(u"ab\0c", 4)), std::u16string(u"ab\0c", 4));
    EXPECT_EQ(Units(UString(u"ab\0c")), u"ab");
    EXPECT_EQ(Units(UString(u'\u263A')), u"\u263A");
    EXPECT_EQ(Units(UString(std::string("caf\xC3\xA9"), UString::e_utf8_bytes)), u"caf\u00E9");
    EXPECT_EQ(Units(UString("caf\xE9", UString::e_raw_bytes)), u"caf\u00E9");

    // One unit per wide character, whatever the width of wchar_t.
    const std::wstring wide{L'a', wchar_t(0x263A), wchar_t(0xD83D), wchar_t(0xDE00), L'\0', L'z'};
    // The two surrogate halves sit in separate wide characters and must come out as separate
    // units, not joined or replaced. The zero and the z after it are kept because the source
    // carries its own length.
    const UString fromWide(wide);
    EXPECT_EQ(Units(fromWide), std::u16string(u"a\u263A\xD83D\xDE00\0z", 6));
    EXPECT_EQ(fromWide.ConvertToNativeWString(), wide);
    // This conversion, unlike ConvertToNativeWString, gives only the text before the embedded
    // zero.
    EXPECT_EQ(mvn::Common::UStringToWString(fromWide), std::wstring(L"a\x263A\xD83D\xDE00"));
    // Only a four-byte wchar_t can hold 0x1F600. It does not fit one unit, and the one-for-one
    // rule gives U+FFFD here and not a pair.
    if (sizeof(wchar_t) == 4) {
        EXPECT_EQ(Units(UString(std::wstring(1, wchar_t(0x1F600)))), u"\uFFFD");
    }
}

TEST(UStringHandle, CopiesAreIndependentAndMovesSteal)
{
    UString a(u"first text, longer than the inline room");
    UString b(a);
    // Changing the copy must not reach the source, which would happen if both handles shared one
    // object.
    b.PushBack(u'!');
    EXPECT_EQ(Units(a), u"first text, longer than the inline room");
    EXPECT_EQ(Units(b), u"first text, longer than the inline room!");
    b = a;
    EXPECT_EQ(a, b);
    // Self-assignment must keep the text; releasing the target before reading the source would
    // lose it.
    b = b;
    EXPECT_EQ(a, b);

    // Remembered before the move, to show that the same object is handed on twice and its text is
    // not copied.
    mvn::UStringImpl* impl = a.GetImpl();
    UString moved(std::move(a));
    EXPECT_EQ(moved.GetImpl(), impl);
    EXPECT_TRUE(a.IsEmpty());  // NOLINT(bugprone-use-after-move)
    UString target(u"x");
    target = std::move(moved);
    EXPECT_EQ(target.GetImpl(), impl);
}

TEST(UStringHandle, WrapHandleFillsAnObjectItDoesNotOwn)
{
    // Lives on the stack and outlasts both inner scopes, so a handle that deleted it in its
    // destructor would break the test. Its text is read after the handles are gone.
    mvn::UStringImpl impl;
    {
        UString wrap(&impl);
        wrap.AssignAscii("hello", 5, UString::e_pdfdocencoding);
        wrap += UString(u" world");
        UString other(u"!");
        wrap += other;
        EXPECT_EQ(wrap.GetImpl(), &impl);
    }
    EXPECT_EQ(std::u16string(impl.Data(), impl.Length()), u"hello world!");
    {
        UString wrap(&impl);
        UString source(u"replaced");
        wrap = std::move(source);  // a wrapping target is filled in place
        EXPECT_EQ(wrap.GetImpl(), &impl);
        UString copy(std::move(wrap));  // a non-owning source keeps its object
        EXPECT_NE(copy.GetImpl(), &impl);
        EXPECT_EQ(Units(copy), u"replaced");
    }
    EXPECT_EQ(std::u16string(impl.Data(), impl.Length()), u"replaced");
    {
        // Two handles over one object: assigning one to the other leaves the text intact.
        UString first(&impl), second(&impl);
        // Both handles refer to one object, so clearing the target before copying would also wipe
        // the source.
        first = second;
        EXPECT_EQ(Units(first), u"replaced");
    }
}

TEST(UStringHandle, AssignFromOwnBuffer)
{
    UString s(u"a text longer than the inline room");
    // The source pointer lies inside the buffer being overwritten, two units in, so the copy has
    // to cope with the overlap and with the old text going away.
    s.Assign(s.GetBuffer() + 2);
    EXPECT_EQ(Units(s), u"text longer than the inline room");
    s = UString(s.GetBuffer(), 4);
    EXPECT_EQ(Units(s), u"text");
}

// Queries and edits ---------------------------------------------------------------------------

TEST(UStringEdits, CompareOrdersByUnitValueThenLength)
{
    struct Case {
        std::u16string a, b;
        int sign;
    };
    // U+FFFF after a shows that units compare as unsigned values. D800 before E000 shows unit
    // order and not code point order: a character above U+FFFF sorts before U+E000. If all shared
    // units are equal, the longer text is greater, even when its extra unit is zero.
    const Case cases[] = {
        {u"", u"", 0},
        {u"a", u"b", -1},
        {u"ab", u"a", 1},
        {u"a", u"ab", -1},
        {u"", u"a", -1},
        {u"\uFFFF", u"a", 1},
        {u"\xD800", u"\uE000", -1},
        {std::u16string(u"a\0", 2), u"a", 1},
        {u"abc", u"abc", 0},
    };
    for (const auto& c : cases) {
        // Only the sign of Compare is relied on, so it is reduced to -1, 0 or 1 before the
        // comparison.
        const int r = U(c.a).Compare(U(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        EXPECT_EQ(U(c.a) < U(c.b), c.sign < 0);
        EXPECT_EQ(U(c.a) == U(c.b), c.sign == 0);
    }
}

TEST(UStringEdits, GrowthKeepsTheTerminatingZero)
{
    UString s;
    std::u16string expected;
    for (int i = 0; i < 1000; ++i) {
        // A different nonzero unit each round, so a lost or shifted unit changes the text and the
        // terminator cannot be confused with content.
        const auto unit = static_cast<Unicode>(0x100 + i);
        s.PushBack(unit);
        expected.push_back(unit);
        ASSERT_EQ(s.GetBuffer()[s.GetLength()], 0);
    }
    EXPECT_EQ(Units(s), expected);
    // Reserving room far beyond the 1000 units must change neither the text nor its length.
    s.Reserve(5000);
    EXPECT_EQ(Units(s), expected);
    EXPECT_EQ(s.GetAt(999), 0x100 + 999);
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetBuffer()[0], 0);
}

TEST(UStringEdits, AppendConcatenateAndSelfAppend)
{
    UString s(u"0123456789");
    s += s;  // the source is the buffer being grown
    EXPECT_EQ(Units(s), u"01234567890123456789");
    s += s;
    EXPECT_EQ(Units(s), u"0123456789012345678901234567890123456789");
    EXPECT_EQ(Units(UString(u"ab") + UString(u"cd")), u"abcd");
    EXPECT_EQ(Units(u"ab" + UString(u"cd")), u"abcd");
    // Joining two empty strings must not create an object, the same rule as for other empty
    // strings.
    EXPECT_EQ((UString() + UString()).GetImpl(), nullptr);

    s.Assign(u"new\0ignored");
    EXPECT_EQ(Units(s), u"new");
    s.SetEmpty();
    EXPECT_TRUE(s.IsEmpty());
}

TEST(UStringEdits, SubStr)
{
    const UString s(u"abcdef");
    EXPECT_EQ(Units(s.SubStr(1, 2)), u"bc");
    // A count beyond the end is cut to what is left, here two units.
    EXPECT_EQ(Units(s.SubStr(4, 100)), u"ef");
    EXPECT_EQ(Units(s.SubStr(2)), u"cdef");
    // A start equal to the length is allowed and gives an empty string; one further raises, as
    // std::u16string::substr does.
    EXPECT_TRUE(s.SubStr(6, 1).IsEmpty());
    EXPECT_THROW(s.SubStr(7, 1), std::out_of_range);
}

TEST(UStringEdits, ToLowerCoversLettersBeyondAscii)
{
    struct Case {
        std::u16string in, out;
    };
    // Each unit is mapped to one unit, so lengths stay the same: U+0130 becomes a plain i with no
    // combining dot. U+0178 maps to a lower unit in another block, and Roman numerals, circled and
    // full-width letters are covered. Surrogates stay as they are.
    const Case cases[] = {
        {u"ABC xyz 019 [@]", u"abc xyz 019 [@]"},
        {u"\u00C9\u00DE\u00D7\u00DF",
         u"\u00E9\u00FE\u00D7\u00DF"},  // multiplication sign and sharp s stay
        {u"\u0100\u0101\u0178", u"\u0101\u0101\u00FF"},
        {u"\u0130", u"i"},
        {u"\u03A9\u0391\u03C9", u"\u03C9\u03B1\u03C9"},
        {u"\u0414\u0401\u0434", u"\u0434\u0451\u0434"},
        {u"\u1E9E\u2160\u24B6\uFF21", u"\u00DF\u2170\u24D0\uFF41"},
        {u"\xD83D\xDE00\uFFFF", u"\xD83D\xDE00\uFFFF"},
    };
    for (const auto& c : cases) {
        UString s = U(c.in);
        s.ToLower();
        EXPECT_EQ(Units(s), c.out);
    }
    // An empty string has no object, so the conversion must not assume that there is a buffer to
    // change.
    UString empty;
    empty.ToLower();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(UStringPath, FromPathIsUtf8)
{
    // The two bytes C3 A9 in the path become the single unit U+00E9; taken as raw bytes they would
    // give two.
    EXPECT_EQ(Units(mvn::Common::UStringFromPath(std::filesystem::path("/tmp/caf\xC3\xA9.pdf"))),
              u"/tmp/caf\u00E9.pdf");
    EXPECT_TRUE(mvn::Common::UStringFromPath(std::filesystem::path()).IsEmpty());
}

}  // namespace
