#include "Common/VisualOrder.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "Platform/BidiAlgorithm.h"

namespace mvn {
namespace Common {

namespace {

// Directions of characters: left to right, right to left, a digit, a neutral (blanks,
// punctuation, symbols) and a combining mark (which takes the direction of its base).
enum class Dir : std::uint8_t { e_l, e_r, e_num, e_neutral, e_mark };

struct Range {
    char32_t first;
    char32_t last;
};

bool InRanges(char32_t c, const Range* ranges, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (c >= ranges[i].first && c <= ranges[i].last) return true;
    return false;
}

// Combining marks, and the joiners that belong to the character before them.
constexpr Range kMarks[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x07EB, 0x07F3}, {0x0816, 0x082D}, {0x0859, 0x085B},
    {0x08D3, 0x08E1}, {0x08E3, 0x08FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200D},
    {0x20D0, 0x20FF}, {0xFB1E, 0xFB1E}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

// Letters of right-to-left scripts, and the right-to-left mark.
constexpr Range kRightToLeft[] = {
    {0x0590, 0x08FF}, {0x200F, 0x200F},   {0xFB1D, 0xFDFF},
    {0xFE70, 0xFEFE}, {0x10800, 0x10FFF}, {0x1E800, 0x1EFFF},
};

constexpr Range kDigits[] = {
    {0x0030, 0x0039}, {0x00B2, 0x00B3}, {0x00B9, 0x00B9}, {0x0660, 0x0669},
    {0x06F0, 0x06F9}, {0x2070, 0x2079}, {0x2080, 0x2089}, {0xFF10, 0xFF19},
};

// Punctuation and symbols of any direction (within the right-to-left blocks: the Arabic comma
// and number signs).
constexpr Range kNeutrals[] = {
    {0x0000, 0x002F}, {0x003A, 0x0040}, {0x005B, 0x0060}, {0x007B, 0x00A9}, {0x00AB, 0x00B4},
    {0x00B6, 0x00B9}, {0x00BB, 0x00BF}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x060C, 0x060C},
    {0x066A, 0x066C}, {0x2000, 0x200B}, {0x2010, 0x2029}, {0x202F, 0x206F}, {0x20A0, 0x20CF},
    {0x2190, 0x2BFF}, {0x2E00, 0x2E7F}, {0x3000, 0x3004}, {0x3008, 0x3020}, {0x3030, 0x3030},
    {0xFE10, 0xFE1F}, {0xFE30, 0xFE6F}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF20}, {0xFF3B, 0xFF40},
    {0xFF5B, 0xFF65}, {0xFFF9, 0xFFFD},
};

template <std::size_t N>
bool In(char32_t c, const Range (&ranges)[N])
{
    return InRanges(c, ranges, N);
}

Dir LookUpDirection(char32_t c)
{
    if (In(c, kMarks)) return Dir::e_mark;
    if (In(c, kDigits)) return Dir::e_num;
    if (In(c, kNeutrals)) return Dir::e_neutral;
    if (c == 0x200E) return Dir::e_l;
    if (In(c, kRightToLeft)) return Dir::e_r;
    return Dir::e_l;
}

// The direction of a character; those below U+0800 (the Latin, Greek, Cyrillic, Hebrew and Arabic
// letters, nearly all of most texts) from a table.
Dir DirectionOf(char32_t c)
{
    struct Table {
        Dir dirs[0x800];
        Table()
        {
            for (char32_t i = 0; i < 0x800; ++i) dirs[i] = LookUpDirection(i);
        }
    };
    static const Table kTable;
    return c < 0x800 ? kTable.dirs[c] : LookUpDirection(c);
}

bool IsBlank(char32_t c)
{
    return c == 0x20 || c == 0x09 || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A);
}

// The mirrored forms of the common pairs, where the library is missing.
char32_t TableMirrored(char32_t c)
{
    static constexpr std::pair<char32_t, char32_t> kPairs[] = {
        {'(', ')'},       {'<', '>'},       {'[', ']'},       {'{', '}'},       {0xAB, 0xBB},
        {0x2039, 0x203A}, {0x2045, 0x2046}, {0x207D, 0x207E}, {0x208D, 0x208E}, {0x2264, 0x2265},
        {0x3008, 0x3009}, {0x300A, 0x300B}, {0x300C, 0x300D}, {0x300E, 0x300F}, {0x3010, 0x3011},
        {0xFF08, 0xFF09}, {0xFF3B, 0xFF3D}, {0xFF5B, 0xFF5D},
    };
    for (const auto& [open, close] : kPairs) {
        if (c == open) return close;
        if (c == close) return open;
    }
    return c;
}

// The direction of a paragraph by its first letter, where the library is missing.
bool TableStartsRightToLeft(std::u32string_view text)
{
    for (const char32_t c : text) {
        const Dir d = DirectionOf(c);
        if (d == Dir::e_l || d == Dir::e_r) return d == Dir::e_r;
    }
    return false;
}

// The order of a line by the usual rules without embeddings, isolates or bracket pairs, each
// line alone, where the library is missing.
std::vector<VisualItem> TableVisualItems(std::u32string_view line, bool rtl)
{
    const std::size_t n = line.size();
    std::vector<Dir> dirs(n);
    bool any_rtl = false;
    for (std::size_t i = 0; i < n; ++i) {
        dirs[i] = DirectionOf(line[i]);
        any_rtl = any_rtl || dirs[i] == Dir::e_r;
    }
    std::vector<VisualItem> items(n);
    if (!rtl && !any_rtl) {
        for (std::size_t i = 0; i < n; ++i) items[i].index = i;
        return items;
    }
    const Dir outside = rtl ? Dir::e_r : Dir::e_l;

    // A mark takes its letter's direction.
    for (std::size_t i = 0; i < n; ++i) {
        if (dirs[i] == Dir::e_mark) dirs[i] = i > 0 ? dirs[i - 1] : outside;
    }
    // A number after left-to-right letters (or at the start of a left-to-right paragraph) is
    // a left-to-right word.
    Dir strong = outside;
    for (std::size_t i = 0; i < n; ++i) {
        if (dirs[i] == Dir::e_l || dirs[i] == Dir::e_r) strong = dirs[i];
        if (dirs[i] == Dir::e_num && strong == Dir::e_l) dirs[i] = Dir::e_l;
    }
    // Neutrals between two runs of one direction take it (numbers count as right to left),
    // the others the paragraph's.
    auto side = [](Dir d) { return d == Dir::e_l ? Dir::e_l : Dir::e_r; };
    for (std::size_t i = 0; i < n;) {
        if (dirs[i] != Dir::e_neutral) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && dirs[j] == Dir::e_neutral) ++j;
        const Dir before = i > 0 ? side(dirs[i - 1]) : outside;
        const Dir after = j < n ? side(dirs[j]) : outside;
        const Dir taken = before == after ? before : outside;
        std::fill(dirs.begin() + std::ptrdiff_t(i), dirs.begin() + std::ptrdiff_t(j), taken);
        i = j;
    }
    // Levels: 0 left to right, 1 right to left, 2 a left-to-right run inside a right-to-left
    // one. Blanks that end the line take the paragraph's level.
    const int base = rtl ? 1 : 0;
    std::vector<int> levels(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (dirs[i]) {
        case Dir::e_r: levels[i] = 1; break;
        case Dir::e_num: levels[i] = 2; break;
        default: levels[i] = rtl ? 2 : 0; break;
        }
    }
    for (std::size_t i = n; i > 0 && IsBlank(line[i - 1]); --i) levels[i - 1] = base;

    // Each run at a level or above reversed, from the highest level down to 1. A mark keeps
    // its letter's level, so in text drawn from the right it comes before its letter: the
    // marks of right-to-left faces are drawn from the origin of the letter they are on.
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    const int top = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
    for (int level = top; level >= 1; --level) {
        for (std::size_t i = 0; i < n;) {
            if (levels[order[i]] < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < n && levels[order[j]] >= level) ++j;
            std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j));
            i = j;
        }
    }
    for (std::size_t i = 0; i < n; ++i) items[i] = {order[i], levels[order[i]] % 2 == 1};
    return items;
}

}  // namespace

bool MayReadRightToLeft(std::u32string_view text)
{
    for (const char32_t c : text) {
        if (c < 0x0590) continue;
        if (In(c, kRightToLeft) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            return true;
    }
    return false;
}

bool StartsRightToLeft(std::u32string_view text)
{
    if (!MayReadRightToLeft(text)) return false;
    bool rtl = false;
    if (Platform::bidi::ParagraphDirection(text, rtl)) return rtl;
    return TableStartsRightToLeft(text);
}

bool ParagraphLevels(std::u32string_view paragraph, bool rtl, std::vector<std::uint8_t>& levels)
{
    if (!rtl && !MayReadRightToLeft(paragraph)) return false;
    levels.resize(paragraph.size());
    return Platform::bidi::Levels(paragraph, rtl, levels.data());
}

std::vector<VisualItem> VisualItems(std::u32string_view line, bool rtl, const std::uint8_t* levels)
{
    const std::size_t n = line.size();
    std::vector<std::uint8_t> own;
    if (!levels) {
        // A line that is a paragraph of its own.
        if (!ParagraphLevels(line, rtl, own)) {
            if (rtl || MayReadRightToLeft(line)) return TableVisualItems(line, rtl);
            std::vector<VisualItem> items(n);
            for (std::size_t i = 0; i < n; ++i) items[i].index = i;
            return items;
        }
        levels = own.data();
    }
    std::vector<std::uint8_t> line_levels(levels, levels + n);
    std::vector<std::uint32_t> order(n);
    if (!Platform::bidi::ReorderLine(line, rtl, line_levels.data(), order.data()))
        return TableVisualItems(line, rtl);
    std::vector<VisualItem> items(n);
    for (std::size_t k = 0; k < n; ++k) items[k] = {order[k], line_levels[order[k]] % 2 == 1};
    return items;
}

std::u32string VisualOrder(std::u32string_view line, bool rtl)
{
    std::u32string visual;
    visual.reserve(line.size());
    for (const VisualItem& item : VisualItems(line, rtl))
        visual.push_back(item.rtl ? Mirrored(line[item.index]) : line[item.index]);
    return visual;
}

char32_t Mirrored(char32_t c)
{
    char32_t mirrored = c;
    if (Platform::bidi::Mirror(c, mirrored)) return mirrored;
    return TableMirrored(c);
}

}  // namespace Common
}  // namespace mvn
