#pragma once
// mvn::PDF::Fnt::FallbackFonts: fonts for text the toolkit writes into a document (the text of
// an appearance it makes) that the text's own font cannot show wherever the page is read. Each
// character comes from the first installed face of the system's ranking for the own font's
// description that shows it, as the characters a composite font lacks are drawn; the faces
// are embedded, each as a subset of the glyphs the text needs, so that every reader of the
// document draws the same glyphs. Runs of a face's characters are shaped by its own layout
// tables, so that joined scripts are drawn in the forms their readers expect. Only TrueType
// faces whose licence allows subsets to be embedded are taken; a character no such face shows
// has no font. The last faces opened stay open (their files mapped) for the texts that follow,
// in this document or another.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PDF/Font.h"
#include "Platform/SystemFonts.h"

namespace mvn {
namespace SDF {
class SDFDoc;
}
namespace PDF {
class FontImpl;
namespace Fnt {

// Whether `font` shows `character` wherever a page is read, and the code that shows it (one
// byte for a simple font, a two-byte code for a composite font):
// - a simple font: its encoding has a code for the character (a no-break space takes the
//   space's code when it has none of its own) and, when the font is embedded, its program has
//   a glyph for that code (a Type 3 font a glyph procedure);
// - a composite font: the character is in the Basic Multilingual Plane, its UTF-16 unit is a
//   code whose Unicode value, when the font gives one, is the character, and that code's CID
//   has a glyph in the embedded program; a font without a program shows nothing unless it
//   names a character collection other readers know (not Identity).
bool ShowsEverywhere(FontImpl& font, char32_t character, std::uint32_t& code);

class FallbackFonts {
public:
    // Faces ranked for the description of `font` (its family, weight, slant, pitch and
    // character set); made in `doc`.
    FallbackFonts(SDF::SDFDoc& doc, FontImpl& font);
    ~FallbackFonts();
    FallbackFonts(const FallbackFonts&) = delete;
    FallbackFonts& operator=(const FallbackFonts&) = delete;

    // Finds the face of a character, once; false when no installed face that can be embedded
    // shows it. The face's glyph for the character goes into its font.
    bool Add(char32_t character);
    // The face of a character added (an index), -1 for none.
    int FaceOf(char32_t character) const;

    // A glyph of a shaped run, in thousandths of an em: its advance, where it is drawn from the
    // pen, and the index in the run's text of the first character it stands for.
    struct ShapedGlyph {
        std::uint32_t glyph = 0;
        std::uint32_t cluster = 0;
        double advance = 0;
        double x = 0;
        double y = 0;
    };
    // The glyphs face `face` draws a run of its characters with (one direction, in the order
    // read), from left to right, as its layout tables choose and place them; empty when the
    // face cannot be shaped. Where the shaping library cannot be loaded, a run that needs it
    // (Platform::TextShaper::NeedsShaping) throws Platform::LibraryMissing naming it, and any
    // other is empty (drawn from each character's own glyph).
    std::vector<ShapedGlyph> Shape(int face, std::u32string_view text, bool rtl) const;
    // Before MakeFonts: a glyph of face `face` that the text needs (a glyph of a shaped run),
    // standing for `text` in the font's Unicode map (empty for none of its own). A glyph keeps
    // the first text given.
    void AddGlyph(int face, std::uint32_t glyph, const std::u32string& text);

    // Makes the font of every face the characters and glyphs added need. Characters added
    // afterwards have no font.
    void MakeFonts();
    // After MakeFonts: the font and the code (a two-byte CID) of a character added; false for
    // a character without.
    bool Find(char32_t character, Font& font, std::uint32_t& code) const;
    // After MakeFonts: the font of face `face` and the code of one of its glyphs; false for a
    // glyph that is not in it.
    bool FindGlyph(int face, std::uint32_t glyph, Font& font, std::uint32_t& code) const;

    // Closes the installed faces kept open for the next texts (toolkit shut-down; faces in use
    // close when their last user is done).
    static void ReleaseFaces();

private:
    struct Face;
    // The face of an installed face record, opened once; null when it cannot be embedded.
    Face* Open(const Platform::SystemFace& face);

    SDF::SDFDoc& m_doc;
    std::shared_ptr<const Platform::SystemFaceRanking> mp_ranking;
    std::vector<std::unique_ptr<Face>> m_faces;
    // Each character added: its face (an index of m_faces, -1 for none) and glyph.
    std::map<char32_t, std::pair<int, std::uint32_t>> m_chars;
    bool m_made = false;
};

}  // namespace Fnt
}  // namespace PDF
}  // namespace mvn
