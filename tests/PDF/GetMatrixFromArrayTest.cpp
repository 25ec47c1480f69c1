/*
 * Checks how a PDF array becomes a matrix: element order, a null array, and the errors for one too
 * short or holding a non-number.
 */
#include "PDF/GetMatrixFromArray.h"

#include <gtest/gtest.h>

#include "PDF/PDFTestObjects.h"
#include "PDF/Shading/ShadingTestUtil.h"

using mvn::PDF::GetMatrixFromArray;
using mvn::test::ParseObj;

namespace {

TEST(GetMatrixFromArray, ReadsSixNumbersAndKeepsTheArray)
{
    // The seventh element, 99, must be ignored, not rejected.
    auto arr = ParseObj("[2 0.5 -1 3 10 20 99]");
    const mvn::PDF::SDFMatrix m = GetMatrixFromArray(arr.get());
    EXPECT_EQ(m.m_a, 2);
    EXPECT_EQ(m.m_b, 0.5);
    EXPECT_EQ(m.m_c, -1);
    EXPECT_EQ(m.m_d, 3);
    EXPECT_EQ(m.m_h, 10);
    EXPECT_EQ(m.m_v, 20);
    // Same pointer: the matrix refers to the caller's array, not a copy.
    EXPECT_EQ(m.mp_array, arr.get());

    const mvn::PDF::SDFMatrix none = GetMatrixFromArray(nullptr);
    EXPECT_TRUE(none.IsIdentity());
    EXPECT_EQ(none.mp_array, nullptr);

    // Five elements, so fetching index 5 for m_v throws.
    auto short_arr = ParseObj("[1 0 0 1 5]");
    EXPECT_EQ(mvn::test::Catch([&] { GetMatrixFromArray(short_arr.get()); }).message,
              "Array::GetAt - Index is out of range");
    // Long enough, but index 4, meant for m_h, is a name.
    auto names = ParseObj("[1 0 0 1 /x 0]");
    EXPECT_EQ(mvn::test::Catch([&] { GetMatrixFromArray(names.get()); }).message,
              "GetNumber() can't be invoked on Obj of this type.");
}

}  // namespace
