// Fuzz target of page rendering: the input is a PDF file. Its first page is drawn at 18 dpi
// with its annotations through PDFDraw, as the converter draws pages, then again with overprint
// simulation on. Errors of the toolkit are expected on damaged input; crashes, hangs and leaks
// are not. Built with MVN_FUZZ_RASTERIZER=1 it draws through the second (graphics) rasterizer
// instead, so that the 2-D graphics library under it sees what damaged pages give it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Common/Exception.h"
#include "DocumentFuzzUtil.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFDraw.h"
#include "PDF/PageIterator.h"

#ifndef MVN_FUZZ_RASTERIZER
#define MVN_FUZZ_RASTERIZER 0
#endif

namespace {

void Ignore(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    try {
        const std::unique_ptr<PDF::PDFDoc> doc = mvn_fuzz::OpenFuzzDocument(data, size);
        if (!doc) return 0;
        PDF::PageIterator it = doc->GetPageIterator(1);
        if (it == doc->PageEnd()) return 0;
        PDF::PDFDraw draw(18);
        draw.SetRasterizerType(MVN_FUZZ_RASTERIZER);
        draw.SetErrorReportProc(&Ignore, nullptr);
        int width = 0;
        int height = 0;
        int stride = 0;
        double dpi = 0;
        draw.GetBitmap(*it, PDF::PDFDraw::e_rgb, width, height, stride, dpi);
        // Once more with overprint simulation, which paints spot colours into planes.
        draw.SetOverprint(1);
        draw.GetBitmap(*it, PDF::PDFDraw::e_rgb, width, height, stride, dpi);
    } catch (const Common::Exception&) {
    }
    return 0;
}
