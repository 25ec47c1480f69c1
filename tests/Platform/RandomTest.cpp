#include "Platform/Random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(RandomBytes, FillsBuffersIndependently)
{
    std::uint8_t a[32] = {};
    std::uint8_t b[32] = {};
    mvn::Platform::RandomBytes(a, sizeof a);
    mvn::Platform::RandomBytes(b, sizeof b);
    // Two draws of 256 bits agreeing, or one being all zeros, would be a broken source.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    EXPECT_NE(std::memcmp(a, std::vector<std::uint8_t>(32, 0).data(), sizeof a), 0);
    mvn::Platform::RandomBytes(a, 0);
}

}  // namespace
