#pragma once
// mvn::PDF::Block: the base of the text blocks of a page: runs (mvn::PDF::TRun), lines
// (mvn::PDF::TLine) and paragraphs (mvn::PDF::TPara). A line owns its runs, a paragraph its
// lines. Boxes are in the text's upright frame, quads in page space (PDF/Text/TextGeometry.h).

#include <cstdint>
#include <memory>
#include <vector>

#include "PDF/Rect.h"
#include "PDF/Text/HiddenRegion.h"
#include "PDF/Text/TextGeometry.h"

namespace mvn {
namespace PDF {

class PageText;

class Block {
public:
    enum Kind : std::uint8_t { e_run, e_line, e_paragraph };

    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    virtual ~Block() = default;

    Kind GetKind() const { return m_kind; }
    bool IsRun() const { return m_kind == e_run; }
    bool IsLine() const { return m_kind == e_line; }
    bool IsParagraph() const { return m_kind == e_paragraph; }

    // The height above which a later block cannot join this one's line: y1 - 0.5 x font size
    // for runs and lines, 0 for paragraphs (which join no line).
    virtual double GetLineReach() const = 0;
    // The height above which a later block cannot join this one's paragraph.
    double GetParagraphReach() const { return m_box.y1 - 1.5 * m_font_size; }

    // Joins `other` and this block into one line. `self` is the owner of this block. On success
    // the result holds both (it is this block, `other` or a new line) and `self` and `other`
    // are empty; otherwise the result is null and both are left as they were.
    virtual std::unique_ptr<Block> MergeIntoLine(std::unique_ptr<Block>& self,
                                                 std::unique_ptr<Block>& other) = 0;
    // The same for a paragraph in which `other` follows this block downward. A paragraph is
    // never merged as `other`.
    virtual std::unique_ptr<Block> MergeIntoParagraph(std::unique_ptr<Block>& self,
                                                      std::unique_ptr<Block>& other) = 0;

    // Writes the block's text into the page text buffer. A run writes its words (leaving out
    // characters an opaque image drawn later hides, unless the buffer's flags ignore covers),
    // a line its runs with the spaces between them, a paragraph its lines each as a line
    // record. Runs and lines are written inside a line record the caller opens and closes.
    virtual void Emit(PageText& text, const std::vector<HiddenRegion>& covers) = 0;

    double GetCentreX() const { return (m_box.x1 + m_box.x2) / 2; }
    double GetCentreY() const { return (m_box.y1 + m_box.y2) / 2; }

    Rect m_box;
    // A run's effective font size; for a line or paragraph the running average of its members'.
    double m_font_size = 0;
    // Set for runs whose text matrix has no rotation or shear; lines and paragraphs leave it
    // clear.
    std::uint8_t m_axis_aligned = 0;
    Quad m_quad{};

protected:
    explicit Block(Kind kind) : m_kind(kind) {}

private:
    const Kind m_kind;
};

// Takes the block out of `owner` as the derived kind T, which it must be.
template <class T>
std::unique_ptr<T> TakeBlockAs(std::unique_ptr<Block>& owner)
{
    return std::unique_ptr<T>(static_cast<T*>(owner.release()));
}

}  // namespace PDF
}  // namespace mvn
