// Memory and external-buffer filters: growth, seeking, limits and iterators.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterTestUtil.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"

using namespace mvn::Filters;
using mvn::test::ExpectError;

namespace {

// Reads to the end through a temporary reader, then syncs so that the filter's own position
// matches what was read. The tests check Tell and Count, or seek from the current position, right
// afterwards.
std::vector<std::uint8_t> ReadRest(Filter& f)
{
    FilterReader r(f);
    std::vector<std::uint8_t> out;
    r.ReadAll(out);
    r.SyncWindow();
    return out;
}

// An input memory filter holding `bytes` (written, then switched to input).
std::unique_ptr<MemoryFilter> InputOver(const std::vector<std::uint8_t>& bytes)
{
    auto mem = std::make_unique<MemoryFilter>(bytes.size(), false);
    FilterWriter w(*mem);
    w.WriteBuffer(bytes.data(), bytes.size());
    // The flush has to come before the switch, which fixes the readable data at the bytes the
    // filter has received by then.
    w.Flush();
    mem->SetAsInputFilter();
    return mem;
}

std::vector<std::uint8_t> Iota(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Values wrap after 255, so byte 256 is 0 again.
        v[i] = static_cast<std::uint8_t>(i);
    }
    return v;
}

}  // namespace

// Size gives the room left in the current window, not the capacity. The 65th byte no longer fits
// in 64, the buffer doubles to 128, and 128 - 65 leaves 63.
TEST(MemoryFilter, SmallRequestGets64BytesAndDoublesWhenFull)
{
    MemoryFilter mem(10, false);
    EXPECT_EQ(mem.Size(), 64u);
    FilterWriter w(mem);
    const auto data = Iota(65);
    w.WriteBuffer(data.data(), data.size());
    w.Flush();
    EXPECT_EQ(mem.Count(), 65u);
    EXPECT_EQ(mem.Tell(), 65);
    // 128 bytes now: the window after the 65 written holds the remaining 63.
    EXPECT_EQ(mem.Size(), 63u);
    EXPECT_EQ(std::memcmp(mem.GetBuffer(), data.data(), 65), 0);
}

TEST(MemoryFilter, SeekPastTheEndThenWriteFillsTheGapWithZeros)
{
    MemoryFilter mem(10, false);
    // The target lies beyond the 64 bytes allocated, and the position moves there before anything
    // is written.
    mem.Seek(100, Filter::e_begin);
    EXPECT_EQ(mem.Tell(), 100);
    FilterWriter w(mem);
    w.WriteUChar(0xEE);
    w.Flush();
    // The gap counts as data: 100 zeros and the one byte written. 1124 - 101 gives the 1023 below.
    EXPECT_EQ(mem.Count(), 101u);
    EXPECT_EQ(mem.Size(), 1023u);  // buffer of 1124 bytes
    const std::uint8_t* buf = mem.GetBuffer();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(buf[i], 0) << i;
    }
    EXPECT_EQ(buf[100], 0xEE);
    mem.SetAsInputFilter();
    EXPECT_EQ(ReadRest(mem).size(), 101u);
}

TEST(MemoryFilter, OutputSeekBackOverwritesAndKeepsTheLength)
{
    MemoryFilter mem(0, false);
    FilterWriter w(mem);
    w.WriteString("abcdef");
    w.Flush();
    // Four back from the end of "abcdef" is position 2, so "XY" replaces "cd" and leaves the
    // position at 4. Count stays 6 because it follows the length of the data here, not the
    // position.
    mem.Seek(-4, Filter::e_end);
    w.WriteString("XY");
    w.Flush();
    EXPECT_EQ(mem.Count(), 6u);
    mem.Seek(1, Filter::e_cur);
    EXPECT_EQ(mem.Tell(), 5);
    // Switching at position 5 still gives all six bytes from the start, not just the rest.
    mem.SetAsInputFilter();
    const auto out = ReadRest(mem);
    EXPECT_EQ(std::string(out.begin(), out.end()), "abXYef");
}

TEST(MemoryFilter, SetAsInputFilterYieldsExactlyTheBytesWritten)
{
    auto mem = InputOver({1, 2, 3, 4, 5});
    EXPECT_TRUE(mem->IsInputFilter());
    // Once the filter is an input, Count means bytes consumed, so it starts again from 0.
    EXPECT_EQ(mem->Count(), 0u);
    FilterReader r(*mem);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(r.Get(), i);
    }
    EXPECT_EQ(r.Get(), -1);
    EXPECT_EQ(r.Get(), -1);
    // The filter learns how far the reader has got only through this sync, so Count is checked
    // after it.
    r.SyncWindow();
    EXPECT_EQ(mem->Count(), 5u);
    mem->SetAsInputFilter();  // no effect on an input filter
    EXPECT_EQ(mem->Tell(), 5);
}

TEST(MemoryFilter, InputSeekLimits)
{
    auto mem = InputOver(Iota(10));
    // The rows depend on their order, since each seek starts where the last successful one ended.
    // The e_cur rows go from 4 to 6, and then fail at 6 - 7 = -1. An origin that is none of the
    // three fails as well.
    const struct {
        std::int64_t offset;
        Filter::ReferencePos origin;
        std::int64_t expect;  // -1: "File seek failed"
        const char* condition;
    } cases[] = {
        {0, Filter::e_end, 10, nullptr},
        {1, Filter::e_end, -1, "new_pos<=mp_buf_end"},
        {-10, Filter::e_end, 0, nullptr},
        {-11, Filter::e_end, -1, "mp_buf_begin<=new_pos"},
        {4, Filter::e_begin, 4, nullptr},
        {2, Filter::e_cur, 6, nullptr},
        {-7, Filter::e_cur, -1, "mp_buf_begin<=new_pos"},
        {0, static_cast<Filter::ReferencePos>(7), -1, "mp_buf_begin<=new_pos"},
    };
    for (const auto& c : cases) {
        const std::int64_t before = mem->Tell();
        if (c.expect < 0) {
            ExpectError([&] { mem->Seek(c.offset, c.origin); }, "File seek failed", c.condition,
                        "mvn::Filters::MemoryFilter::Seek");
            EXPECT_EQ(mem->Tell(), before);  // unchanged after a failed seek
        } else {
            mem->Seek(c.offset, c.origin);
            EXPECT_EQ(mem->Tell(), c.expect);
            EXPECT_EQ(mem->Size(), static_cast<std::size_t>(10 - c.expect));
        }
    }
    mem->Seek(0, Filter::e_end);
    EXPECT_EQ(mem->Size(), 0u);
    EXPECT_EQ(mem->Tell(), 10);  // the end of data does not move the position
}

TEST(MemoryFilter, StreamLengthLimitsTheWindow)
{
    auto mem = InputOver(Iota(10));
    // The limit is counted from the current position and applies afresh after a seek: three bytes
    // from 0, then three from 5.
    mem->SetStreamLength(3);
    EXPECT_EQ(ReadRest(*mem), (std::vector<std::uint8_t>{0, 1, 2}));
    mem->Seek(5, Filter::e_begin);
    EXPECT_EQ(ReadRest(*mem), (std::vector<std::uint8_t>{5, 6, 7}));
}

TEST(MemoryFilter, IteratorsReadIndependentlyFromTheStart)
{
    const auto data = Iota(200);
    auto mem = InputOver(data);
    mem->SetStreamLength(50);
    FilterReader r(*mem);
    EXPECT_EQ(r.Get(), 0);
    // Brings the filter to position 1 before the iterator is made, which shows that the iterator
    // starts at 0 and not at the origin's position.
    r.SyncWindow();
    std::unique_ptr<Filter> it(mem->CreateInputIterator());
    EXPECT_EQ(ReadRest(*it), data);  // no limit, from the start
    EXPECT_EQ(r.Get(), 1);           // the origin did not move
    EXPECT_TRUE(it->CanSeek());

    // A filter still being written has no input to iterate over, so the call is refused.
    MemoryFilter out(8, false);
    ExpectError([&] { out.CreateInputIterator(); },
                "CreateInputIterator is not supported by this filter",
                "CanSeek() && IsInputFilter()", "mvn::Filters::MemoryFilter::CreateInputIterator");
}

TEST(MemoryFilter, LargeWriteReadBack)
{
    const auto one = Iota(256);
    MemoryFilter mem(1, false);
    FilterWriter w(mem);
    for (int i = 0; i < 4000; ++i) {
        w.WriteBuffer(one.data(), one.size());
    }
    w.Flush();
    EXPECT_EQ(mem.Count(), 4000u * 256);
    mem.SetAsInputFilter();
    const auto out = ReadRest(mem);
    ASSERT_EQ(out.size(), 4000u * 256);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The blocks are 256 bytes long, so the values run on without a break across them. A whole
        // block lost would show only in the size checked above.
        ASSERT_EQ(out[i], static_cast<std::uint8_t>(i));
    }
}

TEST(ExtBufInputFilter, WholeBlockThenEnd)
{
    const auto data = Iota(20);
    ExtBufInputFilter f(data.data(), data.size());
    EXPECT_EQ(f.Size(), 20u);
    // The filter reads the caller's memory in place, so data has to outlive it.
    EXPECT_EQ(f.Begin(), data.data());
    EXPECT_EQ(ReadRest(f), data);
    EXPECT_EQ(f.Tell(), 20);
    EXPECT_EQ(f.Size(), 0u);
    EXPECT_EQ(f.Count(), 20u);

    // A null pointer with length 0 is valid and is at its end from the start.
    ExtBufInputFilter empty(nullptr, 0);
    EXPECT_EQ(empty.Size(), 0u);
    FilterReader r(empty);
    EXPECT_EQ(r.Get(), -1);
}

TEST(ExtBufInputFilter, SeekLengthAndIterator)
{
    const auto data = Iota(20);
    ExtBufInputFilter f(data.data(), data.size());
    f.Seek(-5, Filter::e_end);
    EXPECT_EQ(f.Tell(), 15);
    // Skipping by a seek does not count as consumed data.
    EXPECT_EQ(f.Count(), 0u);
    f.SetStreamLength(2);
    EXPECT_EQ(ReadRest(f), (std::vector<std::uint8_t>{15, 16}));
    // The read stopped at 17, two bytes after 15, so ten back is 7.
    f.Seek(-10, Filter::e_cur);
    EXPECT_EQ(f.Tell(), 7);
    EXPECT_EQ(f.Size(), 2u);  // the limit stays
    const char* cond = "new_pos<=mp_buf_end && mp_buf_begin<=new_pos";
    // The failing rows are one past either end (21 of 20, or 7 - 8 = -1) or use an unknown origin.
    // Each failure must leave the position at 7, or the e_cur row would start elsewhere.
    const std::int64_t bad[][2] = {{21, Filter::e_begin},
                                   {-1, Filter::e_begin},
                                   {1, Filter::e_end},
                                   {-8, Filter::e_cur},
                                   {0, 3}};
    for (const auto& b : bad) {
        ExpectError([&] { f.Seek(b[0], static_cast<Filter::ReferencePos>(b[1])); },
                    "File seek failed", cond, "mvn::Filters::ExtBufInputFilter::Seek");
        EXPECT_EQ(f.Tell(), 7);
    }
    std::unique_ptr<Filter> it(f.CreateInputIterator());
    // The iterator covers all 20 bytes, taking over neither the limit of 2 nor the position, and
    // reading it leaves the origin at 7.
    EXPECT_EQ(ReadRest(*it), data);
    EXPECT_EQ(f.Tell(), 7);
}
