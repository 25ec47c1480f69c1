// The compositing state's saving and restoring around nested drawing, and its knockout case:
// objects of a knockout group composite against the group's initial backdrop and replace, by
// their shape, what earlier objects of the group left.
#include "Common/Exception.h"
#include "ComposeTestUtil.h"
#include "PDF/Render/RenderState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

using mvn::PDF::RenderState;
using namespace mvn::PDF::Raster;
using namespace mvn::test;

namespace {

using Px = std::vector<int>;

Px KnockoutPixel(const std::vector<std::uint8_t>& k, int x) { return Px(&k[4 * x], &k[4 * x + 4]); }

TEST(RenderStatePushPop, RestoresTheSavedFieldsInNestedOrder)
{
    Image img(2, 2, 5);
    RenderState st(&img.rbuf, 5, 4);
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint8_t c = 0;
    std::uint8_t mask = 0;
    const std::uint8_t shape = 0;
    st.m_const_alpha = 77;
    st.m_alpha_in_color = 0;
    st.m_alpha_is_shape = 1;
    st.m_soft_mask_active = 1;
    st.m_soft_mask_outside = 9;
    st.m_knockout = &a;
    st.m_group_alpha = &b;
    st.m_group_shape = &c;
    st.m_soft_mask = &mask;
    st.m_colorant_count = 3;
    st.Push();

    // Changes inside the first level, saved once more, then changed again.
    st.m_channels = 3;
    st.m_bytes_per_pixel = 4;
    st.m_const_alpha = 255;
    st.m_alpha_in_color = 1;
    st.m_alpha_is_shape = 0;
    st.m_soft_mask_active = 0;
    st.m_soft_mask_outside = 0;
    st.m_knockout = nullptr;
    st.m_group_alpha = nullptr;
    st.m_group_shape = nullptr;
    st.m_soft_mask = nullptr;
    st.m_colorant_count = 0;
    st.Push();
    st.m_const_alpha = 1;
    // Fields Push does not save stay as set.
    st.m_blend_code = RenderState::e_blend_multiply;
    st.m_soft_mask_x = 5;
    st.m_object_shape = &shape;
    EXPECT_EQ(st.GetPushDepth(), 2u);

    st.Pop();
    EXPECT_EQ(st.m_const_alpha, 255);
    EXPECT_EQ(st.m_channels, 3u);
    st.Pop();
    EXPECT_EQ(st.GetPushDepth(), 0u);
    EXPECT_EQ(st.m_channels, 4u);
    EXPECT_EQ(st.m_bytes_per_pixel, 5u);
    EXPECT_EQ(st.m_const_alpha, 77);
    EXPECT_EQ(st.m_alpha_in_color, 0);
    EXPECT_EQ(st.m_alpha_is_shape, 1);
    EXPECT_EQ(st.m_soft_mask_active, 1);
    EXPECT_EQ(st.m_soft_mask_outside, 9);
    EXPECT_EQ(st.m_knockout, &a);
    EXPECT_EQ(st.m_group_alpha, &b);
    EXPECT_EQ(st.m_group_shape, &c);
    EXPECT_EQ(st.m_soft_mask, &mask);
    EXPECT_EQ(st.m_colorant_count, 3u);
    EXPECT_EQ(st.m_blend_code, RenderState::e_blend_multiply);
    EXPECT_EQ(st.m_soft_mask_x, 5);
    EXPECT_EQ(st.m_object_shape, &shape);
    EXPECT_EQ(st.m_target, &img.rbuf);
    EXPECT_THROW(st.Pop(), mvn::Common::Exception);
}

// A knockout group over a 4 x 1 BGRA backdrop; objects are painted with full or partial cover.
struct KnockoutFixture {
    Image backdrop{4, 1, 4};
    std::vector<std::uint8_t> knockout = std::vector<std::uint8_t>(16, 0);
    std::vector<std::uint8_t> alpha = std::vector<std::uint8_t>(4, 0);
    std::vector<std::uint8_t> shape = std::vector<std::uint8_t>(4, 0);
    RenderState st{&backdrop.rbuf, 4, 3};

    KnockoutFixture()
    {
        st.m_knockout = knockout.data();
        st.m_group_alpha = alpha.data();
        st.m_group_shape = shape.data();
        st.UpdateFastPath();
    }
    void Paint(int x, unsigned len, std::initializer_list<int> colour, unsigned cover)
    {
        const DeviceColor c = Color(colour);
        st.BlendHLine(x, 0, len, c.c, cover);
    }
};

TEST(RenderStateKnockout, OverlappingTranslucentObjectsDoNotAccumulate)
{
    KnockoutFixture f;
    // Two black squares of alpha 0.5 (colour premultiplied), the second overlapping the first
    // at pixels 1 and 2.
    f.Paint(0, 3, {0, 0, 0, 128}, 255);
    f.Paint(1, 3, {0, 0, 0, 128}, 255);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(KnockoutPixel(f.knockout, x), (Px{0, 0, 0, 128})) << x;
        EXPECT_EQ(f.alpha[x], 128) << x;
        EXPECT_EQ(f.shape[x], 255) << x;
        EXPECT_EQ(f.backdrop.Get(x, 0), (Px{0, 0, 0, 0})) << "the backdrop stays as it was";
    }
}

TEST(RenderStateKnockout, LaterObjectsBlendWithTheBackdropNotWithEarlierOnes)
{
    KnockoutFixture f;
    f.backdrop.FillAll({255, 255, 255, 255});
    f.Paint(0, 4, {0, 0, 255, 255}, 255);  // opaque red
    EXPECT_EQ(KnockoutPixel(f.knockout, 0), (Px{0, 0, 255, 255}));

    // Half-transparent blue over pixel 0 at full cover: white with blue, not red with blue.
    f.Paint(0, 1, {128, 0, 0, 128}, 255);
    EXPECT_EQ(KnockoutPixel(f.knockout, 0), (Px{255, 127, 127, 255}));

    // Opaque blue at half cover over pixel 1: half blue, half what the red object left.
    f.Paint(1, 1, {255, 0, 0, 255}, 128);
    EXPECT_EQ(KnockoutPixel(f.knockout, 1), (Px{128, 0, 127, 255}));
    EXPECT_EQ(f.alpha[1], 255);

    // Multiply blends with the backdrop: a grey over white stays the grey.
    f.st.SetBlendFunction(RenderState::e_blend_multiply - 3);
    f.st.UpdateFastPath();
    f.Paint(2, 1, {100, 100, 100, 255}, 255);
    EXPECT_EQ(KnockoutPixel(f.knockout, 2), (Px{100, 100, 100, 255}));
    EXPECT_EQ(f.backdrop.Get(2, 0), (Px{255, 255, 255, 255}));
}

TEST(RenderStateKnockout, AnObjectOfAlphaZeroStillReplacesWhatEarlierObjectsLeft)
{
    // Opaque red over a white backdrop, then an object of alpha 0: where it covers the pixel
    // the backdrop shows again, in proportion to its cover; the backdrop itself is untouched.
    // Its alpha comes in the colour (a path) or as the constant alpha (a group's result).
    for (const bool constant : {false, true}) {
        SCOPED_TRACE(constant);
        KnockoutFixture f;
        f.backdrop.FillAll({255, 255, 255, 255});
        f.Paint(0, 4, {0, 0, 255, 255}, 255);
        if (constant) {
            f.st.m_alpha_in_color = 0;
            f.st.m_const_alpha = 0;
            f.st.UpdateFastPath();
        }
        const auto paint = [&](int x, unsigned len, unsigned cover) {
            if (constant)
                f.Paint(x, len, {255, 0, 0, 255}, cover);  // opaque blue at alpha 0
            else
                f.Paint(x, len, {0, 0, 0, 0}, cover);
        };
        paint(0, 2, 255);
        paint(2, 1, 128);
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(KnockoutPixel(f.knockout, x), (Px{255, 255, 255, 255})) << x;
            EXPECT_EQ(f.alpha[x], 0) << x;
        }
        EXPECT_EQ(KnockoutPixel(f.knockout, 2), (Px{128, 128, 255, 255}));
        EXPECT_EQ(f.alpha[2], 127);
        EXPECT_EQ(KnockoutPixel(f.knockout, 3), (Px{0, 0, 255, 255}));
        EXPECT_EQ(f.backdrop.Get(0, 0), (Px{255, 255, 255, 255}));
    }
}

TEST(RenderStateKnockout, ObjectShapePlaneGivesTheShapeAndIsClampedToItsEdges)
{
    KnockoutFixture f;
    const std::uint8_t plane[2] = {0, 128};
    f.st.m_object_shape = plane;
    f.st.m_object_shape_width = 2;
    f.st.m_object_shape_height = 1;
    f.st.m_object_shape_x = -1;  // pixel x reads column x - 1
    // The group result carries its shape in its colour: at shape 128 a colour of (64, .., 128)
    // is opaque blue at half shape.
    f.Paint(0, 4, {64, 0, 0, 128}, 255);
    EXPECT_EQ(KnockoutPixel(f.knockout, 0), (Px{0, 0, 0, 0})) << "column 0 of the plane is 0";
    EXPECT_EQ(KnockoutPixel(f.knockout, 1), (Px{0, 0, 0, 0})) << "shape 0 paints nothing";
    for (int x = 2; x < 4; ++x) {
        EXPECT_EQ(KnockoutPixel(f.knockout, x), (Px{64, 0, 0, 128})) << x;
        EXPECT_EQ(f.alpha[x], 128) << x;
        EXPECT_EQ(f.shape[x], 128) << x;
    }
}

TEST(RenderStateGroupShape, ObjectsOfAlphaZeroStillAddTheirShape)
{
    // A group that keeps its shape (one nested in a knockout group), outside knockout: an
    // object of alpha 0 adds its cover to the shape and nothing to the pixels or the alpha. A
    // group's result adds its own shape under the cover, whatever its alpha.
    for (const bool result : {false, true}) {
        SCOPED_TRACE(result);
        Image img(4, 1, 4);
        img.FillAll({255, 255, 255, 255});
        std::vector<std::uint8_t> alpha(4, 0);
        std::vector<std::uint8_t> shape(4, 0);
        RenderState st(&img.rbuf, 4, 3);
        st.m_group_alpha = alpha.data();
        st.m_group_shape = shape.data();
        const std::uint8_t plane[4] = {255, 255, 0, 128};
        if (result) {
            st.m_object_shape = plane;
            st.m_object_shape_width = 4;
            st.m_object_shape_height = 1;
        }
        st.UpdateFastPath();
        const DeviceColor none = Color({0, 0, 0, 0});
        st.BlendHLine(0, 0, 1, none.c, 255);
        st.BlendHLine(1, 0, 3, none.c, 128);
        const std::vector<int> want =
            result ? std::vector<int>{255, 128, 0, 64} : std::vector<int>{255, 128, 128, 128};
        for (int x = 0; x < 4; ++x) {
            EXPECT_NEAR(shape[x], want[x], 1) << x;
            EXPECT_EQ(alpha[x], 0) << x;
            EXPECT_EQ(img.Get(x, 0), (Px{255, 255, 255, 255})) << x;
        }
    }
}

}  // namespace
