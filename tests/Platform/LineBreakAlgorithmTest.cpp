// Unicode's line breaking algorithm through the installed libunibreak, and what is left when the
// library is missing or is not the one whose calls are made.
#include "Platform/LineBreakAlgorithm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/UnibreakLibrary.h"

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
        {u"\U0002000B\U0002000B", ".|.!"},  // inside a pair of surrogates, no break
        // Characters whose class the library's rules do not take, which stopped the program: a
        // flag (a pair of regional indicators) breaks from an ideograph beside it but not
        // inside, and keeps the punctuation after it; U+FFFF is a letter.
        {u"日\U0001F1EF\U0001F1F5本", "|...|!"},
        {u"\U0001F1EF\U0001F1F5。", "....!"},
        {u"\U0001F1EF", ".!"},
        {u"a\U0001F1FF", "..!"},
        {u"日\uFFFF日", "||!"},
        {u"a\uFFFFb", "..!"},
    };
    for (const auto& c : cases) {
        std::vector<After> after(c.text.size());
        ASSERT_TRUE(Breaks(c.text.data(), c.text.size(), after.data()));
        EXPECT_EQ(Shown(after), c.after);
    }
}

TEST(LineBreakAlgorithm, WithoutTheLibraryNothingIsBroken)
{
    EXPECT_EQ(mvn::Platform::LoadUnibreak("libvistrel-no-such-library.so.1"), nullptr);
    EXPECT_EQ(mvn::Platform::LoadUnibreak("libc.so.6"), nullptr);
    const std::u16string text = u"日本";
    std::vector<After> after(text.size(), After::e_must);
    EXPECT_FALSE(Breaks(text.data(), text.size(), after.data(), nullptr));
    EXPECT_EQ(after, std::vector<After>(text.size(), After::e_must));
    ASSERT_NE(mvn::Platform::Unibreak(), nullptr);
    EXPECT_EQ(mvn::Platform::Unibreak(), mvn::Platform::Unibreak());
}

}  // namespace
