/*
 * Checks the character rules of text extraction: which letters a ligature unit stands for, and
 * which units count as hyphens or punctuation. The hyphen and punctuation tests walk all 65536
 * units, so a unit wrongly accepted fails just like one left out. Shorter lists of chosen units
 * then pin down the cases that are easy to get wrong.
 */
#include "PDF/Text/TextChars.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace mvn::PDF;

// Gathers the expansion into a string, so that its length and order are compared with a literal in
// one step.
std::u16string Expanded(std::uint16_t unit)
{
    std::u16string out;
    for (std::uint16_t u : ExpandLigature(unit)) out += static_cast<char16_t>(u);
    return out;
}

TEST(ExpandLigature, TheTwelveLigaturesGiveTheirLetters)
{
    const std::vector<std::pair<std::uint16_t, std::u16string>> table = {
        {0xFB00, u"ff"},           {0xFB01, u"fi"},           {0xFB02, u"fl"},
        {0xFB03, u"ffi"},          {0xFB04, u"ffl"},          {0xFB05, u"\u017Ft"},
        {0xFB06, u"st"},           {0xFB13, u"\u0574\u0576"}, {0xFB14, u"\u0574\u0565"},
        {0xFB15, u"\u0574\u056B"}, {0xFB16, u"\u057E\u0576"}, {0xFB17, u"\u0574\u056D"},
    };
    for (const auto& [unit, letters] : table)
        EXPECT_EQ(Expanded(unit), letters) << std::hex << unit;
}

TEST(ExpandLigature, OtherUnitsComeBackAlone)
{
    // 0xFAFF, 0xFB07, 0xFB12 and 0xFB18 lie directly outside the two ligature blocks,
    // 0xFB00..0xFB06 and 0xFB13..0xFB17, and catch a range that is off by one.
    for (std::uint16_t unit :
         {0x0041, 0x00E6, 0xFAFF, 0xFB07, 0xFB0C, 0xFB12, 0xFB18, 0xFB4F, 0xFFFF, 0x0000}) {
        const ExpandedUnits units = ExpandLigature(unit);
        ASSERT_EQ(units.count, 1) << std::hex << unit;
        EXPECT_EQ(units.units[0], unit);
    }
}

TEST(TextChars, HyphensAreTheFourDashes)
{
    // The counter is wider than a unit on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would not end.
    for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const bool hyphen = unit == 0x2D || unit == 0x2010 || unit == 0x2011 || unit == 0xFF0D;
        EXPECT_EQ(IsHyphenChar(static_cast<std::uint16_t>(unit)), hyphen) << std::hex << unit;
    }
    // The soft hyphen is punctuation but no hyphen of its own.
    EXPECT_FALSE(IsHyphenChar(0x00AD));
    EXPECT_TRUE(IsPunctuationChar(0x00AD));
}

TEST(TextChars, PunctuationIsExactlyTheListedRanges)
{
    // Both ends of a range belong to it. Some ranges adjoin, such as 0x2010..0x2011 and
    // 0x2012..0x2027, which makes no difference once they are marked in the table.
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges = {
        {0x0021, 0x002F}, {0x003A, 0x0040}, {0x005B, 0x0060}, {0x007B, 0x007E}, {0x00AD, 0x00AD},
        {0x066A, 0x066D}, {0x2010, 0x2011}, {0x2012, 0x2027}, {0x2030, 0x204D}, {0x2190, 0x23FF},
        {0x3099, 0x309C}, {0xFF01, 0xFF0B}, {0xFF0C, 0xFF0C}, {0xFF0D, 0xFF0D}, {0xFF0E, 0xFF0E},
        {0xFF0F, 0xFF0F}, {0xFF1A, 0xFF20}, {0xFF40, 0xFF40}, {0xFF5B, 0xFF5E},
    };
    std::vector<bool> expected(0x10000, false);
    for (const auto& [low, high] : ranges)
        for (std::uint32_t unit = low; unit <= high; ++unit) expected[unit] = true;
    int mismatches = 0;
    for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
        if (IsPunctuationChar(static_cast<std::uint16_t>(unit)) != expected[unit]) {
            // Only the first nine mismatches are printed, so a broken range does not flood the
            // log; the total is still checked at the end.
            if (++mismatches < 10) ADD_FAILURE() << "unit " << std::hex << unit;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(TextChars, SpacesLettersAndDigitsAreNotPunctuation)
{
    for (std::uint16_t unit : {0x0020, 0x00A0, 0x0009, 0x000A, 0x0030, 0x0039, 0x0041, 0x007A,
                               0x00E9, 0x0661, 0x3042, 0xFF10, 0xFF21})
        EXPECT_FALSE(IsPunctuationChar(unit)) << std::hex << unit;
    // These sixteen units end right below 0x2010, the first hyphen of that block, which the next
    // loop expects to be punctuation.
    for (std::uint16_t unit = 0x2000; unit <= 0x200F; ++unit)
        EXPECT_FALSE(IsPunctuationChar(unit)) << std::hex << unit;
    for (std::uint16_t unit : {0x2010, 0x2011, 0x002E, 0x002C, 0x2026, 0x201C, 0x3099})
        EXPECT_TRUE(IsPunctuationChar(unit)) << std::hex << unit;
}

}  // namespace
