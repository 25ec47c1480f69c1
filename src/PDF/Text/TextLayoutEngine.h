#pragma once
// mvn::PDF::TextLayoutEngine: reads the content of a page and turns every visible glyph into a
// character of a word fragment. The fragments of one text element become a run (two whitespace
// glyphs in a row end a run early), and every finished run goes to the grouper, which returns
// the page's lines, paragraphs and reading-order flows.
//
// Unless the flags say to ignore them, the engine mirrors the content's clipping as a stack of
// rectangles (save, restore, the boxes of clipping paths, the crop box at the bottom), leaves
// out glyphs outside the current rectangle, and records the images drawn (covers) so that the
// writer can leave out text that a later opaque image hides.
//
// Glyph numbers count every glyph of every text element read, extracted or not (invisible and
// clipped glyphs too), so that they name the same glyph whatever the flags.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "PDF/ElementReader.h"
#include "PDF/OCG/Context.h"
#include "PDF/Page.h"
#include "PDF/Rect.h"
#include "PDF/Text/BlockFlow.h"
#include "PDF/Text/BlockGrouper.h"
#include "PDF/Text/HiddenRegion.h"
#include "PDF/Text/TRun.h"
#include "PDF/Text/TextLayoutState.h"
#include "PDF/Text/WordFrag.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class Element;
class GState;
struct CharData;

class TextLayoutEngine {
public:
    TextLayoutEngine();
    TextLayoutEngine(const TextLayoutEngine&) = delete;
    TextLayoutEngine& operator=(const TextLayoutEngine&) = delete;
    ~TextLayoutEngine();

    // Reads the page with the extraction flags and returns its flows in reading order, or null
    // when no text was kept. An operator or text element that raises an error is skipped, as
    // the renderer skips it, and reading goes on; errors of beginning the page propagate.
    std::unique_ptr<BlockFlow> ExtractPage(const Page& page, std::uint32_t flags);

    // The images recorded by the last ExtractPage, in content order.
    const std::vector<HiddenRegion>& GetCovers() const { return m_covers; }
    // Glyphs of the last ExtractPage, counted whether they were extracted or not.
    std::int32_t GetGlyphCount() const { return m_glyph_counter; }
    // Glyphs of the last ExtractPage skipped because their box was not finite.
    int GetNonFiniteGlyphCount() const { return m_non_finite_glyphs; }
    // The grouper's counts for the last ExtractPage.
    const BlockGrouper& GetGrouper() const { return *mp_grouper; }

    // The layout state for a text element: font, rotation and orientation group, upright
    // matrix, sizes, ascent and descent, colour. False (the state partly updated) when the
    // element's matrix collapses its x axis.
    bool UpdateTextState(Element& element, GState& gs);
    const TextLayoutState& GetTextState() const { return m_state; }

private:
    void WalkElements(std::vector<SDF::Obj*>& forms);
    void ReadTextObject();
    // The reader's next element; an operator the reader refuses is skipped (up to the bound on
    // content errors, which ends the level).
    Element* NextElement();
    // Reads the element's glyphs; an element that raises an error gives no text.
    void ReadTextElement(Element& element);
    void ReadGlyphs(Element& element);
    void FlushWord();
    void ClipToPath(Element& element);
    void AddCover(Element& element);
    // The glyph's box in text space.
    Rect GetGlyphBox(Element& element, const CharData& glyph);
    // The box of a Type 3 glyph procedure in glyph space; false when it draws nothing with a
    // box.
    bool GetType3ProcedureBox(Element& element, const CharData& glyph, Rect& box);

    Page m_page;
    std::unique_ptr<ElementReader> mp_reader;
    std::unique_ptr<OCG::Context> mp_ocg;  // the page's document's default layers
    WordFrag m_word;
    std::unique_ptr<TRun> mp_run;  // the run of the text element being read, or null
    std::vector<Rect> m_clip_stack;
    TextLayoutState m_state;
    std::unique_ptr<BlockGrouper> mp_grouper;
    std::uint32_t m_flags = 0;
    std::int32_t m_element_counter = 0;
    std::int32_t m_glyph_counter = 0;
    std::uint8_t m_last_glyph_whitespace = 0;
    std::vector<HiddenRegion> m_covers;
    int m_non_finite_glyphs = 0;
    int m_read_errors = 0;  // operators and elements skipped on this page
    // The glyph-space boxes of the Type 3 glyph procedures read on this page; false for a
    // procedure that drew nothing with a box.
    std::map<const SDF::Obj*, std::pair<bool, Rect>> m_type3_boxes;
};

}  // namespace PDF
}  // namespace mvn
