/*
 * Flattens a chain of flows into parallel text arrays, style runs and a stream of line and word
 * records. Write opens a line record, lets the block emit its characters back into this object,
 * then closes the record. Character coordinates wait in a side buffer until the word ends, because
 * a word record starts with its character count. Line headers are likewise written first with
 * provisional values and completed by EndLine. PushChar is the one place that appends text,
 * numbers and quads, which keeps the three in step.
 */
#include "PDF/Text/PageText.h"

#include <algorithm>
#include <cmath>

#include "PDF/Text/BlockFlow.h"
#include "PDF/Text/ExtractionFlags.h"
#include "PDF/Text/TLine.h"
#include "PDF/Text/TPara.h"
#include "PDF/Text/TRun.h"
#include "PDF/Text/TextChars.h"

namespace mvn {
namespace PDF {

namespace {

// Values of a line record without and with its quad.
constexpr std::size_t kLineHeader = 9;
constexpr std::size_t kTurnedLineHeader = 17;

// Room reserved by Reset: text units (and character numbers), quad and stream values, and
// coordinates of the open word.
constexpr std::size_t kReservedUnits = 20000;
constexpr std::size_t kReservedValues = 160000;
constexpr std::size_t kReservedWordValues = 256;

// Two styles are one when their sizes differ by less than this.
constexpr double kStyleSizeTolerance = 0.01;

constexpr std::uint16_t kSpace = 0x0020;
constexpr std::uint16_t kLineBreak = 0x000A;

bool IsLineEndHyphen(std::uint16_t unit) { return IsHyphenChar(unit) || unit == 0x00AD; }

// The size is compared with the stored style's, not the previous character's, so slow drift does
// not chain: after 12, a size of 12.006 still matches but 12.012 does not.
bool SameStyle(const TextStyle& style, std::uint32_t font_object, double font_size,
               const std::array<std::uint8_t, 3>& color)
{
    return style.font_object == font_object && style.color == color &&
           std::fabs(style.font_size - font_size) < kStyleSizeTolerance;
}

}  // namespace

// Value 0, the line count, has to exist before the first line, since EndLine increments it in
// place.
PageText::PageText() : m_stream(1, 0.0) {}

PageText::~PageText() = default;

void PageText::Reset(std::uint32_t flags)
{
    m_flags = flags;
    m_text.clear();
    m_char_numbers.clear();
    m_quads.clear();
    m_word_coordinates.clear();
    m_style_runs.clear();
    // Style runs point into these objects, so pointers taken from an earlier GetStyleRuns end
    // here.
    m_styles.clear();
    m_text.reserve(kReservedUnits);
    m_char_numbers.reserve(kReservedUnits);
    m_quads.reserve(kReservedValues);
    m_stream.reserve(kReservedValues);
    m_word_coordinates.reserve(kReservedWordValues);
    m_stream.assign(1, 0.0);
    m_line_axis_aligned = 0;
    m_line_header_index = 0;
    m_word_count = 0;
    m_word_start = 0;
    m_flow_count = 0;
    m_paragraph_count = 0;
    m_in_paragraph = 0;
    m_no_word_open = 1;
}

void PageText::Write(const BlockFlow& flows, const std::vector<HiddenRegion>& covers)
{
    for (const BlockFlow* flow = &flows; flow; flow = flow->m_next.get()) {
        ++m_flow_count;
        for (const std::unique_ptr<Block>& block : flow->m_blocks) {
            switch (block->GetKind()) {
            case Block::e_run: {
                const Rect box = QuadBox(block->m_quad);
                // A run standing alone has no TLine around it, so its line record is opened and
                // closed here.
                BeginLine(box, block->m_quad, block->m_axis_aligned != 0);
                block->Emit(*this, covers);
                EndLine();
                break;
            }
            case Block::e_line: WriteLine(static_cast<TLine&>(*block), covers); break;
            case Block::e_paragraph: block->Emit(*this, covers); break;
            }
        }
    }
}

void PageText::WriteLine(TLine& line, const std::vector<HiddenRegion>& covers)
{
    // Returning before BeginLine keeps an empty line out of the stream and out of the line count.
    if (line.m_runs.empty()) return;
    const Rect box = QuadBox(line.m_quad);
    BeginLine(box, line.m_quad, IsAxisAlignedQuad(line.m_quad, box));
    line.Emit(*this, covers);
    EndLine();
}

void PageText::BeginParagraph()
{
    ++m_paragraph_count;
    m_in_paragraph = 1;
}

void PageText::EndParagraph() { m_in_paragraph = 0; }

void PageText::BeginLine(const Rect& box, const Quad& quad, bool axis_aligned)
{
    m_line_axis_aligned = axis_aligned ? 1 : 0;
    m_line_header_index = static_cast<std::int32_t>(m_stream.size());
    // The first two values are parked start points, the page's word count and the record's own
    // index; EndLine turns both into differences.
    m_stream.push_back(m_word_count);
    m_stream.push_back(m_line_header_index);
    m_stream.push_back(m_flow_count);
    m_stream.push_back(m_in_paragraph ? m_paragraph_count : 0);
    m_stream.push_back(0);
    m_stream.push_back(box.x1);
    m_stream.push_back(box.y1);
    m_stream.push_back(box.x2);
    m_stream.push_back(box.y2);
    if (!axis_aligned) m_stream.insert(m_stream.end(), quad.begin(), quad.end());
}

void PageText::EndLine()
{
    // This must come before the header pointer is taken: it appends to the stream, which may move
    // the storage, and it counts the last word.
    EndWord(true);
    double* header = m_stream.data() + m_line_header_index;
    // If 12 words stood on the page when the line began and 15 do now, the line has 3, stored as
    // -3 when turned.
    const double words = m_word_count - header[e_line_words];
    if (m_line_axis_aligned)
        header[e_line_words] = words;
    else
        header[e_line_words] = words == 0 ? -0.1 : -words;
    header[e_line_length] = static_cast<double>(m_stream.size()) - header[e_line_length];
    const std::size_t size = m_text.size();
    // The last unit is now the line break, so u is the character before it and v the one before
    // that. "co-" plus its break sets the flag; a hyphen standing alone after a space does not.
    if (size >= 4) {
        const std::uint16_t u = m_text[size - 2];
        const std::uint16_t v = m_text[size - 3];
        if (IsLineEndHyphen(u) && v != kSpace && v != kLineBreak) header[e_line_hyphen] = 1;
    }
    m_stream[0] += 1;
}

void PageText::EndWord(bool line_break)
{
    // A punctuation word closes itself with a space, so the line may end with no word open. That
    // space becomes the line break, and no unit, quad or style entry is added.
    if (m_no_word_open) {
        if (line_break && !m_text.empty()) {
            m_text.back() = kLineBreak;
            m_char_numbers.back() = kLineBreakNumber;
        }
        return;
    }
    // Length counts text units while n below counts glyphs: one ligature expanded to two letters
    // gives n 1 and length 2.
    const double length = static_cast<double>(m_text.size()) - m_word_start;
    if (m_line_axis_aligned) {
        const std::size_t n = m_word_coordinates.size() / 2;
        m_stream.push_back(static_cast<double>(n));
        m_stream.push_back(m_word_start);
        m_stream.push_back(length);
        m_stream.push_back(m_word_coordinates.empty() ? 0 : m_word_coordinates.front());
        m_stream.push_back(m_word_coordinates.empty() ? 0 : m_word_coordinates.back());
    } else {
        const std::size_t n = m_word_coordinates.size() / 8;
        Quad word{};
        for (std::size_t i = 0; i < n; ++i) {
            Quad q;
            std::copy_n(m_word_coordinates.begin() + static_cast<std::ptrdiff_t>(8 * i), 8,
                        q.begin());
            // The first quad is copied, not united, because the all-zero start value is not the
            // quad of a character.
            if (i == 0)
                word = q;
            else
                UniteQuad(q, word);
        }
        const Rect box = QuadBox(word);
        m_stream.push_back(static_cast<double>(n));
        m_stream.push_back(m_word_start);
        m_stream.push_back(length);
        m_stream.push_back(box.x1);
        m_stream.push_back(box.y1);
        m_stream.push_back(box.x2);
        m_stream.push_back(box.y2);
        m_stream.insert(m_stream.end(), word.begin(), word.end());
    }
    m_stream.insert(m_stream.end(), m_word_coordinates.begin(), m_word_coordinates.end());
    m_word_coordinates.clear();
    if (line_break)
        PushChar(kLineBreak, kLineBreakNumber, nullptr);
    else
        PushChar(kSpace, kSpaceNumber, nullptr);
    // The whitespace unit went in without AddStyle; extending the last run over it leaves no gap
    // between style runs.
    if (!m_style_runs.empty()) m_style_runs.back().last += 1;
    m_no_word_open = 1;
    ++m_word_count;
    // Taken after the whitespace was appended, so the next word starts just past it.
    m_word_start = static_cast<std::int32_t>(m_text.size());
}

void PageText::AddChar(std::uint16_t unicode, std::int32_t char_number, const Quad& quad,
                       const Rect& page_box, std::uint32_t font_object, double font_size,
                       const std::array<std::uint8_t, 3>& color)
{
    const bool own_word = (m_flags & e_keep_punctuation) == 0 && IsPunctuationChar(unicode);
    // Closes the word before the punctuation; the call at the end closes the punctuation itself.
    // "a,b" thus becomes three words, with the text "a , b" before the final whitespace. With no
    // word open this call does nothing.
    if (own_word) EndWord(false);
    m_no_word_open = 0;
    // Coordinates are stored once per glyph, before any ligature is expanded. An aligned line
    // needs only the left and right edges, as GetCharQuad takes the heights from the line's box.
    if (m_line_axis_aligned) {
        m_word_coordinates.push_back(page_box.x1);
        m_word_coordinates.push_back(page_box.x2);
    } else {
        m_word_coordinates.insert(m_word_coordinates.end(), quad.begin(), quad.end());
    }
    if (m_flags & e_expand_ligatures) {
        for (const std::uint16_t unit : ExpandLigature(unicode)) {
            PushChar(unit, char_number, &quad);
            // AddStyle has to follow each PushChar, since it covers exactly the one unit just
            // appended.
            AddStyle(font_object, font_size, color);
        }
    } else {
        PushChar(unicode, char_number, &quad);
        AddStyle(font_object, font_size, color);
    }
    if (own_word) EndWord(false);
}

void PageText::PushChar(std::uint16_t unit, std::int32_t char_number, const Quad* quad)
{
    m_text.push_back(unit);
    m_char_numbers.push_back(char_number);
    if (quad) {
        m_quads.insert(m_quads.end(), quad->begin(), quad->end());
    } else if (m_quads.size() >= 8) {
        // The start is fixed before the vector grows, and values are read by index because
        // push_back may move the storage.
        const std::size_t from = m_quads.size() - 8;
        for (std::size_t i = 0; i < 8; ++i) m_quads.push_back(m_quads[from + i]);
    } else {
        // With no earlier quad to repeat, zeros keep eight values per unit.
        m_quads.insert(m_quads.end(), 8, 0.0);
    }
}

void PageText::AddStyle(std::uint32_t font_object, double font_size,
                        const std::array<std::uint8_t, 3>& color)
{
    const std::int32_t last = static_cast<std::int32_t>(m_text.size()) - 1;
    if (!m_style_runs.empty() &&
        SameStyle(*m_style_runs.back().style, font_object, font_size, color)) {
        m_style_runs.back().last += 1;
        return;
    }
    const TextStyle* style = nullptr;
    // Searches the newest styles first, so text that returns to an earlier style reuses its
    // object.
    for (auto it = m_styles.rbegin(); it != m_styles.rend(); ++it) {
        if (SameStyle(**it, font_object, font_size, color)) {
            style = it->get();
            break;
        }
    }
    if (!style) {
        // Each style has its own allocation, so the pointers held by style runs survive growth of
        // m_styles.
        m_styles.push_back(std::make_unique<TextStyle>(TextStyle{font_object, font_size, color}));
        style = m_styles.back().get();
    }
    m_style_runs.push_back(StyleRun{last, style});
}

int PageText::GetLineWordCount(const double* line)
{
    // -0.1 (a turned line without words) truncates to 0.
    return static_cast<int>(std::fabs(line[e_line_words]));
}

std::size_t PageText::GetLineHeaderSize(const double* line)
{
    return IsAxisAlignedLine(line) ? kLineHeader : kTurnedLineHeader;
}

std::size_t PageText::GetWordRecordSize(const double* line, const double* word)
{
    // Three characters take 5 + 6 = 11 values in an aligned line and 15 + 24 = 39 in a turned one;
    // adding this size to the word pointer leads to what follows the record.
    const std::size_t chars = static_cast<std::size_t>(word[e_word_chars]);
    return IsAxisAlignedLine(line) ? e_word_char_edges + 2 * chars : e_word_char_quads + 8 * chars;
}

// Index i counts glyphs, not text units, and must lie below the word's character count; it is not
// checked here.
void PageText::GetCharQuad(const double* line, const double* word, int i, Quad& quad)
{
    if (IsAxisAlignedLine(line)) {
        const double left = word[e_word_char_edges + 2 * i];
        const double right = word[e_word_char_edges + 2 * i + 1];
        const double y1 = line[e_line_box + 1];
        const double y2 = line[e_line_box + 3];
        quad = {left, y1, right, y1, right, y2, left, y2};
        return;
    }
    const double* source = word + e_word_char_quads + 8 * i;
    for (int k = 0; k < 8; ++k) quad[k] = source[k];
}

}  // namespace PDF
}  // namespace mvn
