/*
 * Checks conversion between UTF-8, UTF-16 and UTF-32 at three levels. The string functions convert
 * a whole text and raise on an unfinished end, the buffer functions stop early and report how much
 * they read and wrote, and the code point functions handle one character. Functions with Swp in
 * their names work on byte-swapped units, and many errors differ between the two byte orders only
 * in the function named. One sample text in all its forms ties the buffer converters together, and
 * the rest covers range edges, the table of function pointers and white space.
 */
#include "Common/UnicodeUtils.h"

#include "Common/Exception.h"
#include "Support/Errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace Uni = mvn::Uni;
using mvn::Common::Exception;
using mvn::test::Catch;
using mvn::test::Raised;

namespace {

// Keeps zero bytes, which a string built from a literal's pointer would lose, and lets broken
// sequences be written as plain numbers.
std::string Bytes(std::initializer_list<unsigned> values)
{
    std::string s;
    for (unsigned v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Joins byte pairs with the low byte first, which matches native output on a little-endian host
// only. The bytes are made unsigned before joining; otherwise a low byte such as 0xE9 could be
// sign-extended and fill the upper half with ones.
std::u16string UnitsOf(const std::string& nativeBytes)
{
    // The halved size rounds down, so an odd last byte would be dropped without notice.
    std::u16string units(nativeBytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(nativeBytes[2 * i]) |
                                         static_cast<unsigned char>(nativeBytes[2 * i + 1]) << 8);
    return units;
}

// The three texts that identify one failed check. They are compared exactly, so changing a
// condition or renaming a function in the converters means changing the constants below.
struct Error {
    const char* message;
    const char* condition;
    const char* function;
};

// The assertion leaves only this helper, not the test that called it, and it requires a function
// returning void. It comes first because the other fields mean nothing when no error was raised.
void ExpectError(const Raised& r, const Error& e)
{
    ASSERT_TRUE(r.thrown) << "expected \"" << e.message << "\"";
    EXPECT_EQ(r.message, e.message);
    EXPECT_EQ(r.condition, e.condition);
    EXPECT_EQ(r.function, e.function);
}

// Raised for a first byte that cannot start a sequence of two to four bytes: 0x80 has one leading
// one bit, 0xF8 five and 0xFF eight.
constexpr Error kSeqLength{"Invalid UTF8 sequence length",
                           "!((bytesNeeded < 2) || (bytesNeeded > 4))",
                           "mvn::Uni::CodePoint_from_UTF8_Multi"};
// Bytes after the first must have 10 as their top bits. 0x28 & 0xC0 is 0x00 and 0xC0 & 0xC0 is
// 0xC0, so both fail.
constexpr Error kBadData{"Invalid UTF8 data", "!( (inUnit & UInt8(0xC0)) != UInt8(0x80) )",
                         "mvn::Uni::CodePoint_from_UTF8_Multi"};
// ED A0 80 decodes to 0xD800, a surrogate, which is no character of its own in UTF-8.
constexpr Error kBadCodePoint{"Bad UTF8 code point", "!((0xD800 <= cp) && (cp <= 0xDFFF))",
                              "mvn::Uni::CodePoint_from_UTF8_Multi"};
// F5 80 80 80 decodes to 5 << 18 = 0x140000, above the last code point, although its form as a
// four-byte sequence is correct.
constexpr Error kUtf8Range{"UTF8 codepoint is out of range", "cp <= 0x10FFFF",
                           "mvn::Uni::CodePoint_from_UTF8_Multi"};
// Raised by the string function and not by the decoder: input is left, but a step produced no
// output. The lower levels report the same situation as zero read.
constexpr Error kIncompleteTo{"Incomplete Unicode at end of string", "writeCount>0",
                              "mvn::Uni::ToUTF16Native"};
constexpr Error kIncompleteFrom{"Incomplete Unicode at end of string", "writeCount>0",
                                "mvn::Uni::FromUTF16Native"};
// Also used for the single code point decoder further down, since both paths end in the same
// check.
constexpr Error kLeadingLow{"Bad UTF16 - leading low surrogate", "hiUnit <= 0xDBFF",
                            "mvn::Uni::CodePoint_from_UTF16Nat_Surrogate"};
// Needs a second unit to look at. A high surrogate with nothing after it is reported as incomplete
// instead.
constexpr Error kMissingLow{"Bad UTF16 - missing low surrogate",
                            "!((loUnit < 0xDC00) || (0xDFFF < loUnit))",
                            "mvn::Uni::CodePoint_from_UTF16Nat_Surrogate"};

// ToUTF16Native -----------------------------------------------------------------------------

struct ToUtf16Case {
    const char* name;
    std::string bytes;
    std::u16string units;  // when no error
    // Points to one of the constants above, or is null when the conversion must succeed.
    const Error* error;
};

class ToUTF16NativeTest : public ::testing::TestWithParam<ToUtf16Case> {};

TEST_P(ToUTF16NativeTest, ConvertsOrRaises)
{
    const ToUtf16Case& c = GetParam();
    // Old content shows that the result replaces the string and is not appended to it. What the
    // string holds after an error is not checked.
    std::string out = "stale";
    const Raised r = Catch([&] { Uni::ToUTF16Native(c.bytes.size(), c.bytes.data(), out); });
    if (c.error) {
        ExpectError(r, *c.error);
    } else {
        ASSERT_FALSE(r.thrown) << r.message;
        EXPECT_EQ(UnitsOf(out), c.units);
    }
}

// Overlong forms are accepted: C0 80 and E0 80 80 both give a single zero unit. A sequence cut by
// the end of input is incomplete, while one with a wrong byte inside is invalid, so E2 82 and E2
// 82 C0 raise different errors. Good text before the fault, as in 41 FF, does not prevent the
// error.
INSTANTIATE_TEST_SUITE_P(
    Edges, ToUTF16NativeTest,
    ::testing::Values(
        ToUtf16Case{"TwoByte", Bytes({0xC3, 0xA9}), u"\u00E9", nullptr},
        ToUtf16Case{"CutThreeByte", Bytes({0xE2, 0x82}), u"", &kIncompleteTo},
        ToUtf16Case{"OverlongZero", Bytes({0xC0, 0x80}), std::u16string(1, u'\0'), nullptr},
        ToUtf16Case{"OverlongThreeByteZero", Bytes({0xE0, 0x80, 0x80}), std::u16string(1, u'\0'),
                    nullptr},
        ToUtf16Case{"EncodedSurrogate", Bytes({0xED, 0xA0, 0x80}), u"", &kBadCodePoint},
        ToUtf16Case{"BeyondPlane16", Bytes({0xF5, 0x80, 0x80, 0x80}), u"", &kUtf8Range},
        ToUtf16Case{"LoneContinuation", Bytes({0x80}), u"", &kSeqLength},
        ToUtf16Case{"FiveByteLead", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), u"", &kSeqLength},
        ToUtf16Case{"ByteFF", Bytes({0x41, 0xFF}), u"", &kSeqLength},
        ToUtf16Case{"BadContinuation", Bytes({0xC3, 0x28}), u"", &kBadData},
        ToUtf16Case{"BadThirdByte", Bytes({0xE2, 0x82, 0xC0}), u"", &kBadData},
        ToUtf16Case{"CutFourByte", Bytes({0x41, 0xF0, 0x9F, 0x98}), u"", &kIncompleteTo},
        ToUtf16Case{"CutAfterAscii", Bytes({0x41, 0xC3}), u"", &kIncompleteTo},
        ToUtf16Case{"SupplementaryPair", Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600", nullptr},
        ToUtf16Case{"LastCodePoint", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), u"\U0010FFFF", nullptr},
        ToUtf16Case{"EmbeddedZero", Bytes({0x41, 0x00, 0x42}), std::u16string(u"A\0B", 3), nullptr},
        ToUtf16Case{"Mixed", "a\xC3\xA9\xE2\x82\xAC", u"a\u00E9\u20AC", nullptr},
        ToUtf16Case{"Empty", "", u"", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToUTF16Native, SequenceAcrossTheStepBoundary)
{
    // 8191 ASCII units fill all but one unit of the first step; the pair goes to the next.
    std::string bytes(8191, 'x');
    // The pair would bring the count to 8193 units, one more than the step holds. The converter
    // must leave all four bytes unread and start the next step with them.
    bytes += "\xF0\x9F\x98\x80";
    // Enough text after the pair to show that the second step goes on from the right byte: 9000
    // bytes that give 4500 units.
    for (int i = 0; i < 4500; ++i) bytes += "\xC3\xA9";
    std::u16string expected(8191, u'x');
    expected += u"\U0001F600";
    expected += std::u16string(4500, u'\u00E9');
    std::string out;
    Uni::ToUTF16Native(bytes.size(), bytes.data(), out);
    EXPECT_EQ(UnitsOf(out), expected);
}

// FromUTF16Native ---------------------------------------------------------------------------

struct FromUtf16Case {
    const char* name;
    std::u16string units;
    std::string bytes;
    const Error* error;
};

class FromUTF16NativeTest : public ::testing::TestWithParam<FromUtf16Case> {};

TEST_P(FromUTF16NativeTest, ConvertsOrRaises)
{
    const FromUtf16Case& c = GetParam();
    std::string out = "stale";
    // The length is a number of units here, whereas the opposite direction takes bytes.
    const Raised r = Catch([&] { Uni::FromUTF16Native(c.units.size(), c.units.data(), out); });
    if (c.error) {
        ExpectError(r, *c.error);
    } else {
        ASSERT_FALSE(r.thrown) << r.message;
        EXPECT_EQ(out, c.bytes);
    }
}

// The boundary row has the last one-byte value 7F, the first and last two-byte values 80 and 7FF,
// and the first three-byte value 800. U+FFFF converts like other units. D83D followed by 0041 or
// by another D83D lacks its low half, and D83D as the last unit is incomplete.
INSTANTIATE_TEST_SUITE_P(
    Edges, FromUTF16NativeTest,
    ::testing::Values(
        FromUtf16Case{"Pair", u"\U0001F600", Bytes({0xF0, 0x9F, 0x98, 0x80}), nullptr},
        FromUtf16Case{"LeadingLow", u"a\xDE00", "", &kLeadingLow},
        FromUtf16Case{"MissingLow", u"\xD83D\x0041", "", &kMissingLow},
        FromUtf16Case{"HighThenHigh", u"\xD83D\xD83D", "", &kMissingLow},
        FromUtf16Case{"FinalHigh", u"ab\xD83D", "", &kIncompleteFrom},
        FromUtf16Case{"Mixed", u"A\u00E9\u20AC\uFFFF", "A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF",
                      nullptr},
        FromUtf16Case{"ZeroUnit", std::u16string(1, u'\0'), std::string(1, '\0'), nullptr},
        FromUtf16Case{"Boundaries", u"\u007F\u0080\u07FF\u0800", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80",
                      nullptr},
        FromUtf16Case{"Empty", u"", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FromUTF16Native, SequenceAcrossTheStepBoundary)
{
    // 16383 bytes of ASCII leave room for one byte only; the euro sign needs three.
    std::u16string units(16383, u'x');
    // With 16383 bytes written, one byte is left in the step. The euro sign must not be split, so
    // its three bytes and the four of the pair go to the next step.
    units += u"\u20AC\U0001F600";
    std::string expected(16383, 'x');
    expected += "\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::string out;
    Uni::FromUTF16Native(units.size(), units.data(), out);
    EXPECT_EQ(out, expected);
}

// Buffer converters -------------------------------------------------------------------------

TEST(UniBuffer, StopsWhenTheNextFormDoesNotFit)
{
    const char16_t src[] = {0x0041, 0x00E9};
    unsigned char dst[4] = {0, 0, 0, 0};
    // Start at 99, so a converter that returns without setting its counts is noticed.
    std::size_t read = 99, written = 99;
    // A takes one of the two bytes. U+00E9 needs two and only one is left, so it stays unread and
    // the caller can go on from there.
    Uni::UTF16Nat_to_UTF8(src, 2, dst, 2, read, written);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(dst[0], 0x41);
    // Still zero: the first half of the form that did not fit was not written.
    EXPECT_EQ(dst[1], 0);

    const char16_t pair[] = {0xD83D, 0xDE00};
    // The pair needs four bytes and three are given. Neither half counts as read, so the caller
    // can retry with more room.
    Uni::UTF16Nat_to_UTF8(pair, 2, dst, 3, read, written);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(written, 0u);

    // A high surrogate as the last source unit stops the conversion unconsumed.
    const char16_t cut[] = {0x0041, 0xD83D};
    Uni::UTF16Nat_to_UTF8(cut, 2, dst, 4, read, written);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(written, 1u);

    const unsigned char smile[] = {0xF0, 0x9F, 0x98, 0x80};
    char16_t units[2] = {0, 0};
    // One unit of room cannot take the pair that these four bytes need, so nothing is consumed. In
    // the next call there is room but the last byte is missing, with the same counts, so the
    // counts alone do not tell the two cases apart.
    Uni::UTF8_to_UTF16Nat(smile, 4, units, 1, read, written);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(written, 0u);
    Uni::UTF8_to_UTF16Nat(smile, 3, units, 2, read, written);  // incomplete at the end
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(written, 0u);

    const char32_t big[] = {0x41, 0x1F600};
    // The letter fills one of two units, and U+1F600 would need two more. The stored unit is
    // 0x0041 with its bytes exchanged.
    Uni::UTF32Nat_to_UTF16Swp(big, 2, units, 2, read, written);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(units[0], 0x4100);

    const char16_t cut16[] = {0x0041, 0xD83D};
    char32_t wide[2] = {0, 0};
    Uni::UTF16Nat_to_UTF32Nat(cut16, 2, wide, 2, read, written);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(written, 1u);

    unsigned char none[1] = {0};
    // Zero room is valid and not an error; it stops before the first character.
    Uni::UTF32Nat_to_UTF8(big, 2, none, 0, read, written);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(written, 0u);
}

// Every buffer converter on one text whose forms are known.
const std::vector<char32_t> kSampleCodePoints = {0x41,   0x00,   0x7F,    0xE9,    0x7FF,   0x800,
                                                 0x20AC, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};

// Must encode the same characters in the same order as kSampleCodePoints: 11 code points in 28
// bytes, covering all four lengths and the zero character.
std::vector<unsigned char> SampleUtf8()
{
    const std::string s =
        Bytes({0x41, 0x00, 0x7F, 0xC3, 0xA9, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xE2, 0x82, 0xAC, 0xEF,
               0xBF, 0xBF, 0xF0, 0x90, 0x80, 0x80, 0xF0, 0x9F, 0x98, 0x80, 0xF4, 0x8F, 0xBF, 0xBF});
    return std::vector<unsigned char>(s.begin(), s.end());
}

// The last three characters take two units each, so 11 code points become 8 + 3 * 2 = 14 units.
std::vector<char16_t> SampleUtf16(bool swapped)
{
    std::vector<char16_t> v = {0x41,   0x00,   0x7F,   0xE9,   0x7FF,  0x800,  0x20AC,
                               0xFFFF, 0xD800, 0xDC00, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF};
    // Each unit is swapped by itself. The high surrogate stays in front of the low one, which
    // swapping the pair as a single 32-bit value would reverse.
    if (swapped)
        for (auto& u : v) u = static_cast<char16_t>(Uni::Swap16(u));
    return v;
}

std::vector<char32_t> SampleUtf32(bool swapped)
{
    std::vector<char32_t> v = kSampleCodePoints;
    if (swapped)
        for (auto& u : v) u = static_cast<char32_t>(Uni::Swap32(u));
    return v;
}

// Runs one converter on a complete text and requires all input read and exactly the expected
// output. The function is a template parameter because the converters differ in their pointer
// types.
template <typename Src, typename Dst, typename Fn>
void CheckConverter(const char* name, Fn fn, const std::vector<Src>& src,
                    const std::vector<Dst>& expected)
{
    SCOPED_TRACE(name);
    // Eight spare places, so the converter stops because the input ends and not for lack of room.
    // The filler 0x55 makes places that were not written easy to see in a failure.
    std::vector<Dst> out(expected.size() + 8, Dst(0x55));
    std::size_t read = 0, written = 0;
    fn(src.data(), src.size(), out.data(), out.size(), read, written);
    EXPECT_EQ(read, src.size());
    ASSERT_EQ(written, expected.size());
    // Cuts off the spare places so that the vectors can be compared whole.
    out.resize(written);
    EXPECT_EQ(out, expected);
}

// Four converters read UTF-8, four write it, and eight go between UTF-16 and UTF-32 in each mix of
// byte orders. All forms describe the same text, so a wrong swap on either side gives a mismatch.
TEST(UniBuffer, AllSixteenConvertersAgreeOnTheSample)
{
    const auto u8 = SampleUtf8();
    const auto u16n = SampleUtf16(false), u16s = SampleUtf16(true);
    const auto u32n = SampleUtf32(false), u32s = SampleUtf32(true);
    CheckConverter("UTF8_to_UTF16Swp", Uni::UTF8_to_UTF16Swp, u8, u16s);
    CheckConverter("UTF8_to_UTF16Nat", Uni::UTF8_to_UTF16Nat, u8, u16n);
    CheckConverter("UTF8_to_UTF32Swp", Uni::UTF8_to_UTF32Swp, u8, u32s);
    CheckConverter("UTF8_to_UTF32Nat", Uni::UTF8_to_UTF32Nat, u8, u32n);
    CheckConverter("UTF16Swp_to_UTF8", Uni::UTF16Swp_to_UTF8, u16s, u8);
    CheckConverter("UTF16Nat_to_UTF8", Uni::UTF16Nat_to_UTF8, u16n, u8);
    CheckConverter("UTF32Swp_to_UTF8", Uni::UTF32Swp_to_UTF8, u32s, u8);
    CheckConverter("UTF32Nat_to_UTF8", Uni::UTF32Nat_to_UTF8, u32n, u8);
    CheckConverter("UTF16Swp_to_UTF32Swp", Uni::UTF16Swp_to_UTF32Swp, u16s, u32s);
    CheckConverter("UTF16Swp_to_UTF32Nat", Uni::UTF16Swp_to_UTF32Nat, u16s, u32n);
    CheckConverter("UTF16Nat_to_UTF32Swp", Uni::UTF16Nat_to_UTF32Swp, u16n, u32s);
    CheckConverter("UTF16Nat_to_UTF32Nat", Uni::UTF16Nat_to_UTF32Nat, u16n, u32n);
    CheckConverter("UTF32Swp_to_UTF16Swp", Uni::UTF32Swp_to_UTF16Swp, u32s, u16s);
    CheckConverter("UTF32Swp_to_UTF16Nat", Uni::UTF32Swp_to_UTF16Nat, u32s, u16n);
    CheckConverter("UTF32Nat_to_UTF16Swp", Uni::UTF32Nat_to_UTF16Swp, u32n, u16s);
    CheckConverter("UTF32Nat_to_UTF16Nat", Uni::UTF32Nat_to_UTF16Nat, u32n, u16n);
}

TEST(UniBuffer, Utf32ToUtf16CopiesSurrogateValuesButChecksTheRange)
{
    // Two surrogates in the wrong order, which could not form a pair. They are copied as plain
    // values because this direction checks only the upper limit.
    const std::vector<char32_t> lone = {0xDC00, 0xD800};
    CheckConverter("UTF32Nat_to_UTF16Nat", Uni::UTF32Nat_to_UTF16Nat, lone,
                   std::vector<char16_t>{0xDC00, 0xD800});
    CheckConverter("UTF32Swp_to_UTF16Swp", Uni::UTF32Swp_to_UTF16Swp,
                   std::vector<char32_t>{Uni::Swap32(0xDC00)},
                   std::vector<char16_t>{Uni::Swap16(0xDC00)});

    const char32_t tooBig[] = {0x110000};
    // Swapped beforehand, so the converter sees 0x110000, one above the last code point, after
    // undoing the swap.
    const char32_t tooBigSwapped[] = {static_cast<char32_t>(Uni::Swap32(0x110000))};
    char16_t out[4];
    std::size_t read = 0, written = 0;
    ExpectError(Catch([&] { Uni::UTF32Nat_to_UTF16Nat(tooBig, 1, out, 4, read, written); }),
                {"UTF32 codepoint is out of range", "cpIn <= 0x10FFFF",
                 "mvn::Uni::CodePoint_to_UTF16Nat_Surrogate"});
    ExpectError(Catch([&] { Uni::UTF32Swp_to_UTF16Swp(tooBigSwapped, 1, out, 4, read, written); }),
                {"Bad UTF32 - out of range", "cpIn <= 0x10FFFF",
                 "mvn::Uni::CodePoint_to_UTF16Swp_Surrogate"});
    // The input is native but the message is that of the swapped form: the wording follows the
    // byte order of the output, because the check sits in the function that writes the pair.
    ExpectError(Catch([&] { Uni::UTF32Nat_to_UTF16Swp(tooBig, 1, out, 4, read, written); }),
                {"Bad UTF32 - out of range", "cpIn <= 0x10FFFF",
                 "mvn::Uni::CodePoint_to_UTF16Swp_Surrogate"});

    unsigned char bytes[8];
    const char32_t surrogate[] = {0xD800};
    // UTF-8 output refuses the surrogate value that UTF-16 output copied above.
    ExpectError(Catch([&] { Uni::UTF32Nat_to_UTF8(surrogate, 1, bytes, 8, read, written); }),
                {"Bad UTF32 codepoint", "!((0xD800 <= cpIn) && (cpIn <= 0xDFFF))",
                 "mvn::Uni::CodePoint_to_UTF8_Multi"});
    ExpectError(Catch([&] { Uni::UTF32Nat_to_UTF8(tooBig, 1, bytes, 8, read, written); }),
                {"UTF32 codepoint is out of range", "cpIn <= 0x10FFFF",
                 "mvn::Uni::CodePoint_to_UTF8_Multi"});
}

TEST(UniBuffer, SwappedSurrogateErrorsNameTheSwappedDecoder)
{
    // Swapped so that the decoder sees DC00 first, a low surrogate in leading place. The second
    // array gives it D800 followed by a letter.
    const char16_t lowFirst[] = {Uni::Swap16(0xDC00), Uni::Swap16(0xD800)};
    const char16_t missing[] = {Uni::Swap16(0xD800), Uni::Swap16(0x0041)};
    char32_t out[4];
    std::size_t read = 0, written = 0;
    // Message and condition match those of the native decoder; only the function name tells them
    // apart.
    ExpectError(Catch([&] { Uni::UTF16Swp_to_UTF32Nat(lowFirst, 2, out, 4, read, written); }),
                {"Bad UTF16 - leading low surrogate", "hiUnit <= 0xDBFF",
                 "mvn::Uni::CodePoint_from_UTF16Swp_Surrogate"});
    ExpectError(Catch([&] { Uni::UTF16Swp_to_UTF32Nat(missing, 2, out, 4, read, written); }),
                {"Bad UTF16 - missing low surrogate", "!((loUnit < 0xDC00) || (0xDFFF < loUnit))",
                 "mvn::Uni::CodePoint_from_UTF16Swp_Surrogate"});
}

// Per code point ----------------------------------------------------------------------------

TEST(UniCodePoint, ToUtf16)
{
    char16_t out[2] = {0, 0};
    std::size_t written = 99;
    // No room gives a count of zero and no error, and the 99 has to be overwritten.
    Uni::CodePoint_to_UTF16Nat(0x41, out, 0, written);
    EXPECT_EQ(written, 0u);
    Uni::CodePoint_to_UTF16Nat(0x20AC, out, 1, written);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(out[0], 0x20AC);
    Uni::CodePoint_to_UTF16Swp(0x20AC, out, 1, written);
    EXPECT_EQ(out[0], 0xAC20);
    // A pair needs two units. With room for one, nothing is written, not even the high half.
    Uni::CodePoint_to_UTF16Nat(0x1F600, out, 1, written);
    EXPECT_EQ(written, 0u);
    Uni::CodePoint_to_UTF16Nat(0x1F600, out, 2, written);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
    // D83D becomes 3DD8 and DE00 becomes 00DE; the high surrogate still comes first.
    Uni::CodePoint_to_UTF16Swp(0x1F600, out, 2, written);
    EXPECT_EQ(out[0], 0x3DD8);
    EXPECT_EQ(out[1], 0x00DE);
    // Stricter than the buffer converters, which copy surrogate values. The condition text is the
    // bare word false, so the check stands in a branch of its own.
    ExpectError(Catch([&] { Uni::CodePoint_to_UTF16Nat(0xDFFF, out, 2, written); }),
                {"Bad UTF32 - surrogate code point", "false", "mvn::Uni::CodePoint_to_UTF16Nat"});
    ExpectError(Catch([&] { Uni::CodePoint_to_UTF16Swp(0xD800, out, 2, written); }),
                {"Bad UTF32 - surrogate code point", "false", "mvn::Uni::CodePoint_to_UTF16Swp"});
    ExpectError(Catch([&] { Uni::CodePoint_to_UTF16Nat(0x110000, out, 2, written); }),
                {"UTF32 codepoint is out of range", "cpIn <= 0x10FFFF",
                 "mvn::Uni::CodePoint_to_UTF16Nat_Surrogate"});
    // The range is checked before the room.
    ExpectError(Catch([&] { Uni::CodePoint_to_UTF16Swp_Surrogate(0x110000, out, 0, written); }),
                {"Bad UTF32 - out of range", "cpIn <= 0x10FFFF",
                 "mvn::Uni::CodePoint_to_UTF16Swp_Surrogate"});
}

TEST(UniCodePoint, FromUtf16)
{
    char32_t cp = 0;
    std::size_t read = 99;
    const char16_t pair[] = {0xDBFF, 0xDFFF};
    Uni::CodePoint_from_UTF16Nat(pair, 0, cp, read);
    EXPECT_EQ(read, 0u);
    // A high surrogate alone reads nothing and raises nothing, which leaves the caller free to
    // supply more units.
    Uni::CodePoint_from_UTF16Nat(pair, 1, cp, read);
    EXPECT_EQ(read, 0u);
    Uni::CodePoint_from_UTF16Nat(pair, 2, cp, read);
    EXPECT_EQ(read, 2u);
    // Each half gives ten one bits: 0x3FF << 10 | 0x3FF is 0xFFFFF, and adding 0x10000 gives the
    // last code point.
    EXPECT_EQ(cp, 0x10FFFFu);
    const char16_t swapped[] = {0xAC20};
    Uni::CodePoint_from_UTF16Swp(swapped, 1, cp, read);
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(cp, 0x20ACu);
    const char16_t swappedPair[] = {0x3DD8, 0x00DE};
    Uni::CodePoint_from_UTF16Swp(swappedPair, 2, cp, read);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(cp, 0x1F600u);
    // The leading-low check comes before the count check.
    const char16_t low[] = {0xDC00};
    ExpectError(Catch([&] { Uni::CodePoint_from_UTF16Nat(low, 1, cp, read); }), kLeadingLow);
}

struct Utf8EncodeCase {
    char32_t cp;
    std::string bytes;
};

TEST(UniCodePoint, ToUtf8MultiLengthsAndRoom)
{
    // The first and last values of the two-, three- and four-byte ranges, and the two neighbours
    // of the surrogate range, D7FF and E000.
    const Utf8EncodeCase cases[] = {
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.cp));
        unsigned char out[4] = {0, 0, 0, 0};
        std::size_t written = 99;
        // One byte less than needed must give a count of zero and not a shortened sequence.
        Uni::CodePoint_to_UTF8_Multi(c.cp, out, c.bytes.size() - 1, written);
        EXPECT_EQ(written, 0u);
        Uni::CodePoint_to_UTF8_Multi(c.cp, out, 4, written);
        ASSERT_EQ(written, c.bytes.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), c.bytes);
    }
}

TEST(UniCodePoint, FromUtf8MultiIncompleteReadsNothing)
{
    const unsigned char seq[] = {0xE2, 0x82, 0xAC};
    char32_t cp = 0;
    std::size_t read = 99;
    // The first byte asks for three and two are there. That is reported as zero read, which the
    // string function turns into its incomplete error.
    Uni::CodePoint_from_UTF8_Multi(seq, 2, cp, read);
    EXPECT_EQ(read, 0u);
    Uni::CodePoint_from_UTF8_Multi(seq, 3, cp, read);
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(cp, 0x20ACu);
}

// Table and white space -----------------------------------------------------------------------

TEST(UniTable, InitFillsEverySlotInOrder)
{
    // The slots are compared only after this call, which fills them.
    Uni::InitConversionTable();
    const Uni::ConversionTableSlots& t = Uni::ConversionTable;
    EXPECT_EQ(t.codePointToUTF16Swp, &Uni::CodePoint_to_UTF16Swp);
    EXPECT_EQ(t.codePointToUTF16Nat, &Uni::CodePoint_to_UTF16Nat);
    EXPECT_EQ(t.codePointFromUTF16Swp, &Uni::CodePoint_from_UTF16Swp);
    EXPECT_EQ(t.codePointFromUTF16Nat, &Uni::CodePoint_from_UTF16Nat);
    EXPECT_EQ(t.utf8ToUTF16Swp, &Uni::UTF8_to_UTF16Swp);
    EXPECT_EQ(t.utf8ToUTF16Nat, &Uni::UTF8_to_UTF16Nat);
    EXPECT_EQ(t.utf8ToUTF32Swp, &Uni::UTF8_to_UTF32Swp);
    EXPECT_EQ(t.utf8ToUTF32Nat, &Uni::UTF8_to_UTF32Nat);
    EXPECT_EQ(t.utf16SwpToUTF8, &Uni::UTF16Swp_to_UTF8);
    EXPECT_EQ(t.utf16NatToUTF8, &Uni::UTF16Nat_to_UTF8);
    EXPECT_EQ(t.utf32SwpToUTF8, &Uni::UTF32Swp_to_UTF8);
    EXPECT_EQ(t.utf32NatToUTF8, &Uni::UTF32Nat_to_UTF8);
    // The four Host slots must hold the same functions as the Nat slots, as host order is native
    // order.
    EXPECT_EQ(t.utf8ToUTF16Host, &Uni::UTF8_to_UTF16Nat);
    EXPECT_EQ(t.utf8ToUTF32Host, &Uni::UTF8_to_UTF32Nat);
    EXPECT_EQ(t.utf16HostToUTF8, &Uni::UTF16Nat_to_UTF8);
    EXPECT_EQ(t.utf32HostToUTF8, &Uni::UTF32Nat_to_UTF8);
    EXPECT_EQ(t.utf16SwpToUTF32Swp, &Uni::UTF16Swp_to_UTF32Swp);
    EXPECT_EQ(t.utf16SwpToUTF32Nat, &Uni::UTF16Swp_to_UTF32Nat);
    EXPECT_EQ(t.utf16NatToUTF32Swp, &Uni::UTF16Nat_to_UTF32Swp);
    EXPECT_EQ(t.utf16NatToUTF32Nat, &Uni::UTF16Nat_to_UTF32Nat);
    EXPECT_EQ(t.utf32SwpToUTF16Swp, &Uni::UTF32Swp_to_UTF16Swp);
    EXPECT_EQ(t.utf32SwpToUTF16Nat, &Uni::UTF32Swp_to_UTF16Nat);
    EXPECT_EQ(t.utf32NatToUTF16Swp, &Uni::UTF32Nat_to_UTF16Swp);
    EXPECT_EQ(t.utf32NatToUTF16Nat, &Uni::UTF32Nat_to_UTF16Nat);
    // Fixes the byte order of the machine: on a big-endian host this expectation fails.
    EXPECT_EQ(t.hostIsLittleEndian, 1u);
}

TEST(IsUnicodeWhiteSpace, ClassBoundaries)
{
    struct Case {
        char16_t unit;
        bool white;
    };
    // Rows stand on both sides of the range edges: 0001 to 0020, 00A0 alone, 2000 to 200F, 2028 to
    // 202F and 206A to 206F count as white. Zero, 0085, 3000 and FEFF do not, so this set differs
    // from the Unicode white space property and should not be swapped for a library test.
    const Case cases[] = {
        {0x0000, false}, {0x0001, true},  {0x0009, true},  {0x001F, true},  {0x0020, true},
        {0x0021, false}, {0x007F, false}, {0x0085, false}, {0x009F, false}, {0x00A0, true},
        {0x00A1, false}, {0x1FFF, false}, {0x2000, true},  {0x2003, true},  {0x200B, true},
        {0x200F, true},  {0x2010, false}, {0x2027, false}, {0x2028, true},  {0x202F, true},
        {0x2030, false}, {0x2069, false}, {0x206A, true},  {0x206F, true},  {0x2070, false},
        {0x3000, false}, {0xFEFF, false}, {0xFFFF, false},
    };
    // The unit is printed as an unsigned number in hex, so a failure shows which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(mvn::Common::IsUnicodeWhiteSpace(c.unit), c.white)
            << std::hex << unsigned(c.unit);
}

}  // namespace
