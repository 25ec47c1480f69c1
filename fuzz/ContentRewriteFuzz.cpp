// Content writer fuzz target: the fuzzed bytes are the content of a page with a fixed set of
// resources (a font, ExtGStates, an image, a form, a shading, patterns, colour spaces, marked-
// content properties). Every element the reader hands out is written again into a new content
// stream, and that stream must read back as the same elements (tests/Support/ContentSnapshot.h);
// a difference aborts with what differs.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "FontFuzzUtil.h"
#include "PDF/ContentRewrite.h"
#include "PDF/Element.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementWriter.h"
#include "PDF/Page.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/ContentSnapshot.h"

namespace {

// Larger content only makes the runs slower.
constexpr std::size_t kMaxContent = 1 << 16;

std::vector<mvn::test::ElementSnapshot> Read(const mvn::PDF::Page& page,
                                             mvn::PDF::ElementReader& reader)
{
    std::vector<mvn::test::ElementSnapshot> out;
    reader.Begin(page);
    for (;;) {
        mvn::PDF::Element* e = nullptr;
        try {
            e = reader.Next();
        } catch (const mvn::Common::Exception&) {
            continue;
        }
        if (e == nullptr) break;
        out.push_back(mvn::test::Snap(*e));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMaxContent) return 0;
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources 5 0 "
        "R >>",
        "<< /Length " + std::to_string(size) + " >>\nstream\n" + content + "\nendstream",
        "<< /Font << /F1 6 0 R /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> "
        "/ExtGState << /G1 7 0 R /G2 << /ca 0.25 /SMask << /S /Luminosity /G 9 0 R >> /TR 12 0 "
        "R >> >> /XObject << /Im1 8 0 R /Fm1 9 0 R >> /Shading << /Sh1 10 0 R >> /Pattern << "
        "/P1 11 0 R /P2 13 0 R >> /ColorSpace << /CS1 [/CalGray << /WhitePoint [1 1 1] >>] "
        "/CS2 [/Pattern /DeviceRGB] /CS3 [/Indexed /DeviceRGB 1 <ff000000ff00>] >> "
        "/Properties << /MC1 << /MCID 1 >> /OC1 14 0 R >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /ExtGState /ca 0.5 /CA 0.7 /BM /Multiply /LW 3 /D [[2 1] 0] /OP true >>",
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
        "/DeviceGray /Length 1 >>\nstream\nx\nendstream",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency >> /Length "
        "12 >>\nstream\n0 0 1 1 re f\nendstream",
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 12 0 R >>",
        "<< /PatternType 2 /Shading 10 0 R >>",
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>",
        "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
        "/Resources << >> /Length 12 >>\nstream\n0 0 1 1 re f\nendstream",
        "<< /Type /OCG /Name (Layer) >>"};
    const std::string file = mvn::fuzz::WritePdf(objects);
    try {
        mvn::SDF::SDFDoc doc(new mvn::Filters::ExtBufInputFilter(
                                 reinterpret_cast<const std::uint8_t*>(file.data()), file.size()),
                             false, 0);
        const mvn::PDF::Page page(doc.GetObj(3));
        mvn::PDF::ElementReader reader;
        mvn::PDF::ElementWriter writer;
        std::vector<mvn::test::ElementSnapshot> before;
        mvn::PDF::RewritePageContent(page, reader, writer, [&](mvn::PDF::Element& e) {
            before.push_back(mvn::test::Snap(e));
        });
        const std::string difference = mvn::test::CompareContent(before, Read(page, reader));
        if (!difference.empty()) {
            std::fprintf(stderr, "round trip differs: %s\n", difference.c_str());
            std::abort();
        }
    } catch (const mvn::Common::Exception&) {
        // Failures of the document layer; the writer's own are caught inside.
    }
    return 0;
}
