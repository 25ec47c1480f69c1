#include "PDF/Annots/TextMeasure.h"

#include <algorithm>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/Font.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

bool IsLineBreak(Unicode u) { return u == 10 || u == 13; }

}  // namespace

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
            const std::string ascii = line.ConvertToAscii();
            run = builder.CreateTextRun(ascii.data(), ascii.size(), font, size);
        }
        Rect box;
        if (run && run->GetBBox(box)) width = std::max(width, box.Width());
    }
    return Rect(0, 0, width, lines * size * 1.2);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
