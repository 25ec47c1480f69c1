#pragma once
// Unicode's bidirectional algorithm (UAX #9), carried out by FriBidi: the direction of a
// paragraph, the embedding levels of its characters (explicit embeddings, overrides and
// isolates; numbers with their separators and signs; paired brackets; neutrals between runs)
// and the order in which a line of it is drawn. The library is loaded on the first call
// (Platform/FriBidiLibrary.h); where it is missing or lacks a call, each call returns false and
// leaves its outputs alone.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mvn {
namespace Platform {

struct FriBidiLibrary;

namespace bidi {

// The installed library (FriBidi()), null when there is none.
const FriBidiLibrary* Installed();

// The direction of the paragraph `text` (rules P2 and P3): `rtl` is set when its first letter
// outside isolates is of a right-to-left script; text without letters reads left to right.
bool ParagraphDirection(std::u32string_view text, bool& rtl,
                        const FriBidiLibrary* library = Installed());

// The embedding levels of the characters of the paragraph `text` in a paragraph of direction
// `rtl`, one for each character into `levels`: even where the character reads left to right,
// odd where it reads right to left.
bool Levels(std::u32string_view text, bool rtl, std::uint8_t* levels,
            const FriBidiLibrary* library = Installed());

// The order in which `line`, one line of a paragraph of direction `rtl` whose characters have
// the embedding `levels` (as Levels gave them for the whole paragraph), is drawn from left to
// right: `order[k]` is the position in the line of the k-th character drawn. The blanks that
// end the line take the paragraph's level (rule L1), which `levels` is given; a combining mark
// keeps its place after its letter in reading order, so that in a run drawn from the right it
// comes before it.
bool ReorderLine(std::u32string_view line, bool rtl, std::uint8_t* levels, std::uint32_t* order,
                 const FriBidiLibrary* library = Installed());

// The character that shows `c` mirrored where it reads right to left (brackets, quotation
// marks, relations), or `c` itself.
bool Mirror(char32_t c, char32_t& mirrored, const FriBidiLibrary* library = Installed());

}  // namespace bidi
}  // namespace Platform
}  // namespace mvn
