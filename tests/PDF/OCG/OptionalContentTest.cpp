// Optional content: configurations, the validity of groups and membership dictionaries, the
// states a context starts from, the evaluation of policies and visibility expressions, and the
// visibility stack the content reader drives.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PDF/OCG/Config.h"
#include "PDF/OCG/Context.h"
#include "PDF/OCG/Group.h"
#include "PDF/OCG/OCMD.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageTestUtil.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Errors.h"

namespace {

using mvn::PDF::PDFDoc;
using mvn::PDF::OCG::Config;
using mvn::PDF::OCG::Context;
using mvn::PDF::OCG::Group;
using mvn::PDF::OCG::OCMD;
using mvn::SDF::Obj;
using mvn::test::OpenPdf;
using mvn::test::PdfBuilder;

// A document whose catalog lists the groups 10 (G1), 11 (G2) and 12 (G3) in "OCGs" under the
// default configuration `config`; 13 is a group dictionary the catalog does not list. `extra`
// adds objects from 20 on, in order.
std::unique_ptr<PDFDoc> LayerDoc(const std::string& config,
                                 const std::vector<std::string>& extra = {},
                                 const std::string& groups = "[10 0 R 11 0 R 12 0 R]")
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs " + groups + " /D " + config +
                 " >> >>")
        .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
        .Obj(10, "<< /Type /OCG /Name (G1) >>")
        .Obj(11, "<< /Type /OCG /Name (G2) >>")
        .Obj(12, "<< /Type /OCG /Name (G3) >>")
        .Obj(13, "<< /Type /OCG /Name (Unlisted) >>");
    for (std::size_t i = 0; i < extra.size(); ++i) b.Obj(20 + static_cast<int>(i), extra[i]);
    return OpenPdf(b.Build());
}

Obj* ObjNum(PDFDoc& doc, int num)
{
    return doc.GetSDFDoc()->GetObj(static_cast<std::uint32_t>(num));
}

TEST(OptionalContent, ConfigurationEntries)
{
    struct Case {
        const char* config;
        const char* base_state;
        bool has_on, has_off, has_intent;
    };
    const Case cases[] = {
        {"<< >>", "ON", false, false, false},
        {"<< /BaseState /OFF /ON [10 0 R] /OFF [] /Intent /View >>", "OFF", true, true, true},
        {"<< /BaseState /Unchanged /ON 10 0 R /OFF (x) >>", "Unchanged", false, false, false},
        {"<< /BaseState (OFF) /Intent [/View /Design] >>", "ON", false, false, true},
        {"<< /BaseState 1 >>", "ON", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        auto doc = LayerDoc(c.config);
        const Config config = doc->GetOCGConfig();
        ASSERT_NE(config.GetSDFObj(), nullptr);
        EXPECT_STREQ(config.GetBaseState(), c.base_state);
        EXPECT_EQ(config.GetOnArray() != nullptr, c.has_on);
        EXPECT_EQ(config.GetOffArray() != nullptr, c.has_off);
        EXPECT_EQ(config.GetIntent() != nullptr, c.has_intent);
    }
    // A handle over null (no default configuration) answers the defaults.
    const Config none;
    EXPECT_STREQ(none.GetBaseState(), "ON");
    EXPECT_EQ(none.GetOnArray(), nullptr);
    EXPECT_EQ(LayerDoc("[]")->GetOCGConfig().GetSDFObj(), nullptr);
}

TEST(OptionalContent, GroupValidity)
{
    auto doc = LayerDoc("<< >>",
                        {"<< /Type /OCG /Name /NotAString >>", "<< /Name (NoType) >>",
                         "<< /Type /OCMD /Name (WrongType) >>", "[/Type /OCG]"},
                        "[10 0 R 11 0 R 20 0 R 21 0 R 22 0 R 23 0 R << /Type /OCG /Name (D) >>]");
    struct Case {
        int num;
        bool valid;
    };
    const Case cases[] = {{10, true},  {11, true},  {12, false}, {13, false},
                          {20, false}, {21, false}, {22, false}, {23, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.num);
        EXPECT_EQ(Group(ObjNum(*doc, c.num)).IsValid(), c.valid);
    }
    // The target dictionary of a listed reference is the same group.
    EXPECT_TRUE(Group(ObjNum(*doc, 10)->Resolve()).IsValid());
    // A direct dictionary in the array is listed as itself.
    Obj* direct = doc->GetOCGs()->GetAt(6);
    EXPECT_TRUE(Group(direct).IsValid());
    // An equal dictionary elsewhere is not the listed one.
    EXPECT_FALSE(Group(ObjNum(*doc, 13)).IsValid());
    EXPECT_FALSE(Group(nullptr).IsValid());
    // A document without "OCGs" has no valid group.
    auto bare = OpenPdf(PdfBuilder()
                            .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                            .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                            .Obj(3, "<< /Type /OCG /Name (G) >>")
                            .Build());
    EXPECT_FALSE(Group(bare->GetSDFDoc()->GetObj(3)).IsValid());
}

TEST(OptionalContent, InitialStatesUnderAConfiguration)
{
    struct Case {
        const char* config;
        bool g1, g2, g3;
    };
    const Case cases[] = {
        {"<< >>", true, true, true},
        {"<< /OFF [11 0 R] >>", true, false, true},
        {"<< /BaseState /ON /ON [] /OFF [10 0 R 12 0 R] >>", false, true, false},
        // Unchanged and unknown base states behave as ON.
        {"<< /BaseState /Unchanged /OFF [11 0 R] >>", true, false, true},
        {"<< /BaseState /Foo /OFF [11 0 R] /ON [11 0 R] >>", true, false, true},
        // Under OFF only the ON array counts.
        {"<< /BaseState /OFF /ON [10 0 R] /OFF [10 0 R] >>", true, false, false},
        {"<< /BaseState /OFF >>", false, false, false},
        {"<< /BaseState /OFF /ON 10 0 R >>", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        auto doc = LayerDoc(c.config);
        const Config config = doc->GetOCGConfig();
        const bool initial[] = {Group(ObjNum(*doc, 10)).GetInitialState(config),
                                Group(ObjNum(*doc, 11)).GetInitialState(config),
                                Group(ObjNum(*doc, 12)).GetInitialState(config)};
        EXPECT_EQ(initial[0], c.g1);
        EXPECT_EQ(initial[1], c.g2);
        EXPECT_EQ(initial[2], c.g3);
        const Context context(config);
        EXPECT_EQ(context.GetGroupState(Group(ObjNum(*doc, 10))), c.g1);
        EXPECT_EQ(context.GetGroupState(Group(ObjNum(*doc, 11))), c.g2);
        EXPECT_EQ(context.GetGroupState(Group(ObjNum(*doc, 12))), c.g3);
    }
}

TEST(OptionalContent, ContextStates)
{
    auto doc = LayerDoc("<< /OFF [11 0 R] /Intent /View >>");
    Context context(doc->GetOCGConfig());
    const Group g1(ObjNum(*doc, 10));
    const Group g2(ObjNum(*doc, 11));
    const Group unlisted(ObjNum(*doc, 13));
    EXPECT_STREQ(context.GetIntent()->GetName(), "View");

    // A reference and the dictionary it names are one group.
    EXPECT_TRUE(context.GetGroupState(Group(g1.GetSDFObj()->Resolve())));
    context.SetGroupState(Group(g1.GetSDFObj()->Resolve()), false);
    EXPECT_FALSE(context.GetGroupState(g1));
    context.SetGroupState(g2, true);
    EXPECT_TRUE(context.GetGroupState(g2));

    // A group the context does not know stays unknown.
    context.SetGroupState(unlisted, true);
    EXPECT_FALSE(context.GetGroupState(unlisted));
    bool visible = true;
    EXPECT_EQ(context.GetState(unlisted.GetSDFObj(), visible), nullptr);
    EXPECT_TRUE(visible);

    // A group listed after the context was made is valid and off.
    doc->GetOCGs()->PushBack(unlisted.GetSDFObj());
    EXPECT_EQ(context.GetState(unlisted.GetSDFObj(), visible), unlisted.GetSDFObj());
    EXPECT_FALSE(visible);

    // The context keeps its own states: the document is not changed.
    const Context fresh(doc->GetOCGConfig());
    EXPECT_TRUE(fresh.GetGroupState(g1));
    EXPECT_FALSE(fresh.GetGroupState(g2));

    // No default configuration: no context.
    mvn::test::ExpectError([&] { Context c{Config()}; }, "No optional-content configuration",
                           "dict && dict->IsDict()", "mvn::PDF::OCG::Context::Context");
}

TEST(OptionalContent, MembershipDictionaryVisibility)
{
    // G1 (10) and G3 (12) on, G2 (11) off; 13 is not listed; 30 is an OCMD used as an operand.
    struct Case {
        const char* ocmd;
        bool visible;
    };
    const Case cases[] = {
        // Policies over arrays of groups.
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>", false},
        {"<< /Type /OCMD /OCGs [10 0 R 12 0 R] /P /AllOn >>", true},
        {"<< /Type /OCMD /OCGs [11 0 R 11 0 R] /P /AllOn >>", false},
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AnyOn >>", true},
        {"<< /Type /OCMD /OCGs [11 0 R] /P /AnyOn >>", false},
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AnyOff >>", true},
        {"<< /Type /OCMD /OCGs [10 0 R 12 0 R] /P /AnyOff >>", false},
        {"<< /Type /OCMD /OCGs [11 0 R 11 0 R] /P /AllOff >>", true},
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOff >>", false},
        // No P, an unknown P or a P that is not a name: AnyOn.
        {"<< /Type /OCMD /OCGs [11 0 R 10 0 R] >>", true},
        {"<< /Type /OCMD /OCGs [11 0 R] /P /Most >>", false},
        {"<< /Type /OCMD /OCGs [11 0 R] /P (AllOff) >>", false},
        // AllOn and AllOff count the whole array, entries that are no groups included.
        {"<< /Type /OCMD /OCGs [10 0 R 13 0 R] /P /AllOn >>", false},
        {"<< /Type /OCMD /OCGs [11 0 R 5] /P /AllOff >>", false},
        // No group among the entries, or none at all: visible.
        {"<< /Type /OCMD /OCGs [13 0 R 5 /G1] /P /AllOff >>", true},
        {"<< /Type /OCMD /OCGs [] /P /AnyOn >>", true},
        {"<< /Type /OCMD >>", true},
        {"<< /Type /OCMD /OCGs 7 >>", true},
        // OCGs as one group.
        {"<< /Type /OCMD /OCGs 11 0 R >>", false},
        {"<< /Type /OCMD /OCGs 11 0 R /P /AllOff >>", true},
        {"<< /Type /OCMD /OCGs 10 0 R /P /AnyOff >>", false},
        {"<< /Type /OCMD /OCGs 13 0 R >>", true},
        // Visibility expressions win over the policy when they evaluate.
        {"<< /Type /OCMD /VE [/And 10 0 R [/Not 11 0 R]] /OCGs [11 0 R] >>", true},
        {"<< /Type /OCMD /VE [/And 10 0 R 11 0 R] /OCGs [10 0 R] >>", false},
        {"<< /Type /OCMD /VE [/And 10 0 R 12 0 R] >>", true},
        {"<< /Type /OCMD /VE [/Or 11 0 R 10 0 R] >>", true},
        {"<< /Type /OCMD /VE [/Or 11 0 R [/And 11 0 R 10 0 R]] >>", false},
        {"<< /Type /OCMD /VE [/Not [/Or 11 0 R 12 0 R]] >>", false},
        {"<< /Type /OCMD /VE [/Not 11 0 R 10 0 R] >>", true},
        // Expressions that do not evaluate fall back to P and OCGs.
        {"<< /Type /OCMD /VE [/Xor 10 0 R 11 0 R] /OCGs [11 0 R] >>", false},
        {"<< /Type /OCMD /VE [/Xor 10 0 R 11 0 R] >>", true},
        {"<< /Type /OCMD /VE [/And] /OCGs [11 0 R] >>", false},
        {"<< /Type /OCMD /VE [(And) 10 0 R] /OCGs [11 0 R] >>", false},
        {"<< /Type /OCMD /VE [/And 10 0 R 13 0 R] /OCGs [11 0 R] >>", false},
        {"<< /Type /OCMD /VE [/Or 10 0 R 5] /OCGs [11 0 R] >>", true},
        {"<< /Type /OCMD /VE [/Or 11 0 R 5] /OCGs [11 0 R] >>", false},
        {"<< /Type /OCMD /VE [/Not 30 0 R] /OCGs [11 0 R] >>", false},
        {"<< /Type /OCMD /VE [] /OCGs [11 0 R] >>", false},
        {"<< /Type /OCMD /VE 11 0 R >>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ocmd);
        std::vector<std::string> extra(11, "null");
        extra[0] = c.ocmd;
        extra[10] = "<< /Type /OCMD /OCGs [10 0 R] >>";  // object 30
        auto doc = LayerDoc("<< /OFF [11 0 R] >>", extra);
        Context context(doc->GetOCGConfig());
        Obj* ocmd = ObjNum(*doc, 20);
        EXPECT_EQ(OCMD(ocmd).IsVisible(context), c.visible);
        // The context reaches the same answer.
        bool visible = !c.visible;
        EXPECT_EQ(context.GetState(ocmd, visible), ocmd);
        EXPECT_EQ(visible, c.visible);
    }
}

TEST(OptionalContent, ExpressionsNestOnlyToTheBound)
{
    // [/Not [/Not ... [/Not G2]]] with `levels` arrays; G2 is off.
    auto nested = [](int levels) {
        std::string ve = "11 0 R";
        for (int i = 0; i < levels; ++i) ve = "[/Not " + ve + "]";
        return ve;
    };
    for (int levels : {31, 32, 33, 100}) {
        SCOPED_TRACE(levels);
        auto doc = LayerDoc("<< /OFF [11 0 R] >>", {"<< /Type /OCMD /VE " + nested(levels) +
                                                    " /OCGs [10 0 R] /P /AllOff >>"});
        Context context(doc->GetOCGConfig());
        bool result = false;
        Obj* ve = OCMD(ObjNum(*doc, 20)).GetVisibilityExpression();
        const bool evaluates = OCMD::EvaluateExpression(ve, result, context);
        EXPECT_EQ(evaluates, levels <= 32);
        if (evaluates) {
            EXPECT_EQ(result, levels % 2 == 1);
        }
        // Beyond the bound the policy decides: AllOff over G1 (on) hides.
        EXPECT_EQ(OCMD(ObjNum(*doc, 20)).IsVisible(context), levels <= 32 && levels % 2 == 1);
    }
    // An expression that contains itself ends at the bound and falls back to the policy.
    auto doc =
        LayerDoc("<< >>", {"<< /Type /OCMD /VE 21 0 R /OCGs [10 0 R] >>", "[/And 10 0 R 21 0 R]"});
    Context context(doc->GetOCGConfig());
    EXPECT_TRUE(OCMD(ObjNum(*doc, 20)).IsVisible(context));
}

TEST(OptionalContent, MembershipDictionaryEntries)
{
    struct Case {
        const char* dict;
        bool valid;
        OCMD::VisibilityPolicy policy;
    };
    const Case cases[] = {
        {"<< /Type /OCMD /P /AllOn >>", true, OCMD::e_AllOn},
        {"<< /Type /OCMD /P /AnyOn >>", true, OCMD::e_AnyOn},
        {"<< /Type /OCMD /P /AnyOff >>", true, OCMD::e_AnyOff},
        {"<< /Type /OCMD /P /AllOff >>", true, OCMD::e_AllOff},
        {"<< /Type /OCMD /P /alloff >>", true, OCMD::e_AnyOn},
        {"<< /Type /OCG /P /AllOff >>", false, OCMD::e_AllOff},
        {"<< /P /AllOn >>", false, OCMD::e_AllOn},
        {"[/Type /OCMD]", false, OCMD::e_AnyOn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dict);
        auto doc = LayerDoc("<< >>", {c.dict});
        const OCMD ocmd(ObjNum(*doc, 20));
        EXPECT_EQ(ocmd.IsValid(), c.valid);
        EXPECT_EQ(ocmd.GetVisibilityPolicy(), c.policy);
    }
    EXPECT_FALSE(OCMD(nullptr).IsValid());
    EXPECT_EQ(OCMD(nullptr).GetVisibilityPolicy(), OCMD::e_AnyOn);
}

TEST(OptionalContent, TheVisibilityStack)
{
    // G1 on, G2 off; 20 an OCMD that hides (AllOn over G1, G2); 21 neither group nor OCMD.
    auto doc = LayerDoc("<< /OFF [11 0 R] >>",
                        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>", "<< /Type /Foo >>"});
    Context c(doc->GetOCGConfig());
    Obj* on = ObjNum(*doc, 10);
    Obj* off = ObjNum(*doc, 11);
    Obj* hiding_ocmd = ObjNum(*doc, 20);
    Obj* other = ObjNum(*doc, 21);

    // A visible sequence nested in a hidden one stays hidden; both closed, visible again.
    EXPECT_TRUE(c.IsVisible());
    c.PushVisibility(off);
    EXPECT_FALSE(c.IsVisible());
    c.PushVisibility(on);
    EXPECT_FALSE(c.IsVisible());
    c.PushVisibility(nullptr);
    EXPECT_FALSE(c.IsVisible());
    EXPECT_TRUE(c.IsInsideOC());
    c.PopVisibility();
    c.PopVisibility();
    EXPECT_FALSE(c.IsVisible());
    c.PopVisibility();
    EXPECT_TRUE(c.IsVisible());
    EXPECT_FALSE(c.IsInsideOC());
    EXPECT_EQ(c.GetVisibilityDepth(), 0);

    // Hidden inside visible; an object that is not recognised counts as none.
    c.PushVisibility(on);
    c.PushVisibility(other);
    EXPECT_TRUE(c.IsVisible());
    c.PushVisibility(hiding_ocmd);
    EXPECT_FALSE(c.IsVisible());
    c.PopVisibility();
    EXPECT_TRUE(c.IsVisible());
    EXPECT_TRUE(c.IsInsideOC());
    c.PopVisibility();
    c.PopVisibility();
    EXPECT_FALSE(c.IsInsideOC());

    // A pop without a push changes nothing but the inside flag.
    c.PushVisibility(off);
    c.PopVisibility();
    c.PopVisibility();
    EXPECT_TRUE(c.IsVisible());
    EXPECT_FALSE(c.IsInsideOC());
    EXPECT_EQ(c.GetVisibilityDepth(), 0);

    // The renderer empties the stack before each annotation.
    c.PushVisibility(off);
    c.PushVisibility(nullptr);
    c.ResetVisibility();
    EXPECT_TRUE(c.IsVisible());
    EXPECT_EQ(c.GetVisibilityDepth(), 0);

    // A changed state applies to the next push.
    c.SetGroupState(Group(off), true);
    c.PushVisibility(off);
    EXPECT_TRUE(c.IsVisible());
    c.PopVisibility();

    // A context without a configuration recognises nothing: everything is visible.
    Context plain;
    plain.PushVisibility(off);
    EXPECT_TRUE(plain.IsVisible());
    EXPECT_FALSE(plain.IsInsideOC());
}

}  // namespace
