// Reusing one element for many elements allocates nothing once it is warm: 10,000 elements of
// paths, TJ runs and q/Q pairs through one ElementBuilderImpl, counted by a counting
// allocator.
//
// The counter replaces the global operator new of this test program. It forwards to the next
// definition (the sanitizer's or the C++ library's), so that allocation checks stay intact.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementTestUtil.h"
#include "SDF/Array.h"
#include "SDF/Number.h"
#include "SDF/Str.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

using NewFunction = void* (*)(std::size_t);

void* ForwardNew(const char* symbol, NewFunction& next, std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (next == nullptr) next = reinterpret_cast<NewFunction>(dlsym(RTLD_NEXT, symbol));
    if (next == nullptr) std::abort();
    return next(size);
}

}  // namespace

void* operator new(std::size_t size)
{
    static NewFunction next = nullptr;
    return ForwardNew("_Znwm", next, size);
}

void* operator new[](std::size_t size)
{
    static NewFunction next = nullptr;
    return ForwardNew("_Znam", next, size);
}

namespace {

using mvn::PDF::Element;
using mvn::PDF::ElementBuilderImpl;
using mvn::PDF::Font;

// The TJ operand of one text run: three strings with numbers between them.
std::unique_ptr<mvn::SDF::Obj> MakeTJ()
{
    auto array = std::make_unique<mvn::SDF::Array>();
    array->PushBack(new mvn::SDF::Str("Hello"));
    array->PushBack(new mvn::SDF::Number(-120));
    array->PushBack(new mvn::SDF::Str("world"));
    array->PushBack(new mvn::SDF::Number(250));
    array->PushBack(new mvn::SDF::Number(-30));
    array->PushBack(new mvn::SDF::Str("!"));
    array->PushBack(new mvn::SDF::Number(10));
    return array;
}

TEST(ElementAllocation, ReuseAllocatesNothingOnceWarm)
{
    constexpr int k_rounds = 1112;  // nine elements per round
    // The operands a reader would hand over are made up front: they are the parser's.
    std::vector<std::unique_ptr<mvn::SDF::Obj>> operands;
    operands.reserve(k_rounds);
    for (int i = 0; i < k_rounds; ++i) operands.push_back(MakeTJ());

    ElementBuilderImpl e;
    e.Reset();
    mvn::test::FakeFont* font = nullptr;
    e.GetGStateImpl()->SetFont(mvn::test::MakeFakeFont(Font::e_Type1, &font), 12);

    long elements = 0;
    long after_warmup = -1;
    auto handed_out = [&] {
        ASSERT_TRUE(e.ElementReady());
        if (++elements == 100) {
            after_warmup = g_allocations.load();
        }
        e.NextElement();
    };

    g_counting = true;
    g_allocations = 0;
    for (int i = 0; i < k_rounds; ++i) {
        // q, a transformed and dashed path, Q.
        e.GSave();
        handed_out();
        e.Concat(1, 0, 0, 1, i, 0);
        e.GetGStateImpl()->SetLineWidth(i % 5);
        e.MoveTo(0, 0);
        e.LineTo(10, 10);
        e.CurveTo(1, 2, 3, 4, 5, 6);
        e.AddRect(0, 0, 5, 5);
        e.ClosePath();
        e.PaintPath(false, true, true, true);
        handed_out();
        // A text object with three runs of one TJ and a line move.
        e.BeginText();
        handed_out();
        e.MoveTextPos(0, -14);
        handed_out();
        e.ShowTextArray(std::move(operands[i]));
        while (e.ElementReady() && e.GetType() == Element::e_text) handed_out();
        e.EndText();
        handed_out();
        e.GRestore();
        handed_out();
    }
    g_counting = false;

    EXPECT_EQ(elements, 9 * k_rounds);
    EXPECT_GE(elements, 10000);
    // The counter works: warming up (the first q, the pooled state) allocated.
    ASSERT_GT(after_warmup, 0);
    EXPECT_EQ(g_allocations.load() - after_warmup, 0)
        << "allocations after the first hundred elements";
}

}  // namespace
