#include "Platform/BidiAlgorithm.h"

#include <limits>
#include <vector>

#include "Platform/FriBidiLibrary.h"

namespace mvn {
namespace Platform {
namespace bidi {

namespace {

const FriBidiChar* Chars(std::u32string_view text)
{
    static_assert(sizeof(FriBidiChar) == sizeof(char32_t));
    return reinterpret_cast<const FriBidiChar*>(text.data());
}

bool Fits(std::u32string_view text)
{
    return text.size() <= std::size_t(std::numeric_limits<FriBidiStrIndex>::max());
}

std::vector<FriBidiCharType> Types(const FriBidiLibrary& fb, std::u32string_view text)
{
    std::vector<FriBidiCharType> types(text.size());
    fb.get_bidi_types(Chars(text), FriBidiStrIndex(text.size()), types.data());
    return types;
}

// Resolves the levels of `text` in `direction` (FRIBIDI_PAR_ON: the paragraph's own, found by
// its first strong letter outside isolates, given back in `direction`).
bool Resolve(const FriBidiLibrary& fb, std::u32string_view text, FriBidiParType& direction,
             std::vector<FriBidiLevel>& resolved)
{
    const FriBidiStrIndex n = FriBidiStrIndex(text.size());
    const std::vector<FriBidiCharType> types = Types(fb, text);
    std::vector<FriBidiBracketType> brackets(text.size());
    fb.get_bracket_types(Chars(text), n, types.data(), brackets.data());
    resolved.resize(text.size());
    return fb.get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction,
                                          resolved.data()) != 0;
}

}  // namespace

const FriBidiLibrary* Installed() { return FriBidi(); }

bool ParagraphDirection(std::u32string_view text, bool& rtl, const FriBidiLibrary* library)
{
    if (!library || !Fits(text)) return false;
    rtl = false;
    if (text.empty()) return true;
    FriBidiParType direction = FRIBIDI_PAR_ON;
    std::vector<FriBidiLevel> resolved;
    if (!Resolve(*library, text, direction, resolved)) return false;
    rtl = direction == FRIBIDI_PAR_RTL;
    return true;
}

bool Levels(std::u32string_view text, bool rtl, std::uint8_t* levels, const FriBidiLibrary* library)
{
    if (!library || !Fits(text)) return false;
    if (text.empty()) return true;
    FriBidiParType direction = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    std::vector<FriBidiLevel> resolved;
    if (!Resolve(*library, text, direction, resolved)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) levels[i] = std::uint8_t(resolved[i]);
    return true;
}

bool ReorderLine(std::u32string_view line, bool rtl, std::uint8_t* levels, std::uint32_t* order,
                 const FriBidiLibrary* library)
{
    if (!library || !Fits(line)) return false;
    if (line.empty()) return true;
    const FriBidiLibrary& fb = *library;
    const FriBidiStrIndex n = FriBidiStrIndex(line.size());
    const std::vector<FriBidiCharType> types = Types(fb, line);
    std::vector<FriBidiLevel> line_levels(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) line_levels[i] = FriBidiLevel(levels[i]);
    std::vector<FriBidiStrIndex> map(line.size());
    for (FriBidiStrIndex i = 0; i < n; ++i) map[std::size_t(i)] = i;
    // No flags: marks are not moved after their letters, nor brackets mirrored here.
    if (fb.reorder_line(0, types.data(), n, 0, rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR,
                        line_levels.data(), nullptr, map.data()) == 0)
        return false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        levels[i] = std::uint8_t(line_levels[i]);
        order[i] = std::uint32_t(map[i]);
    }
    return true;
}

bool Mirror(char32_t c, char32_t& mirrored, const FriBidiLibrary* library)
{
    if (!library) return false;
    FriBidiChar m = c;
    mirrored = library->get_mirror_char(c, &m) ? char32_t(m) : c;
    return true;
}

}  // namespace bidi
}  // namespace Platform
}  // namespace mvn
