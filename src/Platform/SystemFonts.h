#pragma once
// The fonts installed on the system, over fontconfig: the list of outline faces that can show a
// character set, and the face the system chooses for a request (family, weight, slant, pitch,
// character set). The font layer builds its system-font substitutes and form-field fonts on
// these two questions; it opens the chosen file itself.
//
// The configuration is fontconfig's usual one, read on first use; FONTCONFIG_FILE, when set
// before that, replaces it (the tests pin their view of the system fonts that way).
// ReloadSystemFonts forgets it, so that the next question reads the configuration again.
// All functions are safe to call from several threads.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mvn {
namespace Platform {

// Character sets of requests: the numbers the font layer carries in its font descriptions.
enum FontCharset : int {
    e_charset_ansi = 0,                  // listing: every face; matching: no language asked
    e_charset_symbol = 2,                // faces with a Windows symbol cmap
    e_charset_japanese = 128,            // language ja
    e_charset_korean = 129,              // language ko
    e_charset_chinese_simplified = 134,  // language zh-cn
    e_charset_chinese_traditional = 136  // language zh-tw
};

// One outline face of an installed font file.
struct SystemFace {
    std::u16string family;     // the face name: the font's first family name
    std::u16string style;      // "Regular", "Bold Italic", ...
    std::u16string full_name;  // empty when the font has none
    std::string file;          // UTF-8 path of the font file
    int index = 0;             // face index inside the file (collections)
    int weight = 400;          // OpenType weight class, 1..1000
    bool italic = false;       // italic or oblique
    bool fixed_pitch = false;  // monospaced
    // The character set the face was listed for, or for a match the requested one when the
    // face can show it, else e_charset_ansi.
    int charset = e_charset_ansi;
};

// Generic families a request falls back to when its family is not installed.
enum GenericFamily : int { e_generic_none = 0, e_generic_serif, e_generic_sans, e_generic_mono };

// What a caller asks the system for.
struct FontRequest {
    std::u16string family;
    int weight = 400;  // OpenType weight class; values outside 1..1000 are clamped
    bool italic = false;
    bool fixed_pitch = false;
    int charset = e_charset_ansi;
    int generic = e_generic_none;
    // When not 0, a character the face must show: the system then prefers faces that show it,
    // and a match that cannot is no match.
    char32_t coverage = 0;
};

// The outline faces that can show `charset` (e_charset_ansi: all of them), sorted by family,
// then weight, slant, style, file and index, so that every run sees one order. Named
// instances of variable fonts are not listed (their default instance is). Read once per
// character set and shared until ReloadSystemFonts; an unknown character set lists nothing.
std::shared_ptr<const std::vector<SystemFace>> ListSystemFaces(int charset);

// The face the system chooses for the request (fontconfig's best match after its
// substitutions and aliases), or nothing when no outline face is installed at all (or none shows
// the request's coverage character). The match need not have the family asked for: callers
// compare `family` to learn that.
std::optional<SystemFace> MatchSystemFace(const FontRequest& request);

// Forgets the configuration and the lists read from it.
void ReloadSystemFonts();

}  // namespace Platform
}  // namespace mvn
