#include "Platform/TextShaper.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "Platform/HarfBuzzLibrary.h"

namespace mvn {
namespace Platform {

namespace {

// The characters whose glyphs the shaping library chooses or places, in order: the letters of
// the scripts it shapes with rules of their own (joining, reordering, conjuncts) and the
// combining marks of every script. Digits and punctuation of those scripts are drawn as they
// are and are mostly left out.
struct Range {
    char32_t first;
    char32_t last;
};
// clang-format off
constexpr Range kShaped[] = {
    {0x0300, 0x036F},   // combining diacritical marks
    {0x0483, 0x0489},   // Cyrillic combining marks
    {0x0591, 0x05BD},   // Hebrew accents and points
    {0x05BF, 0x05BF},
    {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},
    {0x05C7, 0x05C7},
    {0x0600, 0x0605},   // Arabic signs spanning numbers
    {0x0610, 0x061A},   // Arabic marks
    {0x0620, 0x065F},   // Arabic letters and vowel marks
    {0x066E, 0x06D3},
    {0x06D5, 0x06EF},
    {0x06FA, 0x06FC},
    {0x06FF, 0x074F},   // Syriac
    {0x0750, 0x077F},   // Arabic supplement
    {0x07A6, 0x07B0},   // Thaana vowel marks
    {0x07CA, 0x07F5},   // N'Ko letters and marks
    {0x07FA, 0x07FA},
    {0x07FD, 0x07FD},
    {0x0816, 0x082D},   // Samaritan marks
    {0x0840, 0x085B},   // Mandaic
    {0x0860, 0x086A},   // Syriac supplement
    {0x0870, 0x089F},   // Arabic extended-B
    {0x08A0, 0x08FF},   // Arabic extended-A
    {0x0900, 0x0DFF},   // Devanagari to Sinhala
    {0x0E31, 0x0E31},   // Thai vowels and tone marks
    {0x0E33, 0x0E3A},
    {0x0E47, 0x0E4E},
    {0x0EB1, 0x0EB1},   // Lao vowels and tone marks
    {0x0EB3, 0x0EBC},
    {0x0EC8, 0x0ECE},
    {0x0F18, 0x0F19},   // Tibetan marks and subjoined letters
    {0x0F35, 0x0F35},
    {0x0F37, 0x0F37},
    {0x0F39, 0x0F39},
    {0x0F3E, 0x0F3F},
    {0x0F71, 0x0F87},
    {0x0F8D, 0x0FBC},
    {0x0FC6, 0x0FC6},
    {0x1000, 0x109F},   // Myanmar
    {0x1100, 0x11FF},   // Hangul jamo
    {0x135D, 0x135F},   // Ethiopic combining marks
    {0x1700, 0x17FF},   // Tagalog, Hanunoo, Buhid, Tagbanwa, Khmer
    {0x1800, 0x18AF},   // Mongolian
    {0x1900, 0x194F},   // Limbu
    {0x1980, 0x19DF},   // New Tai Lue
    {0x1A00, 0x1AAF},   // Buginese, Tai Tham
    {0x1AB0, 0x1AFF},   // combining diacritical marks extended
    {0x1B00, 0x1C4F},   // Balinese, Sundanese, Batak, Lepcha
    {0x1CD0, 0x1CFF},   // Vedic extensions
    {0x1DC0, 0x1DFF},   // combining diacritical marks supplement
    {0x20D0, 0x20FF},   // combining marks for symbols
    {0x2CEF, 0x2CF1},   // Coptic combining marks
    {0x2D7F, 0x2D7F},   // Tifinagh consonant joiner
    {0x2DE0, 0x2DFF},   // Cyrillic extended-A
    {0x302A, 0x302F},   // ideographic and Hangul tone marks
    {0x3099, 0x309A},   // combining kana voiced sound marks
    {0xA66F, 0xA67D},   // Cyrillic combining marks
    {0xA69E, 0xA69F},
    {0xA6F0, 0xA6F1},   // Bamum combining marks
    {0xA800, 0xA82F},   // Syloti Nagri
    {0xA840, 0xA877},   // Phags-pa
    {0xA880, 0xA8FF},   // Saurashtra, Devanagari extended
    {0xA926, 0xA92D},   // Kayah Li marks
    {0xA930, 0xA95F},   // Rejang
    {0xA960, 0xA97F},   // Hangul jamo extended-A
    {0xA980, 0xAAFF},   // Javanese, Myanmar extended, Cham, Tai Viet, Meetei Mayek
    {0xABC0, 0xABFF},   // Meetei Mayek
    {0xD7B0, 0xD7FF},   // Hangul jamo extended-B
    {0xFB1E, 0xFB1E},   // Hebrew point
    {0xFE20, 0xFE2F},   // combining half marks
    {0x101FD, 0x101FD}, // Phaistos disc combining mark
    {0x102E0, 0x102E0}, // Coptic epact combining mark
    {0x10376, 0x1037A}, // Old Permic marks
    {0x10A00, 0x10A5F}, // Kharoshthi
    {0x10AC0, 0x10AFF}, // Manichaean
    {0x10B80, 0x10BAF}, // Psalter Pahlavi
    {0x10D00, 0x10D3F}, // Hanifi Rohingya
    {0x10EAB, 0x10EAC}, // Yezidi marks
    {0x10EFD, 0x10EFF}, // Arabic extended-C marks
    {0x10F30, 0x10FFF}, // Sogdian, Old Uyghur, Chorasmian, Elymaic
    {0x11000, 0x11F5F}, // Brahmi to Kawi
    {0x16AF0, 0x16AF4}, // Bassa Vah marks
    {0x16B30, 0x16B36}, // Pahawh Hmong marks
    {0x16F00, 0x16F9F}, // Miao
    {0x16FE4, 0x16FE4},
    {0x16FF0, 0x16FF1},
    {0x1BC9D, 0x1BC9E}, // Duployan marks
    {0x1CF00, 0x1CF46}, // Znamenny combining marks
    {0x1D165, 0x1D169}, // musical combining marks
    {0x1D16D, 0x1D172},
    {0x1D17B, 0x1D182},
    {0x1D185, 0x1D18B},
    {0x1D1AA, 0x1D1AD},
    {0x1D242, 0x1D244},
    {0x1DA00, 0x1DAAF}, // Sutton SignWriting
    {0x1E000, 0x1E02F}, // Glagolitic combining letters
    {0x1E08F, 0x1E08F}, // Cyrillic combining mark
    {0x1E130, 0x1E136}, // Nyiakeng Puachue Hmong marks
    {0x1E2AE, 0x1E2AE}, // Toto mark
    {0x1E2EC, 0x1E2EF}, // Wancho marks
    {0x1E4EC, 0x1E4EF}, // Nag Mundari marks
    {0x1E8D0, 0x1E8D6}, // Mende Kikakui marks
    {0x1E900, 0x1E95F}, // Adlam
};
// clang-format on

// The binary search below needs the ranges in order, apart from each other.
constexpr bool InOrder()
{
    for (std::size_t i = 0; i < std::size(kShaped); ++i) {
        if (kShaped[i].first > kShaped[i].last) return false;
        if (i > 0 && kShaped[i - 1].last >= kShaped[i].first) return false;
    }
    return true;
}
static_assert(InOrder(), "the ranges of shaped characters are in order");

bool IsShaped(char32_t c)
{
    const Range* end = std::end(kShaped);
    const Range* at = std::upper_bound(std::begin(kShaped), end, c,
                                       [](char32_t x, const Range& r) { return x < r.first; });
    return at != std::begin(kShaped) && c <= std::prev(at)->last;
}

}  // namespace

bool TextShaper::NeedsShaping(std::u32string_view text)
{
    // Below U+0300 every character reads rightly alone.
    return std::any_of(text.begin(), text.end(),
                       [](char32_t c) { return c >= 0x0300 && IsShaped(c); });
}

// The shaping library's font over the program, at the face's own units.
struct TextShaper::Font {
    hb_font_t* font = nullptr;
};

TextShaper::TextShaper(const std::uint8_t* program, std::size_t size)
    : TextShaper(program, size, HarfBuzz())
{
}

TextShaper::TextShaper(const std::uint8_t* program, std::size_t size,
                       const HarfBuzzLibrary* library)
    : mp_hb(library)
{
    if (!mp_hb || !program || size == 0 || size > std::numeric_limits<unsigned>::max()) return;
    const HarfBuzzLibrary& hb = *mp_hb;
    hb_blob_t* blob = hb.blob_create(reinterpret_cast<const char*>(program), unsigned(size),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb.face_create(blob, 0);
    hb.blob_destroy(blob);
    const unsigned upem = hb.face_get_upem(face);
    if (hb.face_get_glyph_count(face) == 0 || upem == 0) {
        hb.face_destroy(face);
        return;
    }
    m_units_per_em = int(upem);
    hb_font_t* font = hb.font_create(face);
    hb.face_destroy(face);
    // Positions in the face's units, read from its own tables.
    hb.font_set_scale(font, int(upem), int(upem));
    hb.ot_font_set_funcs(font);
    hb.font_make_immutable(font);
    mp_font = new Font{font};
}

TextShaper::~TextShaper()
{
    if (!mp_font) return;
    mp_hb->font_destroy(mp_font->font);
    delete mp_font;
}

std::vector<TextShaper::Glyph> TextShaper::Shape(std::u32string_view text, bool rtl) const
{
    std::vector<Glyph> glyphs;
    if (!mp_font || text.empty() || text.size() > std::size_t(std::numeric_limits<int>::max()))
        return glyphs;
    const HarfBuzzLibrary& hb = *mp_hb;
    hb_buffer_t* buffer = hb.buffer_create();
    hb.buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()),
                        int(text.size()), 0, int(text.size()));
    hb.buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb.buffer_guess_segment_properties(buffer);
    hb.shape(mp_font->font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb.buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = hb.buffer_get_glyph_positions(buffer, &count);
    glyphs.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        Glyph& g = glyphs[i];
        g.glyph = info[i].codepoint;
        g.cluster = info[i].cluster;
        g.advance = position[i].x_advance;
        g.x_offset = position[i].x_offset;
        g.y_offset = position[i].y_offset;
    }
    hb.buffer_destroy(buffer);
    return glyphs;
}

}  // namespace Platform
}  // namespace mvn
