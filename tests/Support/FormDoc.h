#pragma once
// A one-page document with an interactive form whose only field is object 4 (a field merged
// with its widget), and the appearance generated for it read back element by element.
//
// Object 1 is the catalog with the "AcroForm" (by default its "DR" names Helv, object 5; its
// "DA" is "/Helv 0 Tf 0 g"), 2 the page tree, 3 the page, 4 the field; more objects follow
// from 6.
// System fonts are pinned to the fixture fonts for the life of the document, so that field
// fonts measure the same on every machine.

#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/UString.h"
#include "PDF/Annots/Annot.h"
#include "PDF/Element.h"
#include "PDF/ElementReader.h"
#include "PDF/Field.h"
#include "PDF/GState.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/PdfBuilder.h"
#include "Support/PinnedSystemFonts.h"
#include "Support/StandardFonts.h"

namespace mvn::test {

// One element of a content stream, reduced to what the field tests look at.
struct ReadElement {
    int type = 0;
    std::string text;            // a text run's text; a marked-content tag's name
    Common::Matrix2D tm;         // a text run's text matrix
    double font_size = 0;        // a text run's font size
    double descent = 0;          // a text run's font descent, thousandths of text space
    int units_per_em = 0;        // a text run's font program units per em
    double width = 0;            // a text run's width
    std::vector<double> points;  // a path's points
    bool fill = false, stroke = false, clip = false;
    std::vector<double> fill_color;  // a filled path's fill colour
    std::vector<double> stroke_color;
    double line_width = 0;
    std::vector<double> dashes;
};

inline std::vector<ReadElement> ReadElements(SDF::Obj* stream)
{
    std::vector<ReadElement> out;
    if (!stream || !stream->IsStream()) return out;
    PDF::ElementReader reader;
    reader.BeginStream(stream, nullptr, nullptr, true);
    while (PDF::Element* e = reader.Next()) {
        ReadElement r;
        r.type = e->GetType();
        PDF::GState* gs = e->GetGState();
        if (r.type == PDF::Element::e_text) {
            UString text;
            e->GetTextString(text);
            r.text = text.ConvertToAscii();
            r.tm = e->GetTextMatrix();
            r.font_size = gs->GetFontSize();
            if (gs->GetFont().IsNotNull()) {
                r.descent = gs->GetFont().GetDescent();
                r.units_per_em = gs->GetFont().GetUnitsPerEm();
            }
            PDF::Rect box;
            if (e->GetBBox(box)) r.width = box.Width();
            r.fill_color = {gs->GetFillColor().Get(0), gs->GetFillColor().Get(1),
                            gs->GetFillColor().Get(2)};
        } else if (r.type == PDF::Element::e_marked_content_begin) {
            SDF::Obj* tag = e->GetMCTag();
            if (tag && tag->IsName()) r.text = tag->GetName();
        } else if (r.type == PDF::Element::e_path) {
            r.points.assign(e->GetPathPoints(), e->GetPathPoints() + e->GetPathPointsCount());
            r.fill = e->IsFilled();
            r.stroke = e->IsStroked();
            r.clip = e->IsClippingPath();
            const int n = gs->GetFillColorSpace().GetComponentNum();
            for (int i = 0; i < n; ++i) r.fill_color.push_back(gs->GetFillColor().Get(i));
            const int m = gs->GetStrokeColorSpace().GetComponentNum();
            for (int i = 0; i < m; ++i) r.stroke_color.push_back(gs->GetStrokeColor().Get(i));
            r.line_width = gs->GetLineWidth();
            gs->GetDashes(r.dashes);
        }
        out.push_back(std::move(r));
    }
    reader.End();
    return out;
}

// The text runs among the elements.
inline std::vector<ReadElement> TextRuns(const std::vector<ReadElement>& elements)
{
    std::vector<ReadElement> runs;
    for (const ReadElement& e : elements)
        if (e.type == PDF::Element::e_text) runs.push_back(e);
    return runs;
}

struct FormDoc {
    // `field` holds the entries of object 4 after "/Subtype /Widget /P 3 0 R"; `form` those of
    // the "AcroForm" after its "Fields".
    explicit FormDoc(const std::string& field, const std::vector<std::string>& more = {},
                     const std::string& form =
                         "/DR << /Font << /Helv 5 0 R >> >> "
                         "/DA (/Helv 0 Tf 0 g)")
    {
        pdf.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] " + form + " >> >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>");
        pdf.Add("<< /Type /Annot /Subtype /Widget /P 3 0 R " + field + " >>");
        pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        for (const std::string& o : more) pdf.Add(o);
        doc = pdf.Open();
        node = doc->GetObj(4);
    }

    PDF::Field Field() const { return PDF::Field(node); }
    SDF::Obj* Appearance() const { return PDF::Annot(node).GetAppearance(); }
    // Rebuilds the field's appearance and reads it back.
    std::vector<ReadElement> Refresh()
    {
        PDF::Field field(node);
        field.RefreshTextAppearance();
        return ReadElements(Appearance());
    }

    // The standard fonts are set up before the system fonts are pinned: they are found among
    // the system's own fonts.
    bool standard_fonts = (UseStandardFonts(), true);
    PinnedSystemFonts fonts;
    TestPDF pdf;
    std::unique_ptr<SDF::SDFDoc> doc;
    SDF::Obj* node = nullptr;
};

}  // namespace mvn::test
