#include "Platform/TextShaper.h"

#include <limits>

#include "Platform/HarfBuzzLibrary.h"

namespace mvn {
namespace Platform {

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
