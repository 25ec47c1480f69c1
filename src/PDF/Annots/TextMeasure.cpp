#include "PDF/Annots/TextMeasure.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Common/Limits.h"
#include "Common/UnicodeUtils.h"
#include "PDF/Annots/LineBreaks.h"
#include "PDF/Annots/VisualOrder.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriter.h"
#include "PDF/FieldFont.h"
#include "PDF/Font.h"
#include "PDF/Font/FallbackFonts.h"
#include "PDF/Font/FontImpl.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

// The line ends that part the lines of captions, as counted and given (CountTextLines).
bool IsLineBreak(Unicode u) { return u == 10 || u == 13; }

// The code points of a text; the units that end a line (EndsLine), never drawn, and unpaired
// surrogates are left out, or those that `left_out` names. The position of the first unit of
// each goes to `firsts` when given.
std::u32string CodePoints(const Unicode* units, std::size_t n,
                          std::vector<std::size_t>* firsts = nullptr,
                          bool (*left_out)(Unicode) = EndsLine)
{
    std::u32string points;
    points.reserve(n);
    if (firsts) firsts->reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Unicode u = units[i];
        if (left_out(u)) continue;
        const std::size_t first = i;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            points.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u < 0xD800 || u > 0xDFFF) {
            points.push_back(u);
        } else {
            continue;
        }
        if (firsts) firsts->push_back(first);
    }
    return points;
}

std::u32string CodePoints(const UString& text)
{
    return CodePoints(text.GetBuffer(), text.GetLength());
}

// A blank a line may end in, which shows nothing: white space, and the space separators of the
// scripts that white space leaves out, the ideographic space of Chinese and Japanese and the
// medium mathematical space.
bool IsBlank(char32_t c)
{
    return c == 0x3000 || c == 0x205F || (c <= 0xFFFF && Common::IsUnicodeWhiteSpace(Unicode(c)));
}

// A blank that the rules of direction give the paragraph's direction where it ends a line with
// only such blanks after it: white space and the separators of segments.
bool TakesParagraphDirectionAtLineEnd(Unicode u)
{
    return u < 0x20 || u == ' ' || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x205F ||
           u == 0x3000;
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

TextFonts::TextFonts(SDF::SDFDoc& doc, const Font& font, const UString& text)
    : m_font(font.GetSDFObj() ? font : StandardFieldFont(doc, std::string(), true))
{
    FontImpl* impl = m_font.GetImpl();
    m_simple = !impl || impl->IsSimple();
    const std::u32string points = CodePoints(text);
    // The brackets of right-to-left text are drawn mirrored; text without it draws none so.
    const bool mirrors = MayReadRightToLeft(points);
    std::vector<char32_t> wanted;
    for (const char32_t c : points) {
        wanted.push_back(c);
        if (!mirrors) continue;
        if (const char32_t mirror = Mirrored(c); mirror != c) wanted.push_back(mirror);
    }
    for (const char32_t c : wanted) {
        if (m_sources.count(c)) continue;
        Source& source = m_sources[c];
        if (impl && Fnt::ShowsEverywhere(*impl, c, source.code)) {
            source.from = From::e_own;
            source.font = m_font;
            continue;
        }
        if (!mp_fallback && impl) mp_fallback = std::make_unique<Fnt::FallbackFonts>(doc, *impl);
        if (mp_fallback && mp_fallback->Add(c)) {
            source.from = From::e_installed;
            source.face = mp_fallback->FaceOf(c);
        }
    }
    if (mp_fallback) {
        // Each paragraph's directions resolved once, and its stretches between the separators
        // of its lines laid out as its lines are.
        const Unicode* units = text.GetBuffer();
        const std::size_t n = text.GetLength();
        for (std::size_t start = 0, end = 0; start <= n; start = end + 1) {
            end = start;
            while (end < n && !EndsParagraph(units[end])) ++end;
            const std::u32string paragraph =
                CodePoints(units + start, end - start, nullptr, EndsParagraph);
            const std::shared_ptr<const ParagraphDirections> directions = Directions(paragraph);
            const LinePlace place{directions->IsOrdered() ? directions.get() : nullptr, 0};
            for (std::size_t first = 0, last = 0; first <= paragraph.size(); first = last + 1) {
                last = first;
                while (last < paragraph.size() &&
                       !(paragraph[last] <= 0xFFFF && EndsLine(Unicode(paragraph[last]))))
                    ++last;
                AddShapedGlyphs(paragraph.substr(first, last - first), directions->IsRightToLeft(),
                                {place.paragraph, first});
            }
        }
        mp_fallback->MakeFonts();
        for (auto& [c, source] : m_sources) {
            if (source.from == From::e_installed && !mp_fallback->Find(c, source.font, source.code))
                source.from = From::e_none;
        }
    }
    ElementBuilder builder;
    builder.CreateTextBegin();
    for (auto& [c, source] : m_sources) {
        source.rtl = StartsRightToLeft(std::u32string_view(&c, 1));
        if (source.from == From::e_own && m_simple) {
            // As a run of the font adds it up.
            const char code = static_cast<char>(source.code & 0xFF);
            source.advance = builder.CreateTextRun(&code, 1, m_font, 1000)->GetTextLength();
        }
        if (c < m_low_sources.size()) m_low_sources[c] = &source;
    }
}

TextFonts::~TextFonts() = default;

const TextFonts::Source& TextFonts::SourceOf(char32_t c) const
{
    static const Source kNone;
    if (c < m_low_sources.size()) return m_low_sources[c] ? *m_low_sources[c] : kNone;
    const auto it = m_sources.find(c);
    return it == m_sources.end() ? kNone : it->second;
}

bool TextFonts::OwnFontWidth(const UString& line, double& width) const
{
    if (!m_simple) return false;
    const Unicode* units = line.GetBuffer();
    const std::size_t n = line.GetLength();
    double pen = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Unicode u = units[i];
        if (u >= 0xD800 && u <= 0xDFFF) {
            // Characters beyond the first plane are never the simple font's.
            if (u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
                return false;
            continue;  // unpaired, left out
        }
        if (EndsLine(u)) continue;
        if (!AddOwnAdvance(u, pen)) return false;
    }
    width = pen;
    return true;
}

bool TextFonts::AddOwnAdvance(char32_t c, double& pen) const
{
    const Source* source = nullptr;
    if (c < m_low_sources.size()) {
        source = m_low_sources[c];
    } else if (const auto it = m_sources.find(c); it != m_sources.end()) {
        source = &it->second;
    }
    if (!source || source->rtl || source->from == From::e_installed) return false;
    if (source->from == From::e_own) pen += source->advance;
    return true;
}

std::vector<TextFonts::Group> TextFonts::Groups(const std::u32string& points, bool rtl,
                                                LinePlace place) const
{
    // A line that is a paragraph of its own is ordered as one.
    std::shared_ptr<const ParagraphDirections> own;
    if (!place.paragraph) own = Directions(points, rtl);
    const ParagraphDirections& paragraph = place.paragraph ? *place.paragraph : *own;
    std::vector<Group> groups;
    for (const VisualItem& item :
         paragraph.LineItems(place.paragraph ? place.first : 0, points.size())) {
        const char32_t c = points[item.index];
        const Source& source = SourceOf(item.rtl ? Mirrored(c) : c);
        if (source.from == From::e_none) continue;
        if (!groups.empty()) {
            Group& last = groups.back();
            bool joins = false;
            if (source.from == From::e_own) {
                // Read in one direction: a run's mirrored forms are chosen by its direction.
                joins = last.source->from == From::e_own && last.rtl == item.rtl;
            } else if (last.source->from == From::e_installed && last.source->face == source.face &&
                       last.rtl == item.rtl) {
                // A stretch of the line read in one direction.
                const std::size_t before = last.indices.back();
                joins = item.rtl ? item.index + 1 == before : item.index == before + 1;
            }
            if (joins) {
                last.indices.push_back(item.index);
                continue;
            }
        }
        groups.push_back({&source, item.rtl, {item.index}});
    }
    return groups;
}

const std::vector<Fnt::FallbackFonts::ShapedGlyph>& TextFonts::Shaped(int face,
                                                                      const std::u32string& text,
                                                                      bool rtl) const
{
    auto key = std::make_tuple(face, rtl, text);
    if (const auto it = m_shaped.find(key); it != m_shaped.end()) return it->second;
    // The stretches of a long text laid out line by line are many: the kept ones are bounded.
    if (m_shaped.size() >= Limits::kMaxShapedRunsKept) m_shaped.clear();
    return m_shaped.emplace(std::move(key), mp_fallback->Shape(face, text, rtl)).first->second;
}

namespace {

// The text of a group of an installed face, in the order read.
std::u32string GroupText(const std::u32string& points, const std::vector<std::size_t>& indices,
                         bool rtl)
{
    std::u32string text;
    text.reserve(indices.size());
    if (rtl) {
        for (auto it = indices.rbegin(); it != indices.rend(); ++it) text.push_back(points[*it]);
    } else {
        for (const std::size_t i : indices) text.push_back(points[i]);
    }
    return text;
}

}  // namespace

void TextFonts::AddShapedGlyphs(const std::u32string& line, bool rtl, LinePlace place)
{
    for (const Group& group : Groups(line, rtl, place)) {
        if (group.source->from != From::e_installed) continue;
        const std::u32string text = GroupText(line, group.indices, group.rtl);
        const auto& glyphs = Shaped(group.source->face, text, group.rtl);
        // Each cluster's glyphs in the order read, and the characters it stands for: one each
        // when there are as many glyphs as characters (a letter and its marks), else all of
        // them for its first glyph (a ligature, a conjunct).
        std::map<std::uint32_t, std::vector<std::uint32_t>> clusters;
        for (std::size_t k = 0; k < glyphs.size(); ++k) {
            const auto& g = glyphs[group.rtl ? glyphs.size() - 1 - k : k];
            clusters[g.cluster].push_back(g.glyph);
        }
        for (auto it = clusters.begin(); it != clusters.end(); ++it) {
            const auto next = std::next(it);
            const std::size_t from = std::min<std::size_t>(it->first, text.size());
            const std::size_t to = next == clusters.end()
                                       ? text.size()
                                       : std::min<std::size_t>(next->first, text.size());
            const std::u32string chars = text.substr(from, to > from ? to - from : 0);
            const std::vector<std::uint32_t>& drawn = it->second;
            for (std::size_t k = 0; k < drawn.size(); ++k) {
                std::u32string shown;
                if (drawn.size() == chars.size()) {
                    shown = chars.substr(k, 1);
                } else if (k == 0) {
                    shown = chars;
                }
                mp_fallback->AddGlyph(group.source->face, drawn[k], shown);
            }
        }
    }
}

TextFonts::Layout TextFonts::LayOut(const UString& line, bool rtl, LinePlace in_paragraph,
                                    bool pieces, std::vector<double>* advances) const
{
    std::vector<std::size_t> firsts;  // the first unit of each code point
    std::u32string points =
        CodePoints(line.GetBuffer(), line.GetLength(), advances ? &firsts : nullptr);
    // Blanks that end a right-to-left line would open it on the left.
    if (rtl) {
        while (!points.empty() && IsBlank(points.back())) points.pop_back();
    }
    if (advances) advances->assign(line.GetLength(), 0);
    // The advance of a glyph on the first unit of the character at position `at` of the line.
    auto add = [&](std::size_t at, double advance) {
        if (advances) (*advances)[firsts[at]] += advance;
    };
    Layout layout;
    ElementBuilder builder;
    builder.CreateTextBegin();
    // Glyphs set one after another; a glyph that is not where the one before it ends (a mark,
    // a kerned pair) starts a piece of its own.
    auto place = [&](const Font& font, std::uint32_t code, bool one_byte, double x, double y,
                     double& end, double advance) {
        Piece* last = layout.pieces.empty() ? nullptr : &layout.pieces.back();
        if (!last || last->font != font || std::fabs(last->y - y) > 0.01 ||
            std::fabs(end - x) > 0.5) {
            layout.pieces.push_back({font, {}, x, y});
            last = &layout.pieces.back();
            end = x;
        }
        if (!one_byte) last->codes.push_back(static_cast<char>(code >> 8));
        last->codes.push_back(static_cast<char>(code & 0xFF));
        end += advance;
    };
    double pen = 0;
    double end = 0;
    for (const Group& group : Groups(points, rtl, in_paragraph)) {
        const Source& first = *group.source;
        if (first.from == From::e_installed) {
            const auto& glyphs =
                Shaped(first.face, GroupText(points, group.indices, group.rtl), group.rtl);
            std::vector<std::pair<Font, std::uint32_t>> codes(glyphs.size());
            bool found = !glyphs.empty();
            for (std::size_t k = 0; found && k < glyphs.size(); ++k)
                found = mp_fallback->FindGlyph(first.face, glyphs[k].glyph, codes[k].first,
                                               codes[k].second);
            if (found) {
                const std::size_t count = group.indices.size();
                for (std::size_t k = 0; k < glyphs.size(); ++k) {
                    const auto& g = glyphs[k];
                    const Font& font = codes[k].first;
                    if (pieces)
                        place(font, codes[k].second, false, pen + g.x, g.y, end,
                              font.GetWidth(codes[k].second));
                    pen += g.advance;
                    // The cluster is the glyph's first character in the order read.
                    const std::size_t read = std::min<std::size_t>(g.cluster, count - 1);
                    add(group.indices[group.rtl ? count - 1 - read : read], g.advance);
                }
                continue;
            }
        }
        // The text's own font, or the nominal glyphs of an installed face: each character's
        // code, side by side.
        std::string codes;
        const bool one_byte = first.from == From::e_own && m_simple;
        for (const std::size_t i : group.indices) {
            const char32_t c = points[i];
            const Source& source = SourceOf(group.rtl ? Mirrored(c) : c);
            if (!one_byte) codes.push_back(static_cast<char>(source.code >> 8));
            codes.push_back(static_cast<char>(source.code & 0xFF));
        }
        Element* run = builder.CreateTextRun(codes.data(), codes.size(), first.font, 1000);
        const double advance = run->GetTextLength();
        if (advances) {
            // Each character's glyph reaches to the next one's origin.
            std::vector<double> origins;
            for (CharIterator it = run->GetCharIterator(), last = run->GetCharIteratorEnd();
                 it != last; ++it)
                origins.push_back(it->x);
            if (origins.size() == group.indices.size()) {
                origins.push_back(origins.front() + advance);
                for (std::size_t k = 0; k < group.indices.size(); ++k)
                    add(group.indices[k], origins[k + 1] - origins[k]);
            } else {
                add(group.indices.front(), advance);
            }
        }
        if (pieces) layout.pieces.push_back({first.font, std::move(codes), pen, 0});
        pen += advance;
        end = pen;
    }
    layout.width = pen;
    return layout;
}

bool TextFonts::AddOwnFontWidth(const Unicode* units, std::size_t from, std::size_t to,
                                double& pen) const
{
    if (!m_simple) return false;
    double sum = pen;
    for (std::size_t i = from; i < to; ++i) {
        const Unicode u = units[i];
        if (u >= 0xD800 && u <= 0xDFFF) return false;
        if (EndsLine(u)) continue;
        if (!AddOwnAdvance(u, sum)) return false;
    }
    pen = sum;
    return true;
}

std::vector<double> TextFonts::Advances(const UString& line, bool rtl, LinePlace place) const
{
    std::vector<double> advances;
    LayOut(line, rtl, place, false, &advances);
    return advances;
}

double TextFonts::Width(const UString& line, double size) const
{
    double width = 0;
    if (!OwnFontWidth(line, width)) width = Measured(line, std::nullopt, {});
    return width * size / 1000;
}

double TextFonts::Width(const UString& line, double size, bool rtl, LinePlace place) const
{
    // Blanks that end a line of a right-to-left paragraph are not drawn.
    double width = 0;
    if (rtl || place.paragraph || !OwnFontWidth(line, width)) width = Measured(line, rtl, place);
    return width * size / 1000;
}

double TextFonts::Measured(const UString& line, std::optional<bool> rtl, LinePlace place) const
{
    Measure& last = m_measured;
    if (last.width < 0 || last.rtl != rtl || last.place.paragraph != place.paragraph ||
        last.place.first != place.first || !(last.line == line)) {
        last.width = -1;
        last.line = line;
        last.rtl = rtl;
        last.place = place;
        const bool in_rtl = rtl ? *rtl : Directions(CodePoints(line))->IsRightToLeft();
        last.width = LayOut(line, in_rtl, place, false).width;
    }
    return last.width;
}

void TextFonts::WriteLine(const UString& line, double size, const Common::Matrix2D& tm, bool rtl,
                          LinePlace place, ElementWriter& writer, ElementBuilder& builder,
                          Rect* box, bool* box_set) const
{
    for (const Piece& piece : LayOut(line, rtl, place, true).pieces) {
        Element* element =
            builder.CreateTextRun(piece.codes.data(), piece.codes.size(), piece.font, size);
        element->SetTextMatrix(
            tm * Common::Matrix2D(1, 0, 0, 1, piece.x * size / 1000, piece.y * size / 1000));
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

double TextFonts::Descent() const
{
    // As the box of a run reaches: a font without metrics reaches 350 below.
    const double ascent = m_font.GetAscent();
    const double descent = m_font.GetDescent();
    return std::fabs(ascent - descent) < 1 ? -350 : descent;
}

std::shared_ptr<const ParagraphDirections> TextFonts::Directions(std::u32string_view paragraph,
                                                                 std::optional<bool> rtl) const
{
    // Text that reads left to right in a left-to-right paragraph needs no resolution.
    static const auto kPlain = std::make_shared<const ParagraphDirections>(std::u32string_view());
    if (!rtl.value_or(false) && !MayReadRightToLeft(paragraph)) return kPlain;
    // Those kept hold the paragraphs of the text and what is laid out alone besides: a bound
    // keeps a layout of many different lines from keeping each.
    const std::u32string key(paragraph);
    auto it = m_directions.find(key);
    if (it == m_directions.end()) {
        if (m_directions.size() >= Limits::kMaxShapedRunsKept) m_directions.clear();
        it = m_directions.emplace(key, Resolved()).first;
    }
    Resolved& resolved = it->second;
    if (!rtl) {
        if (resolved.own < 0) {
            auto directions = std::make_shared<const ParagraphDirections>(paragraph);
            resolved.own = directions->IsRightToLeft() ? 1 : 0;
            resolved.in[resolved.own] = std::move(directions);
        }
        return resolved.in[resolved.own];
    }
    // Resolved in the direction its first letter gives, it is resolved in that direction.
    std::shared_ptr<const ParagraphDirections>& in = resolved.in[*rtl ? 1 : 0];
    if (!in) in = std::make_shared<const ParagraphDirections>(paragraph, rtl);
    return in;
}

bool TextFonts::ParagraphIsRightToLeft(const UString& text, std::size_t at) const
{
    const Unicode* units = text.GetBuffer();
    const std::size_t n = text.GetLength();
    std::size_t start = std::min(at, n);
    while (start > 0 && !EndsParagraph(units[start - 1])) --start;
    std::size_t end = start;
    while (end < n && !EndsParagraph(units[end])) ++end;
    return Directions(CodePoints(units + start, end - start, nullptr, EndsParagraph))
        ->IsRightToLeft();
}

TextDirections::TextDirections(const TextFonts& fonts, const UString& text)
{
    const Unicode* units = text.GetBuffer();
    const std::size_t n = text.GetLength();
    // Text below the right-to-left scripts reads left to right in every paragraph.
    const bool plain = std::all_of(units, units + n, [](Unicode u) { return u < 0x0590; });
    for (std::size_t start = 0, end = 0; start <= n; start = end + 1) {
        end = start;
        while (end < n && !EndsParagraph(units[end])) ++end;
        Paragraph paragraph;
        paragraph.start = start;
        if (!plain) {
            // A line separator inside the paragraph is one of its blanks.
            std::vector<std::size_t> firsts;  // the first unit of each code point
            const std::u32string points =
                CodePoints(units + start, end - start, &firsts, EndsParagraph);
            paragraph.directions = fonts.Directions(points);
            if (paragraph.directions->IsOrdered()) {
                if (m_characters.empty()) m_characters.assign(n, 0);
                std::size_t k = 0;
                for (std::size_t u = start; u < end; ++u) {
                    while (k < firsts.size() && start + firsts[k] < u) ++k;
                    m_characters[u] = std::uint32_t(k);
                }
            }
        }
        m_paragraphs.push_back(std::move(paragraph));
    }
}

const TextDirections::Paragraph& TextDirections::Of(std::size_t at) const
{
    const auto after =
        std::upper_bound(m_paragraphs.begin(), m_paragraphs.end(), at,
                         [](std::size_t unit, const Paragraph& p) { return unit < p.start; });
    return *std::prev(after);
}

bool TextDirections::IsRightToLeft(std::size_t at) const
{
    const Paragraph& paragraph = Of(at);
    return paragraph.directions && paragraph.directions->IsRightToLeft();
}

LinePlace TextDirections::Line(std::size_t at) const
{
    const Paragraph& paragraph = Of(at);
    if (!paragraph.directions || !paragraph.directions->IsOrdered() || at >= m_characters.size())
        return {};
    return {paragraph.directions.get(), m_characters[at]};
}

std::size_t TextDirections::EndWithoutBlanks(const Unicode* units, std::size_t from,
                                             std::size_t to) const
{
    const Paragraph& paragraph = Of(from);
    if (!paragraph.directions || !paragraph.directions->IsOrdered() ||
        paragraph.directions->IsRightToLeft() || to > m_characters.size())
        return Annots::EndWithoutBlanks(units, from, to);
    const std::vector<std::uint8_t>& levels = paragraph.directions->Levels();
    bool at_end = true;  // the blanks after the one looked at all take the paragraph's direction
    while (to > from && IsBlank(units[to - 1])) {
        at_end = at_end && TakesParagraphDirectionAtLineEnd(units[to - 1]);
        const std::size_t k = m_characters[to - 1];
        if (!at_end && k < levels.size() && levels[k] % 2 == 1) break;
        --to;
    }
    return to;
}

AdvanceSums::AdvanceSums(const TextFonts& fonts, const UString& text,
                         const TextDirections& directions)
    : m_fonts(fonts), m_text(text), m_directions(directions)
{
    const Unicode* units = text.GetBuffer();
    const std::size_t n = text.GetLength();
    m_starts.push_back(0);
    for (std::size_t i = 0; i < n; ++i)
        if (EndsLine(units[i])) m_starts.push_back(i + 1);
    m_laid_out.assign(m_starts.size(), false);
}

double AdvanceSums::Width(std::size_t from, std::size_t to, double size)
{
    if (to <= from) return 0;
    // The stretch that holds `from`: from its first unit to the line end or text end after it.
    const std::size_t k =
        std::size_t(std::upper_bound(m_starts.begin(), m_starts.end(), from) - m_starts.begin()) -
        1;
    const std::size_t first = m_starts[k];
    const std::size_t last = k + 1 < m_starts.size() ? m_starts[k + 1] - 1 : m_text.GetLength();
    if (!m_laid_out[k]) {
        // The line ends after a stretch have no advance.
        if (m_sums.empty()) m_sums.assign(m_text.GetLength() + 1, 0.0);
        const std::vector<double> advances =
            m_fonts.Advances(UString(m_text.GetBuffer() + first, last - first),
                             m_directions.IsRightToLeft(first), m_directions.Line(first));
        m_sums[first] = 0;
        for (std::size_t i = 0; i < advances.size(); ++i)
            m_sums[first + i + 1] = m_sums[first + i] + advances[i];
        m_laid_out[k] = true;
    }
    to = std::min(to, last);
    return (m_sums[to] - m_sums[from]) * size / 1000;
}

std::size_t EndWithoutBlanks(const Unicode* units, std::size_t from, std::size_t to)
{
    while (to > from && IsBlank(units[to - 1])) --to;
    return to;
}

bool HasUnicodeLayout(const UString& text)
{
    const Unicode* units = text.GetBuffer();
    const std::size_t n = text.GetLength();
    if (std::all_of(units, units + n, [](Unicode u) { return u < 0x0590; })) return false;
    const std::u32string points = CodePoints(units, n);
    return MayReadRightToLeft(points) ||
           std::any_of(points.begin(), points.end(), BreaksBetweenCharacters);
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
