// The names of fonts whose glyphs are loaded hinted.

#include <gtest/gtest.h>

#include "Common/FontUtil.h"

namespace mvn::test {
namespace {

TEST(FontUtil, HintedFontNames)
{
    const struct {
        const char* name;
        bool hinted;
    } cases[] = {
        {"MingLiU", true},
        {"PMingLiU-ExtB", true},
        {"ABCDEF+MS-Mincho", true},
        {"DFKaiShu-SB-Estd-BF", true},
        {"HuaTianKaiTi?", true},
        {"HuaTianKaiTi", false},
        {"xxATCyy", true},
        {"Arial", false},
        {"", false},
        {"mingliu", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Common::FontUtil::IsHintedFontName(c.name), c.hinted) << c.name;
    EXPECT_FALSE(Common::FontUtil::IsHintedFontName(nullptr));
}

}  // namespace
}  // namespace mvn::test
