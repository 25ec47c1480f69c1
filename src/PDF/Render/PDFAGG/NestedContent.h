#pragma once
// Walks into nested content that both rasterizers share: the glyph procedures of Type 3 text,
// with the guard against procedures that show themselves again and the page's bound on how many
// procedures it runs, and the reading of forms that draw nothing for what they leave to the level
// that draws them.

#include <cstdint>
#include <vector>

#include "Common/Limits.h"
#include "PDF/CharIterator.h"
#include "PDF/Element.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "PDF/IElementReader.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

// Reported (once a page) when content is nested deeper than Limits::kMaxContentNesting.
inline constexpr const char* kNestedTooDeeply =
    "Content nested too deeply; the inner levels are skipped";

// Leaves the reader level entered last however the drawing inside it ends; a reader that fails
// to leave it reports its own damage.
struct ReaderLevel {
    IElementReader* reader;
    ~ReaderLevel();
};

// The Type 3 glyph procedures of one page's drawing: those being drawn on the way from the page
// down to the current glyph, and how many the page has run (its annotations included). Every
// context that draws a part of the page (the nested ones of soft masks and patterns too) uses the
// page's one.
class Type3Procedures {
public:
    // The message reported once a page when it has run Limits::kMaxType3Procedures.
    static constexpr const char* kSpentMessage =
        "Too many Type 3 glyphs on the page; the remaining glyphs are skipped";

    // A new page: none open, none run.
    void Reset();

    // Draws the glyphs of a Type 3 text run (the reader's current element): for each character
    // the reader enters its glyph procedure, `draw` draws what the reader then gives (returning
    // false to stop, when drawing is cancelled), and the reader leaves the procedure again. A
    // procedure that is being drawn further up (a glyph that shows itself again, directly or
    // through other glyphs, forms, patterns or soft masks) is not entered again: every level
    // could show several glyphs, and the work would grow exponentially with the depth. The
    // page runs at most Limits::kMaxType3Procedures procedures; a procedure inside others gets
    // a share of that bound halved with every procedure open above it (down to a 256th), so
    // that a deep fan-out stops while the glyphs further up and their nearer levels are still
    // drawn. Glyphs left out for the bound are reported through `report` (kSpentMessage), once
    // a page.
    template <class Draw, class Report>
    void DrawGlyphs(IElementReader& reader, Element& run, Draw&& draw, Report&& report)
    {
        const Font font = run.GetGState()->GetFont();
        const CharIterator end = run.GetCharIteratorEnd();
        for (CharIterator it = run.GetCharIterator(); it != end; ++it) {
            SDF::Obj* procedure = font.GetType3GlyphStream(it->char_code);
            if (IsOpen(procedure)) continue;
            if (IsSpent()) {
                if (!m_spent_reported) report(kSpentMessage);
                m_spent_reported = true;
                return;
            }
            ++m_run;
            const Opened opened(*this, procedure);
            reader.Type3FontBegin(*it);
            const ReaderLevel level{&reader};
            if (!draw()) return;
        }
    }

private:
    // Keeps a procedure on the open list for a scope (none for a code without a procedure).
    class Opened {
    public:
        Opened(Type3Procedures& owner, SDF::Obj* procedure);
        ~Opened();
        Opened(const Opened&) = delete;
        Opened& operator=(const Opened&) = delete;

    private:
        Type3Procedures& m_owner;
        bool m_pushed;
    };

    bool IsOpen(SDF::Obj* procedure) const;
    // Whether a procedure entered now would pass the share of the bound its depth has.
    bool IsSpent() const;

    std::vector<SDF::Obj*> m_open;
    std::uint64_t m_run = 0;
    bool m_spent_reported = false;
};

// Reads the form that is the reader's current element through to its end without drawing it,
// for a form that draws nothing (an empty BBox, or all of it outside the drawn area): what it
// leaves to the level that draws it still happens (a clip set at its end that no painting used
// clips at that level's next painting). `forms` holds the forms being drawn on the way down,
// this one already among them; the forms it draws in turn are read the same way, unless one is
// already on the way down or would open more than `levels` levels in all (this one counted).
void ReadFormThrough(IElementReader& reader, std::vector<SDF::Obj*>& forms, int levels);

}  // namespace PDF
}  // namespace mvn
