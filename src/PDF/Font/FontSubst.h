#pragma once
// The system-font route of font substitution: a description of the system font a PDF font
// asks for (family, weight, slant, pitch, character set), the search of the installed faces
// for its family and style, and the name rules shared with the font registry.
//
// The system's fonts come from Platform/SystemFonts (fontconfig): the faces listed for a
// character set stand for the system's font enumeration, and its best match for the font the
// system creates from a description.

#include <cstdint>
#include <string>
#include <string_view>

namespace mvn {
namespace Platform {
struct SystemFace;
}

namespace PDF {
class FontImpl;

namespace FontSubst {

// Pitch and family bits of a description.
enum PitchAndFamily : std::uint8_t { e_fixed_pitch = 1, e_family_roman = 16, e_family_swiss = 32 };
// Kinds of enumerated fonts.
enum FontType : int { e_raster_fonttype = 1, e_device_fonttype = 2, e_truetype_fonttype = 4 };

// The description of a system font.
struct LogFont {
    std::int32_t height = -1000;  // an em of 1000 units
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 400;  // 100..900
    bool italic = false;
    bool underline = false;
    bool strike_out = false;
    std::uint8_t charset = 0;         // Platform::FontCharset
    std::uint8_t out_precision = 8;   // outline
    std::uint8_t clip_precision = 2;  // stroke
    std::uint8_t quality = 2;         // proof
    std::uint8_t pitch_and_family = 0;
    std::u16string face_name;  // at most 31 characters
};

// What the enumeration looks for and what it found.
struct SearchContext {
    std::u16string family;        // letters and digits only
    std::u16string style;         // the wanted style text, may be empty
    std::u16string family_style;  // the two joined
    LogFont found_face;
    bool found = false;
    bool found_with_style = false;
};

// FontRegistry::NormalizeName on UTF-16 text. Letters and digits beyond ASCII (CJK face names)
// are kept.
void ParseFontName(std::u16string& name, std::u16string& style, bool& bold, bool& italic);

// The letters and digits among the first 31 characters of a face name.
std::u16string KeepAlnum(std::u16string_view name);

// True for "Identity-H" and "Identity-V", otherwise whether the built-in resource document
// carries a CMap of that name (false without the document).
bool IsCMapAvailable(const char* name);

// One enumerated face: remembers the first face whose name starts with the wanted family and
// the face that also has the wanted style. False to stop the enumeration.
bool EnumFontFamProc(const Platform::SystemFace& face, int font_type, SearchContext& context);

// The description of the system font that draws `font`: family and weight from its descriptor
// (or its name), bold and italic from its flags and name, the character set of a symbolic font
// or of its CID collection, and the installed face that fits best, with the collection's
// fallback families. `alternative_charset` gets the character set of the face found. False when
// there are no system fonts at all.
bool MakeLogFont(FontImpl& font, LogFont& description, int& alternative_charset);

}  // namespace FontSubst
}  // namespace PDF
}  // namespace mvn
