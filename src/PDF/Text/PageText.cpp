#include "PDF/Text/PageText.h"

#include <cmath>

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

}  // namespace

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
    const std::size_t chars = static_cast<std::size_t>(word[e_word_chars]);
    return IsAxisAlignedLine(line) ? e_word_char_edges + 2 * chars : e_word_char_quads + 8 * chars;
}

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
