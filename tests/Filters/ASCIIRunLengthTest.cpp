// ASCIIHexDecode, ASCII85Decode and RunLengthDecode: lenient decoding, where each one stops,
// and how much of the source it reads.

#include <gtest/gtest.h>

#include <string>

#include "Filters/ASCII85Decode.h"
#include "Filters/ASCIIHexDecode.h"
#include "Filters/DecoderTestUtil.h"
#include "Filters/RunLengthDecode.h"

using namespace mvn::Filters;
using namespace mvn::test;

namespace {

struct TextCase {
    std::string input;
    Bytes expected;
};

// `chunk` limits how many bytes the source hands over at once and `buffer` sizes the decoder's
// window, so small values make a decoder resume inside a group or run.
template <class Decoder>
Bytes Decode(const Bytes& input, std::size_t chunk = 1u << 20, std::size_t buffer = 256)
{
    Decoder d(new ChunkedSource(input, chunk), buffer);
    return ReadAll(d);
}

template <class Decoder>
void CheckTable(const std::vector<TextCase>& cases)
{
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        const Bytes in = ToBytes(c.input);
        EXPECT_EQ(Decode<Decoder>(in), c.expected);
        EXPECT_EQ(Decode<Decoder>(in, 1, 1), c.expected);  // every boundary in source and window
    }
}

// Standard base-85 encoding with "z" for zero groups, no end marker.
std::string Encode85(const Bytes& data)
{
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        const std::size_t n = std::min<std::size_t>(4, data.size() - i);
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < 4; ++j) v = (v << 8) | (j < n ? data[i + j] : 0);
        // Only a full group may become "z": a short group of zeros keeps its digits, so a single
        // zero byte gives "!!".
        if (n == 4 && v == 0) {
            out += 'z';
            continue;
        }
        // Digits come out lowest first, so the group is filled from the back. "Man " is
        // 0x4D616E20, whose digits 24, 73, 80, 78, 61 give "9jqo^".
        char group[5];
        for (int j = 4; j >= 0; --j) {
            group[j] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        // A last group of n bytes keeps n + 1 digits, enough to restore them.
        out.append(group, n + 1);
    }
    return out;
}

}  // namespace

TEST(ASCIIHexDecode, DecodesLeniently)
{
    // An odd last digit becomes a byte's high half, so "414" gives 0x41 0x40. Characters neither
    // skipped nor hexadecimal end the data as ">" does. Literals are split after escapes such as
    // "\x0b", which would otherwise take in the digits that follow.
    CheckTable<ASCIIHexDecode>({
        {"41 42>", {0x41, 0x42}},
        {"414", {0x41, 0x40}},
        {"414>", {0x41, 0x40}},
        {"4\n1\r\t4\f2\x0b"
         "4\b3",
         {0x41, 0x42, 0x43}},
        {"aBcDeF09", {0xAB, 0xCD, 0xEF, 0x09}},
        {"", {}},
        {">", {}},
        {"4142>4344", {0x41, 0x42}},
        {"41G42", {0x41}},
        {"41g42", {0x41}},
        {"414G", {0x41, 0x40}},
        {std::string("41\0"
                     "42",
                     5),
         {0x41}},
        {"41\x7f"
         "42",
         {0x41}},
        {"41\xc2\xa0"
         "42",
         {0x41}},
    });
}

TEST(ASCIIHexDecode, StopsReadingAtTheEndMarker)
{
    auto* src = new ChunkedSource(ToBytes("4142>rest"), 1000);
    ASCIIHexDecode d(src);
    EXPECT_EQ(ReadAll(d), (Bytes{0x41, 0x42}));
    d.Flush();
    // One chunk holds all nine bytes, so this shows that the decoder gives back what lies past the
    // ">".
    EXPECT_EQ(src->Unread(), 4u);
    EXPECT_STREQ(d.GetName(), "ASCIIHexDecode");
}

TEST(ASCII85Decode, DecodesGroupsAndEnds)
{
    const std::string four = Encode85(ToBytes("Man "));
    // In "9jqoz" the "z" counts as 89 where "^" counts as 61, so the value is 28 higher and ends
    // in 0x3c. Five "{" are digits of 90, whose sum 4753985490 wraps to 0x1b5c0fd2.
    CheckTable<ASCII85Decode>({
        {"z~>", {0, 0, 0, 0}},
        {four + "~>", ToBytes("Man ")},
        {four, ToBytes("Man ")},
        {"9jqo^~>", ToBytes("Man ")},
        {"9jqo^zz~>", {'M', 'a', 'n', ' ', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"~>", {}},
        {"", {}},
        {"~", {}},
        {"9jqo^~>9jqo^", ToBytes("Man ")},
        // a "z" inside a group is a digit like the others
        {"9jqoz~>", {0x4d, 0x61, 0x6e, 0x3c}},
        // characters outside "!".."u" enter the sum as they are (modulo 2^32)
        {"{{{{{~>", {0x1b, 0x5c, 0x0f, 0xd2}},
        // a final group of one character gives nothing
        {"9jqo^9~>", ToBytes("Man ")},
    });
}

TEST(ASCII85Decode, PartialFinalGroupsGiveOneByteLess)
{
    const Bytes data = ToBytes("abc");
    // Cut groups lack their low digits, and reading those as zero gives too little: "a" encodes to
    // "@/", which would come back as 0x60, not 0x61.
    for (std::size_t n = 1; n <= 3; ++n) {
        const Bytes part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        const std::string text = Encode85(part);
        ASSERT_EQ(text.size(), n + 1);
        EXPECT_EQ(Decode<ASCII85Decode>(ToBytes(text + "~>")), part);
        EXPECT_EQ(Decode<ASCII85Decode>(ToBytes(text)), part);
        EXPECT_EQ(Decode<ASCII85Decode>(ToBytes(text + "~")), part);
    }
}

TEST(ASCII85Decode, WhiteSpaceAnywhereIsIgnored)
{
    const Bytes data = RandomBytes(1001, 5);
    Bytes zeros(16, 0);
    Bytes mixed = data;
    // Offset 100 is a multiple of four, so the zeros make four whole "z" groups. The 1017 bytes in
    // total leave one over for a partial last group.
    mixed.insert(mixed.begin() + 100, zeros.begin(), zeros.end());
    const std::string text = Encode85(mixed);
    std::string spaced;
    const char ws[] = {' ', '\t', '\n', '\r', '\f', '\0'};
    for (std::size_t i = 0; i < text.size(); ++i) {
        spaced += text[i];
        if (i % 3 == 0) spaced += ws[i % 6];
        if (i % 7 == 0) spaced += "\r\n";
    }
    EXPECT_EQ(Decode<ASCII85Decode>(ToBytes(text + "~>")), mixed);
    EXPECT_EQ(Decode<ASCII85Decode>(ToBytes(" \n" + spaced + " ~>")), mixed);
    EXPECT_EQ(Decode<ASCII85Decode>(ToBytes(spaced + "~>"), 3, 5), mixed);
}

TEST(ASCII85Decode, ConsumesTheEndMarkerAndNothingAfter)
{
    // The marker follows a full group, a partial one and a "z"; both its characters must be
    // consumed each time, leaving the five of "after".
    for (const char* text : {"9jqo^~>after", "9jqo~>after", "z~>after"}) {
        auto* src = new ChunkedSource(ToBytes(text), 1000);
        ASCII85Decode d(src);
        ReadAll(d);
        d.Flush();
        EXPECT_EQ(src->Unread(), 5u) << text;
    }
    EXPECT_STREQ(ASCII85Decode(NewSource({})).GetName(), "ASCII85Decode");
}

TEST(RunLengthDecode, DecodesRunsAndEnds)
{
    // A length byte below 128 copies that many bytes plus one, one above 128 repeats the next byte
    // 257 minus length times (254 gives 3), and 128 ends the data. Input cut inside a copy gives
    // the bytes it has; a repeat without its byte gives nothing.
    std::vector<std::pair<Bytes, Bytes>> cases = {
        {{2, 65, 66, 67, 128}, {65, 66, 67}},
        {{254, 88, 128}, {88, 88, 88}},
        {{2, 65}, {65}},
        {{0}, {}},
        {{254}, {}},
        {{}, {}},
        {{128, 0, 65}, {}},
        {{127}, {}},
        {{255, 7}, {7, 7}},
        {{1, 1, 2, 255, 3, 0, 4}, {1, 2, 3, 3, 4}},
    };
    Bytes long_run(129, 66);
    long_run[0] = 65;
    cases.push_back({{0, 65, 129, 66, 128, 1, 2, 3}, long_run});
    for (const auto& [in, expected] : cases) {
        EXPECT_EQ(Decode<RunLengthDecode>(in), expected);
        EXPECT_EQ(Decode<RunLengthDecode>(in, 1, 1), expected);
    }
}

TEST(RunLengthDecode, LongRunsAcrossSmallWindows)
{
    Bytes in;
    Bytes expected;
    for (int i = 0; i < 50; ++i) {
        in.push_back(static_cast<std::uint8_t>(129 + i));  // 128 - i copies
        in.push_back(static_cast<std::uint8_t>(i));
        expected.insert(expected.end(), 128 - i, static_cast<std::uint8_t>(i));
        // 127 announces 128 literal bytes, the longest copy, so repeats and copies alternate and
        // both outgrow the seven-byte window below.
        in.push_back(127);
        for (int j = 0; j < 128; ++j) {
            in.push_back(static_cast<std::uint8_t>(i + j));
            expected.push_back(static_cast<std::uint8_t>(i + j));
        }
    }
    in.push_back(128);
    EXPECT_EQ(Decode<RunLengthDecode>(in), expected);
    EXPECT_EQ(Decode<RunLengthDecode>(in, 3, 7), expected);

    auto* src = new ChunkedSource(Bytes{0, 9, 128, 1, 2}, 100);
    // The 128 is consumed with the data, so only the 1 and 2 stay unread.
    RunLengthDecode d(src);
    EXPECT_EQ(ReadAll(d), Bytes{9});
    d.Flush();
    EXPECT_EQ(src->Unread(), 2u);
    EXPECT_STREQ(d.GetName(), "RunLengthDecode");
}
