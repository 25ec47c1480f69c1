#pragma once
// mvn::PDF::PageText: the text of one page in reading order, flat: the text as UTF-16 units,
// for every unit the number of the glyph it came from and its quad, style runs, and a stream
// of line and word records with coordinates that search and selection read.
//
// The stream (doubles): value 0 is the number of lines. Each line is a line record followed by
// the word records of its words.
//
// Line record:
//   0      the number of words; negated when the line is not axis-aligned, and -0.1 for a line
//          that is not axis-aligned and has no words (so that its sign still tells)
//   1      the record's length: values from position 0 to the end of the last word record
//   2      flow number (flows count from 1)
//   3      paragraph number, or 0 for a line outside paragraphs
//   4      1 when the line ends with a hyphenated word, else 0
//   5-8    x1, y1, x2, y2 of the bounding box of the line's quad
//   9-16   the line's quad, only when the line is not axis-aligned
//
// Word record of n characters (glyphs) in an axis-aligned line:
//   0 n, 1 first text index, 2 length in text units (more than n where ligatures were
//   expanded), 3 left edge of the first character, 4 right edge of the last, then n pairs
//   (left edge, right edge), one per character.
// In any other line:
//   0 n, 1 first text index, 2 length in text units, 3-6 bounding box of the word quad, 7-14
//   the word quad, then n character quads of eight values.
//
// After each word the text holds one whitespace unit: a space (character number -1) between
// words of a line, a line break (-2) after the last word of a line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "PDF/Rect.h"
#include "PDF/Text/HiddenRegion.h"
#include "PDF/Text/TextGeometry.h"
#include "PDF/Text/TextStyle.h"

namespace mvn {
namespace PDF {

class BlockFlow;
class TLine;

class PageText {
public:
    // Positions in a line record.
    enum LineField : int {
        e_line_words = 0,
        e_line_length = 1,
        e_line_flow = 2,
        e_line_paragraph = 3,
        e_line_hyphen = 4,
        e_line_box = 5,
        e_line_quad = 9
    };
    // Positions in a word record; the box, quad and character quads of words in lines that
    // are not axis-aligned share positions with the edges of the other layout.
    enum WordField : int {
        e_word_chars = 0,
        e_word_start = 1,
        e_word_length = 2,
        e_word_left = 3,
        e_word_right = 4,
        e_word_char_edges = 5,
        e_word_box = 3,
        e_word_quad = 7,
        e_word_char_quads = 15
    };
    // Character numbers of the inserted whitespace units.
    static constexpr std::int32_t kSpaceNumber = -1;
    static constexpr std::int32_t kLineBreakNumber = -2;

    // One stretch of text in one style: the units after the previous run's last index up to
    // and including `last`.
    struct StyleRun {
        std::int32_t last;
        const TextStyle* style;
    };

    // An empty buffer: no text and a stream of no lines; no word open.
    PageText();
    PageText(const PageText&) = delete;
    PageText& operator=(const PageText&) = delete;
    ~PageText();

    // Starts the buffer afresh for a page extracted with `flags`: no text, no styles, a stream
    // of no lines, no word open, all counts 0; room is reserved for a dense page.
    void Reset(std::uint32_t flags);

    std::uint32_t GetFlags() const { return m_flags; }
    const std::vector<double>& GetStream() const { return m_stream; }
    const std::vector<std::uint16_t>& GetText() const { return m_text; }
    const std::vector<std::int32_t>& GetCharNumbers() const { return m_char_numbers; }
    // Eight values per text unit.
    const std::vector<double>& GetQuads() const { return m_quads; }
    const std::vector<StyleRun>& GetStyleRuns() const { return m_style_runs; }
    int GetParagraphCount() const { return m_paragraph_count; }
    int GetFlowCount() const { return m_flow_count; }

    // Writing. Write sets down a chain of flows in order: every flow adds 1 to the flow count,
    // and its runs, lines and paragraphs are written through their Emit with the covers (the
    // images recorded while the page was read).
    void Write(const BlockFlow& flows, const std::vector<HiddenRegion>& covers);
    // A line with at least one run: its record, its runs and its line break.
    void WriteLine(TLine& line, const std::vector<HiddenRegion>& covers);
    // The lines written between these two belong to a new paragraph.
    void BeginParagraph();
    void EndParagraph();
    // Opens a line record with the line's bounding box and, for a line that is not
    // axis-aligned, its quad.
    void BeginLine(const Rect& box, const Quad& quad, bool axis_aligned);
    // Closes the open word with a line break and completes the line record: its word count
    // (negated for a line that is not axis-aligned), its length and its hyphen flag.
    void EndLine();
    // Closes the open word: its record goes into the stream and a space (line_break false) or
    // a line break follows it in the text. Without an open word a line break replaces the last
    // unit of the text.
    void EndWord(bool line_break);
    // Adds a character to the open word (opening one), with its page box for the word
    // coordinates. Without e_keep_punctuation a punctuation character is a word of its own;
    // with e_expand_ligatures a ligature becomes its letters, sharing number and quad.
    void AddChar(std::uint16_t unicode, std::int32_t char_number, const Quad& quad,
                 const Rect& page_box, std::uint32_t font_object, double font_size,
                 const std::array<std::uint8_t, 3>& color);

    // Reading the stream. `line` points at a line record, `word` at one of its word records.
    static bool IsAxisAlignedLine(const double* line) { return !(line[e_line_words] < 0); }
    static int GetLineWordCount(const double* line);
    // Values of the line record before its first word record (9, or 17 with the quad).
    static std::size_t GetLineHeaderSize(const double* line);
    // Values of the word record.
    static std::size_t GetWordRecordSize(const double* line, const double* word);
    // The quad of character i of the word: for an axis-aligned line, (left, y1), (right, y1),
    // (right, y2), (left, y2) from the character's edges and the line's box; otherwise the
    // character's quad as recorded.
    static void GetCharQuad(const double* line, const double* word, int i, Quad& quad);

private:
    // Appends a unit with its number and quad; without a quad the previous unit's is repeated.
    void PushChar(std::uint16_t unit, std::int32_t char_number, const Quad* quad);
    // Extends the style runs over the last unit: the last run when its style is equal (same
    // font and colour, sizes closer than 0.01), else a new run of the last equal style made, or
    // of a new style.
    void AddStyle(std::uint32_t font_object, double font_size,
                  const std::array<std::uint8_t, 3>& color);

    std::uint8_t m_line_axis_aligned = 0;  // the line being written is axis-aligned
    std::int32_t m_line_header_index = 0;  // where the current line record starts in the stream
    std::int32_t m_paragraph_count = 0;    // paragraphs written so far
    std::int32_t m_flow_count = 0;         // reading-order flows written so far
    std::uint8_t m_in_paragraph = 0;       // set while a paragraph's lines are written
    std::vector<double> m_stream;
    std::vector<double> m_word_coordinates;  // of the open word's characters
    std::int32_t m_word_count = 0;           // words written so far on the page
    std::int32_t m_word_start = 0;           // text index where the open word begins
    std::uint8_t m_no_word_open = 1;
    std::uint32_t m_flags = 0;
    std::vector<std::uint16_t> m_text;
    std::vector<std::int32_t> m_char_numbers;  // parallel to the text
    std::vector<double> m_quads;               // eight per text unit
    std::vector<std::unique_ptr<TextStyle>> m_styles;
    std::vector<StyleRun> m_style_runs;
};

}  // namespace PDF
}  // namespace mvn
