/*
 * Checks how a pattern dictionary is classified when a PatternColor is built from it, and which
 * accessors its type then allows. The dictionaries are parsed from text, and the parsed object is
 * kept in a local while the pattern refers to it. Tiling entries are refused for shading patterns
 * and the shading is refused for tiling ones, with the exact message and condition text compared.
 * The last test uses a whole document, because sharing a shading needs an object that several
 * holders can refer to.
 */
#include "PDF/PatternColor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PDF/PDFTestObjects.h"
#include "PDF/Shading/ShadingTestUtil.h"

using mvn::PDF::PatternColor;
using mvn::test::Catch;
using mvn::test::ParseObj;

namespace {

// A small complete axial shading, kept as text so that it can be put directly inside a pattern
// dictionary or added to a document as an object of its own.
const char* k_shading =
    "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>";

TEST(PatternColor, Classification)
{
    struct Case {
        std::string text;
        PatternColor::Type type;
    };
    // Numbers are cut to whole ones before they are compared: 1.7 counts as pattern type 1 and 2.2
    // as paint type 2. Unknown or missing types give e_null and no error.
    const Case cases[] = {
        {"<< /PatternType 1 /PaintType 1 >>", PatternColor::e_colored_tiling_pattern},
        {"<< /PatternType 1 /PaintType 2 >>", PatternColor::e_uncolored_tiling_pattern},
        {"<< /PatternType 1.7 /PaintType 2.2 >>", PatternColor::e_uncolored_tiling_pattern},
        {"<< /PatternType 1 /PaintType 3 >>", PatternColor::e_null},
        {"<< /PatternType 2 /Shading " + std::string(k_shading) + " >>", PatternColor::e_shading},
        {"<< /PatternType 3 >>", PatternColor::e_null},
        {"<< /PaintType 1 >>", PatternColor::e_null},
        {"<< /PatternType null /PaintType 1 >>", PatternColor::e_null},
    };
    for (const Case& c : cases) {
        auto obj = ParseObj(c.text);
        PatternColor pc(obj.get(), 2);
        EXPECT_EQ(pc.GetType(), c.type) << c.text;
        // Validity depends on having an object, not on its type, so the e_null rows are valid too.
        EXPECT_TRUE(pc.IsValid());
        EXPECT_EQ(pc.GetSDFObj(), obj.get());
        EXPECT_EQ(pc.GetDefiningLevel(), 2);
    }

    PatternColor none(nullptr);
    EXPECT_EQ(none.GetType(), PatternColor::e_null);
    EXPECT_FALSE(none.IsValid());
    // A defining level that is not passed is -1.
    EXPECT_EQ(none.GetDefiningLevel(), -1);
    EXPECT_FALSE(PatternColor().IsValid());

    // A tiling pattern needs its PaintType; a shading pattern its Shading.
    auto no_paint = ParseObj("<< /PatternType 1 >>");
    // The required keys are read in the constructor, so the error comes at once and not at the
    // first use of an accessor.
    EXPECT_EQ(Catch([&] { PatternColor pc(no_paint.get()); }).message,
              "The dictionary does not contain required key: PaintType");
    auto no_shading = ParseObj("<< /PatternType 2 >>");
    EXPECT_EQ(Catch([&] { PatternColor pc(no_shading.get()); }).message,
              "The dictionary does not contain required key: Shading");
}

TEST(PatternColor, TilingEntries)
{
    struct Case {
        const char* tiling_type;
        int expected;
    };
    // The value is cut before it is matched, so 3.9 behaves as 3 and gives 2. A value outside the
    // known ones, 7, gives 0 and no error.
    for (const Case c : {Case{"1", 0}, Case{"2", 0}, Case{"3", 2}, Case{"3.9", 2}, Case{"7", 0}}) {
        auto obj = ParseObj(std::string("<< /PatternType 1 /PaintType 1 /TilingType ") +
                            c.tiling_type + " /BBox [0 0 10 20] /XStep 12 /YStep 24 >>");
        PatternColor pc(obj.get());
        EXPECT_EQ(pc.GetTilingType(), c.expected) << c.tiling_type;
        EXPECT_EQ(pc.GetBBox().y2, 20);
        EXPECT_EQ(pc.GetXStep(), 12);
        EXPECT_EQ(pc.GetYStep(), 24);
        // Without a "Matrix" entry the pattern has the identity matrix.
        EXPECT_TRUE(pc.GetMatrix().IsIdentity());
        const auto raised = Catch([&] { pc.GetShading(); });
        EXPECT_EQ(raised.message, "GetShading() can't be applied to this type of pattern.");
        EXPECT_EQ(raised.condition, "m_type == e_shading");
    }

    auto placed = ParseObj("<< /PatternType 1 /PaintType 2 /Matrix [1 0 0 1 5 7] >>");
    double x = 1, y = 1;
    // The matrix is a shift by (5, 7), so the point (1, 1) goes to (6, 8).
    PatternColor(placed.get()).GetMatrix().Mult(x, y);
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 8);
}

TEST(PatternColor, ShadingPatternsRefuseTilingEntries)
{
    auto obj = ParseObj("<< /PatternType 2 /Shading " + std::string(k_shading) + " >>");
    PatternColor pc(obj.get());
    const char* condition =
        "m_type == e_colored_tiling_pattern || m_type == e_uncolored_tiling_pattern";
    // The accessors return different types; wrapping them in functions without a result lets one
    // loop check them all. They capture `pc` by reference, so it must outlive the array.
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"GetTilingType() can't be applied to this type of pattern.", [&] { pc.GetTilingType(); }},
        {"GetBBox() can't be applied to this type of pattern.", [&] { pc.GetBBox(); }},
        {"GetXStep() can't be applied to this type of pattern.", [&] { pc.GetXStep(); }},
        {"GetYStep() can't be applied to this type of pattern.", [&] { pc.GetYStep(); }},
    };
    for (const auto& op : ops) {
        const auto raised = Catch(op.second);
        EXPECT_EQ(raised.message, op.first);
        EXPECT_EQ(raised.condition, condition);
    }
    // The refused calls leave the pattern usable, and its shading is still available.
    EXPECT_EQ(pc.GetShading().GetType(), mvn::PDF::Shading::e_axial_shading);
}

TEST(PatternColor, CopiesShareTheDocumentsShading)
{
    mvn::test::TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    // The shading is an object of its own and the pattern refers to it by number, so that a
    // Shading made directly from that object can be compared with the pattern's.
    const int shading = pdf.Add(k_shading);
    const int pattern =
        pdf.Add("<< /PatternType 2 /Shading " + std::to_string(shading) + " 0 R >>");
    auto doc = pdf.Open();

    PatternColor pc(doc->GetObj(pattern), 1);
    mvn::PDF::Shading direct(doc->GetObj(shading));
    // Equal implementation pointers mean that both use one shading, not two equal ones.
    EXPECT_EQ(pc.GetShading().GetImpl(), direct.GetImpl());

    PatternColor copy(pc);
    // The level belongs to the copy alone: the original still reports 1 below, while both go on
    // sharing the shading.
    copy.SetDefiningLevel(4);
    EXPECT_EQ(copy.GetShading().GetImpl(), direct.GetImpl());
    EXPECT_EQ(copy.GetType(), PatternColor::e_shading);
    EXPECT_EQ(pc.GetDefiningLevel(), 1);
    PatternColor assigned;
    assigned = copy;
    const PatternColor& same = assigned;
    // Assigning an object to itself must keep the level and the shading it holds.
    assigned = same;
    EXPECT_EQ(assigned.GetDefiningLevel(), 4);
    EXPECT_EQ(assigned.GetShading().GetImpl(), direct.GetImpl());
}

}  // namespace
