// mvntool render FILE OUT.ppm --dpi D --page N [--password P] [--rasterizer builtin|gdiplus]:
// draws one page with the toolkit's renderer (crop box, white background, annotations) and
// writes it as a binary PPM. The rasterizer is the built-in one unless "gdiplus" picks the
// simpler GDIPlusRasterizer.
// Errors of single elements are printed on standard error and the page is still written.
#include <cstdio>
#include <string>

#include "Command.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFDraw.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "Security.h"

namespace mvntool {
namespace {

void PrintRenderError(const char* message, void*) { std::fprintf(stderr, "%s\n", message); }

int Run(const Args& args)
{
    const Args files = Positionals(args, 2);
    const double dpi = ToDouble(Option(args, "dpi", "72"), "dpi");
    const long page_number = ToLong(Option(args, "page", "1"), "page");
    const std::string password = Option(args, "password");
    const std::string rasterizer = Option(args, "rasterizer", "builtin");
    if (rasterizer != "builtin" && rasterizer != "gdiplus")
        throw UsageError{"--rasterizer takes builtin or gdiplus"};
    if (page_number < 1) throw UsageError{"page numbers start at 1"};

    mvn::Quintrel::LoadResourceDoc();
    mvn::PDF::Fnt::InitBase14Metrics();
    mvn::PDF::PDFDoc doc(mvn::UString(files[0], mvn::UString::e_utf8_bytes));
    MVN_ASSERT(OpenSecurity(doc, password), "mvntool::Render",
               "The password does not open the document");
    mvn::PDF::PageIterator it = doc.GetPageIterator(static_cast<int>(page_number));
    MVN_ASSERT(it != doc.PageEnd() && !it->IsStandIn(), "mvntool::Render", "No such page");

    mvn::PDF::PDFDraw draw(dpi);
    draw.SetRasterizerType(rasterizer == "gdiplus" ? 1 : 0);
    draw.SetErrorReportProc(&PrintRenderError, nullptr);
    int width = 0;
    int height = 0;
    int stride = 0;
    double used_dpi = 0;
    const std::uint8_t* rows =
        draw.GetBitmap(*it, mvn::PDF::PDFDraw::e_rgb, width, height, stride, used_dpi);

    std::FILE* out = std::fopen(files[1].c_str(), "wb");
    MVN_ASSERT(out, "mvntool::Render", "Cannot create the output file");
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    bool written = true;
    for (int y = 0; y < height && written; ++y)
        written =
            std::fwrite(rows + static_cast<std::ptrdiff_t>(y) * stride, 3,
                        static_cast<std::size_t>(width), out) == static_cast<std::size_t>(width);
    written = std::fclose(out) == 0 && written;
    MVN_ASSERT(written, "mvntool::Render", "Cannot write the output file");
    return 0;
}

const Command command("render", "FILE OUT.ppm --dpi D --page N [--password P] [--rasterizer R]",
                      "  --dpi D          resolution in dots per inch (default 72)\n"
                      "  --page N         page number, from 1 (default 1)\n"
                      "  --password P     password of an encrypted document\n"
                      "  --rasterizer R   builtin (default) or gdiplus, the simpler one\n",
                      &Run, "--dpi= --page= --password= --rasterizer=");

}  // namespace
}  // namespace mvntool
