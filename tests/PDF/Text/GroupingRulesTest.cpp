// The tests by which runs join lines and lines join paragraphs.

#include "PDF/Text/GroupingRules.h"

#include <gtest/gtest.h>

#include <memory>

#include "PDF/Text/TPara.h"
#include "Support/TextRuns.h"

namespace {

using namespace mvn::PDF;
using mvn::test::MakeRun;

// The sign of the adjustment picks the limit, a multiple of the average character width of 5: 25
// for a negative value, 15 for zero, 7.5 for a positive one. So a gap of 10 passes with 0 and -120
// but fails with 80. Gaps are tried just to either side of a limit; the exact limit is left open.
TEST(IsSameLine, GapLimitFollowsThePositionAdjustment)
{
    // "abcd" from 0 to 20 at size 10: average character width 5.
    const auto a = MakeRun("abcd", 0, 0, 10, 5);
    struct Case {
        double gap;
        double adjustment;
        bool same;
    };
    const Case cases[] = {
        {10, 0, true},     {10, -120, true},  {10, 80, false},  // twice the width
        {14.9, 0, true},   {15.1, 0, false},                    // 3 x
        {24.9, -1, true},  {25.1, -1, false},                   // 5 x
        {7.4, 1, true},    {7.6, 1, false},                     // 1.5 x
        {0.29, 400, true}, {-2, 400, true},                     // below 0.03 x size: no limit
    };
    for (const Case& c : cases) {
        // The first run ends at 20, so adding the gap there makes it the distance between facing
        // edges; -2 starts the second run at 18, inside the first.
        const auto b = MakeRun("efgh", 20 + c.gap, 0, 10, 5);
        EXPECT_EQ(IsSameLine(c.adjustment, *a, *b), c.same)
            << "gap " << c.gap << " adjustment " << c.adjustment;
    }
}

// The order of the arguments matters: the second run has to start beyond the first one's centre at
// 10, so a start at 8 fails.
TEST(IsSameLine, NeedsOverlapCloseSizesAndARunOnTheRight)
{
    const auto a = MakeRun("abcd", 0, 0, 10, 5);
    struct Case {
        const char* name;
        double x;
        double baseline;
        double fs;
        bool same;
    };
    // A box reaches from its baseline up by the font size, so a baseline of 7.9 leaves 10 - 7.9 =
    // 2.1 of shared height. The size limit shows only for a larger second run: 16.5 fails, while
    // 4.5 passes although it is less than half of 10.
    const Case cases[] = {
        {"same baseline", 21, 0, 10, true},
        {"overlap 2.1 (0.2 x 10 needed)", 21, 7.9, 10, true},
        {"overlap 1.5", 21, 8.5, 10, false},
        {"no overlap", 21, 11, 10, false},
        {"size 16: 60 % larger", 21, 0, 16, true},
        {"size 16.5", 21, 0, 16.5, false},
        {"size 4.5: overlap 4.5 > 0.2 x 4.5", 21, 0, 4.5, true},
        {"on the left", -25, 0, 10, false},
        {"starting before a's centre", 8, 0, 10, false},
    };
    for (const Case& c : cases) {
        const auto b = MakeRun("efgh", c.x, c.baseline, c.fs, 5);
        EXPECT_EQ(IsSameLine(0, *a, *b), c.same) << c.name;
    }
}

// Lower scores mean a better fit: touching runs get the lowest range, and differing baselines the
// highest.
TEST(LineJoinScore, ScoresByBaselineSizeAndGap)
{
    struct Case {
        const char* name;
        const char* second;
        double x;
        double baseline;
        double fs;
        double score;
    };
    const auto a = MakeRun("abcd", 0, 0, 10, 5);  // 0 to 20, centre 10
    // In the negative rows the signed gap is added to a base. A start at 18 gives -2 - 1000000,
    // and a start at 26 gives 6 - 100000.
    const Case cases[] = {
        {"touching", "ef", 20, 0, 10, -1000000},
        {"overlap within 0.3 x size", "ef", 18, 0, 10, -1000002},
        {"large overlap, on to the right", "efgh", 15, 0, 10, -1000005},
        {"large overlap, not to the right", "efgh", 5, 0, 10, 121000},
        {"baselines 6 apart", "ef", 20, 6, 10, 1000000},
        {"sizes 7 apart", "ef", 20, 0, 17, 100000},
        {"gap 6", "efgh", 26, 0, 10, -99994},
        {"gap 20, beyond 1.5 widths", "efgh", 40, 0, 10, 125},
    };
    for (const Case& c : cases) {
        const auto b = MakeRun(c.second, c.x, c.baseline, c.fs, 5);
        EXPECT_DOUBLE_EQ(LineJoinScore(*a, *b), c.score) << c.name;
    }
}

// The link is set on one run only, yet both argument orders must give the doubled score, -199988
// instead of -99994.
TEST(LineJoinScore, RunsAdjacentInContentOrderScoreTwice)
{
    const auto a = MakeRun("abcd", 0, 0, 10, 5);
    const auto b = MakeRun("efgh", 26, 0, 10, 5);
    b->mp_previous = a.get();
    EXPECT_DOUBLE_EQ(LineJoinScore(*a, *b), 2 * (6 - 100000.0));
    EXPECT_DOUBLE_EQ(LineJoinScore(*b, *a), 2 * (6 - 100000.0));
}

TEST(IsParagraphContinuation, OverlapStepAndSize)
{
    const auto p = MakeRun("abcd", 0, 0, 10, 5);  // 0 to 20 wide, bottom edge at 0
    struct Case {
        const char* name;
        double x;
        double baseline;
        double fs;
        bool follows;
    };
    // The first run is 20 wide, so a shift of 2.8 leaves 17.2 shared, or 86 %. Steps are accepted
    // from half the font size to four times it, and between two single runs the direction does not
    // count: 12 above passes too.
    const Case cases[] = {
        {"right under", 0, -12, 10, true},   {"86 % under", 2.8, -12, 10, true},
        {"84 % under", 3.2, -12, 10, false}, {"step 5", 0, -5, 10, true},
        {"step 4.9", 0, -4.9, 10, false},    {"step 40", 0, -40, 10, true},
        {"step 40.5", 0, -40.5, 10, false},  {"above", 0, 12, 10, true},
        {"size 16", 0, -20, 16, true},       {"size 16.5", 0, -20, 16.5, false},
    };
    for (const Case& c : cases) {
        const auto q = MakeRun("efgh", c.x, c.baseline, c.fs, 5);
        EXPECT_EQ(IsParagraphContinuation(*p, *q), c.follows) << c.name;
    }
}

TEST(IsParagraphContinuation, AParagraphKeepsItsLineStep)
{
    TPara para;
    for (double baseline : {0.0, -12.0}) {
        auto line = std::make_unique<TLine>();
        line->AddRun(MakeRun("abcd", 0, baseline, 10, 5));
        para.AddLine(std::move(line));
    }
    // The cases below are worked out from a step of 12, so the test stops here if the two lines
    // gave another.
    ASSERT_DOUBLE_EQ(para.m_line_step, 12);
    // Measured from the last line's bottom edge at -12.
    struct Case {
        double baseline;
        bool follows;
    };
    // The window is 0.9 to 1.1 times the step, 10.8 to 13.2: -22.85 lies 10.85 below -12 and
    // passes, -22.75 lies 10.75 below and fails. The last case is a full step of 12 but upwards,
    // which a paragraph refuses.
    const Case cases[] = {{-22.85, true},  {-22.75, false}, {-25.15, true},
                          {-25.25, false}, {-24, true},     {0, false}};
    for (const Case& c : cases) {
        const auto q = MakeRun("abcd", 0, c.baseline, 10, 5);
        EXPECT_EQ(IsParagraphContinuation(para, *q), c.follows) << c.baseline;
    }
}

TEST(IsSameRun, SameWordsAtNearlyTheSamePlace)
{
    const auto a = MakeRun("ab cd", 100, 100, 10, 5);
    struct Case {
        const char* name;
        const char* text;
        double x;
        double baseline;
        bool same;
    };
    // The tolerance is tighter across, between 0.9 and 1.1, than upwards, between 1.9 and 2.1. The
    // last two cases keep the position, so there the text decides.
    const Case cases[] = {
        {"same place", "ab cd", 100, 100, true},   {"0.9 right", "ab cd", 100.9, 100, true},
        {"1.1 right", "ab cd", 101.1, 100, false}, {"1.9 up", "ab cd", 100, 101.9, true},
        {"2.1 up", "ab cd", 100, 102.1, false},    {"another letter", "ab ce", 100, 100, false},
        {"one fragment", "abcd", 100, 100, false},
    };
    for (const Case& c : cases) {
        const auto b = MakeRun(c.text, c.x, c.baseline, 10, 5);
        EXPECT_EQ(IsSameRun(*a, *b), c.same) << c.name;
    }
}

}  // namespace
