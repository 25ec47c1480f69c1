// The page text buffer's stream of line and word records, read back.

#include "PDF/Text/PageText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace mvn::PDF;

// Appends a line record and its word records as the writer lays them out; `words` holds each
// word's record values after its first three (character count, start, length).
struct Word {
    int chars;
    int start;
    int length;
    std::vector<double> values;
};

void AppendLine(std::vector<double>& stream, bool axis_aligned, int flow, int paragraph,
                bool hyphen, const Rect& box, const Quad& quad, const std::vector<Word>& words)
{
    const std::size_t header = stream.size();
    const double count = static_cast<double>(words.size());
    stream.push_back(axis_aligned ? count : words.empty() ? -0.1 : -count);
    stream.push_back(0);
    stream.insert(stream.end(), {double(flow), double(paragraph), hyphen ? 1.0 : 0.0, box.x1,
                                 box.y1, box.x2, box.y2});
    if (!axis_aligned) stream.insert(stream.end(), quad.begin(), quad.end());
    for (const Word& word : words) {
        stream.insert(stream.end(), {double(word.chars), double(word.start), double(word.length)});
        stream.insert(stream.end(), word.values.begin(), word.values.end());
    }
    stream[header + 1] = static_cast<double>(stream.size() - header);
    stream[0] += 1;
}

TEST(PageText, StreamRecordsReadBack)
{
    // An empty buffer's stream holds no lines.
    std::vector<double> stream = PageText().GetStream();
    ASSERT_EQ(stream, std::vector<double>{0});
    // "ab" and the ligature U+FB03 written as three units: one glyph, three text units.
    AppendLine(stream, true, 1, 1, false, Rect(72, 700, 95, 710), {},
               {{2, 0, 2, {72, 82, 72, 77, 77, 82}}, {1, 3, 3, {90, 95, 90, 95}}});
    // A line a quarter turned: the baseline runs up from (300, 100).
    const Quad line_quad{300, 100, 300, 110, 290, 110, 290, 100};
    AppendLine(stream, false, 1, 0, true, Rect(290, 100, 300, 110), line_quad,
               {{2, 7, 2, {290, 100, 300, 110,                      // box
                           300, 100, 300, 110, 290, 110, 290, 100,  // word quad
                           300, 100, 300, 105, 290, 105, 290, 100,  // first character
                           300, 105, 300, 110, 290, 110, 290, 105}}});
    AppendLine(stream, false, 2, 0, false, Rect(0, 0, 10, 10), {0, 0, 10, 0, 10, 10, 0, 10}, {});

    struct Expected {
        bool axis_aligned;
        int words;
        std::size_t header;
        std::vector<std::size_t> word_sizes;
        int flow;
        int paragraph;
        int hyphen;
    };
    const Expected expected[] = {
        {true, 2, 9, {5 + 4, 5 + 2}, 1, 1, 0},
        {false, 1, 17, {15 + 16}, 1, 0, 1},
        {false, 0, 17, {}, 2, 0, 0},
    };
    ASSERT_EQ(stream[0], 3);
    const double* line = stream.data() + 1;
    for (const Expected& e : expected) {
        EXPECT_EQ(PageText::IsAxisAlignedLine(line), e.axis_aligned);
        EXPECT_EQ(PageText::GetLineWordCount(line), e.words);
        EXPECT_EQ(PageText::GetLineHeaderSize(line), e.header);
        EXPECT_EQ(line[PageText::e_line_flow], e.flow);
        EXPECT_EQ(line[PageText::e_line_paragraph], e.paragraph);
        EXPECT_EQ(line[PageText::e_line_hyphen], e.hyphen);
        const double* word = line + PageText::GetLineHeaderSize(line);
        for (std::size_t size : e.word_sizes) {
            EXPECT_EQ(PageText::GetWordRecordSize(line, word), size);
            word += PageText::GetWordRecordSize(line, word);
        }
        EXPECT_EQ(word, line + static_cast<std::size_t>(line[PageText::e_line_length]));
        line = word;
    }
    EXPECT_EQ(line, stream.data() + stream.size());

    // Character quads: from the edges and the line's box, or as recorded.
    const double* first = stream.data() + 1;
    const double* ligature = first + 9 + 9;
    Quad quad{};
    PageText::GetCharQuad(first, first + 9, 1, quad);
    EXPECT_EQ(quad, (Quad{77, 700, 82, 700, 82, 710, 77, 710}));
    EXPECT_EQ(ligature[PageText::e_word_chars], 1);
    EXPECT_EQ(ligature[PageText::e_word_length], 3);
    PageText::GetCharQuad(first, ligature, 0, quad);
    EXPECT_EQ(quad, (Quad{90, 700, 95, 700, 95, 710, 90, 710}));
    const double* turned = first + static_cast<std::size_t>(first[PageText::e_line_length]);
    PageText::GetCharQuad(turned, turned + 17, 1, quad);
    EXPECT_EQ(quad, (Quad{300, 105, 300, 110, 290, 110, 290, 105}));
}

}  // namespace
