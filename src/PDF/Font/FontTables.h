#pragma once
// The generated data of the font layer (made at build time by mvn_font_data_gen from the Adobe
// Glyph List, the ITC Zapf Dingbats glyph list and the Core 14 font metrics). Read through
// GlyphList.h and Base14.h.

#include <cstddef>
#include <cstdint>

namespace mvn::PDF::Fnt::data {

struct GlyphListEntry {
    const char* name;
    std::uint16_t unicode;  // the first value of a name that stands for several
};
struct CorporateUseEntry {
    std::uint16_t from;
    std::uint16_t to;
};
struct WidthEntry {
    const char* name;
    std::uint16_t width;
    std::int16_t code;  // the code in the font's built-in encoding, -1 for none
};
struct WidthList {
    const WidthEntry* entries;
    std::size_t size;
};

// Sorted by name in byte order.
extern const GlyphListEntry k_glyph_list[];
extern const std::size_t k_glyph_list_size;
extern const GlyphListEntry k_zapf_list[];
extern const std::size_t k_zapf_list_size;
// Sorted by `from`.
extern const CorporateUseEntry k_corporate_use[];
extern const std::size_t k_corporate_use_size;
// In standard-index order (Times-Roman ... ZapfDingbats).
extern const WidthList k_base14_widths[14];

}  // namespace mvn::PDF::Fnt::data
