#pragma once
// The registry of substitute font files and the font-name normalisation shared by font
// substitution, system-font matching and form-field fonts.
//
// The registry maps a family name to its styles ("Bold", "BoldItalic", "Italic", "Regular",
// ordered by byte value), each naming a font file and a face index in it. It is filled while
// the toolkit is configured (the configuration's "subst" elements), read without a lock while
// documents render, and emptied at shut-down.

#include <cstdint>
#include <map>
#include <string>

#include "Common/UString.h"

namespace mvn {
namespace PDF {

class FontRegistry {
public:
    // One registered face: the font file and the face's index in it.
    struct Entry {
        UString path;
        std::int32_t index = 0;
    };
    using StyleMap = std::map<std::string, Entry>;

    // Normalises a font name in place: drops a subset prefix ("ABCDEF+"), splits off the style
    // after the first ',' or else the first '-' (not at the start), sets `bold` when the style
    // holds "Bold", "Black" or "Demi" and `italic` when it holds "Italic" or "Oblique" (it
    // never clears them), cuts the style off when either was found, keeps the letters and
    // digits of the first 31 characters, and turns any "Trebuchet" name into "TrebuchetMS".
    // Cases are ignored throughout. `style` gets the text after the separator ("" without).
    static void NormalizeName(std::string& name, std::string& style, bool& bold, bool& italic);

    // Normalises the name and appends "-BoldItalic", "-Bold" or "-Italic" by the flags found.
    static void MakeStyledName(std::string& name);

    // Registers every face of the font file under its normalised family and style, and the
    // file under `name` itself (as "Regular", the face whose family and style match the
    // normalised name, else face 0) unless that name is registered already. False when
    // FreeType cannot open the file or it has no face.
    static bool AddFontFile(const UString& path, const std::string& name);

    // The file and face registered for a font name: the name as given, else its normalised
    // family, by the style the name carries with fallbacks through the flags to the family's
    // first style.
    static bool FindFont(const std::string& name, UString& path, std::int32_t& index);

    // Character collections of the configuration's "collection" substitutes.
    enum Collection : int {
        e_identity = 0,
        e_japan1 = 1,
        e_japan2 = 2,
        e_gb1 = 3,
        e_cns1 = 4,
        e_korea1 = 5,
        e_collection_count = 6
    };
    // The font file configured for a collection (empty when none). Set while the toolkit is
    // configured (under the toolkit mutex); an index outside the table is ignored.
    static void SetCollectionFile(int collection, const UString& path);
    static UString GetCollectionFile(int collection);

    // Empties the registry and the collection table (toolkit shut-down).
    static void Clear();

    // The registered family names and their styles (for diagnostics and tests).
    static const std::map<std::string, StyleMap>& GetFamilies();
};

}  // namespace PDF
}  // namespace mvn
