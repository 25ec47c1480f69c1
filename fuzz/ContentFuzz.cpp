// Fuzz target of the content reader: the input is the content stream of a page whose resources
// are fixed: a standard font, a Type 3 font, an image, a form with a transparency group, a
// tiling and a shading pattern, a shading, an ExtGState with a soft mask and optional-content
// Properties. Every element is read and every nested level the reader offers is entered (forms,
// patterns, soft masks, Type 3 glyphs, the annotation's appearance). Errors of the toolkit are
// expected on such input; crashes, hangs, leaks and any other exception are not.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/Font/Base14.h"
#include "PDF/Page.h"
#include "PDF/Quintrel.h"
#include "SDF/SDFDoc.h"
#include "Support/ContentWalk.h"
#include "Support/PdfBuilder.h"

namespace {

using namespace mvn;

// Objects: 1 catalog, 2 pages, 3 page, 4 content (the input), 5 Type 3 font, 6 its glyph
// procedure, 7 form, 8 image, 9 tiling pattern, 10 soft-mask group, 11 annotation appearance,
// 12 optional-content group.
std::string MakeFile(const std::uint8_t* data, std::size_t size)
{
    test::PdfWriter w("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    const std::string shading =
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << "
        "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
    w.Object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [<< "
             "/Type /Annot /Subtype /Square /Rect [0 0 50 50] /AP << /N 11 0 R >> >>] "
             "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
             "/T3 5 0 R >> /XObject << /Fm 7 0 R /Im 8 0 R >> /Pattern << /P 9 0 R /S << "
             "/PatternType 2 /Shading " +
                 shading + " >> >> /Shading << /Sh " + shading +
                 " >> /ExtGState << /GS << /CA 0.5 /ca 0.5 /BM /Multiply /SMask << /S "
                 "/Luminosity /G 10 0 R >> >> >> /Properties << /OC 12 0 R >> /ColorSpace << "
                 "/CS0 [/Pattern /DeviceRGB] /CS1 [/Indexed /DeviceRGB 1 <ff000000ff00>] >> >> >>");
    w.Stream(4, "", std::string(reinterpret_cast<const char*>(data), size));
    w.Object(5,
             "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 "
             "0 0] /CharProcs << /a 6 0 R >> /Encoding << /Differences [97 /a /b] >> /FirstChar "
             "97 /LastChar 98 /Widths [100 100] /Resources << /XObject << /Im 8 0 R >> >> >>");
    w.Stream(6, "", "100 0 0 0 100 100 d1 0 0 m 100 100 l S /Im Do");
    w.Stream(7,
             "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
             "/Resources << /Font << /T3 5 0 R >> >>",
             "q 0 0 1 rg 0 0 50 50 re f Q BT /T3 12 Tf (ab) Tj ET");
    w.Stream(8,
             "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
             "/BitsPerComponent 8",
             std::string("\x00\x40\x80\xff", 4));
    w.Stream(9,
             "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
             "/Resources << /XObject << /Fm 7 0 R >> >>",
             "1 0 0 rg 0 0 5 5 re f /Fm Do");
    w.Stream(10,
             "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS "
             "/DeviceGray >>",
             "0.5 g 0 0 100 100 re f");
    w.Stream(11, "/Type /XObject /Subtype /Form /BBox [0 0 50 50]",
             "/Pattern cs /P scn 0 0 50 50 re f");
    w.Object(12, "<< /Type /OCG /Name (Layer) >>");
    w.ClassicXRef("/Root 1 0 R");
    return w.Data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool init = [] {
        Quintrel::LoadResourceDoc();
        PDF::Fnt::InitBase14Metrics();
        return true;
    }();
    (void)init;
    try {
        const std::string file = MakeFile(data, size);
        std::unique_ptr<SDF::SDFDoc> doc = test::OpenBytes(file);
        PDF::ElementReaderImpl reader;
        test::ContentWalker walker(reader);
        walker.WalkPage(PDF::Page(doc->GetObj(3)));
    } catch (const Common::Exception&) {
    }
    return 0;
}
