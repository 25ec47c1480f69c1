// The text blocks: word fragments, runs, lines and paragraphs, how they grow and how any two
// of them merge into a line or a paragraph.

#include <gtest/gtest.h>

#include <memory>

#include "PDF/Text/TPara.h"
#include "Support/TextRuns.h"

namespace {

using namespace mvn::PDF;
using mvn::test::Describe;
using mvn::test::MakeRun;

// Font size 10, characters 5 wide.
std::unique_ptr<Block> R(const char* text, double x, double baseline)
{
    return MakeRun(text, x, baseline, 10, 5);
}

// Returns the concrete type because TPara::AddLine is given a TLine. Every run sits on the same
// baseline at size 10 with characters 5 wide, so {{"ab", 0}, {"cd", 10}} gives two runs that touch
// at x 10 and a line spanning 0..20.
std::unique_ptr<TLine> LineOf(std::initializer_list<std::pair<const char*, double>> runs,
                              double baseline)
{
    auto line = std::make_unique<TLine>();
    for (const auto& [text, x] : runs) line->AddRun(MakeRun(text, x, baseline, 10, 5));
    return line;
}

// The merge functions empty the owners passed to them, so they take std::unique_ptr<Block> by
// reference. A std::unique_ptr<TLine> variable would not bind to that, hence this wrapper with the
// base type.
std::unique_ptr<Block> L(std::initializer_list<std::pair<const char*, double>> runs,
                         double baseline)
{
    return LineOf(runs, baseline);
}

// Corners go round the box from its lower left: (x1, y1), (x2, y1), (x2, y2), (x1, y2).
Quad BoxQuad(double x1, double y1, double x2, double y2)
{
    return {x1, y1, x2, y1, x2, y2, x1, y2};
}

// Uses EXPECT, not ASSERT, so one wrong edge does not hide the other three.
void ExpectBox(const Rect& box, double x1, double y1, double x2, double y2)
{
    EXPECT_DOUBLE_EQ(box.x1, x1);
    EXPECT_DOUBLE_EQ(box.y1, y1);
    EXPECT_DOUBLE_EQ(box.x2, x2);
    EXPECT_DOUBLE_EQ(box.y2, y2);
}

TEST(WordFrag, CharactersGrowTheBoxAndQuad)
{
    WordFrag word;
    word.AddChar(BoxQuad(0, 0, 5, 10), Rect(0, 0, 5, 10), 'a', 7);
    // The second character reaches both below and above the first, so the union has to move y1 to
    // -2 and y2 to 12, not just extend the word to the right.
    word.AddChar(BoxQuad(5, -2, 9, 12), Rect(5, -2, 9, 12), 'b', 8);
    ASSERT_EQ(word.m_chars.size(), 2u);
    EXPECT_EQ(word.m_chars[1].unicode, 'b');
    EXPECT_EQ(word.m_chars[1].char_number, 8);
    ExpectBox(word.m_chars[1].box, 5, -2, 9, 12);
    ExpectBox(word.m_box, 0, -2, 9, 12);
    ExpectBox(QuadBox(word.m_quad), 0, -2, 9, 12);

    // After Clear the next first character starts the box afresh.
    word.m_flags = WordFrag::e_whitespace_before | WordFrag::e_whitespace_after;
    // The flags are set just before this so that the zero checked below is the work of Clear and
    // not the initial value.
    word.Clear();
    EXPECT_TRUE(word.IsEmpty());
    EXPECT_EQ(word.m_flags, 0);
    word.AddChar(BoxQuad(50, 50, 55, 60), Rect(50, 50, 55, 60), 'c', 9);
    // If the old extent survived Clear, the union would start at (0, -2) instead of (50, 50).
    ExpectBox(word.m_box, 50, 50, 55, 60);
    ExpectBox(QuadBox(word.m_quad), 50, 50, 55, 60);
}

TEST(WordFrag, SameCharsComparesUnicodeOnly)
{
    auto run = [](const char* text, double x) { return MakeRun(text, x, 0, 10, 5); };
    const auto ab = run("ab", 0);
    // The same letters 300 units further right still match, so the boxes take no part in the
    // comparison. The cases below cover a longer word, a different last letter and a shorter word,
    // so a comparison of the common prefix alone would fail.
    EXPECT_TRUE(WordFrag::SameChars(ab->m_words[0], run("ab", 300)->m_words[0]));
    EXPECT_FALSE(WordFrag::SameChars(ab->m_words[0], run("abc", 0)->m_words[0]));
    EXPECT_FALSE(WordFrag::SameChars(ab->m_words[0], run("ac", 0)->m_words[0]));
    EXPECT_FALSE(WordFrag::SameChars(ab->m_words[0], run("a", 0)->m_words[0]));
}

TEST(TRun, WordsAreCopiedAndUnited)
{
    TRun run;
    WordFrag word;
    word.AddChar(BoxQuad(0, 0, 5, 10), Rect(0, 0, 5, 10), 'a', 0);
    run.AddWord(word);
    word.Clear();
    word.AddChar(BoxQuad(20, 2, 25, 14), Rect(20, 2, 25, 14), 'b', 1);
    run.AddWord(word);
    word.Clear();  // the run holds its own copies
    ASSERT_EQ(run.m_words.size(), 2u);
    // One character here shows that clearing the caller's word did not reach into the run.
    EXPECT_EQ(run.m_words[1].m_chars.size(), 1u);
    ExpectBox(run.m_box, 0, 0, 25, 14);
    ExpectBox(QuadBox(run.m_quad), 0, 0, 25, 14);
    EXPECT_EQ(run.GetCharCount(), 2u);
}

// The width is the run's box width over its character count, but never less than 0.3 of the font
// size. With "abcd" at an advance of 2 the box is 8 wide, 8 / 4 = 2 is below 0.3 x 10, and the
// answer is 3. Spaces widen the box without being counted as characters.
TEST(TRun, AverageCharWidthIsAtLeastAThirdOfTheSize)
{
    struct Case {
        const char* text;
        double advance;
        double width;
    };
    const Case cases[] = {
        {"abcd", 5, 5},      // 20 wide over 4 characters
        {"abcd", 2, 3},      // narrow: 0.3 x 10
        {"ab cd", 5, 6.25},  // the space widens the box: 25 over 4 characters
        {"a", 40, 40},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(AverageCharWidth(*MakeRun(c.text, 0, 0, 10, c.advance)), c.width)
            << c.text;
    // With no characters there is nothing to divide by, so the lower limit of 0.3 x 10 is the
    // answer.
    TRun empty;
    empty.m_font_size = 10;
    EXPECT_DOUBLE_EQ(AverageCharWidth(empty), 3);
}

TEST(TLine, RunsGoLeftToRightAndAverageTheirSizes)
{
    TLine line;
    // The middle run goes in first, so that one later run has to go to each end. Insertion order
    // and reading order therefore differ.
    line.AddRun(MakeRun("cd", 50, 0, 10, 5));
    line.AddRun(MakeRun("ef", 100, 0, 10, 5));  // right of the line's x1: to the back
    line.AddRun(MakeRun("ab", 0, -1, 13, 5));   // left of it: to the front
    EXPECT_EQ(Describe(line), "[ab|cd|ef]");
    EXPECT_DOUBLE_EQ(line.m_font_size, 11);  // (13 + 10 x 2) / 3
    // A run's box goes from its baseline up by its font size: "ab" covers y -1..12 and the others
    // 0..10, which makes the union -1..12.
    ExpectBox(line.m_box, 0, -1, 110, 12);
    ExpectBox(QuadBox(line.m_quad), 0, -1, 110, 12);
    EXPECT_EQ(line.m_axis_aligned, 0);
}

TEST(TPara, LinesAverageTheirStep)
{
    TPara para;
    // Baselines fall down the page, with steps of 12 and then 10. The mean is a running one,
    // weighted by the number of lines already present.
    for (double baseline : {100.0, 88.0, 78.0}) para.AddLine(LineOf({{"ab", 0}}, baseline));
    ASSERT_EQ(para.m_lines.size(), 3u);
    // 12 after the second line, then (10 + 12 x 2) / 3.
    EXPECT_DOUBLE_EQ(para.m_line_step, 34.0 / 3);
    ExpectBox(para.m_box, 0, 78, 10, 110);
    EXPECT_DOUBLE_EQ(para.m_font_size, 10);
}

TEST(Block, ReachesBelowTheBottomEdge)
{
    const auto run = R("ab", 0, 100);
    // For a run of size 10 whose bottom edge is at 100, the line reach lies 5 lower, half a size,
    // and the paragraph reach 15 lower, one and a half sizes.
    EXPECT_DOUBLE_EQ(run->GetLineReach(), 95);
    EXPECT_DOUBLE_EQ(run->GetParagraphReach(), 85);
    const auto line = L({{"ab", 0}}, 100);
    EXPECT_DOUBLE_EQ(line->GetLineReach(), 95);
    TPara para;
    para.AddLine(LineOf({{"ab", 0}}, 100));
    // A paragraph answers 0 here, in keeping with the line merge cases below, where no paragraph
    // becomes part of a line.
    EXPECT_DOUBLE_EQ(para.GetLineReach(), 0);
    EXPECT_DOUBLE_EQ(para.GetParagraphReach(), 85);
    EXPECT_DOUBLE_EQ(run->GetCentreX(), 5);
    EXPECT_DOUBLE_EQ(run->GetCentreY(), 105);
}

// Baselines are given from the top down. P({0, -12}) has a line step of 12, which the paragraph
// merge cases rely on.
std::unique_ptr<Block> P(std::initializer_list<double> baselines)
{
    auto para = std::make_unique<TPara>();
    for (double baseline : baselines) para->AddLine(LineOf({{"ab", 0}}, baseline));
    return para;
}

// The blocks are given as functions rather than objects because a successful merge uses them up;
// each case builds its own pair when it runs. The identity is not looked at when result is null.
struct MergeCase {
    const char* name;
    std::unique_ptr<Block> (*self)();
    std::unique_ptr<Block> (*other)();
    const char* result;  // null: no merge
    // Which block the result is: 's' this block, 'o' the other, 'n' a new one.
    char identity;
};

// Checks the ownership contract along with the text. A refused merge returns null and leaves both
// blocks with their owners; a successful one empties both owners and hands everything to the
// result.
void RunMergeCase(const MergeCase& c, bool paragraph)
{
    std::unique_ptr<Block> self = c.self();
    std::unique_ptr<Block> other = c.other();
    // The addresses are taken before the merge, since afterwards the owners are empty and could no
    // longer tell which block survived.
    const Block* self_was = self.get();
    const Block* other_was = other.get();
    std::unique_ptr<Block> merged =
        paragraph ? self->MergeIntoParagraph(self, other) : self->MergeIntoLine(self, other);
    if (!c.result) {
        EXPECT_FALSE(merged) << c.name;
        EXPECT_EQ(self.get(), self_was) << c.name;
        EXPECT_EQ(other.get(), other_was) << c.name;
        return;
    }
    // Leaves this helper before the null result is dereferenced; the caller's loop still goes on
    // to the next case.
    ASSERT_TRUE(merged) << c.name;
    EXPECT_FALSE(self) << c.name;
    EXPECT_FALSE(other) << c.name;
    EXPECT_EQ(Describe(*merged), c.result) << c.name;
    const Block* expected = c.identity == 's' ? self_was : c.identity == 'o' ? other_was : nullptr;
    if (expected)
        EXPECT_EQ(merged.get(), expected) << c.name;
    else
        EXPECT_TRUE(merged.get() != self_was && merged.get() != other_was) << c.name;
}

TEST(Block, MergeIntoLineForEveryPairOfKinds)
{
    // Two runs make a new line, while an existing line is kept and extended. "ab" ends at x 10, so
    // "cd" at 16 leaves a gap of 6 and joins, while at 30 the gap is 20 and it does not.
    const MergeCase cases[] = {
        {"run, touching run", [] { return R("ab", 0, 0); }, [] { return R("cd", 10, 0); },
         "[ab|cd]", 'n'},
        {"run, run a little apart", [] { return R("ab", 0, 0); }, [] { return R("cd", 16, 0); },
         "[ab|cd]", 'n'},
        {"run, run too far", [] { return R("ab", 0, 0); }, [] { return R("cd", 30, 0); }, nullptr,
         ' '},
        {"run, run on another line", [] { return R("ab", 0, 0); }, [] { return R("cd", 10, 12); },
         nullptr, ' '},
        {"run, run of another size", [] { return R("ab", 0, 0); },
         [] { return std::unique_ptr<Block>(MakeRun("cd", 10, 0, 17, 5)); }, nullptr, ' '},
        {"run, line: the line takes it", [] { return R("ef", 20, 0); },
         [] {
             // The run is asked but the line survives, so the result is the other block.
             return L({{"ab", 0}, {"cd", 10}}, 0);
         },
         "[ab|cd|ef]", 'o'},
        {"line, run to the right",
         [] {
             return L({{"ab", 0}, {"cd", 10}}, 0);
         },
         [] { return R("ef", 20, 0); }, "[ab|cd|ef]", 's'},
        {"line, run to the left",
         [] {
             return L({{"cd", 10}, {"ef", 20}}, 0);
         },
         [] { return R("ab", 0, 0); }, "[ab|cd|ef]", 's'},
        {"line, run between neighbours it touches",
         [] {
             // The run fills 10..20 exactly, touching "ab" on its left and "ef" on its right.
             return L({{"ab", 0}, {"ef", 20}}, 0);
         },
         [] { return R("cd", 10, 0); }, "[ab|cd|ef]", 's'},
        {"line, run within but away from both",
         [] {
             // "cd" covers 30..40, which is 20 away from both "ab" (ending at 10) and "gh"
             // (starting at 60). Lying inside the line's box is not enough to join it.
             return L({{"ab", 0}, {"gh", 60}}, 0);
         },
         [] { return R("cd", 30, 0); }, nullptr, ' '},
        {"line, line to the right",
         [] {
             return L({{"ab", 0}, {"cd", 10}}, 0);
         },
         [] {
             return L({{"ef", 20}, {"gh", 30}}, 0);
         },
         "[ab|cd|ef|gh]", 's'},
        {"line, line to the left",
         [] {
             // The line asked is the one on the right: the other's runs go in front of its own,
             // yet it remains the surviving block.
             return L({{"ef", 20}, {"gh", 30}}, 0);
         },
         [] {
             return L({{"ab", 0}, {"cd", 10}}, 0);
         },
         "[ab|cd|ef|gh]", 's'},
        {"line, line far away",
         [] {
             return L({{"ab", 0}}, 0);
         },
         [] {
             return L({{"ef", 60}}, 0);
         },
         nullptr, ' '},
        {"paragraph, run",
         [] {
             // The run touches the paragraph's last line at x 10 on the same baseline, and still a
             // paragraph takes no part in a line merge, whichever side it is on.
             return P({0, -12});
         },
         [] { return R("cd", 10, -12); }, nullptr, ' '},
        {"run, paragraph", [] { return R("cd", 10, -12); },
         [] {
             return P({0, -12});
         },
         nullptr, ' '},
        {"line, paragraph",
         [] {
             return L({{"cd", 10}}, -12);
         },
         [] {
             return P({0, -12});
         },
         nullptr, ' '},
    };
    for (const MergeCase& c : cases) RunMergeCase(c, false);
}

TEST(Block, MergeIntoLineWeighsSizesByRunCount)
{
    std::unique_ptr<Block> line = L({{"ab", 0}, {"cd", 10}}, 0);
    auto other = std::make_unique<TLine>();
    other->AddRun(MakeRun("ef", 20, 0, 13, 5));
    // Moved into a base class owner because MergeIntoLine needs a std::unique_ptr<Block> it can
    // empty.
    std::unique_ptr<Block> owner = std::move(other);
    const auto merged = line->MergeIntoLine(line, owner);
    ASSERT_TRUE(merged);
    // Weighing the two lines equally would give 11.5 instead.
    EXPECT_DOUBLE_EQ(merged->m_font_size, 11);  // (10 x 2 + 13) / 3
    ExpectBox(merged->m_box, 0, 0, 30, 13);
}

TEST(Block, ARunInsertedBetweenNeighboursWidensTheLine)
{
    // "cd" sits a little low between "ab" and "ef": the line's box and quad must still hold it,
    // or the flows built on the line's box would cut through it.
    std::unique_ptr<Block> line = L({{"ab", 0}, {"ef", 20}}, 0);
    // The run covers y -2..10, so its top agrees with the line's and only the bottom edge has to
    // move.
    std::unique_ptr<Block> run = MakeRun("cd", 10, -2, 12, 5);
    const auto merged = line->MergeIntoLine(line, run);
    ASSERT_TRUE(merged);
    EXPECT_EQ(Describe(*merged), "[ab|cd|ef]");
    ExpectBox(merged->m_box, 0, -2, 30, 10);
    ExpectBox(QuadBox(merged->m_quad), 0, -2, 30, 10);
    EXPECT_DOUBLE_EQ(merged->m_font_size, (12 + 10 * 2) / 3.0);
}

TEST(Block, MergeIntoParagraphForEveryPairOfKinds)
{
    // A paragraph already present is extended in place; two runs or lines are put into a new one,
    // a bare run becoming a line of its own.
    const MergeCase cases[] = {
        {"run, run below", [] { return R("ab", 0, 0); }, [] { return R("cd", 0, -12); },
         "{[ab]/[cd]}", 'n'},
        {"run, line below", [] { return R("abcd", 0, 0); },
         [] {
             return L({{"cd", 0}, {"ef", 10}}, -12);
         },
         "{[abcd]/[cd|ef]}", 'n'},
        {"line, run below",
         [] {
             // "ef" covers 5..15, inside the 0..20 of the line above, so the left edges need not
             // agree.
             return L({{"ab", 0}, {"cd", 10}}, 0);
         },
         [] { return R("ef", 5, -12); }, "{[ab|cd]/[ef]}", 'n'},
        {"line, line below",
         [] {
             return L({{"ab", 0}}, 0);
         },
         [] {
             return L({{"cd", 0}}, -12);
         },
         "{[ab]/[cd]}", 'n'},
        {"paragraph, run below",
         [] {
             return P({0, -12});
         },
         [] { return R("cd", 0, -24); }, "{[ab]/[ab]/[cd]}", 's'},
        {"paragraph, line below",
         [] {
             return P({0, -12});
         },
         [] {
             return L({{"cd", 0}}, -24);
         },
         "{[ab]/[ab]/[cd]}", 's'},
        {"paragraph, line off its step",
         [] {
             // The paragraph's step is 12, but -30 lies 18 below its last baseline at -12.
             return P({0, -12});
         },
         [] {
             return L({{"cd", 0}}, -30);
         },
         nullptr, ' '},
        {"run, paragraph", [] { return R("ab", 0, 12); },
         [] {
             // The run is one step above the first line. Paragraphs grow downwards only, so it is
             // not put in front.
             return P({0, -12});
         },
         nullptr, ' '},
        {"paragraph, paragraph",
         [] {
             return P({0, -12});
         },
         [] {
             // The baselines would carry on the step of 12 exactly, yet two paragraphs are not
             // joined.
             return P({-24, -36});
         },
         nullptr, ' '},
        {"run, run five sizes below", [] { return R("ab", 0, 0); }, [] { return R("cd", 0, -50); },
         nullptr, ' '},
        {"run, run beside", [] { return R("ab", 0, 0); }, [] { return R("cd", 40, -12); }, nullptr,
         ' '},
    };
    for (const MergeCase& c : cases) RunMergeCase(c, true);
}

}  // namespace
