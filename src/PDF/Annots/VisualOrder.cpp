/*
 * Works out the order in which a line's characters are drawn, keeping text that needs no
 * reordering away from the platform's bidirectional library. A scan by code point decides whether
 * a paragraph is resolved at all. Lines are then ordered from that single resolution, and bracket
 * mirroring is left to the caller, as VisualOrder does.
 */
#include "PDF/Annots/VisualOrder.h"

#include <algorithm>
#include <iterator>

#include "Platform/BidiAlgorithm.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

// Letters of right-to-left scripts (with the Arabic digits and signs among them), and the
// right-to-left mark.
struct Range {
    char32_t first;
    char32_t last;
};
constexpr Range kRightToLeft[] = {
    {0x0590, 0x08FF}, {0x200F, 0x200F},   {0xFB1D, 0xFDFF},
    {0xFE70, 0xFEFE}, {0x10800, 0x10FFF}, {0x1E800, 0x1EFFF},
};

bool IsRightToLeftLetter(char32_t c)
{
    return std::any_of(std::begin(kRightToLeft), std::end(kRightToLeft),
                       [c](const Range& r) { return c >= r.first && c <= r.last; });
}

}  // namespace

bool MayReadRightToLeft(std::u32string_view text)
{
    for (const char32_t c : text) {
        // Nothing below the table's first range can match, so Latin text skips the search.
        if (c < 0x0590) continue;
        if (IsRightToLeftLetter(c) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            return true;
    }
    return false;
}

bool StartsRightToLeft(std::u32string_view text)
{
    return MayReadRightToLeft(text) && Platform::bidi::IsRightToLeft(text);
}

ParagraphDirections::ParagraphDirections(std::u32string_view text, std::optional<bool> rtl)
    : m_rtl(rtl.value_or(false))
{
    // A right-to-left paragraph is resolved even for plain Latin text, because its direction still
    // places the runs and the trailing blanks.
    if (!m_rtl && !MayReadRightToLeft(text)) return;
    mp_resolved = std::make_unique<const Platform::bidi::Paragraph>(text, rtl);
    m_rtl = mp_resolved->IsRightToLeft();
}

// Defined here, where the library's paragraph is a complete type that unique_ptr can delete.
ParagraphDirections::~ParagraphDirections() = default;

const std::vector<std::uint8_t>& ParagraphDirections::Levels() const
{
    static const std::vector<std::uint8_t> kNone;
    return mp_resolved ? mp_resolved->GetLevels() : kNone;
}

std::vector<VisualItem> ParagraphDirections::LineItems(std::size_t first, std::size_t count) const
{
    std::vector<VisualItem> items(count);
    // Levels cover the whole paragraph, so `first + count` must not exceed its length.
    const std::uint8_t* levels = mp_resolved ? mp_resolved->GetLevels().data() + first : nullptr;
    if (!levels || (!m_rtl && std::all_of(levels, levels + count,
                                          [](std::uint8_t level) { return level == 0; }))) {
        // Left-to-right text in a left-to-right paragraph: as it is.
        for (std::size_t i = 0; i < count; ++i) items[i].index = i;
        return items;
    }
    std::vector<std::uint8_t> line_levels;
    const std::vector<std::uint32_t> order =
        mp_resolved->LineOrder(first, first + count, line_levels);
    // Levels 0 0 1 1 in a left-to-right paragraph give the order 0 1 3 2, the last two drawn as
    // right-to-left.
    for (std::size_t k = 0; k < count && k < order.size(); ++k)
        items[k] = {order[k], line_levels[order[k]] % 2 == 1};
    return items;
}

std::u32string VisualOrder(std::u32string_view line, bool rtl)
{
    std::u32string visual;
    visual.reserve(line.size());
    for (const VisualItem& item : ParagraphDirections(line, rtl).LineItems(0, line.size()))
        visual.push_back(item.rtl ? Mirrored(line[item.index]) : line[item.index]);
    return visual;
}

char32_t Mirrored(char32_t c) { return Platform::bidi::Mirror(c); }

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn
