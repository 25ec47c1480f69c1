#include <gtest/gtest.h>

#include "Common/PtrStack.h"

namespace mvn {
namespace Common {
namespace {

TEST(PtrStack, ReserveRules)
{
    PtrStack s;
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_EQ(s.Data(), nullptr);
    s.Reserve(0);  // no storage yet: 64
    EXPECT_EQ(s.Capacity(), 64u);
    s.Reserve(0);  // storage: nothing happens
    s.Reserve(10);
    EXPECT_EQ(s.Capacity(), 64u);
    int values[300];
    for (int i = 0; i < 70; ++i) s.Push(&values[i]);
    EXPECT_EQ(s.Capacity(), 128u);  // doubled when full
    s.Reserve(256);
    EXPECT_EQ(s.Capacity(), 256u);
    ASSERT_EQ(s.Size(), 70u);
    for (int i = 0; i < 70; ++i) EXPECT_EQ(s[i], &values[i]);  // kept in order
}

TEST(PtrStack, PushPopTruncate)
{
    PtrStack s;
    int a, b, c;
    s.Push(&a);  // the first push gets 64 entries
    EXPECT_EQ(s.Capacity(), 64u);
    s.Push(&b);
    s.Push(&c);
    EXPECT_EQ(s.Top(), &c);
    EXPECT_EQ(s.Pop(), &c);
    EXPECT_EQ(s.Size(), 2u);
    s.Truncate(1);
    EXPECT_EQ(s.Top(), &a);
    s.Clear();
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.Capacity(), 64u);  // storage kept
}

}  // namespace
}  // namespace Common
}  // namespace mvn
