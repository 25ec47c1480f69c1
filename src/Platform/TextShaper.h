#pragma once
// mvn::Platform::TextShaper: the glyphs an OpenType or TrueType face draws a run of text with,
// as the face's own layout tables choose and place them (HarfBuzz): the joined forms and
// ligatures of Arabic, Syriac and the other joined scripts, the conjuncts and reordered vowels
// of the scripts of India, marks placed on their letters, and kerning. The shaping library is
// loaded when the first shaper is made; where it is not installed no shaper is valid, and text
// is drawn from each character's own glyph.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace mvn {
namespace Platform {

struct HarfBuzzLibrary;

class TextShaper {
public:
    // Over the program of one face (not a collection), which must outlive the shaper. A
    // program the shaping library cannot read gives a shaper without glyphs (IsValid false).
    TextShaper(const std::uint8_t* program, std::size_t size);
    // The same with the calls of `library` (Platform/HarfBuzzLibrary.h), which outlives the
    // shaper; none gives a shaper without glyphs.
    TextShaper(const std::uint8_t* program, std::size_t size, const HarfBuzzLibrary* library);
    ~TextShaper();
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;

    bool IsValid() const { return mp_font != nullptr; }
    // Whether the shaper was made with a library: one made without (the shaping library cannot
    // be loaded) draws nothing that needs shaping as its readers expect it.
    bool HasLibrary() const { return mp_hb != nullptr; }

    // True when `text` holds a character whose glyph only the face's layout tables choose or
    // place as its readers expect: a letter of a script whose letters join (Arabic, Syriac,
    // N'Ko, Mongolian, ...), of a script whose syllables are built of reordered or conjoined
    // parts (the scripts of India and South-East Asia, Tibetan, the conjoining Hangul jamo),
    // or a combining mark (Hebrew points, accents set on a letter). Text without one (Latin,
    // Greek, Cyrillic, Chinese and Japanese characters, Hebrew without points) reads rightly
    // from each character's own glyph.
    static bool NeedsShaping(std::u32string_view text);
    // The face's units per em (1000 for a shaper that is not valid).
    int UnitsPerEm() const { return m_units_per_em; }

    // One glyph of a shaped run, in the face's units: its advance and where it is drawn from
    // the pen (the sum of the advances before it), and the index in the run's text of the
    // first character it stands for.
    struct Glyph {
        std::uint32_t glyph = 0;
        std::uint32_t cluster = 0;
        std::int32_t advance = 0;
        std::int32_t x_offset = 0;
        std::int32_t y_offset = 0;
    };
    // The glyphs of `text`, one run of one direction in the order it is read, in the order
    // they are drawn from left to right (a right-to-left run's last character first). The
    // script is the text's own; the default features of its script apply. Empty for a shaper
    // that is not valid. Safe to call from several threads at once.
    std::vector<Glyph> Shape(std::u32string_view text, bool rtl) const;

private:
    struct Font;
    const HarfBuzzLibrary* mp_hb = nullptr;
    Font* mp_font = nullptr;
    int m_units_per_em = 1000;
};

}  // namespace Platform
}  // namespace mvn
