/*
 * Checks the typed getters for dictionary entries: the caller's default replaces a missing key, a
 * Null value or a null dictionary, while a value of the wrong type throws.
 */
#include "SDF/DictRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Common/Exception.h"
#include "SDF/Dict.h"
#include "SDF/Null.h"

namespace mvn::SDF {
namespace {

TEST(DictRead, AbsentNullAndPresentEntries)
{
    Dict dict;
    dict.PutNumber("W", 12.9);
    dict.PutNumber("Neg", -3.7);
    dict.PutNumber("Huge", 1e12);
    dict.PutNumber("NaN", std::nan(""));
    dict.PutBool("B", true);
    dict.Put("N", new Null());
    dict.PutName("Name", "X");

    // Fractions are cut toward zero: -3.7 gives -3, where rounding down would give -4.
    EXPECT_EQ(GetIntOr(&dict, "W", 7), 12);
    EXPECT_EQ(GetIntOr(&dict, "Neg", 7), -3);
    // Numbers beyond 32 bits stop at the limit, and NaN becomes 0 rather than the default 7.
    EXPECT_EQ(GetIntOr(&dict, "Huge", 7), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(GetIntOr(&dict, "NaN", 7), 0);
    EXPECT_EQ(GetIntOr(&dict, "Missing", 7), 7);
    EXPECT_EQ(GetIntOr(&dict, "N", 7), 7);
    EXPECT_EQ(GetIntOr(nullptr, "W", 7), 7);
    EXPECT_DOUBLE_EQ(GetNumberOr(&dict, "W", 0), 12.9);
    EXPECT_TRUE(GetBoolOr(&dict, "B", false));
    EXPECT_FALSE(GetBoolOr(&dict, "Missing", false));
    EXPECT_THROW(GetIntOr(&dict, "Name", 0), Common::Exception);
    EXPECT_THROW(GetBoolOr(&dict, "W", false), Common::Exception);
}

}  // namespace
}  // namespace mvn::SDF
