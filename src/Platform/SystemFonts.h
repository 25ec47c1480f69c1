#pragma once
// The fonts installed on the system, over fontconfig: the list of outline faces that can show a
// character set, the face the system chooses for a request (family, weight, slant, pitch,
// character set), and the faces it falls back to, best first, for characters that face lacks.
// The font layer builds its system-font substitutes and form-field fonts on these questions; it
// opens the chosen files itself.
//
// The configuration is fontconfig's usual one, read on first use; FONTCONFIG_FILE, when set
// before that, replaces it (the tests pin their view of the system fonts that way).
// ReloadSystemFonts forgets it, so that the next question reads the configuration again.
// All functions are safe to call from several threads.

#include <functional>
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
    // Characters the face must show: the system then prefers faces that show them, and a
    // match that cannot show them all is no match.
    std::u32string coverage{};
};

// The installed faces in the order the system ranks them for a request: fontconfig's sorted
// list for the request without its coverage characters. The faces of the ranking that show a
// character keep that order among themselves, so the first of them is the face the sorted list
// puts first when the character is in the pattern. Read-only, so threads may share it.
class SystemFaceRanking {
public:
    ~SystemFaceRanking();
    SystemFaceRanking(const SystemFaceRanking&) = delete;
    SystemFaceRanking& operator=(const SystemFaceRanking&) = delete;

    // The best face that shows `character`; nothing when no installed face does.
    std::optional<SystemFace> FindCovering(char32_t character) const;
    // The best face that shows `character` and that `accept` takes; nothing when none does.
    std::optional<SystemFace> FindCovering(
        char32_t character, const std::function<bool(const SystemFace&)>& accept) const;
    // The number of faces ranked.
    std::size_t GetSize() const;

private:
    struct Sorted;
    explicit SystemFaceRanking(std::unique_ptr<Sorted> sorted);
    friend std::shared_ptr<const SystemFaceRanking> RankSystemFaces(const FontRequest& request);

    std::unique_ptr<Sorted> mp_sorted;
};

// The outline faces that can show `charset` (e_charset_ansi: all of them), sorted by family,
// then weight, slant, style, file and index, so that every run sees one order. Named
// instances of variable fonts are not listed (their default instance is). Read once per
// character set and shared until ReloadSystemFonts; an unknown character set lists nothing.
std::shared_ptr<const std::vector<SystemFace>> ListSystemFaces(int charset);

// The face the system chooses for the request (fontconfig's best match after its
// substitutions and aliases), or nothing when no outline face is installed at all (or none shows
// the request's coverage characters). The match need not have the family asked for: callers
// compare `family` to learn that.
std::optional<SystemFace> MatchSystemFace(const FontRequest& request);

// The ranking of the installed faces for a request (its coverage characters are not asked for).
// Made once per request and shared until ReloadSystemFonts, or until more than
// Limits::kMaxSystemFaceRankings requests have been ranked; empty without a configuration.
std::shared_ptr<const SystemFaceRanking> RankSystemFaces(const FontRequest& request);

// Forgets the configuration and the lists read from it.
void ReloadSystemFonts();

}  // namespace Platform
}  // namespace mvn
