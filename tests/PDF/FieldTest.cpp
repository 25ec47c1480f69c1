// Form fields: inherited lookup, names, types, flags, values and check states; iteration over
// the field tree, lookup and creation by name; the document's form entry points; and the
// guards that end every walk over a damaged tree.
#include "PDF/Field.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Common/MD5.h"
#include "Common/RC4.h"
#include "PDF/FieldIterator.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PDFDoc.h"
#include "PageTestUtil.h"
#include "SDF/Array.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "Support/Errors.h"
#include "Support/PdfBuilder.h"
#include "Support/StandardFonts.h"

using mvn::UString;
using mvn::PDF::Field;
using mvn::PDF::FieldIterator;
using mvn::PDF::GetOptIndex;
using mvn::PDF::PDFDoc;
using mvn::SDF::Obj;
using mvn::test::Catch;
using mvn::test::ExpectError;
using mvn::test::OpenPdf;
using mvn::test::PdfBuilder;
using mvn::test::PdfWriter;
namespace acroforms = mvn::PDF::acroforms;

namespace {

UString U(const std::string& s) { return UString(s, UString::e_utf8_bytes); }
std::string S(const UString& s) { return s.ConvertToUtf8(); }

// A document whose catalog (1) has the pages root 2 and "AcroForm" 3 when `form` is given;
// further objects from 4 on.
std::unique_ptr<PDFDoc> FormDoc(const std::string& form, const std::map<int, std::string>& objs)
{
    PdfBuilder b;
    b.Obj(1, std::string("<< /Type /Catalog /Pages 2 0 R") +
                 (form.empty() ? "" : " /AcroForm 3 0 R") + " >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    if (!form.empty()) b.Obj(3, form);
    for (const auto& [num, body] : objs) b.Obj(num, body);
    return OpenPdf(b.Build());
}

Obj* Get(PDFDoc& doc, int num) { return doc.GetSDFDoc()->GetObj(num); }

std::string NameOf(Obj* obj) { return obj && obj->IsName() ? obj->GetName() : "-"; }

// The names of the terminal fields in iteration order.
std::vector<std::string> Names(PDFDoc& doc)
{
    std::vector<std::string> names;
    for (FieldIterator it = doc.FieldBegin(), end = doc.FieldEnd(); it != end; ++it) {
        names.push_back(S(it->GetName()));
    }
    return names;
}

std::string Numbers(Obj* array)
{
    if (!array || !array->IsArray()) return "-";
    std::string out;
    for (std::size_t i = 0; i < array->Size(); ++i) {
        if (i > 0) out += ' ';
        out += std::to_string(static_cast<int>(array->GetAt(i)->GetNumber()));
    }
    return out;
}

TEST(FieldTest, NamesJoinTheTEntriesFromTheRootDown)
{
    auto doc = FormDoc("<< /Fields [4 0 R 7 0 R] >>",
                       {{4, "<< /T (a) /Kids [5 0 R] >>"},
                        {5, "<< /T (b) /Parent 4 0 R /FT /Tx /Kids [6 0 R] >>"},
                        {6, "<< /Parent 5 0 R /Subtype /Widget >>"},
                        {7, "<< /T <FEFF00E9> /FT /Tx >>"},
                        {8, "<< /Subtype /Widget >>"}});
    EXPECT_EQ(S(Field(Get(*doc, 6)).GetName()), "a.b");
    EXPECT_EQ(S(Field(Get(*doc, 5)).GetName()), "a.b");
    EXPECT_EQ(S(Field(Get(*doc, 7)).GetName()), "\xC3\xA9");
    EXPECT_EQ(S(Field(Get(*doc, 8)).GetName()), "");
    EXPECT_TRUE(Field(Get(*doc, 6)).IsWidget());
    EXPECT_FALSE(Field(Get(*doc, 5)).IsWidget());
    EXPECT_EQ(Names(*doc), (std::vector<std::string>{"a.b", "\xC3\xA9"}));
}

TEST(FieldTest, TypesFromTheInheritedFTAndTheButtonFlags)
{
    struct Case {
        const char* entries;
        Field::Type type;
    };
    const Case cases[] = {
        {"/FT /Btn", Field::e_check_box},
        {"/FT /Btn /Ff 65536", Field::e_button},
        {"/FT /Btn /Ff 32768", Field::e_radio_button},
        {"/FT /Btn /Ff 98304", Field::e_button},  // both bits: the push button wins
        {"/FT /Tx", Field::e_text_field},
        {"/FT /Ch", Field::e_choice},
        {"/FT /Sig", Field::e_signature},
        {"/FT /Txt", Field::e_unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        // The type is inherited by the widget kid.
        auto doc = FormDoc("<< /Fields [4 0 R] >>",
                           {{4, std::string("<< /T (f) /Kids [5 0 R] ") + c.entries + " >>"},
                            {5, "<< /Parent 4 0 R /Subtype /Widget >>"}});
        Field widget(Get(*doc, 5));
        EXPECT_TRUE(widget.IsValid());
        EXPECT_EQ(widget.GetType(), c.type);
    }
    auto doc = FormDoc("", {{4, "<< /T (f) >>"}});
    Field untyped(Get(*doc, 4));
    EXPECT_FALSE(untyped.IsValid());
    EXPECT_FALSE(Field().IsValid());
    ExpectError([&] { untyped.GetType(); }, "Required field attribute (/FT) not found", "o != NULL",
                "mvn::PDF::Field::GetType");
}

TEST(FieldTest, FlagsReadAndWrittenWhereTheyLive)
{
    auto doc = FormDoc("", {{4, "<< /T (f) /FT /Tx /Kids [5 0 R] >>"},
                            {5, "<< /Parent 4 0 R /Subtype /Widget >>"},
                            {6, "<< /T (g) /FT /Btn /Ff 0 >>"},
                            {7, "<< /T (h) /FT /Tx /Ff 4.9 /Kids [8 0 R] >>"},
                            {8, "<< /Parent 7 0 R >>"},
                            {9, "<< /FT /Tx >>"}});
    Field widget(Get(*doc, 5));
    // Without "Ff" every flag reads false, the inverted one too; with "Ff" 0 it reads true.
    EXPECT_FALSE(widget.GetFlag(Field::e_toggle_to_off));
    EXPECT_TRUE(Field(Get(*doc, 6)).GetFlag(Field::e_toggle_to_off));
    EXPECT_FALSE(widget.GetFlag(static_cast<Field::Flag>(19)));

    // A new "Ff" goes to the nearest node with "T", not to the widget.
    widget.SetFlag(Field::e_multiline, true);
    EXPECT_EQ(Get(*doc, 4)->FindObj("Ff")->GetNumber(), 4096);
    EXPECT_EQ(Get(*doc, 5)->FindObj("Ff"), nullptr);
    EXPECT_TRUE(widget.GetFlag(Field::e_multiline));
    // Shared bits: radios in unison and rich text are one bit.
    widget.SetFlag(Field::e_rich_text, true);
    EXPECT_TRUE(widget.GetFlag(Field::e_radios_in_unison));
    EXPECT_EQ(Get(*doc, 4)->FindObj("Ff")->GetNumber(), 4096 + 33554432);
    widget.SetFlag(Field::e_toggle_to_off, false);  // sets bit 15
    EXPECT_EQ(Get(*doc, 4)->FindObj("Ff")->GetNumber(), 4096 + 33554432 + 16384);
    widget.SetFlag(Field::e_multiline, false);
    EXPECT_FALSE(widget.GetFlag(Field::e_multiline));

    // An inherited "Ff" is rewritten in place, truncated.
    Field kid(Get(*doc, 8));
    EXPECT_TRUE(kid.GetFlag(Field::e_no_export));
    kid.SetFlag(Field::e_read_only, false);
    EXPECT_EQ(Get(*doc, 7)->FindObj("Ff")->GetNumber(), 4);
    EXPECT_EQ(Get(*doc, 8)->FindObj("Ff"), nullptr);

    // No "Ff" and no "T" anywhere up the chain: the missing "Parent" is reported.
    ExpectError([&] { Field(Get(*doc, 9)).SetFlag(Field::e_comb, true); },
                "The dictionary does not contain required key: Parent");
}

TEST(FieldTest, MaxLenJustificationAndValues)
{
    struct Case {
        const char* entries;
        int max_len, q;
    };
    const Case cases[] = {
        {"", -1, 0},     {"/MaxLen 5.7 /Q 1", 5, 1}, {"/MaxLen (5) /Q 2", -1, 2},
        {"/Q 3", -1, 0}, {"/Q /Right", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        auto doc =
            FormDoc("", {{4, std::string("<< /T (f) /FT /Tx /Kids [5 0 R] ") + c.entries + " >>"},
                         {5, "<< /Parent 4 0 R >>"}});
        Field widget(Get(*doc, 5));
        EXPECT_EQ(widget.GetMaxLen(), c.max_len);
        EXPECT_EQ(widget.GetJustification(), c.q);
    }

    auto doc = FormDoc("", {{4, "<< /T (f) /FT /Tx /DV (d) /Kids [5 0 R] >>"},
                            {5, "<< /Parent 4 0 R /V (old) >>"}});
    Field widget(Get(*doc, 5));
    EXPECT_EQ(widget.GetDefaultValue()->GetBuffer()[0], 'd');
    EXPECT_EQ(widget.GetValue()->GetBuffer()[0], 'o');
    // Setting the value removes "V" on the way up and stores it at the field.
    widget.SetValue(new mvn::SDF::Str("new"));
    EXPECT_EQ(Get(*doc, 5)->FindObj("V"), nullptr);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(Get(*doc, 4)->FindObj("V")->GetBuffer()), 3),
        "new");
    widget.SetValue(nullptr);
    EXPECT_EQ(Get(*doc, 4)->FindObj("V"), nullptr);
    EXPECT_EQ(widget.GetValue()->GetBuffer()[0], 'd');  // the default remains
}

TEST(FieldTest, CheckStatesFollowTheOnStateNames)
{
    // A radio group of three kids with on states a, b and (by default) Yes.
    const std::string ap_a = "/AP << /N << /Off 9 0 R /a 9 0 R >> >>";
    const std::string ap_b = "/AP << /N << /OFF 9 0 R /b 9 0 R >> >>";
    auto make = [&] {
        return FormDoc("", {{4, "<< /T (r) /FT /Btn /Ff 32768 /Kids [5 0 R 6 0 R 7 0 R] >>"},
                            {5, "<< /Parent 4 0 R /AS /a " + ap_a + " >>"},
                            {6, "<< /Parent 4 0 R " + ap_b + " >>"},
                            {7, "<< /Parent 4 0 R /AP << /N << /off 9 0 R >> >> >>"},
                            {9, "<< >>"}});
    };
    struct Case {
        Obj* value;
        const char* states;  // "AS" of the three kids afterwards
    };
    const Case cases[] = {
        {new mvn::SDF::Name("b"), "Off b Off"},
        {new mvn::SDF::Str("a"), "a Off Off"},
        {new mvn::SDF::Name("Yes"), "Off Off Yes"},
        {new mvn::SDF::Name("zz"), "Off Off Off"},
    };
    for (const Case& c : cases) {
        auto doc = make();
        SCOPED_TRACE(c.states);
        Field(Get(*doc, 6)).SetValue(c.value);
        EXPECT_EQ(NameOf(Get(*doc, 5)->FindObj("AS")) + " " + NameOf(Get(*doc, 6)->FindObj("AS")) +
                      " " + NameOf(Get(*doc, 7)->FindObj("AS")),
                  c.states);
        EXPECT_EQ(Get(*doc, 4)->FindObj("AS"), nullptr);
        EXPECT_NE(Get(*doc, 4)->FindObj("V"), nullptr);
    }
    auto doc = make();
    EXPECT_EQ(Field(Get(*doc, 5)).GetOnStateName(), "a");
    EXPECT_EQ(Field(Get(*doc, 6)).GetOnStateName(), "b");
    EXPECT_EQ(Field(Get(*doc, 7)).GetOnStateName(), "Yes");

    // A widget whose states are in its down appearance alone (its normal one a single stream)
    // names them there.
    auto down = FormDoc("", {{4,
                              "<< /T (c) /FT /Btn /AP << /N 9 0 R /D << /Off 9 0 R /d 9 0 R "
                              ">> >> >>"},
                             {9, "<< /Length 0 >>\nstream\n\nendstream"}});
    EXPECT_EQ(Field(Get(*down, 4)).GetOnStateName(), "d");
}

TEST(FieldTest, CheckBoxRefreshKeepsKnownStates)
{
    struct Case {
        const char* entries;
        const char* as;  // "AS" after the refresh
    };
    const Case cases[] = {
        {"/V /Yes /AS /off", "off"},                             // "Off" in any case is kept
        {"/V /Yes /AS /On /AP << /N << /On 9 0 R >> >>", "On"},  // a state of "N" is kept
        {"/V /Yes /AS /Other", "Yes"},                           // else the value
        {"/V (txt)", "txt"},
        {"/AS /On", "Off"},       // no value
        {"/V 3 /AS /On", "Off"},  // a value of another kind
        // A widget with states of its own is on for its own state alone: the value of a
        // field whose kids export different values turns one kid on.
        {"/V /1 /AP << /N << /0 9 0 R /Off 9 0 R >> >>", "Off"},
        {"/V /1 /AP << /N << /1 9 0 R /Off 9 0 R >> >>", "1"},
        {"/V /1 /AS /Yes /AP << /D << /0 9 0 R /Off 9 0 R >> >>", "Off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        auto doc =
            FormDoc("<< /Fields [4 0 R] /XFA (x) >>",
                    {{4, std::string("<< /T (c) /FT /Btn ") + c.entries + " >>"}, {9, "<< >>"}});
        Field(Get(*doc, 4)).RefreshAppearance();
        EXPECT_EQ(NameOf(Get(*doc, 4)->FindObj("AS")), c.as);
        EXPECT_EQ(Get(*doc, 3)->FindObj("XFA"), nullptr);
    }
}

TEST(FieldTest, ChoiceValuesSelectOptionIndices)
{
    struct Case {
        const char* value;  // a string, or an array of strings
        const char* selection;
    };
    const Case cases[] = {
        {"(three)", "2"},
        {"[(D4) (two)]", "1 3"},     // display text of a pair, and a plain entry
        {"[(two) (two) (x)]", "1"},  // duplicates and misses dropped
        {"(none)", "-"},             // no match: no "I"
        // The export value of a pair, as form fillers write it.
        {"(e4)", "3"},
        {"[(e4) (one)]", "0 3"},
        {"(e5)", "-"},  // a one-element pair is no option
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto doc = FormDoc(
            "", {{4, "<< /T (ch) /FT /Ch /I [0] /Opt [(one) (two) (three) [(e4) (D4)] [(e5)]] >>"},
                 {5, std::string("<< /X ") + c.value + " >>"}});
        Obj* value = Get(*doc, 5)->FindObj("X")->Clone();
        Field(Get(*doc, 4)).SetValue(value);
        EXPECT_EQ(Numbers(Get(*doc, 4)->FindObj("I")), c.selection);
    }
}

TEST(FieldTest, OptionIndex)
{
    // A value holds an option's export value (a pair's first string, or a plain option's
    // text); a pair's display text is matched only when no export value is.
    struct Case {
        const char* opt;
        const char* value;
        int index;
    };
    const Case cases[] = {
        {"[(a) [(x) (b)] [(c)] 7 (b) (a\\000z)]", "(a)", 0},
        {"[(a) [(x) (b)] [(c)] 7 (b) (a\\000z)]", "(x)", 1},
        {"[(a) [(x) (b)] [(c)] 7 (b) (a\\000z)]", "(b)", 4},   // a plain option's text first
        {"[(a) [(x) (b)] [(c)] 7 (b) (a\\000z)]", "(c)", -1},  // a one-element pair is no option
        {"[(a) [(x) (b)] [(c)] 7 (b) (a\\000z)]", "(a\\000z)", 5},  // bytes after a zero too
        {"[(a) [(x) (b)] [(c)] 7 (b) (a\\000z)]", "()", -1},
        {"[(a) [(x) (b)] [(c)] 7 (b) (a\\000z)]", "/a", -1},  // not a string
        {"/a", "(a)", -1},                                    // not an array
        {"[[(e1) (Display One)] [(e2) (Display Two)]]", "(e2)", 1},
        {"[[(e1) (Display One)] [(e2) (Display Two)]]", "(Display Two)", 1},
        {"[[(e1) (Display One)] [(e2) (Display Two)]]", "(Display)", -1},
        // One pair's display text, the next pair's export value: the export value wins.
        {"[[(Two) (One)] [(One) (Two)]]", "(One)", 1},
        {"[[(Two) (One)] [(One) (Two)]]", "(Two)", 0},
        // A pair whose display text is not a string is still found by its export value.
        {"[[(e1) 5] [(e2) (D)]]", "(e1)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opt) + " " + c.value);
        auto doc = FormDoc("", {{4, std::string("<< /Opt ") + c.opt + " /V " + c.value + " >>"}});
        Obj* o = Get(*doc, 4);
        EXPECT_EQ(GetOptIndex(o->FindObj("V"), o->FindObj("Opt")), c.index);
    }
}

TEST(FieldIteratorTest, WalksTerminalNodesInDocumentOrder)
{
    // A field with two widget kids yields both widgets; an empty "Kids" counts as terminal;
    // entries that are not dictionaries are passed over.
    auto doc = FormDoc("<< /Fields [4 0 R 9 0 R 7 0 R] >>",
                       {{4, "<< /T (t) /FT /Tx /Kids [5 0 R 6 0 R] >>"},
                        {5, "<< /Parent 4 0 R /Subtype /Widget >>"},
                        {6, "<< /Parent 4 0 R /Subtype /Widget >>"},
                        {7, "<< /T (e) /FT /Tx /Kids [] >>"},
                        {9, "42"}});
    FieldIterator it = doc->FieldBegin();
    EXPECT_EQ(it->GetSDFObj()->GetObjNum(), 5u);
    FieldIterator copy = it;
    ++it;
    EXPECT_EQ(it->GetSDFObj()->GetObjNum(), 6u);
    EXPECT_TRUE(copy != it);
    ++copy;
    EXPECT_TRUE(copy == it);
    ++it;
    EXPECT_EQ(it->GetSDFObj()->GetObjNum(), 7u);
    EXPECT_EQ(it.GetCount(), 2);
    ++it;
    EXPECT_TRUE(it == doc->FieldEnd());
    ExpectError([&] { it.increment(); }, "Invalid increment operation", "m_field.mp_leaf_node != 0",
                "mvn::PDF::FieldIterator::increment");
    EXPECT_EQ(Names(*doc), (std::vector<std::string>{"t", "t", "e"}));

    EXPECT_EQ(S(doc->GetField(U("e"))->GetName()), "e");
    EXPECT_TRUE(doc->GetField(U("t.x")) == doc->FieldEnd());

    for (const char* form : {"", "<< >>", "<< /Fields [] >>", "<< /Fields 5 >>"}) {
        auto empty = FormDoc(form, {});
        EXPECT_TRUE(empty->FieldBegin() == empty->FieldEnd()) << form;
    }
}

// Every walk over the tree ends on a form whose links form a cycle or are absurdly deep.
TEST(FieldIteratorTest, CyclesAndDeepTreesEndTheWalks)
{
    // 4 -> 5 -> 4 through "Parent", and 6 holds itself (and 4) in "Kids".
    auto doc = FormDoc("<< /Fields [6 0 R 4 0 R] >>",
                       {{4, "<< /Parent 5 0 R /Kids [5 0 R] >>"},
                        {5, "<< /Parent 4 0 R /Kids [4 0 R] >>"},
                        {6, "<< /T (s) /Parent 6 0 R /Kids [6 0 R 4 0 R 7 0 R] >>"},
                        {7, "<< /Parent 6 0 R /FT /Tx >>"}});
    Field looped(Get(*doc, 4));
    EXPECT_FALSE(looped.IsValid());
    EXPECT_EQ(looped.FindInheritedAttribute("DA"), nullptr);
    EXPECT_EQ(S(looped.GetName()), "");
    ExpectError([&] { looped.GetType(); }, "Required field attribute (/FT) not found");
    EXPECT_TRUE(Catch([&] { looped.SetFlag(Field::e_comb, true); }).thrown);
    EXPECT_TRUE(Catch([&] { looped.SetValue(new mvn::SDF::Str("v")); }).thrown);
    EXPECT_EQ(S(Field(Get(*doc, 6)).GetName()), "s");
    EXPECT_EQ(Names(*doc), (std::vector<std::string>{"s"}));  // only 7 is terminal
    EXPECT_TRUE(acroforms::IsTerminalFieldNode(Get(*doc, 4)));
    UString rest;
    EXPECT_EQ(acroforms::FindFieldNode(U("s.x"), *doc->GetSDFDoc(), rest)->GetObjNum(), 6u);
    EXPECT_EQ(S(rest), "x");
    Field::SetCheckState(Get(*doc, 6), "On");  // the kids' walk ends as well

    // The converter's path: a cycle in a form that asks for appearances.
    Get(*doc, 3)->PutBool("NeedAppearances", true);
    doc->RefreshFieldAppearances();

    // A chain of 6000 nodes, each the only kid of the one before.
    PdfBuilder b;
    const int depth = 6000;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Obj(3, "<< /Fields [10 0 R] >>");
    for (int i = 0; i < depth; ++i) {
        const int num = 10 + i;
        std::string body = "<< /T (n) /FT /Tx ";
        if (i > 0) body += "/Parent " + std::to_string(num - 1) + " 0 R ";
        if (i + 1 < depth) body += "/Kids [" + std::to_string(num + 1) + " 0 R] ";
        b.Obj(num, body + ">>");
    }
    auto deep = OpenPdf(b.Build());
    EXPECT_TRUE(deep->FieldBegin() == deep->FieldEnd());  // the leaf is beyond the bound
    Field leaf(Get(*deep, 10 + depth - 1));
    EXPECT_EQ(leaf.GetType(), Field::e_text_field);
    const std::string name = S(leaf.GetName());
    EXPECT_LE(name.size(), 2u * 4096);
    EXPECT_TRUE(acroforms::FindFieldNode(U("n.n.n"), *deep->GetSDFDoc(), rest) != nullptr);
    EXPECT_FALSE(acroforms::IsTerminalFieldNode(Get(*deep, 10)));
}

TEST(FieldCreateTest, CreatesNodesByNameAndWidgetsOfExistingFields)
{
    auto doc = FormDoc("", {});
    mvn::SDF::SDFDoc& sdf = *doc->GetSDFDoc();
    Field c = doc->FieldCreate(U("a.b.c"), Field::e_text_field);
    Obj* form = doc->GetAcroForm();
    ASSERT_NE(form, nullptr);
    Obj* fields = form->FindObj("Fields");
    ASSERT_EQ(fields->Size(), 1u);
    Obj* a = fields->GetAt(0);
    Obj* b = a->FindObj("Kids")->GetAt(0);
    EXPECT_TRUE(b->FindObj("Parent")->IsSameObj(a));
    EXPECT_TRUE(b->FindObj("Kids")->GetAt(0)->IsSameObj(c.GetSDFObj()));
    EXPECT_EQ(NameOf(c.GetSDFObj()->FindObj("FT")), "Tx");
    EXPECT_EQ(c.GetSDFObj()->FindObj("Kids"), nullptr);
    EXPECT_EQ(S(c.GetName()), "a.b.c");

    Field d = doc->FieldCreate(U("a.d"), Field::e_check_box);
    EXPECT_EQ(a->FindObj("Kids")->Size(), 2u);
    EXPECT_EQ(d.GetType(), Field::e_check_box);
    EXPECT_EQ(d.GetSDFObj()->FindObj("Ff")->GetNumber(), 0);
    EXPECT_EQ(doc->FieldCreate(U("p"), Field::e_button).GetType(), Field::e_button);
    EXPECT_EQ(doc->FieldCreate(U("r"), Field::e_radio_button).GetType(), Field::e_radio_button);
    EXPECT_EQ(fields->Size(), 3u);

    // The same name again: the node itself, or the type error.
    EXPECT_TRUE(
        doc->FieldCreate(U("a.b.c"), Field::e_text_field).GetSDFObj()->IsSameObj(c.GetSDFObj()));
    ExpectError([&] { doc->FieldCreate(U("a.b.c"), Field::e_check_box); },
                "An existing field with the same name has a differet type",
                "type == existing.GetType()");
    ExpectError([&] { doc->FieldCreate(U("a.b"), Field::e_text_field); },
                "An existing field of the same type already has this name",
                "IsTerminalFieldNode(root)");
    ExpectError([&] { doc->FieldCreate(U("a.b.c.e"), Field::e_text_field); },
                "An existing field of the same type already has this name",
                "!IsTerminalFieldNode(root)");
    ExpectError([&] { doc->FieldCreate(U("a.x.y"), Field::e_unknown); }, "Unknown field type",
                "ft");

    // Field and widget merged: a new field node takes the field entries, the old dictionary
    // and a new widget become its kids, and the flags stay as they were.
    c.GetSDFObj()->PutName("Subtype", "Widget");
    c.GetSDFObj()->PutNumber("Ff", 4096);
    c.GetSDFObj()->PutString("V", "val");
    bool split = false;
    Field w = acroforms::InteractiveFieldCreate(sdf, U("a.b.c"), Field::e_text_field, &split);
    EXPECT_TRUE(split);
    Obj* field = b->FindObj("Kids")->GetAt(0);
    EXPECT_FALSE(field->IsSameObj(c.GetSDFObj()));
    EXPECT_EQ(NameOf(field->FindObj("FT")), "Tx");
    EXPECT_EQ(field->FindObj("Ff")->GetNumber(), 4096);
    EXPECT_TRUE(field->FindObj("Parent")->IsSameObj(b));
    EXPECT_EQ(field->FindObj("Kids")->Size(), 2u);
    EXPECT_TRUE(field->FindObj("Kids")->GetAt(0)->IsSameObj(c.GetSDFObj()));
    EXPECT_TRUE(field->FindObj("Kids")->GetAt(1)->IsSameObj(w.GetSDFObj()));
    EXPECT_EQ(c.GetSDFObj()->FindObj("T"), nullptr);
    EXPECT_EQ(c.GetSDFObj()->FindObj("FT"), nullptr);
    EXPECT_NE(c.GetSDFObj()->FindObj("V"), nullptr);  // the value stays on the widget
    EXPECT_TRUE(c.GetSDFObj()->FindObj("Parent")->IsSameObj(field));
    EXPECT_EQ(S(w.GetName()), "a.b.c");
    EXPECT_EQ(Names(*doc), (std::vector<std::string>{"a.b.c", "a.b.c", "a.d", "p", "r"}));

    // A further widget of a field with kids needs no split.
    split = true;
    acroforms::InteractiveFieldCreate(sdf, U("a.b.c"), Field::e_text_field, &split);
    EXPECT_FALSE(split);
    EXPECT_EQ(field->FindObj("Kids")->Size(), 3u);
}

TEST(FieldCreateTest, SplitsATopLevelMergedField)
{
    auto doc = FormDoc("<< /Fields [4 0 R] >>",
                       {{4, "<< /T (top) /FT /Ch /Opt [(x)] /Subtype /Widget /Rect [0 0 1 1] >>"}});
    bool split = false;
    Field w =
        acroforms::InteractiveFieldCreate(*doc->GetSDFDoc(), U("top"), Field::e_choice, &split);
    EXPECT_TRUE(split);
    Obj* fields = Get(*doc, 3)->FindObj("Fields");
    ASSERT_EQ(fields->Size(), 1u);
    Obj* field = fields->GetAt(0);
    EXPECT_EQ(field->FindObj("Parent"), nullptr);
    EXPECT_NE(field->FindObj("Opt"), nullptr);
    EXPECT_EQ(Get(*doc, 4)->FindObj("Opt"), nullptr);
    EXPECT_NE(Get(*doc, 4)->FindObj("Rect"), nullptr);
    EXPECT_EQ(w.GetType(), Field::e_choice);
    EXPECT_EQ(Names(*doc), (std::vector<std::string>{"top", "top"}));
}

// Regenerated text takes the standard fonts' widths, as in a program that draws.
class FieldRefreshTest : public ::testing::Test {
protected:
    void SetUp() override { mvn::test::UseStandardFonts(); }
};

// After a successful security check a form that asks for appearances is refreshed; a field
// whose refresh fails costs no other field its appearance.
TEST_F(FieldRefreshTest, AFailingFieldLeavesOtherAppearancesAlone)
{
    auto doc = FormDoc("<< /Fields [4 0 R 5 0 R 6 0 R] /NeedAppearances true >>",
                       {{4, "<< /T (c) /FT /Btn /V /On /AS /Off /AP << /N << /On 9 0 R >> >> >>"},
                        {5, "<< /T (broken) /AP << /N 9 0 R >> >>"},  // no type: its refresh fails
                        {6, "<< /T (sig) /FT /Sig /AP << /N 9 0 R >> >>"},
                        {9, "<< >>"}});
    EXPECT_TRUE(doc->InitSecurityHandler());
    EXPECT_NE(Get(*doc, 4)->FindObj("AP"), nullptr);
    EXPECT_EQ(NameOf(Get(*doc, 4)->FindObj("AS")), "Off");
    EXPECT_NE(Get(*doc, 5)->FindObj("AP"), nullptr);
    EXPECT_NE(Get(*doc, 6)->FindObj("AP"), nullptr);
    // A field still failed: the form keeps asking.
    EXPECT_TRUE(Get(*doc, 3)->FindObj("NeedAppearances")->GetBool());

    // Without the broken field the refresh completes and the flag is cleared.
    Get(*doc, 3)->FindObj("Fields")->EraseAt(1);
    Get(*doc, 4)->PutName("AS", "Other");
    EXPECT_TRUE(doc->InitSecurityHandler());
    EXPECT_EQ(NameOf(Get(*doc, 4)->FindObj("AS")), "On");
    EXPECT_FALSE(Get(*doc, 3)->FindObj("NeedAppearances")->GetBool());
}

// A text field whose appearance cannot be rebuilt in place (its normal appearance is not a
// stream) is erased and rebuilt from scratch; the button and signature beside it keep theirs.
TEST_F(FieldRefreshTest, AFailedTextFieldIsErasedAndRebuiltAlone)
{
    auto doc = FormDoc(
        "<< /Fields [4 0 R 5 0 R 6 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) "
        "/DR << /Font << /Helv 7 0 R >> >> >>",
        {{4, "<< /T (c) /FT /Btn /V /On /AS /On /AP << /N << /On 9 0 R >> /D 9 0 R >> >>"},
         {5,
          "<< /T (t) /FT /Tx /V (Hello) /Rect [0 0 100 20] "
          "/AP << /N << /BBox [0 0 100 20] >> /D 9 0 R >> >>"},
         {6, "<< /T (sig) /FT /Sig /Rect [0 0 10 10] /AP << /N 9 0 R >> >>"},
         {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
         {9, "<< /Length 0 >>\nstream\n\nendstream"}});
    EXPECT_TRUE(doc->InitSecurityHandler());
    EXPECT_FALSE(Get(*doc, 3)->FindObj("NeedAppearances")->GetBool());
    // The text field has a new appearance: a stream, the old down appearance gone.
    Obj* ap = Get(*doc, 5)->FindObj("AP");
    ASSERT_NE(ap, nullptr);
    EXPECT_TRUE(ap->FindObj("N")->IsStream());
    EXPECT_EQ(ap->FindObj("D"), nullptr);
    // The others are untouched.
    EXPECT_NE(Get(*doc, 4)->FindObj("AP")->FindObj("D"), nullptr);
    EXPECT_EQ(NameOf(Get(*doc, 4)->FindObj("AS")), "On");
    EXPECT_EQ(Get(*doc, 6)->FindObj("AP")->FindObj("N")->GetObjNum(), 9u);
}

// The standard handler's 40-bit RC4 encryption (revision 2) of a small file, for a form that
// opens only with its user password.
class Rc4Encryption {
public:
    explicit Rc4Encryption(const std::string& user)
    {
        static const std::uint8_t kPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41,
                                              0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
                                              0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80,
                                              0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
        std::string padded = user.substr(0, 32);
        padded.append(reinterpret_cast<const char*>(kPad), 32 - padded.size());
        // The owner entry: the padded user password under the key of the padded owner password
        // (here the same password).
        std::uint8_t digest[16];
        Md5(padded, digest);
        m_o = Rc4(std::string(reinterpret_cast<char*>(digest), 5), padded);
        const std::string p("\xFC\xFF\xFF\xFF", 4);  // -4
        Md5(padded + m_o + p + m_id, digest);
        m_key.assign(reinterpret_cast<char*>(digest), 5);
        m_u = Rc4(m_key, std::string(reinterpret_cast<const char*>(kPad), 32));
    }

    std::string EncryptDict() const
    {
        return "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + Hex(m_o) + "> /U <" +
               Hex(m_u) + "> >>";
    }
    std::string Trailer(int encrypt) const
    {
        return "/Root 1 0 R /Encrypt " + std::to_string(encrypt) + " 0 R /ID [<" + Hex(m_id) +
               "> <" + Hex(m_id) + ">]";
    }
    // A string of object `num` (generation 0), encrypted, in hexadecimal.
    std::string String(int num, const std::string& text) const
    {
        std::string k = m_key;
        k += static_cast<char>(num & 0xFF);
        k += static_cast<char>((num >> 8) & 0xFF);
        k += static_cast<char>((num >> 16) & 0xFF);
        k += std::string(2, '\0');
        std::uint8_t digest[16];
        Md5(k, digest);
        return "<" + Hex(Rc4(std::string(reinterpret_cast<char*>(digest), 10), text)) + ">";
    }

private:
    static void Md5(const std::string& data, std::uint8_t* digest)
    {
        mvn::Common::MD5(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), digest);
    }
    static std::string Rc4(const std::string& key, const std::string& data)
    {
        mvn::Common::RC4State state;
        mvn::Common::RC4Init(key.size(), state, reinterpret_cast<const std::uint8_t*>(key.data()));
        std::string out(data.size(), '\0');
        mvn::Common::RC4Crypt(state, data.size(),
                              reinterpret_cast<const std::uint8_t*>(data.data()),
                              reinterpret_cast<std::uint8_t*>(out.data()));
        return out;
    }
    static std::string Hex(const std::string& bytes)
    {
        static const char kDigits[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : bytes) {
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
        return out;
    }

    std::string m_id = "0123456789abcdef";
    std::string m_key, m_o, m_u;
};

// The converter opens encrypted files with the password it was given: once the password opens
// a form that asks for appearances, its fields are regenerated and the form stops asking.
TEST_F(FieldRefreshTest, APasswordCheckRegeneratesAFormThatAsksForAppearances)
{
    const Rc4Encryption enc("secret");
    PdfWriter w("%PDF-1.4\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [5 0 R 6 0 R] >>");
    w.Object(4, "<< /Fields [5 0 R 6 0 R] /NeedAppearances true /DA " +
                    enc.String(4, "/Helv 0 Tf 0 g") + " /DR << /Font << /Helv 7 0 R >> >> >>");
    w.Object(5, "<< /Type /Annot /Subtype /Widget /P 3 0 R /T " + enc.String(5, "name") +
                    " /FT /Tx /Rect [10 60 190 80] /V " + enc.String(5, "Jane") + " >>");
    w.Object(6, "<< /Type /Annot /Subtype /Widget /P 3 0 R /T " + enc.String(6, "ok") +
                    " /FT /Btn /Rect [10 20 24 34] /V /Yes /AS /Other >>");
    w.Object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.Object(8, enc.EncryptDict());
    w.ClassicXRef(enc.Trailer(8));
    PDFDoc doc(mvn::test::MemoryInput(w.Data()));
    Obj* form = Get(doc, 4);

    EXPECT_FALSE(doc.InitStdSecurityHandler("wrong"));
    EXPECT_TRUE(form->FindObj("NeedAppearances")->GetBool());
    EXPECT_EQ(NameOf(Get(doc, 6)->FindObj("AS")), "Other");

    ASSERT_TRUE(doc.InitStdSecurityHandler("secret"));
    EXPECT_EQ(S(Field(Get(doc, 5)).GetName()), "name");
    EXPECT_FALSE(form->FindObj("NeedAppearances")->GetBool());
    EXPECT_EQ(NameOf(Get(doc, 6)->FindObj("AS")), "Yes");
    Obj* ap = Get(doc, 5)->FindObj("AP");
    ASSERT_NE(ap, nullptr);
    ASSERT_NE(ap->FindObj("N"), nullptr);
    EXPECT_TRUE(ap->FindObj("N")->IsStream());
}

}  // namespace
