/*
 * Exercises the shading handle over dictionaries written in PDF syntax: which type number selects
 * which implementation, which queries that implementation answers, what missing entries default to
 * and which malformed ones raise. TestShading builds the handle on the first Get(), so a test can
 * still add entries to the object before that call. Errors go through Catch and are compared by
 * message, and in places by condition text. The last test opens a small document in memory
 * instead, because sharing between handles and closing the document need objects that belong to
 * one.
 */
#include "PDF/Shading.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Common/ColorValue.h"
#include "PDF/Function.h"
#include "PDF/Shading/ShadingImpl.h"
#include "PDF/Shading/ShadingTestUtil.h"

using mvn::Common::ColorValue;
using mvn::PDF::ColorSpace;
using mvn::PDF::Shading;
using mvn::test::CalcFunction;
using mvn::test::Catch;
using mvn::test::ParseObj;
using mvn::test::TestShading;

namespace {

// An exponential function of one input from black to (1, 0.5, 0.25) in RGB.
const char* k_rgb_ramp = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0.25] /N 1 >>";

// `extra` is spliced in before the closing brackets, so a test can add entries such as Domain or
// BBox. Errors in the shading itself surface at the first Get(), not here.
TestShading Axial(const std::string& extra = "")
{
    return TestShading(
        ParseObj("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
                 "/Function " +
                 std::string(k_rgb_ramp) + " " + extra + " >>"));
}

TestShading Radial(const std::string& coords)
{
    return TestShading(ParseObj("<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [" + coords +
                                "] /Function " + k_rgb_ramp + " >>"));
}

// A function-based shading in DeviceRGB whose Function entry is set by the test.
TestShading FunctionBased(const std::string& extra = "")
{
    return TestShading(ParseObj("<< /ShadingType 1 /ColorSpace /DeviceRGB " + extra + " >>"));
}

// Red = x, green = y, blue = (x + y) / 2: three functions of two inputs.
void PutThreeFunctions(mvn::SDF::Obj* shading)
{
    // Both inputs are on the stack with y on top: `pop` leaves x, `exch pop` leaves y and `add 2
    // div` leaves the mean, so (0.25, 0.75) gives 0.25, 0.75 and 0.5. release() gives up the
    // unique_ptr's hold as the array takes the stream.
    mvn::SDF::Obj* arr = shading->PutArray("Function");
    arr->PushBack(CalcFunction("0 1 0 1", "0 1", "{ pop }").release());
    arr->PushBack(CalcFunction("0 1 0 1", "0 1", "{ exch pop }").release());
    arr->PushBack(CalcFunction("0 1 0 1", "0 1", "{ add 2 div }").release());
}

TEST(Shading, TypeNumbers)
{
    struct Case {
        const char* shading_type;
        Shading::Type type;
    };
    // A real ShadingType is cut down to its integer part, so 2.9 counts as 2. The numbers 0, 8 and
    // -2 come back as e_null from this query, whereas building a shading from 0 or 8 raises, as
    // tested below.
    const Case cases[] = {
        {"1", Shading::e_function_shading},
        {"2", Shading::e_axial_shading},
        {"2.9", Shading::e_axial_shading},
        {"3", Shading::e_radial_shading},
        {"4", Shading::e_free_gouraud_shading},
        {"5", Shading::e_lattice_gouraud_shading},
        {"6", Shading::e_coons_shading},
        {"7", Shading::e_tensor_shading},
        {"0", Shading::e_null},
        {"8", Shading::e_null},
        {"-2", Shading::e_null},
    };
    for (const Case& c : cases) {
        auto obj = ParseObj(std::string("<< /ShadingType ") + c.shading_type + " >>");
        EXPECT_EQ(Shading::GetShadingType(obj.get()), c.type) << c.shading_type;
    }

    // Each type builds its own class (mesh and patch streams are read only on request).
    for (const Case& c : cases) {
        if (c.type == Shading::e_null) continue;
        auto obj = ParseObj(std::string("<< /ShadingType ") + c.shading_type +
                            " /ColorSpace /DeviceRGB /Function " + k_rgb_ramp + " >>");
        // The ramp takes one input while a function-based shading supplies two, so type 1 would be
        // refused without this replacement.
        if (c.type == Shading::e_function_shading) PutThreeFunctions(obj.get());
        Shading sh(obj.get());
        EXPECT_EQ(sh.GetType(), c.type) << c.shading_type;
    }

    for (const char* type : {"0", "8"}) {
        auto obj = ParseObj(std::string("<< /ShadingType ") + type + " /ColorSpace /DeviceRGB >>");
        const auto raised = Catch([&] { Shading sh(obj.get()); });
        EXPECT_EQ(raised.message, "Unknown shading type.") << type;
        EXPECT_EQ(raised.condition, "false");
    }
    // No object at all gives an empty handle and no error, unlike the objects of the wrong kind
    // below.
    EXPECT_TRUE(Shading(static_cast<mvn::SDF::Obj*>(nullptr)).IsNull());

    // An object that is no dictionary (damage left it unreadable) is reported as such.
    for (const char* damaged : {"null", "7", "[/ShadingType 6]"}) {
        // `null` here parses to an object of PDF's null type, which is not the null pointer used
        // above, and so it raises.
        auto obj = ParseObj(damaged);
        EXPECT_EQ(Catch([&] { Shading sh(obj.get()); }).message,
                  "Damaged shading: its dictionary or stream cannot be read")
            << damaged;
    }

    // ShadingType and ColorSpace are required.
    auto no_type = ParseObj("<< /ColorSpace /DeviceRGB >>");
    EXPECT_EQ(Catch([&] { Shading sh(no_type.get()); }).message,
              "The dictionary does not contain required key: ShadingType");
    auto no_cs = ParseObj("<< /ShadingType 2 /Coords [0 0 1 0] >>");
    EXPECT_EQ(Catch([&] { Shading sh(no_cs.get()); }).message,
              "The dictionary does not contain required key: ColorSpace");
}

// Each shading type answers its own operations and refuses the others with the operation's
// name.
TEST(Shading, OperationsOfOtherTypesAreRefused)
{
    double a, b, c, d, e, f;
    ColorValue color;
    // The position in this table matters, since the `answers` rows below are indexed by it.
    // GetColor and GetCoords appear twice because their overloads serve different types.
    const std::pair<const char*, std::function<void(const Shading&)>> ops[] = {
        {"GetParamStart", [](const Shading& s) { s.GetParamStart(); }},
        {"GetParamEnd", [](const Shading& s) { s.GetParamEnd(); }},
        {"IsExtendStart", [](const Shading& s) { s.IsExtendStart(); }},
        {"IsExtendEnd", [](const Shading& s) { s.IsExtendEnd(); }},
        {"GetColor", [&](const Shading& s) { s.GetColor(0.5, 0.5, color); }},
        {"GetColor", [&](const Shading& s) { s.GetColor(0.5, color); }},
        {"GetCoords", [&](const Shading& s) { s.GetCoords(a, b, c, d, e, f); }},
        {"GetCoords", [&](const Shading& s) { s.GetCoords(a, b, c, d); }},
        {"GetDomain", [&](const Shading& s) { s.GetDomain(a, b, c, d); }},
        {"GetMatrix", [](const Shading& s) { s.GetMatrix(); }},
        {"GetGouraudMesh", [](const Shading& s) { s.GetGouraudMesh(); }},
        {"GetGouraudMeshes",
         [](const Shading& s) {
             std::vector<mvn::PDF::Shd::GouraudMesh> meshes;
             s.GetGouraudMeshes(meshes, mvn::Common::Matrix2D(), mvn::PDF::Rect(0, 0, 1, 1), 2.0);
         }},
    };
    // Which of the operations above each type answers.
    struct Case {
        const char* shading_type;
        std::vector<bool> answers;
    };
    // Columns follow `ops`. Type 2 has a 1 at index 5 (GetColor with one parameter) and 7
    // (GetCoords with four numbers), while type 3 has 5 and 6 (six numbers, radii included). A new
    // operation needs a new column in each row, since the loop reads answers[i] for the whole of
    // `ops`.
    const Case cases[] = {
        {"1", {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}}, {"2", {1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0}},
        {"3", {1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0}}, {"4", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"6", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, {"7", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& cs : cases) {
        std::unique_ptr<mvn::SDF::Obj> obj;
        const std::string type = cs.shading_type;
        if (type == "4" || type == "6" || type == "7") {
            // Empty mesh streams: nothing to read, nothing to draw.
            obj = mvn::test::MakeStream(
                "<< /ShadingType " + type +
                    " /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                    "/BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
                std::string());
        } else {
            // Six Coords suit the radial case and also cover the four an axial shading needs, so
            // one dictionary text serves types 1 to 3.
            obj = ParseObj("<< /ShadingType " + type +
                           " /ColorSpace /DeviceRGB /Coords [0 0 1 1 1 2] /Function " + k_rgb_ramp +
                           " >>");
            if (type == "1") PutThreeFunctions(obj.get());
        }
        Shading sh(obj.get());
        for (std::size_t i = 0; i < std::size(ops); ++i) {
            // Catch returns an empty message when nothing was raised, which is how an answered
            // operation is recognised.
            const auto raised = Catch([&] { ops[i].second(sh); });
            if (cs.answers[i]) {
                EXPECT_EQ(raised.message, "") << type << " " << ops[i].first;
            } else {
                EXPECT_EQ(raised.message,
                          std::string(ops[i].first) + "() can't be applied to this shading type")
                    << type << " op " << i;
                EXPECT_EQ(raised.condition, "false");
            }
        }
    }
}

TEST(Shading, SharedEntries)
{
    auto plain = Axial();
    EXPECT_FALSE(plain.Get().HasBBox());
    // A missing BBox or Background reads as zeros without raising, so a caller needs HasBBox and
    // HasBackground to tell an absent entry from a real zero.
    const mvn::PDF::Rect zero = plain.Get().GetBBox();
    EXPECT_EQ(zero.x1, 0);
    EXPECT_EQ(zero.x2, 0);
    EXPECT_FALSE(plain.Get().HasBackground());
    const ColorValue none = plain.Get().GetBackground();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(none.Get(i), 0);
    EXPECT_FALSE(plain.Get().GetAntiAlias());

    auto full = Axial("/BBox [1 2 30 40] /Background [0.25 0.5 1] /AntiAlias true");
    EXPECT_TRUE(full.Get().HasBBox());
    const mvn::PDF::Rect box = full.Get().GetBBox();
    EXPECT_EQ(box.x1, 1);
    EXPECT_EQ(box.y2, 40);
    EXPECT_TRUE(full.Get().HasBackground());
    const ColorValue bg = full.Get().GetBackground();
    EXPECT_EQ(bg.Get(0), 0.25);
    EXPECT_EQ(bg.Get(1), 0.5);
    EXPECT_EQ(bg.Get(2), 1);
    EXPECT_TRUE(full.Get().GetAntiAlias());

    // A Background with more colorants than fit inline keeps all of them.
    auto six = TestShading(
        ParseObj("<< /ShadingType 2 /Coords [0 0 1 0] /Background [0.1 0.2 0.3 0.4 0.5 0.6] "
                 "/ColorSpace [/DeviceN [/A /B /C /D /E /F] /DeviceGray "
                 "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0 0 0 0] /C1 [1 1 1 1 1 1] >>] "
                 "/Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0 0 0 0] "
                 "/C1 [1 1 1 1 1 1] >> >>"));
    const ColorValue many = six.Get().GetBackground();
    EXPECT_EQ(many.GetColorantCount(), 6);
    EXPECT_EQ(many.Get(5), 0.6);
}

TEST(Shading, BackgroundMustMatchTheColorSpace)
{
    // CMYK has four components and this Background three. The Function has four outputs, so
    // construction succeeds and the mismatch shows up when GetBackground reads the colour.
    auto cmyk = TestShading(ParseObj(
        "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Background [1 0 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0 0] /C1 [1 1 1 1] >> >>"));
    EXPECT_TRUE(cmyk.Get().HasBackground());
    const auto raised = Catch([&] { cmyk.Get().GetBackground(); });
    EXPECT_EQ(raised.message, "Invalid background color in shading dictionary");
    EXPECT_EQ(raised.condition, "arr->Size() == m_base_cs.GetComponentNum()");
}

TEST(Shading, FunctionBasedShadingEvaluatesOneFunctionPerComponent)
{
    auto sh = FunctionBased();
    // This must come before the first Get(), because construction checks the Function entry.
    PutThreeFunctions(sh.obj.get());
    ColorValue c;
    sh.Get().GetColor(0.25, 0.75, c);
    EXPECT_DOUBLE_EQ(c.Get(0), 0.25);
    EXPECT_DOUBLE_EQ(c.Get(1), 0.75);
    EXPECT_DOUBLE_EQ(c.Get(2), 0.5);

    // Without Domain and Matrix: the unit square and the identity.
    double x0, x1, y0, y1;
    // The outputs come as an x range and then a y range, the order of PDF's Domain array, not as
    // two corner points.
    sh.Get().GetDomain(x0, x1, y0, y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, 1);
    EXPECT_TRUE(sh.Get().GetMatrix().IsIdentity());

    auto placed = FunctionBased("/Domain [2 3 4 5] /Matrix [2 0 0 2 10 20]");
    // Traced for (2, 4): `2 copy add 10 div` leaves 2 4 0.6, `3 1 roll` turns that into 0.6 2 4,
    // and the divisions and swaps end with 0.6 0.2 0.4.
    placed.obj->Put("Function", CalcFunction("0 10 0 10", "0 1 0 1 0 1",
                                             "{ 2 copy add 10 div 3 1 roll 10 div exch 10 div "
                                             "exch }")
                                    .release());
    placed.Get().GetDomain(x0, x1, y0, y1);
    EXPECT_EQ(x0, 2);
    EXPECT_EQ(x1, 3);
    EXPECT_EQ(y0, 4);
    EXPECT_EQ(y1, 5);
    double x = 1, y = 1;
    // (1, 1) is scaled by 2 and then moved by (10, 20), giving (12, 22).
    placed.Get().GetMatrix().Mult(x, y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 22);
    // One function of three outputs fills the colour at once.
    placed.Get().GetColor(2, 4, c);
    // The inputs are Domain coordinates used as they stand: (2, 4) is the lower corner of [2 3 4
    // 5] and is not mapped to 0..1 first.
    EXPECT_DOUBLE_EQ(c.Get(0), 0.6);
    EXPECT_DOUBLE_EQ(c.Get(1), 0.2);
    EXPECT_DOUBLE_EQ(c.Get(2), 0.4);
}

TEST(Shading, AxialAndRadialEntries)
{
    auto plain = Axial();
    EXPECT_EQ(plain.Get().GetParamStart(), 0);
    EXPECT_EQ(plain.Get().GetParamEnd(), 1);
    EXPECT_FALSE(plain.Get().IsExtendStart());
    EXPECT_FALSE(plain.Get().IsExtendEnd());
    double x0, y0, x1, y1;
    plain.Get().GetCoords(x0, y0, x1, y1);
    EXPECT_EQ(x1, 100);

    auto set = Axial("/Domain [0.5 2] /Extend [true false]");
    EXPECT_EQ(set.Get().GetParamStart(), 0.5);
    EXPECT_EQ(set.Get().GetParamEnd(), 2);
    EXPECT_TRUE(set.Get().IsExtendStart());
    EXPECT_FALSE(set.Get().IsExtendEnd());

    // The parameter is used as given: the function clips it to its own Domain.
    ColorValue c;
    // 2.0 is past the function's Domain [0 1], so it is evaluated at 1 and yields C1.
    plain.Get().GetColor(2.0, c);
    EXPECT_EQ(c.Get(0), 1);
    EXPECT_EQ(c.Get(1), 0.5);
    EXPECT_EQ(c.Get(2), 0.25);
    // With N 1 the ramp is linear, so 0.5 gives half of C1.
    plain.Get().GetColor(0.5, c);
    EXPECT_EQ(c.Get(0), 0.5);

    auto radial = Radial("1 2 3 4 5 6");
    double r0, r1;
    // A radial shading lists each radius after its centre, x0 y0 r0 x1 y1 r1, so r0 is 3 and r1 is
    // 6.
    radial.Get().GetCoords(x0, y0, r0, x1, y1, r1);
    EXPECT_EQ(x0, 1);
    EXPECT_EQ(r0, 3);
    EXPECT_EQ(r1, 6);
    auto short_coords = Radial("1 2 3 4 5");
    // The sixth number is missing, and the array's own range check reports it.
    EXPECT_EQ(Catch([&] { short_coords.Get().GetCoords(x0, y0, r0, x1, y1, r1); }).message,
              "Array::GetAt - Index is out of range");
}

// Functions must fit the colour they fill and the inputs they are given, or evaluation would
// write past the colour or read past its input.
TEST(Shading, FunctionShapesAreCheckedAtConstruction)
{
    struct Case {
        const char* shading_type;
        const char* cs;
        const char* function;
        const char* message;  // "" when accepted
    };
    const char* one_out = "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0] /C1 [1] >>";
    const char* two_out = "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1 1] >>";
    // These strings must stay alive as named variables, because the cases keep plain pointers from
    // c_str().
    const std::string three_one = std::string("[") + one_out + one_out + one_out + "]";
    const std::string two_ones = std::string("[") + one_out + one_out + "]";
    const std::string with_two_out = std::string("[") + one_out + two_out + one_out + "]";
    // Accepted shapes are one function with as many outputs as the space has components, or one
    // single-output function per component. RGB thus refuses a lone one-output function, two of
    // them, and three whose middle one has two outputs.
    const Case cases[] = {
        {"2", "/DeviceRGB", k_rgb_ramp, ""},
        {"2", "/DeviceRGB", three_one.c_str(), ""},
        {"2", "/DeviceGray", one_out, ""},
        {"2", "/DeviceRGB", one_out, "Bad Function entry in Type 2 shading"},
        {"2", "/DeviceRGB", two_ones.c_str(), "Bad Function entry in Type 2 shading"},
        {"2", "/DeviceRGB", with_two_out.c_str(), "Bad Function entry in Type 2 shading"},
        {"3", "/DeviceGray", two_out, "Bad Function entry in Type 3 shading"},
        // One input where a function-based shading gives two.
        {"1", "/DeviceGray", one_out, "Bad Function entry in Type 1 shading"},
        {"1", "/DeviceRGB", three_one.c_str(), "Bad Function entry in Type 1 shading"},
    };
    for (const Case& c : cases) {
        auto obj = ParseObj(std::string("<< /ShadingType ") + c.shading_type + " /ColorSpace " +
                            c.cs + " /Coords [0 0 1 1 1 2] /Function " + c.function + " >>");
        EXPECT_EQ(Catch([&] { Shading sh(obj.get()); }).message, c.message)
            << c.shading_type << " " << c.function;
    }

    // A function of two inputs on an axial shading would read past its one input.
    auto axial = ParseObj("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] >>");
    // The function is a stream, which cannot be written inside dictionary text, so it is put in
    // afterwards.
    axial->Put("Function", CalcFunction("0 1 0 1", "0 1", "{ add }").release());
    EXPECT_EQ(Catch([&] { Shading sh(axial.get()); }).message,
              "Bad Function entry in Type 2 shading");
}

TEST(Shading, DocumentShadingsAreSharedWithTheirColorSpace)
{
    mvn::test::TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    const int axial = pdf.Add(std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 "
                                          "0] /Function ") +
                              k_rgb_ramp + " >>");
    // Same content as `axial` but a separate object, which shows that sharing goes by object and
    // not by equal content.
    const int other = pdf.Add(std::string("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 "
                                          "0] /Function ") +
                              k_rgb_ramp + " >>");
    const int fn = pdf.Add("<< /FunctionType 2 /Domain [0 1] /N 1 >>");
    auto doc = pdf.Open();

    Shading a(doc->GetObj(axial));
    Shading b(doc->GetObj(axial));
    Shading c(doc->GetObj(other));
    EXPECT_EQ(a.GetImpl(), b.GetImpl());
    EXPECT_NE(a.GetImpl(), c.GetImpl());
    EXPECT_EQ(a.GetSDFObj(), b.GetSDFObj());

    // The colour space replaced through one handle is the one every sharer sees.
    EXPECT_EQ(b.GetColorSpace().GetType(), ColorSpace::e_device_rgb);
    // `a` and `b` point at one implementation, so this write reaches `b` and a handle made
    // afterwards, while `c` keeps its own RGB space.
    a.SetColorSpace(ColorSpace::CreateDeviceCMYK());
    EXPECT_EQ(b.GetColorSpace().GetType(), ColorSpace::e_device_cmyk);
    EXPECT_EQ(Shading(doc->GetObj(axial)).GetColorSpace().GetType(), ColorSpace::e_device_cmyk);
    EXPECT_EQ(c.GetColorSpace().GetType(), ColorSpace::e_device_rgb);

    // Another kind of resource cached for the object.
    mvn::PDF::Function f(doc->GetObj(fn));
    // Building `f` first leaves a Function cached for this object, and the Shading constructor
    // then finds a resource of the wrong kind.
    const auto raised = Catch([&] { Shading wrong(doc->GetObj(fn)); });
    EXPECT_EQ(raised.message, "Corrupt SH");
    EXPECT_EQ(raised.condition, "v");

    // Handles that outlive their document become empty.
    doc.reset();
    // The handle is still in scope but does not keep the document's objects alive; it turns null
    // instead of pointing at a destroyed object.
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(a.GetSDFObj(), nullptr);
}

}  // namespace
