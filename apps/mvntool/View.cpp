// mvntool view FILE -o OUT.png [--size WxH] [--zoom Z] [--page N] [--mode M] [--scroll DX,DY]...
// [--bare]: opens the document in a viewer of the given window size (default 800x600), shows
// it at the zoom (default 1) and presentation mode (default 2), scrolls to the top of page N
// (continuous modes), applies each scroll in order (waiting for each picture) and writes the
// view buffer as an RGB PNG. --bare shows the page alone: no margins, gaps, borders or
// background, and a window of the size the page has as an image at 72 x zoom dpi.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/FilterWriter.h"
#include "Filters/PNGCompress.h"
#include "Filters/StdFile.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFDraw.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "PDF/View/ViewHost.h"
#include "Platform/PendingFile.h"

namespace mvntool {
namespace {

void PrintRenderError(const char* message, void*) { std::fprintf(stderr, "%s\n", message); }
void Finished(void*) {}
void Progress(void*, int) {}

// "AxB" as two numbers.
std::pair<double, double> ParsePair(const std::string& text, char separator, const char* what)
{
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) throw UsageError{std::string(what) + " takes two numbers"};
    return {ToDouble(text.substr(0, at), what), ToDouble(text.substr(at + 1), what)};
}

int Run(const Args& all_args)
{
    // "-o OUT" is the one single-dash option; the rest follow the common form.
    Args args;
    std::string out_path;
    for (std::size_t i = 0; i < all_args.size(); ++i) {
        if (all_args[i] == "-o") {
            if (i + 1 >= all_args.size()) throw UsageError{"option -o needs a value"};
            out_path = all_args[++i];
        } else {
            args.push_back(all_args[i]);
        }
    }
    const Args pos = Positionals(args, 1);
    if (out_path.empty()) throw UsageError{"-o OUT.png is required"};
    const auto [size_w, size_h] = ParsePair(Option(args, "size", "800x600"), 'x', "--size");
    const double zoom = ToDouble(Option(args, "zoom", "1"), "zoom");
    const long page_number = ToLong(Option(args, "page", "1"), "page");
    const long mode = ToLong(Option(args, "mode", "2"), "mode");
    const bool bare = Flag(args, "bare");
    std::vector<std::pair<double, double>> scrolls;
    for (const std::string& s : Options(args, "scroll"))
        scrolls.push_back(ParsePair(s, ',', "--scroll"));
    if (!(zoom >= 0.01 && zoom <= 500)) throw UsageError{"--zoom takes 0.01 to 500"};
    if (mode < 1 || mode > 6) throw UsageError{"--mode takes 1 to 6"};
    if (page_number < 1) throw UsageError{"page numbers start at 1"};
    if (page_number > 1 && mode % 2 == 1)
        throw UsageError{"--page needs a continuous mode (2, 4 or 6)"};
    if (!(size_w >= 1 && size_h >= 1 && size_w <= 30000 && size_h <= 30000))
        throw UsageError{"--size takes 1 to 30000 pixels per side"};

    mvn::Quintrel::LoadResourceDoc();
    mvn::PDF::Fnt::InitBase14Metrics();
    auto doc = std::make_unique<mvn::PDF::PDFDoc>(mvn::UString(pos[0], mvn::UString::e_utf8_bytes));
    MVN_ASSERT(doc->InitSecurityHandler(), "mvntool::View", "The document needs a password");
    mvn::PDF::PageIterator it = doc->GetPageIterator(static_cast<int>(page_number));
    MVN_ASSERT(it != doc->PageEnd(), "mvntool::View", "No such page");

    int width = static_cast<int>(size_w);
    int height = static_cast<int>(size_h);
    mvn::PDF::ViewHost::Options options;
    options.zoom = zoom;
    options.presentation_mode = static_cast<int>(mode);
    if (bare) {
        options.hgap = options.vgap = options.hmargin = options.vmargin = 0;
        options.page_borders = false;
        options.page_only = true;
        mvn::PDF::PDFDraw draw(72 * zoom);
        draw.CalcDevMtx(*it);
        width = draw.GetWidth();
        height = draw.GetHeight();
    }

    std::unique_ptr<mvn::PDF::PDFView> view = mvn::PDF::ViewHost::CreateView(options);
    mvn::PDF::PDFViewImpl& v = view->GetImpl();
    v.SetErrorReportProc(&PrintRenderError, nullptr);
    v.SetRenderFinishedProc(&Finished, nullptr);
    v.SetRenderProgressProc(&Progress, nullptr);
    view->SetDoc(std::move(doc));
    v.OnSize(width, height, false);
    if (page_number > 1) {
        const mvn::PDF::PageLayout::PageRect r =
            v.GetLayout().pages.GetPageRect(v.GetLayout(), static_cast<int>(page_number), true);
        v.SetHScrollPos(r.x * v.GetZoom());
        v.SetVScrollPos(r.y * v.GetZoom());
    }
    v.Update();
    v.WaitUntilIdle();
    for (const auto& [dx, dy] : scrolls) {
        v.Scroll(dx, dy);
        v.WaitUntilIdle();
    }

    const std::uint8_t* buffer = v.GetBuffer();
    MVN_ASSERT(buffer, "mvntool::View", "The view shows no page");
    const int stride = v.GetStride();
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3 * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = buffer + static_cast<std::size_t>(y) * stride;
        std::uint8_t* d = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, s += 4, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    mvn::Platform::PendingFile output;
    MVN_ASSERT(output.Create(out_path), "mvntool::View", "Cannot create the output file");
    {
        mvn::Filters::StdFile file(output.GetStream(), mvn::Filters::StdFile::e_open_write);
        mvn::Filters::FilterWriter writer(file);
        mvn::Filters::PNG::PNGCompressRows(writer, rgb.data(), height, width, width * 3, 8, nullptr,
                                           0, 72 * v.GetZoom(), mvn::Filters::PNG::e_rgb);
        writer.FlushAll();
    }
    MVN_ASSERT(output.Commit(), "mvntool::View", "Cannot write the output file");
    return 0;
}

const Command command("view",
                      "FILE -o OUT.png [--size WxH] [--zoom Z] [--page N] [--mode M] "
                      "[--scroll DX,DY]... [--bare]",
                      "Shows the document in a viewer and writes the view buffer as an RGB PNG.\n"
                      "  -o OUT.png       the output file\n"
                      "  --size WxH       window size in pixels (default 800x600)\n"
                      "  --zoom Z         pixels per unit, 0.01-500 (default 1)\n"
                      "  --page N         scroll to the top of page N (modes 2, 4, 6)\n"
                      "  --mode M         presentation mode 1-6 (default 2)\n"
                      "  --scroll DX,DY   scroll by pixels after the first picture; repeatable\n"
                      "  --bare           the page alone, sized as its 72 x zoom dpi image\n",
                      Run);

}  // namespace
}  // namespace mvntool
