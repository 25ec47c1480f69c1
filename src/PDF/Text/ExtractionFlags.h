#pragma once
// The extraction flags: one 32-bit word that the layout engine, the grouper and the page text
// buffer all read. The text search extracts with every bit set (all ones).

#include <cstdint>

namespace mvn {
namespace PDF {

enum ExtractionFlag : std::uint32_t {
    // Ligature code points are written as their letters.
    e_expand_ligatures = 1,
    // Runs that repeat the words of an overlapping run at the same place are dropped.
    e_remove_duplicates = 2,
    // Punctuation stays inside words; without it every punctuation character is a word.
    e_keep_punctuation = 4,
    // Clipping paths, save/restore and images are ignored; no covered text is removed.
    e_ignore_clip_and_cover = 8,
    // Text in render mode 3 (invisible) is extracted.
    e_keep_invisible_text = 16
};

}  // namespace PDF
}  // namespace mvn
