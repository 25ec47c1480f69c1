// The soft-mask view: validity, the alpha test, the group's box, matrix and space, and the
// backdrop colour.

#include "PDF/SoftMask.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/ColorValue.h"
#include "Common/Exception.h"
#include "PDF/Color/ColorTestUtil.h"
#include "PDF/PDFTestObjects.h"
#include "SDF/Dict.h"

using mvn::Common::ColorValue;
using mvn::PDF::ColorSpace;
using mvn::PDF::Rect;
using mvn::PDF::SoftMask;
using mvn::test::ErrorOf;
using mvn::test::MakeStream;
using mvn::test::ParseObj;

namespace {

// A soft-mask dictionary whose G is a stream with the dictionary given (its Group entry among
// it); the dictionary itself is written in PDF syntax without G.
struct MaskFixture {
    MaskFixture(const std::string& mask_dict, const std::string& group_dict)
        : dict(ParseObj(mask_dict))
    {
        if (!group_dict.empty()) dict->Put("G", MakeStream(group_dict, std::string()).release());
    }
    std::unique_ptr<mvn::SDF::Obj> dict;
};

TEST(SoftMask, Validity)
{
    struct Case {
        const char* mask;
        const char* group;  // "" for no G stream
        bool valid;
        bool alpha;
    };
    const Case cases[] = {
        {"<< /S /Luminosity >>", "<< /Group << /S /Transparency >> >>", true, false},
        {"<< /S /Alpha >>", "<< /Group << /S /Transparency >> >>", true, true},
        {"<< /S /alpha >>", "<< /Group << >> >>", true, false},  // exact name only
        {"<< /S /Foo >>", "<< /Group << >> >>", true, false},
        {"<< /S (Alpha) >>", "<< /Group << >> >>", false, false},  // S a string
        {"<< >>", "<< /Group << >> >>", false, false},             // no S
        {"<< /S /Alpha >>", "<< >>", false, true},                 // G without Group
        {"<< /S /Alpha >>", "<< /Group /Transparency >>", false, true},
        {"<< /S /Alpha >>", "", false, true},  // no G
        // G a dictionary instead of a stream.
        {"<< /S /Alpha /G << /Group << >> >> >>", "", false, true},
    };
    for (const Case& c : cases) {
        MaskFixture f(c.mask, c.group);
        SoftMask mask(f.dict.get());
        EXPECT_EQ(mask.IsValid(), c.valid) << c.mask << " " << c.group;
        EXPECT_EQ(mask.GetSDFObj() != nullptr, c.valid) << c.mask << " " << c.group;
        EXPECT_EQ(mask.IsAlpha(), c.alpha) << c.mask << " " << c.group;
    }
    SoftMask none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetSDFObj(), nullptr);
    EXPECT_FALSE(none.IsAlpha());

    // A copy answers as the original.
    MaskFixture f("<< /S /Alpha >>", "<< /Group << >> >>");
    SoftMask a(f.dict.get());
    SoftMask b;
    b = a;
    EXPECT_TRUE(b.IsValid());
    EXPECT_EQ(b.GetSDFObj(), f.dict.get());
    EXPECT_EQ(b.GetGroup(), a.GetGroup());
}

TEST(SoftMask, GroupGeometryAndTransfer)
{
    MaskFixture f("<< /S /Luminosity /TR /Identity >>",
                  "<< /Group << /S /Transparency /CS /DeviceRGB >> /BBox [1 2 30 40] "
                  "/Matrix [2 0 0 3 5 6] >>");
    SoftMask mask(f.dict.get());
    ASSERT_TRUE(mask.IsValid());
    EXPECT_EQ(mask.GetColorSpace().GetType(), ColorSpace::e_device_rgb);
    Rect box;
    EXPECT_TRUE(mask.GetBBox(box));
    EXPECT_EQ(box.x1, 1);
    EXPECT_EQ(box.y2, 40);
    const mvn::Common::Matrix2D m = mask.GetMatrix();
    EXPECT_EQ(m.m_d, 3);
    EXPECT_EQ(m.m_h, 5);
    ASSERT_NE(mask.GetTransferFunction(), nullptr);
    EXPECT_STREQ(mask.GetTransferFunction()->GetName(), "Identity");

    // Absent entries: zeros, identity, empty space, no transfer function.
    MaskFixture bare("<< /S /Alpha >>", "<< /Group << >> >>");
    SoftMask bare_mask(bare.dict.get());
    box = Rect(5, 5, 5, 5);
    EXPECT_TRUE(bare_mask.GetBBox(box));
    EXPECT_EQ(box.x1, 0);
    EXPECT_EQ(box.y2, 0);
    EXPECT_EQ(box.mp_array, nullptr);
    EXPECT_TRUE(bare_mask.GetMatrix().IsIdentity());
    EXPECT_TRUE(bare_mask.GetColorSpace().IsNull());
    EXPECT_EQ(bare_mask.GetTransferFunction(), nullptr);

    // Short arrays and non-numbers raise the object layer's errors.
    MaskFixture short_box("<< /S /Alpha >>", "<< /Group << >> /BBox [0 0 1] /Matrix [1 0 0 1] >>");
    SoftMask short_mask(short_box.dict.get());
    EXPECT_EQ(ErrorOf([&] { short_mask.GetBBox(box); }), "Array::GetAt - Index is out of range");
    EXPECT_EQ(ErrorOf([&] { short_mask.GetMatrix(); }), "Array::GetAt - Index is out of range");
    MaskFixture bad_box("<< /S /Alpha >>", "<< /Group << >> /BBox [0 0 1 /x] >>");
    EXPECT_EQ(ErrorOf([&] { SoftMask(bad_box.dict.get()).GetBBox(box); }),
              "GetNumber() can't be invoked on Obj of this type.");
}

TEST(SoftMask, BackdropColour)
{
    struct Case {
        const char* mask;
        const char* group_space;
        bool found;
        std::vector<double> expected;  // components checked
    };
    const Case cases[] = {
        {"<< /S /Luminosity /BC [0.5] >>", "/DeviceGray", true, {0.5}},
        {"<< /S /Luminosity /BC [0.1 0.2 0.3] >>", "/DeviceRGB", true, {0.1, 0.2, 0.3}},
        // Sizes that differ from the group space give its count of zeros.
        {"<< /S /Luminosity /BC [0.1 0.2 0.3] >>", "/DeviceGray", true, {0}},
        {"<< /S /Luminosity /BC [0.4] >>", "/DeviceCMYK", true, {0, 0, 0, 0}},
        // No BC, or BC not an array: false and untouched.
        {"<< /S /Luminosity >>", "/DeviceGray", false, {9, 9, 9, 9}},
        {"<< /S /Luminosity /BC 0.5 >>", "/DeviceGray", false, {9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        MaskFixture f(c.mask, std::string("<< /Group << /CS ") + c.group_space + " >> >>");
        SoftMask mask(f.dict.get());
        ColorValue color(9, 9, 9, 9);
        EXPECT_EQ(mask.GetBackdropColor(color), c.found) << c.mask << " " << c.group_space;
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_DOUBLE_EQ(color.Get(static_cast<int>(i)), c.expected[i])
                << c.mask << " " << c.group_space << " component " << i;
    }

    // Six colorants: held in a heap array.
    MaskFixture six("<< /S /Luminosity /BC [0.1 0.2 0.3 0.4 0.5 0.6] >>",
                    "<< /Group << /CS [/DeviceN [/A /B /C /D /E /F] /DeviceGray "
                    "<< /FunctionType 2 /Domain [0 1] /N 1 >>] >> >>");
    SoftMask six_mask(six.dict.get());
    ColorValue color;
    EXPECT_TRUE(six_mask.GetBackdropColor(color));
    EXPECT_EQ(color.GetColorantCount(), 6);
    EXPECT_DOUBLE_EQ(color.Get(0), 0.1);
    EXPECT_DOUBLE_EQ(color.Get(5), 0.6);
}

}  // namespace
