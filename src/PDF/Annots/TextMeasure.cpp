#include "PDF/Annots/TextMeasure.h"

#include <algorithm>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

bool IsLineBreak(Unicode u) { return u == 10 || u == 13; }

// The code of a character in the font's encoding; a no-break space takes the space's code when
// the encoding has none of its own (WinAnsi names both "space").
bool CodeOf(FontImpl& font, Unicode u, std::uint32_t& code)
{
    return font.MapFromUnicode(u, code) || (u == 0xA0 && font.MapFromUnicode(0x20, code));
}

}  // namespace

UString ShownText(SDF::Obj* string)
{
    if (!string || !string->IsString()) return UString();
    return ShownText(string->GetBuffer(), string->Size());
}

UString ShownText(const std::uint8_t* bytes, std::size_t size)
{
    UString text;
    if (size == 0) return text;
    text.AssignAscii(reinterpret_cast<const char*>(bytes), static_cast<std::ptrdiff_t>(size),
                     UString::e_pdf_text_string);
    // Without a byte order mark each byte up to the first NUL gave one unit, a control byte the
    // replacement character.
    const bool utf16 = size >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) ||
                                     (bytes[0] == 0xFF && bytes[1] == 0xFE));
    const Unicode* units = text.GetBuffer();
    std::u16string shown;
    shown.reserve(text.GetLength());
    for (std::size_t i = 0, n = text.GetLength(); i < n; ++i) {
        Unicode u = units[i];
        if (!utf16 && (bytes[i] < 0x18 || bytes[i] == 0x7F)) u = bytes[i];
        if (u == 9 || u == 11 || u == 12)
            shown.push_back(u' ');
        else if ((u >= 32 && u != 0x7F) || IsLineBreak(u))
            shown.push_back(static_cast<char16_t>(u));
    }
    return UString(shown.data(), shown.size());
}

std::string SimpleFontCodes(const UString& text, const Font& font)
{
    FontImpl* impl = font.GetImpl();
    std::string codes;
    codes.reserve(text.GetLength());
    const Unicode* units = text.GetBuffer();
    for (std::size_t i = 0, n = text.GetLength(); i < n; ++i) {
        std::uint32_t code = 0;
        if (impl && CodeOf(*impl, units[i], code))
            codes.push_back(static_cast<char>(code));
        else
            codes += UString(units + i, 1).ConvertToAscii();
    }
    return codes;
}

int CountTextLines(const UString& text)
{
    const Unicode* units = text.GetBuffer();
    const std::size_t n = text.GetLength();
    return 1 + static_cast<int>(std::count_if(units, units + n, IsLineBreak));
}

UString GetTextLine(const UString& text, int i)
{
    const Unicode* units = text.GetBuffer();
    const std::size_t n = text.GetLength();
    std::size_t start = 0;
    for (int line = 0; line < i && start <= n; ++line) {
        while (start < n && !IsLineBreak(units[start])) ++start;
        ++start;
    }
    if (start > n) return UString();
    std::size_t end = start;
    while (end < n && !IsLineBreak(units[end])) ++end;
    return UString(units + start, end - start);
}

Rect MeasureFreeText(const UString& text, bool utf16, const Font& font, double size)
{
    const int lines = CountTextLines(text);
    double width = 0;
    ElementBuilder builder;
    std::vector<std::uint16_t> buffer;
    for (int i = 0; i < lines; ++i) {
        const UString line = GetTextLine(text, i);
        if (line.IsEmpty()) continue;
        Element* run = nullptr;
        if (utf16) {
            buffer.assign(line.GetBuffer(), line.GetBuffer() + line.GetLength());
            run = builder.CreateUnicodeTextRun(buffer.data(), buffer.size(), font, size);
        } else {
            const std::string codes = SimpleFontCodes(line, font);
            run = builder.CreateTextRun(codes.data(), codes.size(), font, size);
        }
        Rect box;
        if (run && run->GetBBox(box)) width = std::max(width, box.Width());
    }
    return Rect(0, 0, width, lines * size * 1.2);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
