#include "Common/ColorValue.h"

#include <gtest/gtest.h>

#include <new>
#include <type_traits>
#include <utility>

using mvn::Common::ColorValue;

namespace {

static_assert(!std::is_polymorphic_v<ColorValue>);
static_assert(sizeof(ColorValue) == sizeof(double*) + 4 * sizeof(double));

ColorValue HeapValue(int count)
{
    ColorValue c;
    c.SetColorantCount(count);
    for (int i = 0; i < count; ++i) c.Set(i, 0.1 * (i + 1));
    return c;
}

TEST(ColorValue, FourComponentsInline)
{
    ColorValue c(0.1, 0.2, 0.3, 0.4);
    EXPECT_TRUE(c.IsInline());
    EXPECT_EQ(c.GetColorantCount(), 4);
    EXPECT_EQ(c.Get(2), 0.3);
    c.Set(3, 1.0);
    EXPECT_EQ(c.Data()[3], 1.0);
    // Counts up to four keep the inline room and its values.
    for (int n : {0, 1, 3, 4}) {
        c.SetColorantCount(n);
        EXPECT_TRUE(c.IsInline());
        EXPECT_EQ(c.Get(0), 0.1);
    }

    ColorValue copy(c);
    EXPECT_TRUE(copy.IsInline());
    EXPECT_NE(copy.Data(), c.Data());
    EXPECT_EQ(copy.Get(3), 1.0);
}

TEST(ColorValue, MoreThanFourOnTheHeapWithoutOldValues)
{
    ColorValue c(0.5, 0.5, 0.5, 0.5);
    c.SetColorantCount(6);
    EXPECT_FALSE(c.IsInline());
    EXPECT_EQ(c.GetColorantCount(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c.Get(i), 0.0);
}

TEST(ColorValue, HeapArrayIsKeptWhenTheCountDrops)
{
    ColorValue c = HeapValue(6);
    const double* array = c.Data();
    c.SetColorantCount(3);
    EXPECT_FALSE(c.IsInline());
    EXPECT_EQ(c.GetColorantCount(), 3);
    EXPECT_EQ(c.Data(), array);
    EXPECT_EQ(c.Get(2), 0.1 * 3);
    // Growing back within the capacity keeps the array and the values.
    c.SetColorantCount(6);
    EXPECT_EQ(c.Data(), array);
    EXPECT_EQ(c.Get(5), 0.1 * 6);
    // Beyond the capacity: a new array.
    c.SetColorantCount(8);
    EXPECT_EQ(c.GetColorantCount(), 8);
    EXPECT_EQ(c.Get(7), 0.0);

    // A copy of a heap value of 3 is a heap value of 3.
    c.SetColorantCount(3);
    c.Set(0, 0.25);
    ColorValue copy(c);
    EXPECT_FALSE(copy.IsInline());
    EXPECT_EQ(copy.GetColorantCount(), 3);
    EXPECT_NE(copy.Data(), c.Data());
    EXPECT_EQ(copy.Get(0), 0.25);
}

TEST(ColorValue, AssignmentTakesTheSourceCount)
{
    // Inline into heap: the heap array stays, with count 4.
    ColorValue heap = HeapValue(7);
    const ColorValue inline_value(0.9, 0.8, 0.7, 0.6);
    heap = inline_value;
    EXPECT_FALSE(heap.IsInline());
    EXPECT_EQ(heap.GetColorantCount(), 4);
    EXPECT_EQ(heap.Get(3), 0.6);

    // Heap into inline: a heap array of the source's count.
    ColorValue target(1, 1, 1, 1);
    const ColorValue source = HeapValue(5);
    target = source;
    EXPECT_FALSE(target.IsInline());
    EXPECT_EQ(target.GetColorantCount(), 5);
    EXPECT_EQ(target.Get(4), source.Get(4));
    EXPECT_NE(target.Data(), source.Data());

    // Heap into a smaller heap array, which grows; and self-assignment.
    ColorValue small = HeapValue(5);
    small.SetColorantCount(3);
    small = HeapValue(9);
    EXPECT_EQ(small.GetColorantCount(), 9);
    EXPECT_EQ(small.Get(8), 0.1 * 9);
    ColorValue& alias = small;
    small = alias;
    EXPECT_EQ(small.GetColorantCount(), 9);
    EXPECT_EQ(small.Get(8), 0.1 * 9);

    // A heap value of capacity 3 receiving an inline value needs room for four.
    ColorValue three = HeapValue(3);
    ColorValue narrow(three);  // capacity 3
    narrow = inline_value;
    EXPECT_EQ(narrow.GetColorantCount(), 4);
    EXPECT_EQ(narrow.Get(3), 0.6);
}

TEST(ColorValue, MovesHandTheArrayOver)
{
    ColorValue source = HeapValue(6);
    const double* array = source.Data();
    ColorValue moved(std::move(source));
    EXPECT_EQ(moved.Data(), array);
    EXPECT_EQ(moved.GetColorantCount(), 6);

    ColorValue target(0, 0, 0, 0);
    target = std::move(moved);
    EXPECT_EQ(target.Data(), array);
    EXPECT_EQ(target.Get(5), 0.1 * 6);

    ColorValue heap = HeapValue(5);
    heap = ColorValue(0.5, 0.25, 0, 1);
    EXPECT_FALSE(heap.IsInline());
    EXPECT_EQ(heap.GetColorantCount(), 4);
    EXPECT_EQ(heap.Get(1), 0.25);
}

TEST(ColorValue, ImpossibleCountsFailAsAllocations)
{
    ColorValue c;
    EXPECT_THROW(c.SetColorantCount(1 << 29), std::bad_alloc);
    EXPECT_TRUE(c.IsInline());
    ColorValue heap = HeapValue(5);
    EXPECT_THROW(heap.SetColorantCount(1 << 30), std::bad_alloc);
    EXPECT_EQ(heap.GetColorantCount(), 5);
    heap.SetColorantCount(-3);
    EXPECT_EQ(heap.GetColorantCount(), 0);
}

}  // namespace
