#include "PDF/Annots/TextMeasure.h"

#include <algorithm>
#include <vector>

#include "Common/UnicodeUtils.h"
#include "Common/VisualOrder.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriter.h"
#include "PDF/Font.h"
#include "PDF/Font/FallbackFonts.h"
#include "PDF/Font/FontImpl.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

bool IsLineBreak(Unicode u) { return u == 10 || u == 13; }

// The code points of a text; CR and LF, and unpaired surrogates, are left out.
std::u32string CodePoints(const Unicode* units, std::size_t n)
{
    std::u32string points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Unicode u = units[i];
        if (IsLineBreak(u)) continue;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            points.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u < 0xD800 || u > 0xDFFF) {
            points.push_back(u);
        }
    }
    return points;
}

std::u32string CodePoints(const UString& text)
{
    return CodePoints(text.GetBuffer(), text.GetLength());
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

TextFonts::TextFonts(SDF::SDFDoc& doc, const Font& font, const UString& text) : m_font(font)
{
    FontImpl* impl = font.GetImpl();
    m_simple = !impl || impl->IsSimple();
    std::vector<char32_t> wanted;
    for (const char32_t c : CodePoints(text)) {
        wanted.push_back(c);
        // The brackets of right-to-left text are drawn mirrored.
        if (const char32_t mirror = Common::Mirrored(c); mirror != c) wanted.push_back(mirror);
    }
    for (const char32_t c : wanted) {
        if (m_sources.count(c)) continue;
        Source& source = m_sources[c];
        if (impl && Fnt::ShowsEverywhere(*impl, c, source.code)) {
            source.from = From::e_own;
            source.font = font;
            continue;
        }
        if (!mp_fallback && impl) mp_fallback = std::make_unique<Fnt::FallbackFonts>(doc, *impl);
        if (mp_fallback && mp_fallback->Add(c)) source.from = From::e_installed;
    }
    if (!mp_fallback) return;
    mp_fallback->MakeFonts();
    for (auto& [c, source] : m_sources) {
        if (source.from == From::e_installed && !mp_fallback->Find(c, source.font, source.code))
            source.from = From::e_none;
    }
}

TextFonts::~TextFonts() = default;

const TextFonts::Source& TextFonts::SourceOf(char32_t c) const
{
    static const Source kNone;
    const auto it = m_sources.find(c);
    return it == m_sources.end() ? kNone : it->second;
}

std::vector<TextFonts::Run> TextFonts::Runs(const UString& line, bool rtl) const
{
    std::u32string points = CodePoints(line);
    // Blanks that end a right-to-left line would open it on the left.
    if (rtl) {
        while (!points.empty() && points.back() <= 0xFFFF &&
               Common::IsUnicodeWhiteSpace(Unicode(points.back())))
            points.pop_back();
    }
    std::vector<Run> runs;
    for (const char32_t c : Common::VisualOrder(points, rtl)) {
        const Source& source = SourceOf(c);
        if (source.from == From::e_none) continue;
        if (runs.empty() || runs.back().font != source.font) runs.push_back({source.font, {}});
        std::string& codes = runs.back().codes;
        if (source.from == From::e_own && m_simple) {
            codes.push_back(static_cast<char>(source.code));
        } else {
            codes.push_back(static_cast<char>(source.code >> 8));
            codes.push_back(static_cast<char>(source.code & 0xFF));
        }
    }
    return runs;
}

double TextFonts::Width(const UString& line, double size) const
{
    ElementBuilder builder;
    double width = 0;
    for (const Run& run : Runs(line, false)) {
        Element* element =
            builder.CreateTextRun(run.codes.data(), run.codes.size(), run.font, size);
        Rect box;
        if (element->GetBBox(box)) width += box.Width();
    }
    return width;
}

void TextFonts::WriteLine(const UString& line, double size, const Common::Matrix2D& tm, bool rtl,
                          ElementWriter& writer, ElementBuilder& builder, Rect* box,
                          bool* box_set) const
{
    double advance = 0;
    for (const Run& run : Runs(line, rtl)) {
        Element* element =
            builder.CreateTextRun(run.codes.data(), run.codes.size(), run.font, size);
        const double width = element->GetTextLength();
        element->SetTextMatrix(tm * Common::Matrix2D(1, 0, 0, 1, advance, 0));
        advance += width;
        if (box) {
            element->UpdateTextMetrics();
            Rect run_box;
            if (element->GetBBox(run_box)) {
                if (box_set && *box_set) {
                    box->Unite(run_box);
                } else {
                    *box = run_box;
                }
                if (box_set) *box_set = true;
            }
        }
        writer.WriteElement(*element);
    }
}

bool ParagraphIsRightToLeft(const UString& text, std::size_t at)
{
    const Unicode* units = text.GetBuffer();
    const std::size_t n = text.GetLength();
    std::size_t start = std::min(at, n);
    while (start > 0 && !IsLineBreak(units[start - 1])) --start;
    std::size_t end = start;
    while (end < n && !IsLineBreak(units[end])) ++end;
    return Common::StartsRightToLeft(CodePoints(units + start, end - start));
}

Rect MeasureFreeText(const UString& text, const TextFonts& fonts, double size)
{
    const int lines = CountTextLines(text);
    double width = 0;
    for (int i = 0; i < lines; ++i) {
        const UString line = GetTextLine(text, i);
        if (!line.IsEmpty()) width = std::max(width, fonts.Width(line, size));
    }
    return Rect(0, 0, width, lines * size * 1.2);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
