// The grouper on synthetic pages: runs fed in content order, lines, paragraphs and flows read
// back.

#include "PDF/Text/BlockGrouper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "PDF/Text/ExtractionFlags.h"
#include "Support/TextRuns.h"

namespace {

using namespace mvn::PDF;
using mvn::test::DescribeFlows;
using mvn::test::MakeRun;
using mvn::test::StateOf;
using Flows = std::vector<std::string>;

// A page fed run by run; every run gets the next element number.
class Page {
public:
    explicit Page(std::uint32_t flags = 0) { m_grouper.Reset(flags); }

    // `text` from x on the baseline, characters 5 wide at size fs.
    Page& Add(const char* text, double x, double baseline, double fs = 10, int group = 0,
              double adjustment = 0)
    {
        m_grouper.AddRun(MakeRun(text, x, baseline, fs, 5, m_element++),
                         StateOf(group, adjustment));
        return *this;
    }
    Page& AddRun(std::unique_ptr<TRun> run, int group = 0)
    {
        run->m_element_number = m_element++;
        m_grouper.AddRun(std::move(run), StateOf(group));
        return *this;
    }

    Flows Finish() { return DescribeFlows(m_grouper.Finish().get()); }
    BlockGrouper& Grouper() { return m_grouper; }

private:
    BlockGrouper m_grouper;
    int m_element = 0;
};

// Element numbers of the runs of a block, in order.
void CollectElements(const Block& block, std::vector<int>& out)
{
    if (block.IsRun()) {
        out.push_back(static_cast<const TRun&>(block).m_element_number);
    } else if (block.IsLine()) {
        for (const auto& run : static_cast<const TLine&>(block).m_runs) CollectElements(*run, out);
    } else {
        for (const auto& line : static_cast<const TPara&>(block).m_lines)
            CollectElements(*line, out);
    }
}

std::vector<int> ElementsInReadingOrder(const BlockFlow* flow)
{
    std::vector<int> out;
    for (; flow; flow = flow->m_next.get())
        for (const auto& block : flow->m_blocks) CollectElements(*block, out);
    return out;
}

bool Holds(const Rect& outer, const Rect& inner)
{
    return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && inner.x2 <= outer.x2 &&
           inner.y2 <= outer.y2;
}

TEST(BlockGrouper, NoRunsNoFlows)
{
    BlockGrouper grouper;
    grouper.Reset(0);
    EXPECT_FALSE(grouper.Finish());
    grouper.AddRun(nullptr, StateOf());
    EXPECT_FALSE(grouper.Finish());
}

TEST(BlockGrouper, GapOnALineJoinsByPositionAdjustment)
{
    // Two runs on one baseline, 2 average character widths (10) apart.
    struct Case {
        double adjustment;
        Flows flows;
    };
    const Case cases[] = {
        {0, {"[abcd|efgh]"}},
        {-200, {"[abcd|efgh]"}},
        {150, {"abcd", "efgh"}},
    };
    for (const Case& c : cases) {
        Page page;
        page.Add("abcd", 100, 700).Add("efgh", 130, 700, 10, 0, c.adjustment);
        EXPECT_EQ(page.Finish(), c.flows) << c.adjustment;
    }
}

TEST(BlockGrouper, LinesBelowEachOtherFormAParagraph)
{
    Page page;
    page.Add("line one", 72, 700).Add("line two", 72, 688).Add("line three", 72, 676);
    EXPECT_EQ(page.Finish(), Flows{"{[line one]/[line two]/[line three]}"});
}

TEST(BlockGrouper, AFontSizeJumpOfMoreThanSixtyPercentStartsAParagraph)
{
    struct Case {
        double size;
        Flows flows;
    };
    const Case cases[] = {
        {15, {"{[aaaa]/[bbbb]}"}},
        {16, {"{[aaaa]/[bbbb]}"}},
        {17, {"aaaa ; bbbb"}},
        {3.5, {"aaaa ; bbbb"}},
    };
    for (const Case& c : cases) {
        Page page;
        page.Add("aaaa", 72, 700).Add("bbbb", 72, 680, c.size);
        EXPECT_EQ(page.Finish(), c.flows) << c.size;
    }
}

TEST(BlockGrouper, LineStepsOutsideTheAverageEndTheParagraph)
{
    struct Case {
        const char* name;
        std::vector<double> baselines;
        Flows flows;
    };
    const Case cases[] = {
        {"even steps", {700, 688, 676, 664}, {"{[a]/[b]/[c]/[d]}"}},
        // The fourth line comes 10 below the third, under 0.9 x 12: the third line starts the
        // next paragraph together with the fourth.
        {"step too small", {700, 688, 676, 666}, {"{[a]/[b]} ; {[c]/[d]}"}},
        {"second step too small", {700, 688, 678}, {"a ; {[b]/[c]}"}},
        // A step too large closes the paragraph and keeps the line apart.
        {"step too large", {700, 688, 674}, {"{[a]/[b]} ; c"}},
    };
    for (const Case& c : cases) {
        Page page;
        const char* texts[] = {"a", "b", "c", "d"};
        for (std::size_t i = 0; i < c.baselines.size(); ++i) page.Add(texts[i], 72, c.baselines[i]);
        EXPECT_EQ(page.Finish(), c.flows) << c.name;
    }
}

TEST(BlockGrouper, TwoColumnsAreTwoFlowsLeftFirst)
{
    const double baselines[] = {700, 688, 676, 664, 652};
    const Flows expected = {"{[left 1]/[left 2]/[left 3]/[left 4]/[left 5]}",
                            "{[right 1]/[right 2]/[right 3]/[right 4]/[right 5]}"};
    for (bool by_rows : {false, true}) {
        Page page;
        std::vector<std::string> texts;
        auto add = [&](const char* column, double x, int row) {
            texts.push_back(std::string(column) + " " + std::to_string(row + 1));
            page.Add(texts.back().c_str(), x, baselines[row]);
        };
        if (by_rows) {
            for (int row = 0; row < 5; ++row) {
                add("right", 320, row);  // the right column first in every row
                add("left", 72, row);
            }
        } else {
            for (int row = 0; row < 5; ++row) add("left", 72, row);
            for (int row = 0; row < 5; ++row) add("right", 320, row);
        }
        EXPECT_EQ(page.Finish(), expected) << (by_rows ? "by rows" : "by columns");
    }
}

TEST(BlockGrouper, ABlockMoreThanFourFontSizesBelowStartsAFlow)
{
    struct Case {
        double baseline;
        Flows flows;
    };
    // The paragraph's last line sits at 676; four sizes are 40.
    const Case cases[] = {
        {630, {"{[aaaa]/[bbbb]/[cccc]} ; tail"}},
        {620, {"{[aaaa]/[bbbb]/[cccc]}", "tail"}},
    };
    for (const Case& c : cases) {
        Page page;
        page.Add("aaaa", 72, 700).Add("bbbb", 72, 688).Add("cccc", 72, 676);
        page.Add("tail", 72, c.baseline);
        EXPECT_EQ(page.Finish(), c.flows) << c.baseline;
    }
}

TEST(BlockGrouper, LinesSplitInContentOrderAreJoinedUntilNothingChanges)
{
    // The right half of a line before its left half.
    Page halves;
    halves.Add("world", 130, 700).Add("hello", 100, 700);
    EXPECT_EQ(halves.Finish(), Flows{"[hello|world]"});

    // The middle run sorts last (its top is lower): the first pass joins it to the left run,
    // the second pass joins the right run to that line.
    Page three;
    three.Add("ab", 0, 100).Add("ij", 40, 100).Add("cdefgh", 10, 99.5);
    EXPECT_EQ(three.Finish(), Flows{"[ab|cdefgh|ij]"});
}

TEST(BlockGrouper, TextOverprintedForBoldIsWrittenOnce)
{
    for (bool remove : {false, true}) {
        Page page(remove ? e_remove_duplicates : 0u);
        page.Add("Bold", 100, 700).Add("Bold", 100, 700).Add("Bold", 100.5, 700);
        if (remove) {
            EXPECT_EQ(page.Finish(), Flows{"Bold"});
            EXPECT_EQ(page.Grouper().GetDuplicateRunCount(), 2);
        } else {
            EXPECT_EQ(page.Finish(), (Flows{"Bold ; Bold", "Bold"}));
            EXPECT_EQ(page.Grouper().GetDuplicateRunCount(), 0);
        }
    }
}

TEST(BlockGrouper, APageDrawnTwiceIsWrittenOnce)
{
    // The second copy arrives after other text, so only the merge passes can find it.
    for (bool remove : {false, true}) {
        Page page(remove ? e_remove_duplicates : 0u);
        for (int copy = 0; copy < 2; ++copy) {
            page.Add("aaa", 72, 700).Add("bbb", 72, 688).Add("ccc", 72, 676);
            if (copy == 0) page.Add("xxx", 400, 500);
        }
        const Flows flows = page.Finish();
        if (remove) {
            EXPECT_EQ(flows, (Flows{"{[aaa]/[bbb]/[ccc]}", "xxx"}));
            EXPECT_EQ(page.Grouper().GetDuplicateRunCount(), 3);
        } else {
            EXPECT_EQ(flows, (Flows{"{[aaa]/[bbb]/[ccc]} ; {[aaa]/[bbb]/[ccc]}", "xxx"}));
        }
    }
}

TEST(BlockGrouper, OrientationGroupsNeverMix)
{
    // The turned run lies exactly where the second line lies, but in its own group: it is
    // neither joined nor taken for a duplicate, and the change of group closes the paragraph.
    Page page(e_remove_duplicates);
    page.Add("aaa", 72, 700).Add("bbb", 72, 688);
    page.Add("bbb", 72, 688, 10, 25);
    page.Add("ccc", 72, 676);
    EXPECT_EQ(page.Finish(), (Flows{"{[aaa]/[bbb]/[ccc]}", "bbb"}));

    // Groups come out in the order they were first met.
    Page turned_first;
    turned_first.Add("up", 72, 400, 10, 25).Add("down", 72, 400, 10, 50).Add("flat", 72, 400);
    EXPECT_EQ(turned_first.Finish(), (Flows{"up", "down", "flat"}));
}

TEST(BlockGrouper, RunsWithoutFiniteGeometryAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Page page;
    page.Add("aaa", 72, 700);
    auto bad_box = MakeRun("nan", 72, 688, 10, 5);
    bad_box->m_box.y2 = nan;
    page.AddRun(std::move(bad_box));
    auto bad_size = MakeRun("inf", 72, 688, 10, 5);
    bad_size->m_font_size = inf;
    page.AddRun(std::move(bad_size));
    auto bad_quad = MakeRun("quad", 72, 688, 10, 5);
    bad_quad->m_quad[5] = -inf;
    page.AddRun(std::move(bad_quad));
    page.AddRun(MakeRun("group", 72, 688, 10, 5), BlockGrouper::kGroupSlots);
    page.Add("bbb", 72, 688).Add("ccc", 72, 676);
    // A refused run leaves the paragraph being formed as it was.
    EXPECT_EQ(page.Finish(), Flows{"{[aaa]/[bbb]/[ccc]}"});
    EXPECT_EQ(page.Grouper().GetRefusedRunCount(), 4);

    // Between blocks that only the sort and the merge passes bring together.
    Page scattered;
    scattered.Add("world", 130, 700);
    auto bad = MakeRun("nan", 200, 700, 10, 5);
    bad->m_box.x1 = nan;
    scattered.AddRun(std::move(bad));
    scattered.Add("hello", 100, 700);
    EXPECT_EQ(scattered.Finish(), Flows{"[hello|world]"});
}

TEST(BlockGrouper, FlowsHoldTheirBlocksAndResetStartsAfresh)
{
    Page page;
    page.Add("left", 72, 700).Add("left", 72, 688).Add("right", 320, 705).Add("far", 72, 300);
    const std::unique_ptr<BlockFlow> flows = page.Grouper().Finish();
    int count = 0;
    for (const BlockFlow* flow = flows.get(); flow; flow = flow->m_next.get(), ++count)
        for (const auto& block : flow->m_blocks) EXPECT_TRUE(Holds(flow->m_box, block->m_box));
    EXPECT_EQ(count, 3);
    // After Finish the grouper holds nothing; a new run starts a new page.
    page.Add("next", 72, 700);
    EXPECT_EQ(page.Finish(), Flows{"next"});
}

// A page of 100 lines of 200 one-glyph runs, 2.5 apart at size 5.
std::vector<std::unique_ptr<TRun>> GlyphGrid()
{
    std::vector<std::unique_ptr<TRun>> runs;
    for (int line = 0; line < 100; ++line) {
        for (int column = 0; column < 200; ++column) {
            runs.push_back(MakeRun("x", 20 + 2.5 * column, 750 - 6 * line, 5, 2.5,
                                   static_cast<int>(runs.size())));
        }
    }
    return runs;
}

TEST(BlockGrouper, TwentyThousandOneGlyphRuns)
{
    auto runs = GlyphGrid();
    BlockGrouper grouper;
    grouper.Reset(e_remove_duplicates);
    for (auto& run : runs) grouper.AddRun(std::move(run), StateOf());
    const auto flows = grouper.Finish();
    ASSERT_TRUE(flows);
    EXPECT_FALSE(flows->m_next);
    ASSERT_EQ(flows->m_blocks.size(), 1u);
    ASSERT_TRUE(flows->m_blocks[0]->IsParagraph());
    const TPara& para = static_cast<const TPara&>(*flows->m_blocks[0]);
    ASSERT_EQ(para.m_lines.size(), 100u);
    for (const auto& line : para.m_lines) EXPECT_EQ(line->m_runs.size(), 200u);
    std::vector<int> expected(20000);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(ElementsInReadingOrder(flows.get()), expected);
}

TEST(BlockGrouper, TwentyThousandShuffledRunsComeOutOnceEach)
{
    auto runs = GlyphGrid();
    std::mt19937 random(36);
    std::shuffle(runs.begin(), runs.end(), random);
    BlockGrouper grouper;
    grouper.Reset(e_remove_duplicates);
    for (auto& run : runs) grouper.AddRun(std::move(run), StateOf());
    const auto flows = grouper.Finish();
    std::vector<int> elements = ElementsInReadingOrder(flows.get());
    std::sort(elements.begin(), elements.end());
    std::vector<int> expected(20000);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(elements, expected);
    EXPECT_EQ(grouper.GetDuplicateRunCount(), 0);
}

TEST(BlockGrouper, FiveThousandStackedDuplicates)
{
    // One after the other: each is dropped as it arrives.
    Page stacked(e_remove_duplicates);
    for (int i = 0; i < 5000; ++i) stacked.Add("dup", 100, 700);
    EXPECT_EQ(stacked.Finish(), Flows{"dup"});
    EXPECT_EQ(stacked.Grouper().GetDuplicateRunCount(), 4999);

    // Two stacks in turn: every run closes the other's paragraph, so the merge passes remove
    // them.
    Page alternating(e_remove_duplicates);
    for (int i = 0; i < 2500; ++i) alternating.Add("one", 100, 700).Add("two", 300, 400);
    EXPECT_EQ(alternating.Finish(), (Flows{"one", "two"}));
    EXPECT_EQ(alternating.Grouper().GetDuplicateRunCount(), 4998);
}

}  // namespace
