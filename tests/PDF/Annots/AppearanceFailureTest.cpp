// A generation of an appearance that fails leaves the annotation as it was: its appearance (the
// old one, or none when it had none), its state and every other entry, whichever way the
// generation was asked for (annotations regenerated, an annotation drawn without an appearance,
// a field filled in, a form that asks for its appearances); the error names the field. Where
// the appearance was replaced by the frame alone (border and background, no text) and the
// regeneration counted as done, a user lost a good appearance without a word.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "PDF/Annots/Annot.h"
#include "PDF/Field.h"
#include "PDF/PDFDoc.h"
#include "Platform/HarfBuzzLibrary.h"
#include "Platform/IcuLibrary.h"
#include "SDF/AppearanceAttempt.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Bytes.h"
#include "Support/PdfBuilder.h"
#include "Support/PinnedSystemFonts.h"
#include "Support/StandardFonts.h"

namespace {

namespace PDF = mvn::PDF;
namespace SDF = mvn::SDF;

// The object as the file would hold it (references as "n g R"; an indirect object's own value).
std::string Written(SDF::Obj* obj)
{
    mvn::Filters::MemoryFilter buffer(256, false);
    mvn::Filters::FilterWriter writer(buffer);
    obj->Resolve()->Write(writer);
    writer.Flush();
    return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()),
                       static_cast<std::size_t>(buffer.Count()));
}

// A one-page form whose annotation (object 4, on the page) has `entries`, with an old normal
// appearance (object 6, as a reader drew it: "old" on the widget) when `old` is set; the form
// asks for its appearances.
struct FormFile {
    FormFile(const std::string& entries, bool old)
    {
        mvn::test::TestPDF pdf;
        pdf.Add(
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /NeedAppearances true "
            "/DR << /Font << /Helv 5 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>");
        pdf.Add("<< /Type /Annot /P 3 0 R /Rect [0 0 200 30] " + entries +
                (old ? " /AP << /N 6 0 R >>" : "") + " >>");
        pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        pdf.AddStream(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /Helv 5 "
            "0 R >> >> >>",
            "/Tx BMC BT /Helv 10 Tf 2 10 Td (old) Tj ET EMC");
        bytes = pdf.Bytes();
        doc = std::make_unique<PDF::PDFDoc>(new mvn::Filters::ExtBufInputFilter(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        annot = doc->GetSDFDoc()->GetObj(4);
    }
    std::string OldData() const
    {
        return mvn::test::StreamText(doc->GetSDFDoc()->GetObj(6)->Resolve());
    }

    std::string bytes;
    std::unique_ptr<PDF::PDFDoc> doc;
    SDF::Obj* annot = nullptr;
};

// The ways an appearance is generated: annotations regenerated (mvntool annots), an annotation
// drawn without an appearance (the renderer), a field filled in (mvntool fill), a form that asks
// for its appearances (the converter, after the document opens).
enum Way { e_regenerate, e_draw, e_fill, e_form };
const char* const kWays[] = {"regenerate", "draw", "fill", "form"};

// Hebrew (right-to-left text) and Japanese on several lines need the library of Unicode's text
// rules: without it their appearances cannot be generated. Arabic, whose letters join, needs the
// shaping library too: without it, it was drawn in isolated letters and counted as made. A
// border entry that cannot be read fails whether the libraries load or not. In every way, with an
// old appearance and without one, the annotation stays as it was, and the error names the field
// and the cause: the first library missing that the text needs.
TEST(AppearanceFailure, AGenerationThatFailsLeavesTheAnnotationAsItWas)
{
    mvn::test::UseStandardFonts();
    const mvn::test::PinnedSystemFonts fonts;
    const std::string hebrew =
        mvn::test::Utf16Hex(U"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd 12/05/2026");
    const std::string japanese = mvn::test::Utf16Hex(
        U"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3092\u8907\u6570\u884c\u306b"
        U"\u66f8\u304d\u307e\u3059\u3002");
    const std::string arabic = mvn::test::Utf16Hex(
        U"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645");
    const std::string field = "/Subtype /Widget /T (f) /DA (/Helv 12 Tf 0 g) ";
    // What the annotation is: a field (filled in, asked for by its form), a push button (a field
    // whose caption only its widget's generation draws), another annotation.
    enum Kind { e_field, e_button, e_other };
    // The libraries that cannot be loaded: none (the case fails with them), the library of
    // Unicode's text rules, the shaping library, both.
    enum Missing { e_none, e_icu, e_shaper, e_both };
    const char* const icu = mvn::Platform::kIcuLibraryName;
    const char* const shaper = mvn::Platform::kHarfBuzzLibraryName;
    const struct {
        const char* name;
        std::string entries;
        Missing missing;
        const char* says;  // in the error, besides the field's name
        Kind kind;
    } cases[] = {
        {"Hebrew text", field + "/FT /Tx /MK << /BC [0 0 1] /BG [0.9 0.9 1] >> /V " + hebrew, e_icu,
         icu, e_field},
        {"Japanese lines", field + "/FT /Tx /Ff 4096 /V " + japanese, e_icu, icu, e_field},
        {"Hebrew combo box", field + "/FT /Ch /Ff 131072 /Opt [" + hebrew + "] /V " + hebrew, e_icu,
         icu, e_field},
        {"Hebrew push button", field + "/FT /Btn /Ff 65536 /MK << /CA " + hebrew + " >>", e_icu,
         icu, e_button},
        {"Hebrew free text", "/Subtype /FreeText /DA (0 0 0 rg /Helv 12 Tf) /Contents " + hebrew,
         e_icu, icu, e_other},
        {"Arabic text", field + "/FT /Tx /MK << /BC [0 0 1] >> /V " + arabic, e_shaper, shaper,
         e_field},
        {"Arabic lines", field + "/FT /Tx /Ff 4096 /V " + arabic, e_shaper, shaper, e_field},
        {"Arabic list box", field + "/FT /Ch /Opt [(Latin) " + arabic + "] /V (Latin)", e_shaper,
         shaper, e_field},
        {"Arabic push button", field + "/FT /Btn /Ff 65536 /MK << /CA " + arabic + " >>", e_shaper,
         shaper, e_button},
        {"Arabic free text", "/Subtype /FreeText /DA (0 0 0 rg /Helv 12 Tf) /Contents " + arabic,
         e_shaper, shaper, e_other},
        {"Arabic text without either library", field + "/FT /Tx /V " + arabic, e_both, icu,
         e_field},
        {"unreadable border", field + "/FT /Tx /V (Latin) /Border [0 0 (a)] /MK << /BC [0 0 0] >>",
         e_none, "GetNumber", e_field},
    };
    for (const auto& c : cases) {
        // Without a face for them, Japanese characters are left out: nothing is laid out.
        if (c.entries.find(japanese) != std::string::npos &&
            !mvn::test::PinnedSystemFonts::JapaneseInstalled())
            continue;
        for (const bool old : {true, false}) {
            for (const Way way : {e_regenerate, e_draw, e_fill, e_form}) {
                if (c.kind != e_field && (way == e_fill || way == e_form)) continue;
                SCOPED_TRACE(std::string(c.name) + (old ? ", old appearance, " : ", none, ") +
                             kWays[way]);
                if (c.missing != e_none) {
                    // With the libraries the appearance is made: the case fails for their want.
                    FormFile made(c.entries, old);
                    const std::string unmade = Written(made.annot);
                    PDF::Annot::RegenerateAppearance(PDF::Annot(made.annot));
                    EXPECT_NE(Written(made.annot), unmade);
                }
                std::unique_ptr<mvn::Platform::ReplacedIcu> no_icu;
                if (c.missing == e_icu || c.missing == e_both)
                    no_icu = std::make_unique<mvn::Platform::ReplacedIcu>(nullptr);
                std::unique_ptr<mvn::Platform::ReplacedHarfBuzz> no_shaper;
                if (c.missing == e_shaper || c.missing == e_both)
                    no_shaper = std::make_unique<mvn::Platform::ReplacedHarfBuzz>(nullptr);
                FormFile form(c.entries, old);
                // A field filled in has its new value before its appearance is made.
                PDF::Field filled(form.annot);
                if (way == e_fill) filled.SetValue(filled.GetValue()->Clone());
                const std::string before = Written(form.annot);
                std::string error;
                if (way == e_form) {
                    form.doc->RefreshFieldAppearances();
                    const auto& failures = form.doc->GetFieldAppearanceFailures();
                    ASSERT_EQ(failures.size(), 1u);
                    EXPECT_EQ(failures[0].widget->Resolve(), form.annot->Resolve());
                    error = failures[0].message;
                    // A field failed: the form still asks.
                    EXPECT_EQ(Written(form.doc->GetAcroForm()->FindObj("NeedAppearances")), "true");
                } else {
                    try {
                        if (way == e_regenerate) {
                            PDF::Annot::RegenerateAppearance(PDF::Annot(form.annot));
                        } else if (way == e_draw) {
                            PDF::Annot::RefreshAppearance(PDF::Annot(form.annot));
                        } else {
                            filled.RefreshAppearance();
                        }
                        ADD_FAILURE() << "no error";
                    } catch (const mvn::Common::Exception& e) {
                        error = e.GetMessage();
                    }
                }
                EXPECT_NE(error.find(c.says), std::string::npos) << error;
                if (c.kind != e_other) {
                    EXPECT_EQ(error.rfind("field \"f\": ", 0), 0u) << error;
                }
                EXPECT_EQ(Written(form.annot), before);
                if (old) {
                    EXPECT_EQ(form.OldData(), "/Tx BMC BT /Helv 10 Tf 2 10 Td (old) Tj ET EMC");
                }
            }
        }
    }
}

// Text that needs no shaping reads rightly from each character's own glyph, and is made without
// the shaping library as with it: Latin text in the field's own font, a Greek letter and Hebrew
// letters without points in installed faces, in fields and in free text.
TEST(AppearanceFailure, TextThatNeedsNoShapingIsMadeWithoutTheShapingLibrary)
{
    mvn::test::UseStandardFonts();
    const mvn::test::PinnedSystemFonts fonts;
    const std::string field = "/Subtype /Widget /FT /Tx /T (f) /DA (/Helv 12 Tf 0 g) /V ";
    const std::string free = "/Subtype /FreeText /DA (0 0 0 rg /Helv 12 Tf) /Contents ";
    const std::string greek = mvn::test::Utf16Hex(U"AB \u03a9");
    const std::string hebrew = mvn::test::Utf16Hex(U"\u05d0\u05d1 \u05d1\u05d0 12");
    const std::pair<const char*, std::string> cases[] = {
        {"Latin", field + "(Latin text)"},
        {"Greek", field + greek},
        {"Hebrew letters", field + hebrew},
        {"Latin free text", free + "(Latin text)"},
        {"Greek free text", free + greek},
        {"Hebrew free text", free + hebrew},
        {"Hebrew lines", "/Ff 4096 " + field + hebrew},
    };
    for (const auto& [name, entries] : cases) {
        SCOPED_TRACE(name);
        FormFile with(entries, true);
        PDF::Annot::RegenerateAppearance(PDF::Annot(with.annot));
        const mvn::Platform::ReplacedHarfBuzz none(nullptr);
        FormFile without(entries, true);
        PDF::Annot::RegenerateAppearance(PDF::Annot(without.annot));
        SDF::Obj* made = PDF::Annot(without.annot).GetAppearance();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(mvn::test::StreamText(made->Resolve()),
                  mvn::test::StreamText(PDF::Annot(with.annot).GetAppearance()->Resolve()));
        EXPECT_NE(mvn::test::StreamText(made->Resolve()), with.OldData());
    }
}

// What an attempt puts back when the generation throws: entries changed in place, replaced,
// erased or added, in the annotation and in an appearance dictionary of its own; the entries
// the generation left alone stay the very objects they were, and the annotation is no more
// marked changed than it was. After a generation that succeeded, what it made stays.
TEST(AppearanceFailure, AnAttemptPutsBackWhatTheGenerationChanged)
{
    for (const bool succeeded : {false, true}) {
        SCOPED_TRACE(succeeded ? "succeeded" : "failed");
        mvn::test::TestPDF pdf;
        pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [] /Count 0 >>");
        pdf.Add(
            "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /V (value) /MK << /BC [0 0 1] >> "
            "/AP 4 0 R >>");
        pdf.Add("<< /N 5 0 R /D 5 0 R >>");
        pdf.AddStream("<< >>", "old");
        const std::unique_ptr<SDF::SDFDoc> doc = pdf.Open();
        SDF::Obj* annot = doc->GetObj(3)->Resolve();
        SDF::Obj* ap = doc->GetObj(4)->Resolve();
        const std::string annot_before = Written(annot);
        const std::string ap_before = Written(ap);
        SDF::Obj* value = annot->FindObj("V");
        SDF::Obj* made = doc->CreateIndirectStream(nullptr, 0);
        try {
            SDF::AppearanceAttempt attempt(annot);
            ap->Put("N", made);
            ap->Erase("D");
            annot->FindObj("Rect")->GetAt(2)->SetNumber(20);
            annot->Erase("MK");
            annot->PutName("AS", "On");
            if (succeeded) {
                attempt.Succeeded();
            } else {
                throw mvn::Common::Exception("failed", "", 0, "", "");
            }
        } catch (const mvn::Common::Exception&) {
        }
        if (succeeded) {
            EXPECT_NE(Written(annot), annot_before);
            EXPECT_NE(Written(ap), ap_before);
            EXPECT_TRUE(annot->IsChanged());
        } else {
            EXPECT_EQ(Written(annot), annot_before);
            EXPECT_EQ(Written(ap), ap_before);
            EXPECT_FALSE(annot->IsChanged());
            EXPECT_FALSE(ap->IsChanged());
        }
        EXPECT_EQ(annot->FindObj("V"), value);
    }
}

// An annotation listed among the fields without a field type (a square in "Fields") has no
// field appearance to generate: the form's refresh leaves it and tells no failure of it, where
// it named it as an "unnamed field" whose type is missing (the converter printed that error,
// and fill wrote nothing); the form still asks for its appearances, as before.
TEST(AppearanceFailure, AnEntryWithoutAFieldTypeIsNoFailure)
{
    mvn::test::UseStandardFonts();
    for (const bool old : {true, false}) {
        SCOPED_TRACE(old ? "old appearance" : "none");
        FormFile form("/Subtype /Square /C [0 0 1]", old);
        const std::string before = Written(form.annot);
        form.doc->RefreshFieldAppearances();
        EXPECT_TRUE(form.doc->GetFieldAppearanceFailures().empty());
        EXPECT_EQ(Written(form.annot), before);
        EXPECT_EQ(Written(form.doc->GetAcroForm()->FindObj("NeedAppearances")), "true");
    }
}

}  // namespace
