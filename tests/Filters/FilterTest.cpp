// The filter interface and the window of buffered filters.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/BufFilter.h"
#include "Filters/ChainedFilter.h"
#include "Filters/CountFilter.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterTestUtil.h"
#include "Filters/MemoryFilter.h"
#include "Filters/StdFile.h"

using namespace mvn::Filters;
using mvn::test::ExpectError;

namespace {

// A buffered filter that records its Process and Flush calls and deletions.
class ProbeFilter : public BufFilter {
public:
    // The log is borrowed, not copied, and the destructor still writes to it, so a test must
    // declare its log before the filter. The small default buffer makes the window refill often.
    ProbeFilter(Filter* attached, bool is_input, std::vector<std::string>* log, std::string name,
                std::size_t size = 8)
        : BufFilter(attached, is_input, size), m_log(log), m_name(std::move(name))
    {
    }
    ~ProbeFilter() override
    {
        if (m_log) {
            m_log->push_back("delete " + m_name);
        }
    }
    const char* GetName() const override { return "Probe"; }
    void Flush() override { m_log->push_back("flush " + m_name); }
    // In input mode it hands out at most one buffer at a time: with a buffer of 8 and 20 bytes
    // remaining, successive calls return 8, 8, 4 and then 0, which readers take as the end of the
    // data.
    std::size_t Process() override
    {
        ++process_calls;
        // An output probe discards what was written and reports the whole buffer as free again.
        if (!m_is_input) {
            return m_buf_size;
        }
        const std::size_t n = std::min(m_buf_size, remaining);
        std::memset(mp_buf_begin, 'x', n);
        remaining -= n;
        return n;
    }

    int process_calls = 0;
    std::size_t remaining = 20;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

}  // namespace

TEST(BufFilterWindow, InputWindowIsEmptyUntilFirstSizeOrBegin)
{
    std::vector<std::string> log;
    ProbeFilter f(nullptr, true, &log, "a");
    EXPECT_EQ(f.process_calls, 0);
    EXPECT_EQ(f.Size(), 8u);
    EXPECT_EQ(f.process_calls, 1);
    EXPECT_EQ(f.Size(), 8u);  // a full window does not call Process again
    EXPECT_EQ(f.process_calls, 1);

    // A second filter is needed because the window of f is already filled; here Begin alone, with
    // no Size call before it, must trigger the first Process.
    ProbeFilter g(nullptr, true, &log, "b");
    std::uint8_t* p = g.Begin();
    EXPECT_EQ(g.process_calls, 1);
    EXPECT_EQ(*p, 'x');
}

TEST(BufFilterWindow, ReadsToTheEndAndStaysThere)
{
    std::vector<std::string> log;
    ProbeFilter f(nullptr, true, &log, "a");
    std::size_t total = 0;
    // Each round takes the whole window, so the sizes are 8, 8 and 4; the fourth call finds
    // nothing remaining and its 0 ends the loop.
    while (std::size_t n = f.Size()) {
        f.Consume(n);
        total += n;
    }
    EXPECT_EQ(total, 20u);
    EXPECT_EQ(f.Count(), 20u);
    EXPECT_EQ(f.Size(), 0u);
}

TEST(BufFilterWindow, OutputWindowIsTheWholeBuffer)
{
    std::vector<std::string> log;
    ProbeFilter f(nullptr, false, &log, "a", 32);
    // Unlike an input window, an output window is open from construction, so asking for its size
    // must not call Process.
    EXPECT_EQ(f.Size(), 32u);
    EXPECT_EQ(f.process_calls, 0);
    f.Consume(32);
    EXPECT_EQ(f.Size(), 32u);  // full: Process drains, the whole buffer is free again
    EXPECT_EQ(f.process_calls, 1);
}

TEST(BufFilterWindow, ConsumeAndCount)
{
    std::vector<std::string> log;
    ProbeFilter f(nullptr, true, &log, "a");
    std::uint8_t* begin = f.Begin();
    // Consuming nothing must leave the position, the window and the count as they were.
    f.Consume(0);
    EXPECT_EQ(f.Begin(), begin);
    EXPECT_EQ(f.Size(), 8u);
    EXPECT_EQ(f.Count(), 0u);
    f.Consume(3);
    EXPECT_EQ(f.Begin(), begin + 3);
    EXPECT_EQ(f.Size(), 5u);
    // SetCount returns the count it replaces: first the 3 bytes consumed above, then the 100 set
    // by this call.
    EXPECT_EQ(f.SetCount(100), 3u);
    EXPECT_EQ(f.SetCount(7), 100u);
    EXPECT_EQ(f.Count(), 7u);
    f.ResetWindow();
    EXPECT_EQ(f.Count(), 0u);
}

TEST(FilterChain, AttachReleaseAndSource)
{
    std::vector<std::string> log;
    // Only the outermost filter lives on the stack. Each filter deletes the one attached to it, so
    // the heap filters must not be deleted by the test as well.
    auto* inner = new ProbeFilter(nullptr, true, &log, "inner");
    auto* middle = new ProbeFilter(inner, true, &log, "middle");
    ProbeFilter outer(middle, true, &log, "outer");

    EXPECT_EQ(outer.GetAttachedFilter(), middle);
    // The source is the last filter of the chain, and a filter with nothing attached is its own
    // source.
    EXPECT_EQ(outer.GetSourceFilter(), inner);
    EXPECT_EQ(inner->GetSourceFilter(), inner);

    // Attaching the filter that is already attached must not delete it, or outer would be left
    // with a dangling pointer.
    outer.AttachFilter(middle);  // the same filter: kept
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(outer.GetAttachedFilter(), middle);

    // Releasing passes ownership to the caller. Without this step, deleting middle below would
    // delete inner too, and outer would then be given a dead filter.
    Filter* released = middle->ReleaseAttachedFilter();
    EXPECT_EQ(released, inner);
    EXPECT_EQ(middle->GetAttachedFilter(), nullptr);
    outer.AttachFilter(released);  // replaces (and deletes) middle
    EXPECT_EQ(log, std::vector<std::string>{"delete middle"});
    EXPECT_EQ(outer.GetSourceFilter(), inner);
}

TEST(FilterChain, DeletingTheOutermostDeletesTheChain)
{
    std::vector<std::string> log;
    auto* inner = new ProbeFilter(nullptr, true, &log, "inner");
    auto* outer = new ProbeFilter(inner, true, &log, "outer");
    delete outer;
    // The body of the derived destructor runs before the base destructor deletes the attached
    // filter, so the outer entry comes first.
    EXPECT_EQ(log, (std::vector<std::string>{"delete outer", "delete inner"}));
}

TEST(FilterChain, FlushAllGoesOutermostFirst)
{
    std::vector<std::string> log;
    auto* c = new ProbeFilter(nullptr, false, &log, "c");
    auto* b = new ProbeFilter(c, false, &log, "b");
    {
        ProbeFilter a(b, false, &log, "a");
        a.FlushAll();
        // The log is compared inside the block, before the destruction of a adds its own delete
        // entries for the three filters.
        EXPECT_EQ(log, (std::vector<std::string>{"flush a", "flush b", "flush c"}));
    }
}

TEST(FilterChain, BufFilterOverAnotherTakesItsSource)
{
    // The memory and file iterators are built this way; check through a MemoryFilter chain:
    // the iterator shares the data and reads it from the start.
    MemoryFilter mem(4, false);
    const char text[] = "shared";
    std::memcpy(mem.Begin(), text, 6);
    mem.Consume(6);
    // Switches the filter from writing to reading, so that the six bytes written become the data
    // the iterator sees.
    mem.SetAsInputFilter();
    std::unique_ptr<Filter> it(mem.CreateInputIterator());
    // Nothing is attached to the iterator, so destroying it does not delete mem. As it shares the
    // data of mem, it has to go first, which the declaration order ensures.
    EXPECT_EQ(it->GetAttachedFilter(), nullptr);
    ASSERT_EQ(it->Size(), 6u);
    EXPECT_EQ(std::memcmp(it->Begin(), text, 6), 0);
}

TEST(FilterBase, UnsupportedOperations)
{
    std::vector<std::string> log;
    ProbeFilter f(nullptr, true, &log, "a");
    EXPECT_FALSE(f.CanSeek());
    // ProbeFilter overrides only GetName, so the decode name falls back to it.
    EXPECT_STREQ(f.GetDecodeName(), "Probe");
    EXPECT_TRUE(f.GetFilePath().IsEmpty());
    f.SetStreamLength(3);  // no effect on the base
    // ProbeFilter overrides none of the next three operations, so the base versions run and throw,
    // each naming itself in the error.
    ExpectError([&] { f.Seek(0, Filter::e_begin); }, "Seek is not supported by this filter",
                "false", "mvn::Filters::Filter::Seek");
    ExpectError([&] { f.Tell(); }, "Tell is not supported by this filter", "false",
                "mvn::Filters::Filter::Tell");
    ExpectError([&] { f.CreateInputIterator(); },
                "CreateInputIterator() is not supported by this filter", "false",
                "mvn::Filters::Filter::CreateInputIterator");
}

TEST(FilterBase, Names)
{
    std::uint8_t byte = 0;
    MemoryFilter mem(1, true);
    ExtBufInputFilter ext(&byte, 1);
    CountFilter count;
    Filter* sources[2] = {&mem, &ext};
    ChainedFilter chained(sources);
    StdFile file(stdin, StdFile::e_open_read);
    const struct {
        Filter* filter;
        const char* name;
    } cases[] = {{&mem, "MemoryFilter"},
                 {&ext, "ExtBufFlt"},
                 {&count, "CountFilter"},
                 {&chained, "ChainedFilter"},
                 {&file, "StdFile"}};
    // The calls go through Filter pointers, so the virtual overrides are what is tested. For these
    // five filters both names are equal.
    for (const auto& c : cases) {
        EXPECT_STREQ(c.filter->GetName(), c.name);
        EXPECT_STREQ(c.filter->GetDecodeName(), c.name);
    }
}
