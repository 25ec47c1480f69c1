// Unicode's line breaking algorithm through the installed ICU, in the strict form of the
// Japanese rules, and what is left when the library is missing or is not the one whose calls
// are made.
#include "Platform/LineBreakAlgorithm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"

namespace {

using mvn::Platform::linebreak::After;
using mvn::Platform::linebreak::Breaks;

std::string Shown(const std::vector<After>& after)
{
    std::string out;
    for (const After a : after) out += a == After::e_must ? '!' : a == After::e_allowed ? '|' : '.';
    return out;
}

TEST(LineBreakAlgorithm, PlacesALineMayEnd)
{
    const struct {
        std::u16string text;
        std::string after;
    } cases[] = {
        {u"ab cd", "..|.!"},
        {u"日本語。", "||.!"},
        {u"a\nb", ".!!"},
        {u"a\r\nb", "..!!"},
        {u"\U0002000B\U0002000B", ".|.!"},  // inside a pair of surrogates, no break
        // A flag (a pair of regional indicators) breaks from an ideograph beside it but not
        // inside, and keeps the punctuation after it; U+FFFF is a letter.
        {u"日\U0001F1EF\U0001F1F5本", "|...|!"},
        {u"\U0001F1EF\U0001F1F5。", "....!"},
        {u"\U0001F1EF", ".!"},
        {u"日\uFFFF日", "||!"},
        {u"a\uFFFFb", "..!"},
        // The line and paragraph separators and the next-line control end a line, where the
        // former library's rules let a line run on past them.
        {u"a\u2028b", ".!!"},
        {u"a\u2029b", ".!!"},
        {u"a\u0085b", ".!!"},
        // Half-width katakana break between their characters as the full-width ones do: the
        // former library's data had no class for them, and a line of thirty never broke.
        {u"ｱｲｳｴｵ", "||||!"},
        {u"アイウエオ", "||||!"},
        // No line begins with a leader or an ellipsis, after a full stop, a closing bracket or
        // an exclamation mark either, nor with a small kana or the prolonged sound mark.
        {u"あ。…い", "..|!"},
        {u"あ」‥い", "..|!"},
        {u"あ！…い", "..|!"},
        {u"チョーク", "..|!"},
        // Nor does a line begin with a full-width percent, yen or dollar sign after a Latin
        // word, and a sign before an ideograph stays with it.
        {u"ABC％です", "...||!"},
        {u"ABC￥で", "....!"},
        {u"ABC＄で", "....!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.after));
        EXPECT_EQ(Shown(Breaks(c.text.data(), c.text.size())), c.after);
    }
    EXPECT_TRUE(Breaks(u"", 0).empty());
}

TEST(LineBreakAlgorithm, WithoutTheLibraryNothingIsBroken)
{
    const std::u16string text = u"日本";
    try {
        Breaks(text.data(), text.size(), nullptr);
        ADD_FAILURE() << "broken without the library";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_NE(std::string(e.GetMessage()).find(mvn::Platform::kIcuLibraryName),
                  std::string::npos)
            << e.GetMessage();
    }
    ASSERT_NE(mvn::Platform::Icu(), nullptr);
    EXPECT_EQ(mvn::Platform::Icu(), mvn::Platform::Icu());
}

}  // namespace
