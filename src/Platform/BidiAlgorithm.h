#pragma once
// Unicode's bidirectional algorithm (UAX #9), carried out by ICU: the direction of a paragraph,
// the embedding levels of its characters (explicit embeddings, overrides and isolates; numbers
// with their separators and signs; paired brackets; neutrals between runs) and the order in
// which a line of it is drawn. The library is loaded on the first call (Platform/IcuLibrary.h);
// where it cannot be, each call throws Common::Exception naming it, so that no text whose order
// needs its rules is laid out in another order.

#include <cstdint>
#include <string_view>
#include <vector>

#include "Platform/IcuLibrary.h"

namespace mvn {
namespace Platform {
namespace bidi {

// Whether the paragraph `text` reads right to left (rules P2 and P3): its first letter outside
// isolates is of a right-to-left script. Text without letters reads left to right.
bool IsRightToLeft(std::u32string_view text, const IcuLibrary* library = Icu());

// The embedding levels of the characters of the paragraph `text` in a paragraph of direction
// `rtl`, one for each character: even where the character reads left to right, odd where it
// reads right to left.
std::vector<std::uint8_t> Levels(std::u32string_view text, bool rtl,
                                 const IcuLibrary* library = Icu());

// The order in which `line`, one line of a paragraph of direction `rtl` whose characters have
// the embedding `levels` (as Levels gave them for the whole paragraph), is drawn from left to
// right: the k-th entry is the position in the line of the k-th character drawn. The blanks
// and isolates that end the line take the paragraph's level (rule L1), which `levels` is
// given; a combining mark keeps its place after its letter in reading order, so that in a run
// drawn from the right it comes before it.
std::vector<std::uint32_t> ReorderLine(std::u32string_view line, bool rtl, std::uint8_t* levels,
                                       const IcuLibrary* library = Icu());

// The character that shows `c` mirrored where it reads right to left (brackets, quotation
// marks, relations), or `c` itself.
char32_t Mirror(char32_t c, const IcuLibrary* library = Icu());

}  // namespace bidi
}  // namespace Platform
}  // namespace mvn
