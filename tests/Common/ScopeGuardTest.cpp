/*
 * Checks that scope guards undo their changes when an exception leaves the scope, and that doubles
 * convert to 32-bit integers with defined results at the edges.
 */
#include "Common/ScopeGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Common/NumberConvert.h"

namespace mvn::Common {
namespace {

TEST(ScopeGuard, CountersAndValuesComeBackOnEveryWayOut)
{
    int depth = 3;
    std::string mode = "outer";
    try {
        ScopedIncrement<int> inside(depth);
        AutoRestore<std::string> set(mode, "inner");
        EXPECT_EQ(depth, 4);
        EXPECT_EQ(mode, "inner");
        // Unwinding runs both destructors before the handler, so the old values must be back after
        // it.
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(depth, 3);
    EXPECT_EQ(mode, "outer");
}

TEST(NumberConvert, TruncatesClampsAndMapsNaNToZero)
{
    // A plain cast is undefined for NaN and for values out of range, hence the clamping.
    struct Case {
        double in;
        std::int32_t out;
    } cases[] = {{0.0, 0},
                 {2.9, 2},
                 {-2.9, -2},
                 {2147483647.9, 2147483647},
                 {1e300, 2147483647},
                 {-1e300, -2147483647 - 1},
                 {std::nan(""), 0},
                 {-0.5, 0}};
    for (const Case& c : cases) EXPECT_EQ(TruncToInt32(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mvn::Common
