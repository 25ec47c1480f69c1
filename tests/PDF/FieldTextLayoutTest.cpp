#include "PDF/FieldTextLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/UString.h"
#include "PDF/Annots/TextMeasure.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementWriter.h"
#include "PDF/Field.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "SDF/Obj.h"
#include "Support/Bytes.h"
#include "Support/FormDoc.h"
#include "Support/SfntFixtures.h"

using namespace mvn;
using mvn::PDF::Field;
using mvn::test::FormDoc;
using mvn::test::ReadElement;
namespace layout = mvn::PDF::fieldlayout;

namespace {

UString U(const std::string& s) { return UString(s, UString::e_utf8_bytes); }

std::vector<std::string> Texts(const std::vector<ReadElement>& runs)
{
    std::vector<std::string> out;
    for (const ReadElement& r : runs) out.push_back(r.text);
    return out;
}

// --- The arithmetic ---------------------------------------------------------------------------

TEST(FieldTextLayoutTest, MultiLineSizeIsBisectedAndKeptWithinFourToTwelve)
{
    struct Case {
        double h;
        int lines;  // lines the text takes at any size
        double size;
    };
    const Case cases[] = {
        {1000, 1, 12},  // room for far more: the largest size
        {20, 50, 4},    // never fits: the smallest size
        // Too small to bisect: the middle of the range, then the smallest size.
        {0.1, 1, 4},
        {0, 1, 4},
    };
    for (const Case& c : cases) {
        int calls = 0;
        const layout::MultiLineSize fit = layout::FitMultiLineSize(c.h, c.h, [&](double, double) {
            ++calls;
            return c.lines;
        });
        EXPECT_EQ(fit.size, c.size) << c.h;
        EXPECT_EQ(fit.leading, 1.2 * c.size) << c.h;
        EXPECT_LE(calls, 100) << c.h;
    }
    // Within the limits the size is the one whose lines fill 0.85 h to within a unit, or the
    // height of the box inside the border where that is less.
    const struct {
        double h, inner_h, filled;
    } fills[] = {{100, 100, 85}, {100, 98, 85}, {100, 85, 85}, {100, 68, 68}, {100, 50, 50}};
    for (const auto& c : fills) {
        const layout::MultiLineSize fit = layout::FitMultiLineSize(
            c.h, c.inner_h, [](double, double leading) { return leading > 0 ? 8 : 0; });
        EXPECT_GT(fit.size, 4) << c.inner_h;
        EXPECT_LT(fit.size, 12) << c.inner_h;
        EXPECT_LT(std::fabs(c.filled - 8 * fit.state_leading), 1) << c.inner_h;
    }
    // Where the lines jump from 5 to 12 at size 7 the search ends between 6.97 (its last size
    // that fits) and 7.06 (the last tried, whose lines overflow): the size whose lines fit.
    const layout::MultiLineSize jump =
        layout::FitMultiLineSize(100, 100, [](double mid, double) { return mid < 7 ? 5 : 12; });
    EXPECT_EQ(jump.size, 6.97265625);
    EXPECT_EQ(jump.state_leading, 1.2 * 7.0556640625);
    // The range that never bisects reports its middle as the last size tried.
    EXPECT_DOUBLE_EQ(
        layout::FitMultiLineSize(0.1, 0.1, [](double, double) { return 1; }).state_leading,
        1.2 * 0.0425);
}

TEST(FieldTextLayoutTest, FirstLineStandsInsideTheBorder)
{
    struct Case {
        double h, depth, size, baseline;
        double descent = -207;  // Helvetica's
    };
    const Case cases[] = {
        // One leading and 1.5 below the top, where the border leaves room above the em.
        {90, 0, 12, 74.1},
        {90, 1, 12, 74.1},
        {90, 3, 12, 74.1},
        {90, 3.9, 12, 74.1},
        {90, 2, 4, 83.7},
        // Lower under a deeper border: the em ends at the top of the box inside it.
        {90, 8, 12, 70},
        {90, 16, 12, 62},
        {90, 3, 5, 82},
        {90, 16, 4, 70},
        // No lower than puts the descent on the bottom of that box, where it does not hold the
        // em and the descent: the top of the em is lost, not the letters below the baseline.
        {30, 8, 14, 8 + 0.207 * 14},
        {30, 8, 11.5, 30 - 8 - 11.5},
        {30, 8, 11.7, 8 + 0.207 * 11.7},
        {30, 8, 12, 8 + 0.35 * 12, -350},
        // A line larger than the box inside the border stands where it always did.
        {30, 8, 15, 30 - 1.2 * 15 - 1.5},
        {20, 1, 30, -1.5},
        {20, 8, 10, 6.5},
        {20, 1, 18, 20 - 20 - 1.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(layout::FirstLineBaseline(c.h, c.depth, c.size, c.descent), c.baseline, 1e-9)
            << c.h << " " << c.depth << " " << c.size;
}

TEST(FieldTextLayoutTest, SingleLineSizeShrinksByFivePercentSteps)
{
    const auto ten = [](double s) { return 10 * s; };
    struct Case {
        double h, w, inner_h, inner_w, size;
    };
    const Case cases[] = {
        // Width 10 per unit of size in a box 100 wide: 17 shrinks to the first size <= 9.5.
        {20, 100, 20, 100, 17 * std::pow(0.95, 12)},
        {20, 100, 18, 98, 17 * std::pow(0.95, 12)},
        {20, 1000, 18, 998, 17},
        // The box inside the border bounds both: its height the size to start from, its width
        // the text.
        {20, 1000, 16, 998, 16},
        {20, 1000, 4, 998, 4},
        {20, 100, 18, 90, 17 * std::pow(0.95, 13)},
        {20, 100, 8, 60, 8 * std::pow(0.95, 6)},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(layout::FitSingleLineSize(c.h, c.w, c.inner_h, c.inner_w, ten), c.size)
            << c.inner_h << " " << c.inner_w;
    // Never fits: stops at the first size of 4 or less.
    const double smallest = layout::FitSingleLineSize(20, 0, 20, 0, [](double) { return 1; });
    EXPECT_LE(smallest, 4);
    EXPECT_GT(smallest, 4 * 0.95);
    // A box no higher than 4 / 0.85 is not shrunk at all.
    EXPECT_DOUBLE_EQ(layout::FitSingleLineSize(4, 0, 4, 0, [](double) { return 1; }), 0.85 * 4);
}

TEST(FieldTextLayoutTest, DescentShiftAppliesOnlyAboveTheBoxHeight)
{
    struct Case {
        double size, h, descent, upem, shift;
    };
    const Case cases[] = {
        {30, 20, -200, 2000, 3},
        {30, 20, -200, 0, 6},  // no units per em: thousandths
        {20, 20, -200, 1000, 0},
        {10, 20, -200, 1000, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(layout::DescentShift(c.size, c.h, c.descent, c.upem), c.shift) << c.upem;
}

TEST(FieldTextLayoutTest, ListBoxSizeAndWindow)
{
    struct SizeCase {
        double inner_w, widest, size;
    };
    const SizeCase sizes[] = {
        {100, 50, 12},  {100, 200, 6},
        {100, 100, 12}, {10, 1000, 4},  // an option 100 times wider than the box
        {-2, 10, 4},
    };
    for (const SizeCase& c : sizes)
        EXPECT_EQ(layout::ListBoxAutoSize(c.inner_w, c.widest), c.size)
            << c.inner_w << " " << c.widest;

    struct WindowCase {
        int count;
        std::vector<int> selected;
        double lines;  // inner height in leadings
        int first, end;
        double shift;  // in leadings
    };
    const WindowCase windows[] = {
        {10, {8}, 4.5, 6, 10, 0},  // near the end, a half line: one line fewer
        {10, {2}, 4.5, 2, 7, 0},   // the last line partly outside the box
        {10, {}, 4.5, 0, 5, 0},
        {10, {8}, 4.9, 5, 10, -0.1},  // nearly a whole line: moved up instead
        {10, {9, 1}, 3, 8, 10, 0},    // a whole number of lines: one fewer
        {3, {}, 1e300, 0, 3, 0},      // any height: clamped before counting
        {3, {1}, 1e300, 0, 3, 0},
        {0, {}, 4, 0, 0, 0},
    };
    for (const WindowCase& c : windows) {
        const layout::ListWindow w = layout::ListBoxWindow(c.count, c.selected, c.lines * 12, 12);
        EXPECT_EQ(w.first, c.first) << c.count << " " << c.lines;
        EXPECT_EQ(w.end, c.end) << c.count << " " << c.lines;
        EXPECT_NEAR(w.shift, c.shift * 12, 1e-9) << c.count << " " << c.lines;
    }
    EXPECT_EQ(layout::ListBoxWindow(10, {}, 50, 0).end, 0);
}

TEST(FieldTextLayoutTest, CombCells)
{
    struct Case {
        int max_len;
        std::size_t length;
        int q;
        double x0, cell;
        int count;
    };
    const Case cases[] = {
        {5, 2, 0, 0, 20, 2}, {5, 2, 1, 60, 20, 2}, {5, 2, 2, 60, 20, 2},
        {5, 9, 1, 0, 20, 5}, {0, 2, 0, 0, 0, 0},   {-1, 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const layout::CombCells cells = layout::GetCombCells(c.max_len, 100, c.length, c.q);
        EXPECT_EQ(cells.count, c.count) << c.max_len << " " << c.q;
        if (c.count) {
            EXPECT_EQ(cells.x0, c.x0) << c.max_len << " " << c.q;
            EXPECT_EQ(cells.cell, c.cell) << c.max_len << " " << c.q;
        }
    }
}

// --- Wrapping with a real font ----------------------------------------------------------------

class FieldWrapTest : public ::testing::Test {
protected:
    FieldWrapTest() : m_form("/FT /Tx") {}

    // The fonts of a text in the form's Helvetica.
    const PDF::Annots::TextFonts& Fonts(const std::string& text)
    {
        m_fonts = std::make_unique<PDF::Annots::TextFonts>(
            *m_form.doc, PDF::Font(m_form.doc->GetObj(5)), U(text));
        return *m_fonts;
    }
    double Width(const std::string& s) { return Fonts(s).Width(U(s), 10); }

    // The lines written, read back.
    std::vector<ReadElement> Wrap(const std::string& text, double width, int q, int& lines)
    {
        PDF::ElementWriter writer;
        writer.Begin(*m_form.doc);
        writer.WriteElement(*m_builder.CreateTextBegin());
        Common::Matrix2D tm(1, 0, 0, 1, 5, 100);
        lines = Field::WrapText(q, tm, Fonts(text), 10, m_builder, &writer, width, 12, U(text));
        writer.WriteElement(*m_builder.CreateTextEnd());
        // Each line moves the matrix down but the last, which shows something after the last
        // line end (blanks show nothing).
        const std::size_t last_break = text.find_last_of("\r\n");
        const std::string last = text.substr(last_break == std::string::npos ? 0 : last_break + 1);
        const bool shown = last.find_first_not_of(' ') != std::string::npos;
        EXPECT_DOUBLE_EQ(tm.m_v, 100 - 12 * (lines - (shown ? 1 : 0)));
        return test::TextRuns(test::ReadElements(writer.End()));
    }

    FormDoc m_form;
    std::unique_ptr<PDF::Annots::TextFonts> m_fonts;
    PDF::ElementBuilder m_builder;
};

TEST_F(FieldWrapTest, WordsBreakAtTheWidthAndAtEveryLineBreak)
{
    struct Case {
        std::string text;
        double width;
        std::vector<std::string> lines;
        int count;
    };
    const Case cases[] = {
        // The first line ends with the blank.
        {"ab cd", Width("ab ") + 0.01, {"ab ", "cd"}, 2},
        {"ab cd", Width("ab cd") + 0.01, {"ab cd"}, 1},
        // A word longer than the width stands alone.
        {"abcdefgh ij", Width("ij") + 0.01, {"abcdefgh ", "ij"}, 2},
        {"ab abcdefgh ij", Width("ab ij") + 0.01, {"ab ", "abcdefgh ", "ij"}, 3},
        // Each CR and each LF ends a line: CR LF gives an empty line.
        {"a\r\nb", 1000, {"a", "b"}, 3},
        {"a\n", 1000, {"a"}, 1},
        {"", 1000, {}, 0},
    };
    for (const Case& c : cases) {
        int lines = 0;
        const std::vector<ReadElement> runs = Wrap(c.text, c.width, 0, lines);
        EXPECT_EQ(Texts(runs), c.lines) << c.text;
        EXPECT_EQ(lines, c.count) << c.text;
        // Counting without a writer gives the same number.
        Common::Matrix2D tm;
        EXPECT_EQ(
            Field::WrapText(0, tm, Fonts(c.text), 10, m_builder, nullptr, c.width, 12, U(c.text)),
            c.count);
    }
}

TEST_F(FieldWrapTest, LinesAreAlignedInTheWidth)
{
    const double width = 200;
    const double line = Width("ab");
    const double expected[] = {5, 5 + (width - line) / 2, 5 + width - line};
    for (int q = 0; q < 3; ++q) {
        int lines = 0;
        const std::vector<ReadElement> runs = Wrap("ab\nab", width, q, lines);
        ASSERT_EQ(runs.size(), 2u);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_NEAR(runs[i].tm.m_h, expected[q], 1e-4) << q;
            EXPECT_NEAR(runs[i].tm.m_v, 100 - 12.0 * i, 1e-4) << q;
        }
    }
}

// The blanks that end a line take no room: a word that fits without the blanks after it joins
// the line, and an aligned line is placed by its glyphs, not by its blanks, which it keeps. The
// words of "ab cd ab cd" in the width of "ab cd" broke as "ab / cd / ab cd", and a right-aligned
// or centred line stood the width of its blanks short of the last one. A line of blanks alone
// takes none either: after the last line end it is neither drawn nor counted.
TEST_F(FieldWrapTest, TrailingBlanksTakeNoRoom)
{
    struct Case {
        std::string text;
        double width;
        std::vector<std::string> lines;
        int count;
    };
    const double fits = Width("ab cd") + 0.01;  // less than "ab cd " takes
    const Case cases[] = {
        {"ab cd ab cd", fits, {"ab cd ", "ab cd"}, 2},
        {"ab cd    ab cd", fits, {"ab cd    ", "ab cd"}, 2},
        {"ab cd ab cd ab cd", fits, {"ab cd ", "ab cd ", "ab cd"}, 3},
        {"ab cd \nab cd", fits, {"ab cd ", "ab cd"}, 2},
        // Blanks that begin a line take their room.
        {"  ab cd", fits, {"  ab ", "cd"}, 2},
        // A word wider than the line still stands alone on it, its blanks after it.
        {"abcdefgh  ab", Width("ab") + 0.01, {"abcdefgh  ", "ab"}, 2},
        {"ab\n   ", 1000, {"ab"}, 1},
        {"   ", 1000, {}, 0},
    };
    for (const Case& c : cases) {
        const std::string& text = c.text;
        for (int q = 0; q < 3; ++q) {
            SCOPED_TRACE(c.text + " Q " + std::to_string(q));
            int lines = 0;
            const std::vector<ReadElement> runs = Wrap(text, c.width, q, lines);
            EXPECT_EQ(Texts(runs), c.lines);
            EXPECT_EQ(lines, c.count);
            Common::Matrix2D tm;
            EXPECT_EQ(
                Field::WrapText(q, tm, Fonts(text), 10, m_builder, nullptr, c.width, 12, U(text)),
                c.count);
            for (const ReadElement& r : runs) {
                const std::string shown = r.text.substr(0, r.text.find_last_not_of(' ') + 1);
                const double room = c.width - Width(shown);
                EXPECT_NEAR(r.tm.m_h, 5 + (q == 0 ? 0 : q == 1 ? room / 2 : room), 1e-9) << r.text;
            }
        }
    }
}

// A line is as wide as the advances of the glyphs that show it: a no-break space takes the
// space's, and a character no font shows adds nothing, inside the first plane or beyond it.
TEST_F(FieldWrapTest, LinesAreAsWideAsTheirGlyphs)
{
    // Helvetica's a, b and space at size 10.
    const double a = 5.56;
    const double space = 2.78;
    const std::pair<const char*, double> cases[] = {
        {"ab", 2 * a},       {"a b", 2 * a + space},  {"a\u00a0b", 2 * a + space},
        {"a\u0e01b", 2 * a}, {"a\U0001f600b", 2 * a}, {"\u0e01", 0},
        {"a\r\nb", 2 * a},
    };
    for (const auto& [text, width] : cases) EXPECT_NEAR(Width(text), width, 1e-9) << text;
}

// --- Whole fields -----------------------------------------------------------------------------

std::vector<ReadElement> Runs(FormDoc& form) { return test::TextRuns(form.Refresh()); }

TEST(FieldTextContentTest, SingleLinePositionsPasswordsAndValues)
{
    struct Case {
        std::string entries;
        std::string text;
        double x;  // < 0: W - width - bw, NaN: centred
        double y;
    };
    const double centred = std::nan("");
    const Case cases[] = {
        {"/V (abc) /Q 0", "abc", 1, 6.5},
        {"/V (abc) /Q 2", "abc", -1, 6.5},
        {"/V (abc) /Q 1", "abc", centred, 6.5},
        {"/V (abc) /Q 0 /BS << /W 1 /S /B >>", "abc", 2, 6.5},
        {"/V (abc) /Ff 8192", "***", 1, 6.5},
        // Control characters show as free text shows them: a TAB as a blank, a BEL not at all.
        {"/V (a\\tb\\007c)", "a bc", 1, 6.5},
        {"/V <FEFF0061000700620009> ", "ab ", 1, 6.5},
        {"/V (ab\\007) /Ff 8192", "**", 1, 6.5},
        {"/V <FEFF00E9> ", "\xE9", 1, 6.5},
        {"/V [(a) (b)]", "", 1, 6.5},
        {"/V 6 0 R", "streamed", 1, 6.5},
    };
    for (const Case& c : cases) {
        FormDoc form("/FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) " + c.entries,
                     {"<< /Length 8 >>\nstream\nstreamed\nendstream"});
        const std::vector<ReadElement> runs = Runs(form);
        ASSERT_EQ(runs.size(), 1u) << c.entries;
        if (c.text != "\xE9") {
            EXPECT_EQ(runs[0].text, c.text) << c.entries;
        }
        double x = c.x;
        if (std::isnan(x)) x = (100 - runs[0].width) / 2;
        if (x < 0) x = 100 - runs[0].width + c.x;
        EXPECT_NEAR(runs[0].tm.m_h, x, 1e-3) << c.entries;
        EXPECT_NEAR(runs[0].tm.m_v, c.y, 1e-3) << c.entries;
        EXPECT_EQ(runs[0].font_size, 10) << c.entries;
    }
    // Text larger than the box is raised by its descent, which the font gives in thousandths of
    // text space whatever its program's units per em: here the default appearance's font embeds
    // a program of 2048 units.
    {
        const std::vector<std::uint8_t> program =
            test::ReadFileBytes(test::FixtureFontPath("tt-upem-2048.ttf"));
        FormDoc tall(
            "/FT /Tx /Rect [0 0 100 20] /DA (/Fine 30 Tf 0 g) /V (ABC)",
            {"<< /Type /Font /Subtype /TrueType /BaseFont /VistrelFine /Encoding /WinAnsiEncoding "
             "/FirstChar 65 /LastChar 67 /Widths [249 254 259] /FontDescriptor 7 0 R >>",
             "<< /Type /FontDescriptor /FontName /VistrelFine /Flags 32 /FontBBox [0 -200 1000 "
             "800] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 "
             "8 0 R >>",
             "<< /Length " + std::to_string(program.size()) + " >>\nstream\n" +
                 std::string(program.begin(), program.end()) + "\nendstream"},
            "/DR << /Font << /Helv 5 0 R /Fine 6 0 R >> >> /DA (/Helv 0 Tf 0 g)");
        const std::vector<ReadElement> raised = Runs(tall);
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].text, "ABC");
        ASSERT_LT(raised[0].descent, 0);
        EXPECT_EQ(raised[0].units_per_em, 2048);
        EXPECT_NEAR(raised[0].tm.m_v, (20 - 30) / 2.0 + 1.5 + 30 * -raised[0].descent / 1000, 1e-3);
    }

    // A value that is neither text nor a list writes nothing.
    FormDoc number("/FT /Tx /Rect [0 0 100 20] /V 12");
    EXPECT_TRUE(Runs(number).empty());
}

TEST(FieldTextContentTest, AutomaticSizes)
{
    // Single line: 0.85 H when it fits, else shrunk until it takes at most 0.95 W.
    FormDoc small("/FT /Tx /Rect [0 0 200 20] /V (ab)");
    std::vector<ReadElement> runs = Runs(small);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_DOUBLE_EQ(runs[0].font_size, 17);
    FormDoc wide("/FT /Tx /Rect [0 0 100 20] /V (a rather long value for a small field)");
    runs = Runs(wide);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_LT(runs[0].font_size, 17);
    EXPECT_GT(runs[0].font_size, 4);
    EXPECT_LE(runs[0].width, 95 + 1e-6);
    EXPECT_GT(runs[0].width * 17 / runs[0].font_size, 95);

    // Multi-line: always within 4 to 12, every line within the box.
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    struct Case {
        const char* rect;
        double min, max;
    };
    const Case cases[] = {
        {"[0 0 100 200]", 12, 12}, {"[0 0 100 40]", 4, 12}, {"[0 0 100 3]", 4, 4}};
    for (const Case& c : cases) {
        FormDoc form(std::string("/FT /Tx /Ff 4096 /Rect ") + c.rect + " /V (" + text + ")");
        runs = Runs(form);
        ASSERT_FALSE(runs.empty()) << c.rect;
        for (const ReadElement& r : runs) {
            EXPECT_GE(r.font_size, c.min) << c.rect;
            EXPECT_LE(r.font_size, c.max) << c.rect;
            EXPECT_LE(r.width, 100) << c.rect << " " << r.text;
        }
    }
}

TEST(FieldTextContentTest, MultiLineWithAFixedSize)
{
    FormDoc form("/FT /Tx /Ff 4096 /Rect [0 0 100 40] /DA (/Helv 10 Tf 0 g) /V (first\rsecond)");
    const std::vector<ReadElement> runs = Runs(form);
    ASSERT_EQ(Texts(runs), (std::vector<std::string>{"first", "second"}));
    // bw 1, then 2 right and 1.5 down from the top less one leading of 12.
    EXPECT_NEAR(runs[0].tm.m_h, 3, 1e-4);
    EXPECT_NEAR(runs[0].tm.m_v, 40 - 12 - 1.5, 1e-4);
    EXPECT_NEAR(runs[1].tm.m_v, 40 - 24 - 1.5, 1e-4);
}

// The first line of a multi-line field or a list box moves steadily as its size grows, and
// keeps its letters inside the box inside the border wherever it is lowered to fit there: a line of
// the box's height or a little less (size 14 in a box 30 high under an 8-point border) was lowered
// to put its em at the top of that box, which put its descent under the bottom of the border
// ("Eqypt iq"), where a quarter point larger it stood 3.4 points higher, whole.
TEST(FieldTextContentTest, FirstLineMovesSteadilyWithItsSize)
{
    const struct {
        const char* entries;
        double depth;
    } borders[] = {{"/BS << /W 8 >>", 8},
                   {"/BS << /W 4 /S /B >>", 8},
                   {"/BS << /W 2 /S /I >>", 4},
                   {"/BS << /W 1 >>", 1}};
    const char* const kinds[] = {"/FT /Tx /Ff 4096 /V (Egypt jg)",
                                 "/FT /Ch /Opt [(Egypt jg) (Hx)]"};
    const double h = 30;
    const double step = 0.25;
    const double e = 1e-3;
    for (const char* kind : kinds) {
        for (const auto& border : borders) {
            double last = 0;
            for (double size = 4; size <= 24; size += step) {
                SCOPED_TRACE(std::string(kind) + " " + border.entries + " size " +
                             std::to_string(size));
                std::string da = std::to_string(size);
                FormDoc form("/Rect [0 0 131 30] /MK << /BC [0 0 1] >> " +
                             std::string(border.entries) + " /DA (/Helv " + da + " Tf 0 g) " +
                             kind);
                const std::vector<ReadElement> runs = Runs(form);
                ASSERT_FALSE(runs.empty());
                const double baseline = runs[0].tm.m_v;
                const double descent = std::fabs(runs[0].descent) * size / 1000;
                if (size > 4) {
                    // It moves by no more than a leading of the step.
                    EXPECT_LE(std::fabs(baseline - last), 1.2 * step + e);
                }
                last = baseline;
                // Lowered from its place (one leading and 1.5 below the top), it keeps its
                // descent inside the border.
                if (baseline < h - std::min(1.2 * size, h) - 1.5 - e) {
                    EXPECT_GE(baseline - descent, border.depth - e);
                }
                // Its em is under the top of the box inside the border where that box holds it.
                if (size + descent <= h - 2 * border.depth) {
                    EXPECT_LE(baseline + size, h - border.depth + e);
                }
            }
        }
    }
}

// The lines of a right-aligned or centred multi-line field end inside the box within its
// border: those of an automatic size, which fill the box's whole width, are measured with the
// blank that ends them, and a line without one (the last of a paragraph) was drawn to end a
// border width past the box, its last letter cut by the clip.
TEST(FieldTextContentTest, AlignedLinesEndInsideTheBorder)
{
    const char* const texts[] = {"The quick brown fox jumps over the lazy dog again and again",
                                 "Short line\\rThe quick brown fox jumps",
                                 "Brown foxes jump\\rover lazy dogs"};
    const struct {
        const char* border;
        double bw;
    } borders[] = {{"/MK << /BC [0 0 0] >>", 1}, {"/MK << /BC [0 0 0] >> /BS << /W 3 >>", 3}};
    for (const char* text : texts) {
        for (const auto& border : borders) {
            for (const int size : {0, 12}) {
                for (const int q : {1, 2}) {
                    SCOPED_TRACE(std::string(text) + " " + border.border + " size " +
                                 std::to_string(size) + " Q " + std::to_string(q));
                    FormDoc form("/FT /Tx /Ff 4096 /Rect [310 100 430 180] /Q " +
                                 std::to_string(q) + " /DA (/Helv " + std::to_string(size) +
                                 " Tf 0 g) /V (" + text + ") " + border.border);
                    const std::vector<ReadElement> runs = Runs(form);
                    ASSERT_GT(runs.size(), 1u);
                    for (const ReadElement& r : runs) {
                        // Helvetica's blank is 278 thousandths wide.
                        const std::size_t blanks = r.text.size() - 1 - r.text.find_last_not_of(' ');
                        const double end = r.tm.m_h + r.width - blanks * 0.278 * r.font_size;
                        EXPECT_GE(r.tm.m_h, border.bw - 1e-6) << r.text;
                        EXPECT_LE(end, 120 - border.bw + 1e-6) << r.text;
                    }
                }
            }
        }
    }
}

// A value of many thousand characters in one paragraph is laid out in the size that fits it
// in a moment, though the size is sought by laying it out many times over.
TEST(FieldTextContentTest, LongMultiLineValuesAreLaidOutQuickly)
{
    const char* const words[] = {"lorem ", "ipsum ",       "dolor ",      "sit ",
                                 "amet, ", "consectetur ", "adipiscing ", "elit "};
    std::string value;
    for (std::size_t i = 0; value.size() < 60000; ++i) value += words[i * 7 % 8];
    FormDoc form("/FT /Tx /Ff 4096 /Rect [0 0 540 720] /V (" + value + ")");
    // The processor time of this process, which other programs running beside it leave alone.
    const std::clock_t start = std::clock();
    const std::vector<ReadElement> runs = Runs(form);
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    ASSERT_FALSE(runs.empty());
    std::string shown;
    for (const ReadElement& r : runs) {
        EXPECT_EQ(r.font_size, runs[0].font_size);
        EXPECT_LE(r.width, 540);
        shown += r.text;
    }
    EXPECT_EQ(shown, value);
    EXPECT_LT(seconds, 10.0);
}

TEST(FieldTextContentTest, CombCellsHoldOneCharacterEach)
{
    struct Case {
        const char* entries;
        std::vector<double> centres;
    };
    const Case cases[] = {
        {"/MaxLen 5 /Q 0", {10, 30}},
        {"/MaxLen 5 /Q 1", {70, 90}},
        {"/MaxLen 5 /Q 2", {70, 90}},
        // Multi-line fields have no comb.
        {"/MaxLen 5 /Ff 16781312", {}},
    };
    for (const Case& c : cases) {
        FormDoc form(std::string("/FT /Tx /Ff 16777216 /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) "
                                 "/V (ab) ") +
                     c.entries);
        const std::vector<ReadElement> runs = Runs(form);
        if (std::string(c.entries).find("16781312") != std::string::npos) {
            EXPECT_EQ(Texts(runs), (std::vector<std::string>{"ab"}));
            continue;
        }
        ASSERT_EQ(runs.size(), c.centres.size()) << c.entries;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_NEAR(runs[i].tm.m_h + runs[i].width / 2, c.centres[i], 1e-3) << c.entries;
            EXPECT_NEAR(runs[i].tm.m_v, 6.5, 1e-3) << c.entries;
        }
    }
}

// The comb flag means nothing without a number of cells: a comb field whose "MaxLen" is 0 or
// less (its whole part), past the integers a file holds (taken as the largest, it drew the
// five characters over each other at the left), missing or not a number shows its value on one
// line, as single-line text, where it drew nothing with success; mutool and pdftoppm draw
// "12345" there too. Its frame divides no cells. A "MaxLen" of 1 or more still makes the cells.
TEST(FieldTextContentTest, CombsWithoutCellsShowTheirValueOnOneLine)
{
    struct Case {
        const char* max_len;
        std::vector<std::string> shown;  // one run a cell; one run for one line
    };
    const Case cases[] = {
        {"/MaxLen 0", {"12345"}},
        {"/MaxLen -1", {"12345"}},
        {"/MaxLen -2147483649", {"12345"}},
        {"/MaxLen 2147483648", {"12345"}},
        {"/MaxLen 99999999999", {"12345"}},
        {"/MaxLen 0.5", {"12345"}},
        {"", {"12345"}},
        {"/MaxLen /Five", {"12345"}},
        {"/MaxLen (5)", {"12345"}},
        {"/MaxLen 1", {"1"}},
        {"/MaxLen 4.7", {"1", "2", "3", "4"}},
        {"/MaxLen 5", {"1", "2", "3", "4", "5"}},
    };
    for (const Case& c : cases) {
        for (const int q : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.max_len) + " Q " + std::to_string(q));
            FormDoc form(
                std::string("/FT /Tx /Ff 16777216 /Rect [0 0 100 20] /MK << /BC [0 0 0] >> "
                            "/DA (/Helv 10 Tf 0 g) /V (12345) /Q ") +
                std::to_string(q) + " " + c.max_len);
            const std::vector<ReadElement> elements = form.Refresh();
            const std::vector<ReadElement> runs = test::TextRuns(elements);
            EXPECT_EQ(Texts(runs), c.shown);
            int strokes = 0;
            for (const ReadElement& e : elements)
                strokes += e.type == PDF::Element::e_path && e.stroke;
            if (c.shown.size() != 1 || c.shown[0] != "12345") {
                // The border and a divider between each two cells.
                EXPECT_EQ(strokes, int(c.shown.size()));
                continue;
            }
            // One line, placed as a single-line field's: from the border, centred, or ending at
            // the border.
            EXPECT_EQ(strokes, 1);
            ASSERT_EQ(runs.size(), 1u);
            const double x = q == 0 ? 1 : q == 1 ? (100 - runs[0].width) / 2 : 99 - runs[0].width;
            EXPECT_NEAR(runs[0].tm.m_h, x, 1e-3);
            EXPECT_NEAR(runs[0].tm.m_v, 6.5, 1e-3);
        }
    }
}

// The border reaches into the first and the last comb cell: their characters stand in the box
// inside the border, whatever its style and the alignment, and the rest stay centred in their
// cells.
TEST(FieldTextContentTest, CombCharactersStayInsideTheBorder)
{
    struct Case {
        const char* entries;
        double inside;  // how far the box inside the border lies from each edge
    };
    const Case cases[] = {
        {"/BS << /W 1 >>", 1},
        {"/BS << /W 4 >>", 4},
        {"/BS << /W 4 /S /D >>", 4},
        {"/BS << /W 4 /S /B >>", 8},
        {"/BS << /W 4 /S /I >> /Q 2", 8},
        {"/BS << /W 4 /S /B >> /Q 1", 8},
        {"/Border [0 0 6]", 6},
    };
    for (const Case& c : cases) {
        // Cells of 20 points; a W at 14 is 13.2 wide, 3.4 from the edges of its cell.
        FormDoc form(std::string("/FT /Tx /Ff 16777216 /MaxLen 8 /Rect [0 0 160 30] "
                                 "/DA (/Helv 14 Tf 0 g) /V (WWWWWWWW) ") +
                     c.entries);
        const std::vector<ReadElement> runs = Runs(form);
        ASSERT_EQ(runs.size(), 8u) << c.entries;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const double left = runs[i].tm.m_h;
            const double right = left + runs[i].width;
            EXPECT_GE(left, c.inside - 1e-3) << c.entries << " cell " << i;
            EXPECT_LE(right, 160 - c.inside + 1e-3) << c.entries << " cell " << i;
            if (i > 0 && i + 1 < runs.size()) {
                EXPECT_NEAR((left + right) / 2, 20 * i + 10, 1e-3) << c.entries << " cell " << i;
            }
        }
    }
}

TEST(FieldTextContentTest, ListBoxShowsAWindowAroundTheSelection)
{
    const std::string opts = "/Opt [(o0) (o1) (o2) (o3) (o4) (o5) (o6) (o7) (o8) (o9)]";
    struct Case {
        const char* value;
        std::vector<std::string> shown;
        int highlighted;  // index in `shown`, -1 for none
    };
    const Case cases[] = {
        {"(o8)", {"o6", "o7", "o8", "o9"}, 2},
        {"(o2)", {"o2", "o3", "o4", "o5", "o6"}, 0},
        {"(zz)", {"o0", "o1", "o2", "o3", "o4"}, -1},
        // The window opens at the topmost selected option, whatever order the value gives.
        {"[(o8) (o2)]", {"o2", "o3", "o4", "o5", "o6"}, 0},
    };
    for (const Case& c : cases) {
        // Size 10: leading 12; bw 1: an inner height of 54 is 4.5 lines.
        FormDoc form("/FT /Ch /Rect [0 0 100 56] /DA (/Helv 10 Tf 0 g) " + opts + " /V " + c.value);
        const std::vector<ReadElement> elements = form.Refresh();
        const std::vector<ReadElement> runs = test::TextRuns(elements);
        EXPECT_EQ(Texts(runs), c.shown) << c.value;
        int bars = 0;
        std::size_t seen = 0;
        for (const ReadElement& e : elements) {
            if (e.type == PDF::Element::e_text) ++seen;
            if (e.type != PDF::Element::e_path || !e.fill) continue;
            ++bars;
            EXPECT_EQ(static_cast<int>(seen), c.highlighted) << c.value;
            EXPECT_EQ(e.fill_color, (std::vector<double>{0.6, 0.75, 0.85})) << c.value;
            ASSERT_EQ(e.points.size(), 4u);
            EXPECT_DOUBLE_EQ(e.points[0], 1);
            EXPECT_DOUBLE_EQ(e.points[2], 98);
            EXPECT_DOUBLE_EQ(e.points[3], 12);
            // The bar lies behind its option's line: from the bottom of the run's box (its
            // font's descent below the baseline) one leading up.
            ASSERT_LT(seen, runs.size());
            const ReadElement& line = runs[seen];
            EXPECT_NEAR(e.points[1], line.tm.m_v + line.descent * 10 / 1000, 1e-3) << c.value;
            EXPECT_LT(e.points[1], line.tm.m_v) << c.value;
            EXPECT_GT(e.points[1] + e.points[3], line.tm.m_v + 7) << c.value;
        }
        EXPECT_EQ(bars, c.highlighted < 0 ? 0 : 1) << c.value;
        // The first line: 2 in from bw, 1.5 below one leading from the top.
        ASSERT_FALSE(runs.empty());
        EXPECT_NEAR(runs[0].tm.m_h, 3, 1e-4);
        EXPECT_NEAR(runs[0].tm.m_v, 56 - 12 - 1.5, 1e-4);
        // Every item after the highlight is drawn black.
        for (const ReadElement& r : runs)
            if (c.highlighted >= 0) {
                EXPECT_EQ(r.fill_color, (std::vector<double>{0, 0, 0}));
            }
    }
}

// The options of a list box are aligned by its "Q" as the lines of multi-line text are: left-
// aligned ones begin 2 points inside the border, right-aligned ones end at the border, centred
// ones stand on the middle of the box; the highlight of the selected option still fills the box
// inside the border. Every option was drawn 2 points in from the left whatever "Q" said (the
// box of 160 at 20 to 180 ended its lines at 53.7, 47.7 and 103.7 where the peers end them at
// 178 and centre them on 100).
TEST(FieldTextContentTest, ListBoxOptionsAreAlignedByQ)
{
    const std::string latin = "/Opt [(Alpha) (Beta) (A longer option)] /V (Beta)";
    const std::string hebrew = "/Opt [" + test::Utf16Hex(U"\u05d0\u05d1") + " " +
                               test::Utf16Hex(U"\u05d1\u05d0\u05d1\u05d0") + " (Beta)] /V (Beta)";
    struct Case {
        std::string name;
        std::string entries;
        int q;  // the alignment expected
    };
    const Case cases[] = {
        {"Q 0", latin + " /Q 0", 0},
        {"Q 1", latin + " /Q 1", 1},
        {"Q 2", latin + " /Q 2", 2},
        {"no Q", latin, 0},
        {"Q 3", latin + " /Q 3", 0},
        {"Q 2 automatic size", latin + " /Q 2 /DA (/Helv 0 Tf 0 g)", 2},
        {"Q 1 from the parent", latin + " /Parent 6 0 R", 1},
        {"Hebrew Q 0", hebrew + " /Q 0", 0},
        {"Hebrew Q 1", hebrew + " /Q 1", 1},
        {"Hebrew Q 2", hebrew + " /Q 2", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormDoc form(
            "/FT /Ch /Rect [20 20 180 120] /BS << /W 1 >> /MK << /BC [0 0 0] >> "
            "/DA (/Helv 12 Tf 0 g) " +
                c.entries,
            {"<< /T (lists) /Q 1 /Kids [4 0 R] >>"});
        const std::vector<ReadElement> elements = form.Refresh();
        const std::vector<ReadElement> runs = test::TextRuns(elements);
        ASSERT_EQ(runs.size(), 3u);
        for (const ReadElement& r : runs) {
            const double left = r.tm.m_h;
            const double right = left + r.width;
            ASSERT_GT(r.width, 10) << r.text;
            if (c.q == 0) {
                EXPECT_NEAR(left, 3, 1e-3) << r.text;
            } else if (c.q == 1) {
                EXPECT_NEAR((left + right) / 2, 80, 1e-3) << r.text;
            } else {
                EXPECT_NEAR(right, 159, 1e-3) << r.text;
            }
        }
        // The highlight of "Beta" spans the box inside the border.
        int bars = 0;
        for (const ReadElement& e : elements) {
            if (e.type != PDF::Element::e_path || !e.fill) continue;
            ++bars;
            ASSERT_EQ(e.points.size(), 4u);
            EXPECT_DOUBLE_EQ(e.points[0], 1);
            EXPECT_DOUBLE_EQ(e.points[2], 158);
        }
        EXPECT_EQ(bars, 1);
    }
}

// The options of a list box and the value of a combo box show their control characters as
// free text and text fields do: a TAB, a vertical tab or a form feed as a blank, the others
// (BEL, DEL, the bytes the document encoding has no character for) not at all; so they are
// measured and drawn as the same text without them.
TEST(FieldTextContentTest, ChoiceFieldsShowControlCharactersAsFreeTextDoes)
{
    struct Case {
        std::string entries;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"/Opt [(A\\tB) <430744> <457f46> <470b48> (I\\fJ)] /V <457f46>",
         {"A B", "CD", "EF", "G H", "I J"}},
        // An export value with its display text: the display text is shown.
        {"/Opt [[(e1) <447f4953>] [(e2) (Plain)]] /V (e1)", {"DIS", "Plain"}},
        {"/Opt [<FEFF0041000700420009> <FFFE4300080044007F00>]", {"AB ", "CD"}},
        // Bytes 24 to 31 are accents of the document encoding: they stay.
        {"/Opt [(a\\030b)]", {"a\\U02D8b"}},
        {"/Ff 131072 /Opt [(A\\tB)] /V <500751>", {"PQ"}},
        // A value that is no option of the list is shown as it is.
        {"/Ff 393216 /Opt [(A) (B)] /V (X\\177Y\\tZ)", {"XY Z"}},
    };
    for (const Case& c : cases) {
        FormDoc form("/FT /Ch /Rect [0 0 100 80] /DA (/Helv 10 Tf 0 g) " + c.entries);
        EXPECT_EQ(Texts(Runs(form)), c.shown) << c.entries;
    }

    // The automatic size of a list box measures its options as they show: control characters
    // take no room, so options that show narrow keep the size of 12.
    std::string bells;
    for (int i = 0; i < 40; ++i) bells += "\\007";
    FormDoc sized("/FT /Ch /Rect [0 0 60 80] /DA (/Helv 0 Tf 0 g) /Opt [(" + bells + "ab) (c)]");
    const std::vector<ReadElement> runs = Runs(sized);
    ASSERT_EQ(Texts(runs), (std::vector<std::string>{"ab", "c"}));
    EXPECT_EQ(runs[0].font_size, 12);
}

// A choice field's value holds the export value of the option it selects, the first string of
// an [export display] pair: the list box highlights that option and the combo box shows its
// display text; a value that is only a display text selects its pair too.
TEST(FieldTextContentTest, ChoiceFieldsShowTheOptionTheirExportValueSelects)
{
    const std::string pairs = "/Opt [[(e1) (Display One)] [(e2) (Display Two)]] ";
    const std::string crossed = "/Opt [[(Two) (One)] [(One) (Two)] [(x) (Three)]] ";
    const std::string four =
        "/Opt [[(e1) (Display One)] [(e2) (Display Two)] [(e3) (Display Three)] "
        "[(e4) (Display Four)]] ";
    struct Case {
        std::string entries;
        std::vector<std::string> shown;
        std::vector<int> highlighted;  // indices in `shown`
    };
    const Case cases[] = {
        {pairs + "/V (e2)", {"Display One", "Display Two"}, {1}},
        {pairs + "/V (Display Two)", {"Display One", "Display Two"}, {1}},
        {pairs + "/V (e2) /I [0]", {"Display One", "Display Two"}, {1}},
        {pairs + "/V (e9)", {"Display One", "Display Two"}, {}},
        // One pair's display text and the next pair's export value: the export value wins.
        {crossed + "/V (One)", {"One", "Two", "Three"}, {1}},
        {"/Ff 2097152 " + four + "/V [(e2) (e4)]",
         {"Display One", "Display Two", "Display Three", "Display Four"},
         {1, 3}},
        {"/Ff 2097152 " + four + "/V [(e1) (Display Three)]",
         {"Display One", "Display Two", "Display Three", "Display Four"},
         {0, 2}},
        // A value that lists its options out of order, or one twice, highlights each of them.
        {"/Ff 2097152 " + four + "/V [(e4) (e2)]",
         {"Display One", "Display Two", "Display Three", "Display Four"},
         {1, 3}},
        {"/Ff 2097152 " + four + "/V [(e3) (Display One) (e2)]",
         {"Display One", "Display Two", "Display Three", "Display Four"},
         {0, 1, 2}},
        {"/Ff 2097152 " + four + "/V [(e1) (e1) (e3)]",
         {"Display One", "Display Two", "Display Three", "Display Four"},
         {0, 2}},
        // Combo boxes, editable or not.
        {"/Ff 131072 " + pairs + "/V (e2)", {"Display Two"}, {}},
        {"/Ff 131072 " + pairs + "/V (Display Two)", {"Display Two"}, {}},
        {"/Ff 393216 " + pairs + "/V (e2)", {"Display Two"}, {}},
        {"/Ff 131072 " + crossed + "/V (One)", {"Two"}, {}},
        {"/Ff 131072 " + crossed + "/V (x)", {"Three"}, {}},
        // Options that share an export value: "I" tells which is selected.
        {"/Opt [[(x) (Apple)] [(x) (Banana)]] /V (x) /I [1]", {"Apple", "Banana"}, {1}},
        {"/Ff 131072 /Opt [[(x) (Apple)] [(x) (Banana)]] /V (x) /I [1]", {"Banana"}, {}},
        // A value that is no option, or an option without a display text, shows as it is.
        {"/Ff 393216 " + pairs + "/V (typed)", {"typed"}, {}},
        {"/Ff 131072 /Opt [[(e1) 5] (e2)] /V (e1)", {"e1"}, {}},
        {"/Ff 131072 /Opt [(e1) (e2)] /V (e2)", {"e2"}, {}},
    };
    for (const Case& c : cases) {
        FormDoc form("/FT /Ch /Rect [0 0 200 80] /DA (/Helv 10 Tf 0 g) " + c.entries);
        const std::vector<ReadElement> elements = form.Refresh();
        EXPECT_EQ(Texts(test::TextRuns(elements)), c.shown) << c.entries;
        std::vector<int> highlighted;
        int seen = 0;
        for (const ReadElement& e : elements) {
            if (e.type == PDF::Element::e_text) ++seen;
            if (e.type == PDF::Element::e_path && e.fill) highlighted.push_back(seen);
        }
        EXPECT_EQ(highlighted, c.highlighted) << c.entries;
    }
}

TEST(FieldTextContentTest, ListBoxesWithoutRoomDrawNothingAndSizesStayReadable)
{
    // Narrower than its border: nothing is drawn.
    FormDoc thin("/FT /Ch /Rect [0 0 1.5 56] /DA (/Helv 0 Tf 0 g) /Opt [(a) (b)] /V (a)");
    EXPECT_TRUE(Runs(thin).empty());
    FormDoc flat("/FT /Ch /Rect [0 0 100 2] /DA (/Helv 0 Tf 0 g) /Opt [(a) (b)] /V (a)");
    EXPECT_TRUE(Runs(flat).empty());
    // An option far wider than the box: size 4, not 0.
    FormDoc wide("/FT /Ch /Rect [0 0 10 56] /DA (/Helv 0 Tf 0 g) /Opt [(" + std::string(200, 'w') +
                 ") (b) [(k) (shown)] 7] /V (b)");
    const std::vector<ReadElement> runs = Runs(wide);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].font_size, 4);
    EXPECT_EQ(runs[2].text, "shown");
}

TEST(FieldTextContentTest, SelectedOptionsFollowTheValue)
{
    struct Case {
        const char* entries;
        std::vector<int> selected;
    };
    const Case cases[] = {
        {"/Opt [(a) (b) (c)] /V (b)", {1}},
        {"/Opt [(a) (b) (c)] /V [(c) (zz) (a)]", {2, 0}},
        {"/Opt [(a) (b) (c)] /V /b", {}},
        {"/V (b)", {}},
        {"/Opt [(a) (b)]", {}},
        // Pairs are selected by their export value, else by their display text.
        {"/Opt [[(e1) (D1)] [(e2) (D2)] [(e3) (D3)]] /V (e2)", {1}},
        {"/Opt [[(e1) (D1)] [(e2) (D2)] [(e3) (D3)]] /V [(e3) (D1)]", {2, 0}},
        {"/Opt [[(Two) (One)] [(One) (Two)]] /V (One)", {1}},
        // The value decides, whatever "I" says.
        {"/Opt [[(e1) (D1)] [(e2) (D2)]] /V (e2) /I [0]", {1}},
        // Options that share an export value: "I" tells which of them are selected.
        {"/Opt [[(x) (A)] [(x) (B)] [(y) (C)]] /V (x)", {0}},
        {"/Opt [[(x) (A)] [(x) (B)] [(y) (C)]] /V (x) /I [1]", {1}},
        {"/Opt [[(x) (A)] [(x) (B)] [(y) (C)]] /V (x) /I [2]", {0}},
        {"/Opt [[(x) (A)] [(x) (B)] [(y) (C)]] /V (x) /I [7 -1 0.5 /a 1]", {1}},
        {"/Opt [[(x) (A)] [(x) (B)] [(y) (C)]] /V [(y) (x)] /I [1 2]", {2, 1}},
        {"/Opt [[(x) (A)] [(x) (B)] [(y) (C)]] /V [(x) (x)] /I [0 1]", {0, 1}},
        {"/Opt [[(x) (A)] [(x) (B)] [(y) (C)]] /V [(x) (x)] /I [1]", {1, 0}},
        {"/Opt [[(a) (S)] [(b) (S)]] /V (S) /I [1]", {1}},
    };
    for (const Case& c : cases) {
        FormDoc form(std::string("/FT /Ch ") + c.entries);
        EXPECT_EQ(form.Field().GetSelectedOptions(), c.selected) << c.entries;
    }
}

}  // namespace
