// The parts of Rect and SDFMatrix that read and write PDF arrays.
#include "PDF/Rect.h"

#include <gtest/gtest.h>

#include <memory>

#include "Common/Exception.h"
#include "PDF/SDFMatrix.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"

using mvn::PDF::Rect;
using mvn::PDF::SDFMatrix;
namespace SDF = mvn::SDF;

namespace {

// The caller owns the array. Rect and SDFMatrix keep just its address in mp_array, so a test holds
// the unique_ptr for as long as it compares that address.
std::unique_ptr<SDF::Array> Numbers(std::initializer_list<double> values)
{
    auto array = std::make_unique<SDF::Array>();
    for (double v : values) array->PushBackNumber(v);
    return array;
}

TEST(RectArrayTest, ReadsFourNumbersAndRemembersTheArray)
{
    // The fifth number shows that a longer array is accepted: the first four are read and 99 is
    // ignored.
    auto array = Numbers({10, 20, 5, -7.5, 99});
    Rect r(array.get());
    EXPECT_EQ(r.x1, 10);
    EXPECT_EQ(r.y1, 20);
    EXPECT_EQ(r.x2, 5);  // not normalised
    EXPECT_EQ(r.y2, -7.5);
    EXPECT_EQ(r.mp_array, array.get());
}

TEST(RectArrayTest, NullArrayGivesZerosAndAttachNullKeepsTheArray)
{
    Rect empty(static_cast<SDF::Obj*>(nullptr));
    EXPECT_EQ(empty.x1, 0);
    EXPECT_EQ(empty.y2, 0);
    EXPECT_EQ(empty.mp_array, nullptr);

    auto array = Numbers({1, 2, 3, 4});
    Rect r(array.get());
    // Attaching null resets the coordinates but not mp_array, so afterwards the zeros no longer
    // match the array still pointed to. SDFMatrix differs: there null leaves the numbers alone
    // too.
    r.Attach(nullptr);
    EXPECT_EQ(r.x1, 0);
    EXPECT_EQ(r.y1, 0);
    EXPECT_EQ(r.x2, 0);
    EXPECT_EQ(r.y2, 0);
    EXPECT_EQ(r.mp_array, array.get());
}

TEST(RectArrayTest, NumbersBehindReferencesAreRead)
{
    SDF::SDFDoc doc;
    SDF::Obj* array = doc.CreateIndirectArray();
    // The second entry is an indirect object, so y1 can be 42 only if the reader resolves it
    // before asking for a number.
    SDF::Obj* number = doc.AddObj(new SDF::Number(42));
    array->PushBackNumber(1);
    array->PushBack(number);
    array->PushBackNumber(3);
    array->PushBackNumber(4);
    Rect r(array);
    EXPECT_EQ(r.y1, 42);
    EXPECT_EQ(r.mp_array, array);
}

TEST(RectArrayTest, ShortOrWrongArraysThrow)
{
    // Three separate failures follow: too few entries, an object that is no array, and an array of
    // the right length whose entries are names.
    auto shorter = Numbers({1, 2, 3});
    EXPECT_THROW(Rect{shorter.get()}, mvn::Common::Exception);
    SDF::Dict dict;
    EXPECT_THROW(Rect{&dict}, mvn::Common::Exception);
    auto names = std::make_unique<SDF::Array>();
    for (const char* n : {"a", "b", "c", "d"}) names->PushBackName(n);
    EXPECT_THROW(Rect{names.get()}, mvn::Common::Exception);
}

TEST(RectArrayTest, CreatedArraysHoldTheCoordinatesInOrder)
{
    std::unique_ptr<SDF::Obj> made(Rect::CreateSDFArray(4, 3, 2, 1));
    ASSERT_TRUE(made->IsArray());
    ASSERT_EQ(made->Size(), 4u);
    EXPECT_EQ(made->GetAt(0)->GetNumber(), 4);
    EXPECT_EQ(made->GetAt(3)->GetNumber(), 1);

    // x2 is below x1 and y2 has a fraction, so the round trip shows that writing neither sorts the
    // corners nor rounds to integers.
    Rect r(100, 200, 50, 25.5);
    std::unique_ptr<SDF::Obj> array(r.GetSDFArray());
    EXPECT_NE(array.get(), r.mp_array);
    Rect back(array.get());
    EXPECT_EQ(back.x1, 100);
    EXPECT_EQ(back.y1, 200);
    EXPECT_EQ(back.x2, 50);
    EXPECT_EQ(back.y2, 25.5);
}

TEST(SDFMatrixArrayTest, AttachReadsSixNumbersAndNullChangesNothing)
{
    SDFMatrix m(2, 0, 0, 2, 5, 6);
    m.Attach(nullptr);
    EXPECT_EQ(m.m_a, 2);
    EXPECT_EQ(m.m_v, 6);
    EXPECT_EQ(m.mp_array, nullptr);

    auto array = Numbers({1, 2, 3, 4, 5, 6});
    m.Attach(array.get());
    EXPECT_EQ(m.m_a, 1);
    EXPECT_EQ(m.m_b, 2);
    EXPECT_EQ(m.m_c, 3);
    EXPECT_EQ(m.m_d, 4);
    EXPECT_EQ(m.m_h, 5);
    EXPECT_EQ(m.m_v, 6);
    EXPECT_EQ(m.mp_array, array.get());

    // Six numbers are the minimum, so five must throw.
    auto shorter = Numbers({1, 2, 3, 4, 5});
    EXPECT_THROW(m.Attach(shorter.get()), mvn::Common::Exception);
}

}  // namespace
