// Actions: types by name, destinations of GoTo actions, GoTo creation, and the execution of
// Hide (annotations and fields by name), ResetForm, ImportData (an FDF file beside the
// document, and the files it refuses) and SetOCGState against the default configuration or a
// caller's context.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PDF/Action.h"
#include "PDF/OCG/Context.h"
#include "PDF/OCG/Group.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageTestUtil.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Errors.h"
#include "Support/FormDoc.h"
#include "Support/PinnedSystemFonts.h"
#include "Support/StandardFonts.h"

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

// A form on one page: field name1 (object 40, a text field with widget kids 43 and 44 and a
// kid 46 that is no annotation), name2 (41, a text field merged with its widget, no default)
// and a.b (45 under 42); square annotation 30; the action under test 10.
std::string FormPdf(const std::string& action)
{
    return PdfBuilder()
        .Obj(1,
             "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [40 0 R 41 0 R 42 0 R] /DR << "
             "/Font << /Helv 5 0 R >> >> /DA (/Helv 12 Tf 0 g) >> >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .Obj(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [43 0 R 44 0 R 41 0 "
             "R 45 0 R 30 0 R] >>")
        .Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .Obj(10, action)
        .Obj(30, "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /F 4 >>")
        .Obj(40,
             "<< /T (name1) /FT /Tx /V (changed1) /DV (default1) /Kids [43 0 R 44 0 R 46 0 R] >>")
        .Obj(41,
             "<< /Type /Annot /Subtype /Widget /T (name2) /FT /Tx /V (changed2) /P 3 0 R /Rect "
             "[0 60 100 80] /F 4 >>")
        .Obj(42, "<< /T (a) /Kids [45 0 R] >>")
        .Obj(43, "<< /Type /Annot /Subtype /Widget /Parent 40 0 R /Rect [0 0 100 20] /F 4 >>")
        .Obj(44, "<< /Type /Annot /Subtype /Widget /Parent 40 0 R /Rect [0 30 100 50] /F 6 >>")
        .Obj(45,
             "<< /Type /Annot /Subtype /Widget /T (b) /Parent 42 0 R /FT /Tx /V (changedb) /DV "
             "(defaultb) /Rect [0 90 100 110] /F 4 >>")
        .Obj(46, "<< /Parent 40 0 R /F 0 >>")
        .Build();
}

// The text of a value: a string's text, "?" for anything else, or "-" when there is none.
std::string ValueText(Obj* value)
{
    if (!value) return "-";
    if (!value->IsString()) return "?";
    mvn::UString text;
    value->GetAsPDFText(text);
    return text.ConvertToUtf8();
}

// The text shown by a widget's normal appearance.
std::string ShownText(Obj* widget)
{
    Obj* ap = widget->FindObj("AP");
    Obj* normal = ap ? ap->FindObj("N") : nullptr;
    std::string shown;
    for (const auto& run : mvn::test::TextRuns(mvn::test::ReadElements(normal))) shown += run.text;
    return shown;
}

// Field appearances measure text with the fixture fonts.
class FormAction : public ::testing::Test {
protected:
    bool m_standard = (mvn::test::UseStandardFonts(), true);
    mvn::test::PinnedSystemFonts m_fonts;
};

TEST_F(FormAction, HideFieldsByName)
{
    struct Case {
        const char* targets;
        int f43, f44, f30, f41, f45;
    };
    const Case cases[] = {
        // Every widget of name1, the annotation and name2's merged widget.
        {"/T [(name1) 30 0 R (name2)]", 6, 6, 6, 6, 4},
        {"/T [(name1) 30 0 R (name2)] /H false", 4, 4, 4, 4, 4},
        // A name that finds no field ends the walk.
        {"/T [(nosuch) 30 0 R (name2)]", 4, 6, 4, 4, 4},
        {"/T (a.b)", 4, 6, 4, 4, 6},
        // A partial name is no field's name.
        {"/T [(a) 30 0 R]", 4, 6, 4, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.targets);
        auto doc = mvn::test::OpenPdf(FormPdf(std::string("<< /S /Hide ") + c.targets + " >>"));
        Action(ObjNum(*doc, 10)).Execute();
        const int expected[] = {c.f43, c.f44, c.f30, c.f41, c.f45};
        const int objs[] = {43, 44, 30, 41, 45};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(ObjNum(*doc, objs[i])->FindObj("F")->GetNumber(), expected[i])
                << "object " << objs[i];
        }
        // The kid that is no annotation is left alone.
        EXPECT_EQ(ObjNum(*doc, 46)->FindObj("F")->GetNumber(), 0);
    }
}

TEST_F(FormAction, ResetFormToDefaults)
{
    struct Case {
        const char* entries;
        const char *name1, *name2, *ab;  // "V" of 40, 41 and 45 afterwards
    };
    const Case cases[] = {
        {"", "default1", "-", "defaultb"},
        {"/Fields [(name1)] /Flags 1", "changed1", "-", "defaultb"},
        {"/Fields [(name1)] /Flags 0", "default1", "changed2", "changedb"},
        {"/Fields [(name1)] /Flags 0.05", "default1", "changed2", "changedb"},
        // A field dictionary stands for its full name.
        {"/Fields [45 0 R 7]", "changed1", "changed2", "defaultb"},
        {"/Fields [(a)]", "changed1", "changed2", "changedb"},
        {"/Fields [(name2) (a.b)] /Flags 3", "default1", "changed2", "changedb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        auto doc =
            mvn::test::OpenPdf(FormPdf(std::string("<< /S /ResetForm ") + c.entries + " >>"));
        Action(ObjNum(*doc, 10)).Execute();
        EXPECT_EQ(ValueText(ObjNum(*doc, 40)->FindObj("V")), c.name1);
        EXPECT_EQ(ValueText(ObjNum(*doc, 41)->FindObj("V")), c.name2);
        EXPECT_EQ(ValueText(ObjNum(*doc, 45)->FindObj("V")), c.ab);
    }
    // Every widget of a reset field shows its default value; a field without one shows nothing.
    auto doc = mvn::test::OpenPdf(FormPdf("<< /S /ResetForm >>"));
    Action(ObjNum(*doc, 10)).Execute();
    EXPECT_EQ(ShownText(ObjNum(*doc, 43)), "default1");
    EXPECT_EQ(ShownText(ObjNum(*doc, 44)), "default1");
    EXPECT_EQ(ShownText(ObjNum(*doc, 45)), "defaultb");
    EXPECT_EQ(ShownText(ObjNum(*doc, 41)), "");
}

// The form document saved in docs/ of a temporary folder, with FDF files beside it and above.
class ImportDataFiles : public FormAction {
protected:
    void SetUp() override
    {
        m_top = std::filesystem::path(::testing::TempDir()) /
                ("importdata-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_top / "docs");
        const std::string fdf = FdfFile();
        Write(m_top / "docs" / "data.fdf", fdf);
        Write(m_top / "outside.fdf", fdf);
    }
    void TearDown() override { std::filesystem::remove_all(m_top); }

    static void Write(const std::filesystem::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Values for name1 and a.b, none for name2, and a field the form does not have.
    static std::string FdfFile()
    {
        std::string bytes =
            PdfBuilder()
                .Obj(1,
                     "<< /FDF << /Fields [<< /T (name1) /V (imported) >> << /T (name2) >> << /T "
                     "(a) /Kids [<< /T (b) /V (deep) >>] >> << /T (other) /V (x) >>] >> >>")
                .Build();
        bytes.replace(0, 8, "%FDF-1.2");
        return bytes;
    }
    std::unique_ptr<PDFDoc> OpenInFolder(const std::string& action)
    {
        const std::filesystem::path path = m_top / "docs" / "form.pdf";
        Write(path, FormPdf(action));
        return std::make_unique<PDFDoc>(mvn::UString(path.string(), mvn::UString::e_utf8_bytes));
    }

    std::filesystem::path m_top;
};

TEST_F(ImportDataFiles, MergesTheFileBesideTheDocument)
{
    for (const char* spec : {"(data.fdf)", "<< /Type /Filespec /F (./data.fdf) >>"}) {
        SCOPED_TRACE(spec);
        auto doc = OpenInFolder(std::string("<< /S /ImportData /F ") + spec + " >>");
        Action(ObjNum(*doc, 10)).Execute();
        EXPECT_EQ(ValueText(ObjNum(*doc, 40)->FindObj("V")), "imported");
        // A field the file names without a value is cleared to a Null.
        EXPECT_TRUE(ObjNum(*doc, 41)->Get("V").Value()->IsNull());
        EXPECT_EQ(ValueText(ObjNum(*doc, 45)->FindObj("V")), "deep");
        // The appearances follow the merged values.
        EXPECT_EQ(ShownText(ObjNum(*doc, 43)), "imported");
        EXPECT_EQ(ShownText(ObjNum(*doc, 45)), "deep");
    }
}

TEST_F(ImportDataFiles, RefusesFilesOutsideTheFolderAndMissingFiles)
{
    const std::string absolute_outside = (m_top / "outside.fdf").string();
    for (const std::string& path :
         {std::string("missing.fdf"), std::string("../outside.fdf"), absolute_outside}) {
        SCOPED_TRACE(path);
        auto doc = OpenInFolder("<< /S /ImportData /F (" + path + ") >>");
        mvn::test::Raised r = mvn::test::Catch([&] { Action(ObjNum(*doc, 10)).Execute(); });
        EXPECT_TRUE(r.thrown);
        EXPECT_NE(r.message.find(path), std::string::npos) << r.message;
        // The form is left as it was.
        EXPECT_EQ(ValueText(ObjNum(*doc, 40)->FindObj("V")), "changed1");
    }
    // A document read from memory has no folder to read from.
    auto doc = mvn::test::OpenPdf(FormPdf("<< /S /ImportData /F (data.fdf) >>"));
    mvn::test::Raised r = mvn::test::Catch([&] { Action(ObjNum(*doc, 10)).Execute(); });
    EXPECT_TRUE(r.thrown);
    EXPECT_NE(r.message.find("data.fdf"), std::string::npos) << r.message;
    // Without "F" there is no file specification.
    auto without = OpenInFolder("<< /S /ImportData >>");
    mvn::test::ExpectError([&] { Action(ObjNum(*without, 10)).Execute(); }, "", "fs");
}

}  // namespace
