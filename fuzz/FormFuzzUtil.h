/*
 * Supplies form fuzz targets with a process-wide start-up step and a small, constant PDF form to
 * work on. The form's bytes are built on the first request and then shared by all later ones,
 * while each open call parses them into a new document owned by the caller. A change made through
 * one document object is therefore not a reason to rebuild the form. Start-up is separate from
 * opening, so a target has to call it itself before it touches a document.
 */
#pragma once
// The fixture form of the form-data fuzz targets: one page with a text field, a multi-line
// text field, a comb field, a check box, a radio group of two buttons, a combo box and a list
// box, each with a widget, and a form that asks for appearances.

#include <memory>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/Quintrel.h"
#include "Support/PdfBuilder.h"

namespace mvn_fuzz {

// Returns a value only so that a target can initialise a function-local static with it, which runs
// the loading once per process instead of once per input.
inline bool StartUpForms()
{
    mvn::Quintrel::LoadResourceDoc();
    mvn::PDF::Fnt::InitBase14Metrics();
    return true;
}

inline const std::string& FixtureFormBytes()
{
    static const std::string bytes = [] {
        mvn::test::PdfBuilder b;
        const std::string widget = "/Type /Annot /Subtype /Widget /P 3 0 R ";
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
        b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        // /Annots lists the two radio buttons, 15 and 16, but not their parent 14, which has no
        // widget. /Fields below does the reverse and names 14 only.
        b.Obj(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] "
              "/Annots [10 0 R 11 0 R 12 0 R 13 0 R 15 0 R 16 0 R 17 0 R 18 0 R] >>");
        b.Obj(4,
              "<< /Fields [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 17 0 R 18 0 R] "
              "/NeedAppearances true /DA (/Helv 0 Tf 0 g) "
              "/DR << /Font << /Helv 5 0 R >> >> >>");
        b.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        b.Obj(10, "<< " + widget +
                      "/T (name) /FT /Tx /Rect [10 10 150 30] /V (Jane) "
                      "/MK << /BG [1 1 0] /BC [0 0 1] >> >>");
        b.Obj(11, "<< " + widget +
                      "/T (notes) /FT /Tx /Ff 4096 /Rect [10 40 150 90] "
                      "/MK << /R 90 >> /V (one two three) >>");
        // 16777216 is 1 << 24, the comb flag, which relies on /MaxLen: five cells across a width
        // of 100 are 20 units each.
        b.Obj(12, "<< " + widget +
                      "/T (code) /FT /Tx /Ff 16777216 /MaxLen 5 /Q 1 "
                      "/Rect [10 100 110 120] /BS << /S /I /W 1 >> /MK << /BC [0] >> >>");
        b.Obj(13, "<< " + widget +
                      "/T (agree) /FT /Btn /Rect [10 130 30 150] /V /Yes "
                      "/AS /Off >>");
        // 49152 is 32768 + 16384, radio plus no-toggle-to-off. The value /B must match the name of
        // an "on" appearance in a kid, here object 16.
        b.Obj(14, "<< /T (pick) /FT /Btn /Ff 49152 /V /B /Kids [15 0 R 16 0 R] >>");
        b.Obj(15, "<< " + widget +
                      "/Parent 14 0 R /Rect [40 130 60 150] "
                      "/AP << /N << /A 19 0 R /Off 19 0 R >> >> >>");
        b.Obj(16, "<< " + widget +
                      "/Parent 14 0 R /Rect [70 130 90 150] "
                      "/AP << /N << /B 19 0 R /Off 19 0 R >> >> >>");
        // 131072 is 1 << 17, which makes the choice field a combo box. The last option is a pair
        // of export value and displayed text.
        b.Obj(17, "<< " + widget +
                      "/T (combo) /FT /Ch /Ff 131072 /Opt [(a) (b) [(c) (Cee)]] "
                      "/V (b) /Rect [10 160 150 180] >>");
        b.Obj(18, "<< " + widget +
                      "/T (list) /FT /Ch /Opt [(a) (b) (c) (d) (e) (f)] "
                      "/V [(b) (e)] /Rect [10 190 150 240] /MK << /BG [0.9] >> >>");
        b.Obj(19,
              "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\n"
              "stream\n\nendstream");
        return b.Build();
    }();
    return bytes;
}

inline std::unique_ptr<mvn::PDF::PDFDoc> OpenFixtureForm()
{
    // Binding to the function's static keeps the buffer valid for as long as the returned document
    // may read it.
    const std::string& bytes = FixtureFormBytes();
    return std::make_unique<mvn::PDF::PDFDoc>(new mvn::Filters::ExtBufInputFilter(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace mvn_fuzz
