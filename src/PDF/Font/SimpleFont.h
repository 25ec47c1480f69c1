#pragma once
// mvn::PDF::Fnt::SimpleFont: what the fonts with one-byte codes share (Type 1, multiple-master
// Type 1, TrueType, Type 3): the 256 glyph names of the encoding built from a base encoding and
// the Differences array, the 256 widths, and the 256 Unicode values derived from glyph names.
// Text takes a code's ToUnicode entry before its glyph name; glyph lookups the other way round.

#include <array>
#include <cstdint>
#include <list>
#include <string>

#include "PDF/Font/FontImpl.h"

namespace mvn::PDF::Fnt {

class SimpleFont : public FontImpl {
public:
    // Base encodings.
    enum BaseEncoding : std::int32_t {
        e_no_base = 0,
        e_standard = 1,
        e_win_ansi = 2,  // also a built-in Symbol or ZapfDingbats encoding
        e_mac_roman = 3,
        e_mac_expert = 4,
    };

    bool IsSimple() override { return true; }
    bool IsHorizontalMode() override { return true; }
    // widths[code] below 256, else 0.
    double GetWidth(std::uint32_t code) override;
    double GetMaxWidth() override;
    // The ToUnicode entry of the code, else the value of its glyph name.
    bool MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count) override;
    // The value of the code's glyph name, else its ToUnicode entry.
    bool MapToGlyphUnicode(std::uint32_t code, std::uint16_t* out, int capacity,
                           int& count) override;
    bool MapFromUnicode(std::uint16_t unicode, std::uint32_t& code) override;
    const char* const* GetEncoding() override { return m_encoding.data(); }
    Font::StandardType1Font GetBase14Index() override { return m_base14_type; }

    // Fills the widths from FirstChar, LastChar and Widths, or for a standard font without
    // Widths from its metrics. Throws "Font has invalid advance widths." and "Non-standard font
    // is missing 'Widths' array".
    void InitWidths();
    // Applies the Differences array of an Encoding dictionary; true when there was one. Throws
    // "Font has invalid encoding differences." for an element that is neither number nor name.
    bool AddEncodingDifferences();
    std::int32_t GetBaseEncodingKind() const { return m_base_encoding; }

protected:
    explicit SimpleFont(SDF::Obj* font_dict);

    // Reads the base encoding of the Encoding entry into the table; false when there is none.
    bool ReadBaseEncoding();
    // Copies a 256-name table into the encoding.
    void SetEncoding(const char* const* names, std::int32_t kind);
    // Keeps a copy of a name for the life of the font and returns it.
    const char* KeepName(const char* name);
    // Builds the Unicode table once.
    void BuildUnicodeTable();
    // MapToUnicode with the ToUnicode entry asked before or after the glyph name.
    bool MapCode(std::uint32_t code, std::uint16_t* out, int capacity, int& count,
                 bool to_unicode_first);
    // The standard font's ascent, descent and box for a font without a descriptor.
    void UseStandardMetrics();

    Font::StandardType1Font m_base14_type = Font::e_null;
    std::int32_t m_base_encoding = e_no_base;
    std::array<const char*, 256> m_encoding{};
    std::list<std::string> m_names;
    std::array<double, 256> m_widths{};
    // 0 unknown; 0xFF00: a ligature name to split.
    std::array<std::uint16_t, 256> m_unicode{};
    bool m_unicode_built = false;
};

}  // namespace mvn::PDF::Fnt
