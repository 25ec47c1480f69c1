// Where lines of Chinese and Japanese may break between characters: Unicode's rules, strict
// about the small kana, and nothing said of text in other scripts.
#include "PDF/Annots/LineBreaks.h"

#include <gtest/gtest.h>

#include <string>

#include "Common/UString.h"

namespace {

using mvn::PDF::Annots::BreakAfter;
using mvn::PDF::Annots::CharacterBreaks;

// The text with "|" after each character a line may end after and "^" after each it may not;
// the places left to the layout's rule unmarked.
std::u16string Marked(const std::u16string& text)
{
    const std::vector<BreakAfter> breaks = CharacterBreaks(text.data(), text.size());
    if (breaks.empty()) return u"(none)";
    EXPECT_EQ(breaks.size(), text.size());
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
            // Inside a character beyond the first plane.
            EXPECT_EQ(breaks[i], BreakAfter::e_forbidden);
            continue;
        }
        if (breaks[i] == BreakAfter::e_allowed) out += u'|';
        if (breaks[i] == BreakAfter::e_forbidden) out += u'^';
    }
    return out;
}

std::string Utf8(const std::u16string& s)
{
    return mvn::UString(s.data(), s.size()).ConvertToUtf8();
}

TEST(CharacterBreaks, ChineseAndJapaneseBreakBetweenCharacters)
{
    const struct {
        std::u16string text;
        std::u16string marked;
    } cases[] = {
        // No line begins with an ideographic full stop or comma, nor a closing bracket.
        {u"自動サイズの日本語テキストです。複数行。",
         u"自|動|サ|イ|ズ|の|日|本|語|テ|キ|ス|ト|で|す^。|複|数|行^。"},
        // None ends with an opening bracket, none begins with a small kana or the prolonged
        // sound mark.
        {u"「こんにちは」ちょっと、ぁぃ", u"「^こ|ん|に|ち|は^」|ち^ょ^っ|と^、^ぁ^ぃ"},
        {u"データ", u"デ^ー|タ"},
        // Latin words inside keep the layout's rule, at blanks; a line may break where a
        // word meets an ideograph.
        {u"日本語とEnglish wordsが", u"日|本|語|と|English words|が"},
        // Blanks beside an ideograph: a line may end after one, not before it.
        {u"中 文", u"中^ |文"},
        // Ideographs beyond the first plane are not cut between their two units.
        {u"\U0002000B\U0002000B", u"\U0002000B|\U0002000B"},
        // No line begins with an ideographic space.
        {u"中\u3000文", u"中^\u3000|文"},
        // A flag breaks from the ideographs beside it, not between its two letters.
        {u"日\U0001F1EF\U0001F1F5本", u"日|\U0001F1EF\U0001F1F5|本"},
        // A line end is the layout's, and so are the line and paragraph separators and the
        // next-line control, which end a line as it does.
        {u"中\n文", u"中\n文"},
        {u"中\u2028文\u2029字\u0085語", u"中\u2028文\u2029字\u0085語"},
        // Half-width katakana break between their characters, as the full-width ones do: the
        // former library's data kept thirty of them on one line.
        {u"ｱｲｳｴ", u"ｱ|ｲ|ｳ|ｴ"},
        // No line begins with a leader or an ellipsis, after a full stop, a closing bracket or
        // an exclamation mark either.
        {u"す。…こ", u"す^。^…|こ"},
        {u"と」‥な", u"と^」^‥|な"},
        {u"の！…は", u"の^！^…|は"},
        // Nor with a full-width percent sign after a Latin word.
        {u"きABC％です", u"き|ABC^％|で|す"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8(Marked(c.text)), Utf8(c.marked));
}

// Text without those characters, Korean with its blanks between words among it, breaks by the
// layout's rule alone, and the library is not asked.
TEST(CharacterBreaks, OtherScriptsAreLeftToTheLayout)
{
    for (const std::u16string text : {u"hello-world 3.5", u"한국어 텍스트", u"שלום עולם", u""})
        EXPECT_EQ(Utf8(Marked(text)), "(none)");
    // Between two Hangul syllables next to Chinese, as between Latin letters.
    EXPECT_EQ(Utf8(Marked(u"中한국")), Utf8(u"中|한국"));
}

}  // namespace
