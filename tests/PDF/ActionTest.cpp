// Actions: types by name, destinations of GoTo actions, GoTo creation, and the execution of
// Hide (annotation targets) and SetOCGState against the default configuration or a caller's
// context.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PDF/Action.h"
#include "PDF/OCG/Context.h"
#include "PDF/OCG/Group.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageTestUtil.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Errors.h"

namespace {

using mvn::PDF::Action;
using mvn::PDF::Destination;
using mvn::PDF::PDFDoc;
using mvn::PDF::OCG::Context;
using mvn::PDF::OCG::Group;
using mvn::SDF::Obj;
using mvn::test::PdfBuilder;

// Groups 20 to 23 (g1 to g4, g2 off by default), annotations 30 and 31, page 3, the action
// under test 10, a named destination /Here of page 3.
std::unique_ptr<PDFDoc> ActionDoc(const std::string& action, bool with_oc = true)
{
    const std::string oc =
        with_oc ? "/OCProperties << /OCGs [20 0 R 21 0 R 22 0 R 23 0 R] /D << /OFF [21 0 R] >> >>"
                : "";
    return mvn::test::OpenPdf(
        PdfBuilder()
            .Obj(1, "<< /Type /Catalog /Pages 2 0 R /Dests << /Here [3 0 R /Fit] >> " + oc + " >>")
            .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .Obj(3, "<< /Type /Page /Parent 2 0 R /Annots [30 0 R 31 0 R] >>")
            .Obj(10, action)
            .Obj(20, "<< /Type /OCG /Name (g1) >>")
            .Obj(21, "<< /Type /OCG /Name (g2) >>")
            .Obj(22, "<< /Type /OCG /Name (g3) >>")
            .Obj(23, "<< /Type /OCG /Name (g4) >>")
            .Obj(30, "<< /Type /Annot /Subtype /Square /F 4 >>")
            .Obj(31, "<< /Type /Annot /Subtype /Circle /F 6 >>")
            .Build());
}

Obj* ObjNum(PDFDoc& doc, int num) { return doc.GetSDFDoc()->GetObj(num); }

TEST(Action, TypesAndDestinations)
{
    struct Case {
        const char* action;
        int type;
        int dest_page;  // object number of the destination's page; 0: no destination
    };
    const Case cases[] = {
        {"<< /S /GoTo /D [3 0 R /XYZ 0 0 0] >>", Action::e_GoTo, 3},
        {"<< /S /GoTo /D /Here >>", Action::e_GoTo, 3},
        {"<< /S /GoTo >>", Action::e_GoTo, 0},
        {"[3 0 R /Fit]", Action::e_GoTo, 3},  // a destination where an action was expected
        {"<< /S /URI /URI (x) /D [3 0 R /Fit] >>", Action::e_URI, 0},
        {"<< /S /RichMediaExecute >>", Action::e_RichMediaExecute, 0},
        {"<< /S /SetOCGState >>", Action::e_SetOCGState, 0},
        {"<< /S /Foo >>", Action::e_Unknown, 0},
        {"<< /S /goto >>", Action::e_Unknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        auto doc = ActionDoc(c.action);
        Action action(ObjNum(*doc, 10));
        EXPECT_TRUE(action.IsValid());
        EXPECT_EQ(action.GetType(), c.type);
        Destination dest = action.GetDest();
        if (c.dest_page) {
            ASSERT_TRUE(dest.IsValid());
            EXPECT_EQ(dest.GetPage(), ObjNum(*doc, c.dest_page));
        } else {
            EXPECT_EQ(dest.GetSDFObj(), nullptr);
        }
    }
    mvn::test::ExpectError([] { Action().GetType(); }, "Invalid Action", "mp_obj");
    EXPECT_EQ(Action().GetDest().GetSDFObj(), nullptr);
    auto doc = ActionDoc("<< /Type /Action >>");
    mvn::test::ExpectError([&] { Action(ObjNum(*doc, 10)).GetType(); },
                           "The dictionary does not contain required key: S");
}

TEST(Action, CreateGoto)
{
    auto doc = ActionDoc("<< /D [3 0 R /FitH 5] >>");
    Destination dest(ObjNum(*doc, 10));
    Action go = Action::CreateGoto(dest);
    ASSERT_TRUE(go.GetSDFObj()->IsIndirect());
    EXPECT_EQ(go.GetType(), Action::e_GoTo);
    EXPECT_TRUE(go.GetSDFObj()->FindObj("D")->IsEqual(dest.GetExplicitDestObj()));
    EXPECT_EQ(go.GetDest().GetPage(), ObjNum(*doc, 3));
    mvn::test::ExpectError([] { Action::CreateGoto(Destination()); },
                           "The Destination is not valid");
}

TEST(Action, HideAnnotations)
{
    struct Case {
        const char* action;
        int flags30, flags31;
    };
    const Case cases[] = {
        {"<< /S /Hide /T [30 0 R 31 0 R] >>", 6, 6},
        {"<< /S /Hide /T 30 0 R >>", 6, 6},
        {"<< /S /Hide /T [30 0 R 31 0 R] /H false >>", 4, 4},
        {"<< /S /Hide /T [30 0 R 31 0 R] /H 0 >>", 6, 6},  // H not a Bool: hide
        {"<< /S /Hide >>", 4, 6},
        {"<< /S /Hide /T [5 30 0 R] /H false >>", 4, 6},  // a number is passed over
        {"<< /S /URI /T 30 0 R >>", 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        auto doc = ActionDoc(c.action);
        Action(ObjNum(*doc, 10)).Execute();
        EXPECT_EQ(ObjNum(*doc, 30)->FindObj("F")->GetNumber(), c.flags30);
        EXPECT_EQ(ObjNum(*doc, 31)->FindObj("F")->GetNumber(), c.flags31);
    }
}

TEST(Action, SetOCGState)
{
    struct Case {
        const char* state;
        bool on[4];
    };
    // Default states: g1 on, g2 off, g3 on, g4 on.
    const Case cases[] = {
        {"[/OFF 20 0 R 21 0 R /Toggle 22 0 R /Foo /ON 23 0 R]", {false, false, false, true}},
        {"[/Toggle 20 0 R 21 0 R]", {false, true, true, true}},
        {"[20 0 R /ON 21 0 R]", {true, true, true, true}},  // a group before any mode
        {"[/OFF 20 0 R 5 (x) 22 0 R]", {false, false, false, true}},
        {"[/off 20 0 R]", {true, false, true, true}},  // names are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        auto doc = ActionDoc(std::string("<< /S /SetOCGState /State ") + c.state + " >>");
        Context context(doc->GetOCGConfig());
        Action(ObjNum(*doc, 10)).Execute(&context);
        for (int g = 0; g < 4; ++g) {
            EXPECT_EQ(context.GetGroupState(Group(ObjNum(*doc, 20 + g))), c.on[g]) << "g" << g + 1;
        }
    }
}

TEST(Action, SetOCGStateWithoutCallerContext)
{
    // With no context of the caller the action runs against one of its own: the document is
    // left as it was. Without a default configuration, or without a "State" array, nothing
    // happens.
    for (bool with_oc : {true, false}) {
        for (const char* action :
             {"<< /S /SetOCGState /State [/OFF 20 0 R] >>", "<< /S /SetOCGState /State 5 >>"}) {
            auto doc = ActionDoc(action, with_oc);
            EXPECT_NO_THROW(Action(ObjNum(*doc, 10)).Execute());
            EXPECT_FALSE(doc->GetSDFDoc()->IsModified());
        }
    }
    // A foreign context knows none of these groups: nothing changes in it.
    auto doc = ActionDoc("<< /S /SetOCGState /State [/OFF 20 0 R] >>");
    auto other = ActionDoc("null");
    Context context(other->GetOCGConfig());
    Action(ObjNum(*doc, 10)).Execute(&context);
    EXPECT_TRUE(context.GetGroupState(Group(ObjNum(*other, 20))));
}

}  // namespace
