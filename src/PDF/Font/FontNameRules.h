#pragma once
// The font-name normalisation of FontRegistry::NormalizeName and FontSubst::ParseFontName, one
// algorithm over 8-bit and UTF-16 text.

#include <cstddef>
#include <string>
#include <string_view>

namespace mvn {
namespace PDF {
namespace FontNameRules {

// Face names are compared and kept over this many characters.
inline constexpr std::size_t kMaxFaceName = 31;

template <class Char>
Char Lower(Char c)
{
    return c >= 'A' && c <= 'Z' ? Char(c - 'A' + 'a') : c;
}

// Whether `text` contains `word` (ASCII), ignoring case.
template <class Char>
bool ContainsNoCase(std::basic_string_view<Char> text, std::string_view word)
{
    if (word.size() > text.size()) return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && Lower(text[i + k]) == Char(Lower(word[k]))) ++k;
        if (k == word.size()) return true;
    }
    return false;
}

// Letters and digits of a face name: ASCII letters and digits, and in UTF-16 names the
// characters beyond ASCII that are not spaces, punctuation or symbols (CJK face names are
// made of them).
inline bool IsNameChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsNameChar(char16_t c)
{
    if (c < 0x80) return IsNameChar(char(c));
    if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
    if (c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
    if (c >= 0x3000 && c <= 0x3003) return false;  // ideographic space and punctuation
    if (c >= 0xFE30 && c <= 0xFE4F) return false;  // CJK compatibility forms
    if (c >= 0xFF00 && c <= 0xFF0F) return false;  // fullwidth punctuation
    if ((c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
        (c >= 0xFF5B && c <= 0xFF65)) {
        return false;
    }
    return c != 0xFFFD && c != 0xFEFF;
}

template <class Char>
std::basic_string<Char> KeepAlnum(std::basic_string_view<Char> name)
{
    std::basic_string<Char> out;
    for (std::size_t i = 0; i < name.size() && i < kMaxFaceName; ++i) {
        if (IsNameChar(name[i])) out.push_back(name[i]);
    }
    return out;
}

template <class Char>
void Normalize(std::basic_string<Char>& name, std::basic_string<Char>& style, bool& bold,
               bool& italic)
{
    // A subset prefix: six letters and a '+'.
    if (name.size() > 7 && name.find(Char('+')) == 6) name.erase(0, 7);
    std::size_t sep = name.find(Char(','));
    if (sep == 0 || sep == std::basic_string<Char>::npos) {
        sep = name.find(Char('-'));
        if (sep == 0) sep = std::basic_string<Char>::npos;
    }
    style.clear();
    if (sep != std::basic_string<Char>::npos) {
        style = name.substr(sep + 1);
        const std::basic_string_view<Char> s(style);
        bool found = false;
        if (ContainsNoCase(s, "Bold") || ContainsNoCase(s, "Black") || ContainsNoCase(s, "Demi")) {
            bold = found = true;
        }
        if (ContainsNoCase(s, "Italic") || ContainsNoCase(s, "Oblique")) italic = found = true;
        if (found) name.erase(sep);
    }
    name = KeepAlnum(std::basic_string_view<Char>(name));
    if (ContainsNoCase(std::basic_string_view<Char>(name), "Trebuchet")) {
        const char* trebuchet = "TrebuchetMS";
        name.assign(trebuchet, trebuchet + 11);
    }
}

}  // namespace FontNameRules
}  // namespace PDF
}  // namespace mvn
