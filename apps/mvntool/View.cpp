// mvntool view FILE -o OUT.png [--size WxH] [--zoom Z] [--page N] [--mode M] [--scroll DX,DY]...
// [--bare] [--tiled|--host-tiles] [--stats] [--find WORD] [--action N] [--password P]: opens
// the document in a viewer of the given window size (default 800x600), shows it at the zoom
// (default 1) and presentation mode (default 2), goes to page N, applies each scroll in order
// (waiting for each picture) and writes the view buffer as an RGB PNG. --bare shows the page
// alone: no margins, gaps, borders or background, and a window of the size the page has as an
// image at 72 x zoom dpi. --tiled renders in tiles that the view keeps and puts together
// itself; --host-tiles hands the tiles to this program, which puts the picture together from
// them. After each step a tiled view may prefetch (a few idle updates). --stats (with a tiled
// view) prints "updates U region_renders R tiles_cut T". --action N carries out the Nth link of
// the page (from 1) and --find searches for a whole word from the page shown, printing "found
// page P" and the match's quads ("quad" and eight page-space numbers), or "not found"; the
// picture shows the result. FILE may be an http or https URL: the document is then opened
// while it downloads and shown once it has arrived.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Command.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/FilterWriter.h"
#include "Filters/PNGCompress.h"
#include "Filters/StdFile.h"
#include "PDF/Action.h"
#include "PDF/Download/LinearDownloader.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFDraw.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "PDF/Text/TextSelectionData.h"
#include "PDF/View/ViewHost.h"
#include "Platform/Http/HttpRangeReceiver.h"
#include "Platform/PendingFile.h"
#include "SDF/Obj.h"
#include "Security.h"

namespace mvntool {
namespace {

void PrintRenderError(const char* message, void*) { std::fprintf(stderr, "%s\n", message); }
void Finished(void*) {}
void Progress(void*, int) {}

// The host side of a view that hands its tiles out: the tiles as delivered, by page key and
// index, each with its place in the canvas.
struct HostTiles {
    struct Tile {
        int x = 0, y = 0, width = 0, height = 0;
        std::vector<std::uint8_t> pixels;  // packed rows
    };
    std::map<std::pair<int, int>, Tile> tiles;

    static void Deliver(void* data, const std::uint8_t* pixels, int x, int y, int width, int height,
                        int key, int index, bool, bool, int, bool, int, int, int, int, int,
                        int preview_page)
    {
        if (preview_page >= 1) return;  // this host shows no previews
        Tile& t = static_cast<HostTiles*>(data)->tiles[{key, index}];
        t = Tile{x, y, width, height, {}};
        t.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    }
    static void Discard(void* data, int key, int index, int preview_page)
    {
        if (preview_page != 0) return;
        mvn::PDF::PDFViewImplTiled::DiscardHostTiles(static_cast<HostTiles*>(data)->tiles, key,
                                                     index);
    }
    // The window at canvas pixel (sx, sy) from the tiles of `key`; false when a pixel has none.
    bool Compose(int key, int sx, int sy, int width, int height, int stride,
                 std::vector<std::uint8_t>& out) const
    {
        out.assign(static_cast<std::size_t>(stride) * height, 0);
        std::vector<bool> covered(static_cast<std::size_t>(width) * height, false);
        for (const auto& [k, t] : tiles) {
            if (k.first != key) continue;
            for (int y = std::max(t.y, sy); y < std::min(t.y + t.height, sy + height); ++y)
                for (int x = std::max(t.x, sx); x < std::min(t.x + t.width, sx + width); ++x) {
                    std::memcpy(out.data() + static_cast<std::size_t>(y - sy) * stride +
                                    static_cast<std::size_t>(x - sx) * 4,
                                t.pixels.data() +
                                    (static_cast<std::size_t>(y - t.y) * t.width + (x - t.x)) * 4,
                                4);
                    covered[static_cast<std::size_t>(y - sy) * width + (x - sx)] = true;
                }
        }
        return std::find(covered.begin(), covered.end(), false) == covered.end();
    }
};

// The host's side of a download: the end is awaited before the picture is made.
struct DownloadState {
    std::atomic<bool> finished{false};
    static int Events(int code, std::intptr_t, std::intptr_t, std::intptr_t, void* data)
    {
        if (code == 4) static_cast<DownloadState*>(data)->finished = true;
        return 0;
    }
};

bool IsUrl(const std::string& s)
{
    return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0;
}

// The action of the page's Nth link annotation (from 1): its "A", else its "Dest" taken as a
// go-to; an invalid action when there is no such link.
mvn::PDF::Action LinkAction(const mvn::PDF::Page& page, long n)
{
    long seen = 0;
    for (std::uint32_t i = 0; i < page.GetNumAnnots(); ++i) {
        mvn::SDF::Obj* annot = page.GetAnnot(i);
        if (!annot || !annot->IsDict()) continue;
        mvn::SDF::Obj* subtype = annot->FindObj("Subtype");
        if (!subtype || !subtype->IsName() || std::string(subtype->GetName()) != "Link") continue;
        if (++seen != n) continue;
        if (mvn::SDF::Obj* a = annot->FindObj("A")) return mvn::PDF::Action(a);
        if (mvn::SDF::Obj* d = annot->FindObj("Dest")) return mvn::PDF::Action(d);
        return mvn::PDF::Action();
    }
    return mvn::PDF::Action();
}

// "AxB" as two numbers.
std::pair<double, double> ParsePair(const std::string& text, char separator, const char* what)
{
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) throw UsageError{std::string(what) + " takes two numbers"};
    return {ToDouble(text.substr(0, at), what), ToDouble(text.substr(at + 1), what)};
}

int Run(const Args& args)
{
    const Args pos = Positionals(args, 1);
    const std::string out_path = Option(args, "o");
    if (out_path.empty()) throw UsageError{"-o OUT.png is required"};
    const auto [size_w, size_h] = ParsePair(Option(args, "size", "800x600"), 'x', "--size");
    const double zoom = ToDouble(Option(args, "zoom", "1"), "zoom");
    const long page_number = ToLong(Option(args, "page", "1"), "page");
    const long mode = ToLong(Option(args, "mode", "2"), "mode");
    const bool bare = Flag(args, "bare");
    const bool host_tiles = Flag(args, "host-tiles");
    const bool tiled = Flag(args, "tiled") || host_tiles;
    const bool stats = Flag(args, "stats");
    if (stats && !tiled) throw UsageError{"--stats needs --tiled or --host-tiles"};
    std::vector<std::pair<double, double>> scrolls;
    for (const std::string& s : Options(args, "scroll"))
        scrolls.push_back(ParsePair(s, ',', "--scroll"));
    if (!(zoom >= 0.01 && zoom <= 500)) throw UsageError{"--zoom takes 0.01 to 500"};
    if (mode < 1 || mode > 6) throw UsageError{"--mode takes 1 to 6"};
    if (page_number < 1) throw UsageError{"page numbers start at 1"};
    const std::string find = Option(args, "find", "");
    const long action = ToLong(Option(args, "action", "0"), "action");
    const std::string password = Option(args, "password", "");
    if (action < 0) throw UsageError{"--action takes a link number from 1"};
    if (!(size_w >= 1 && size_h >= 1 && size_w <= 30000 && size_h <= 30000))
        throw UsageError{"--size takes 1 to 30000 pixels per side"};

    mvn::Quintrel::LoadResourceDoc();
    mvn::PDF::Fnt::InitBase14Metrics();
    const bool url = IsUrl(pos[0]);
    std::unique_ptr<mvn::Platform::Http::HttpRangeReceiver> receiver;
    std::unique_ptr<mvn::PDF::PDFDoc> doc;
    if (!url) {
        doc = std::make_unique<mvn::PDF::PDFDoc>(mvn::UString(pos[0], mvn::UString::e_utf8_bytes));
        MVN_ASSERT(OpenSecurity(*doc, password), "mvntool::View", "The document needs a password");
        MVN_ASSERT(doc->GetPageIterator(static_cast<int>(page_number)) != doc->PageEnd(),
                   "mvntool::View", "No such page");
    } else if (bare) {
        throw UsageError{"--bare takes a file, not a URL"};
    }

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
        draw.CalcDevMtx(*doc->GetPageIterator(static_cast<int>(page_number)));
        width = draw.GetWidth();
        height = draw.GetHeight();
    }

    HostTiles host;
    if (tiled) {
        options.tiled = true;
        options.tiles.composite = !host_tiles;
        options.tiles.cut_on_finish = host_tiles;
        options.tiles.previews_enabled = !host_tiles;
        options.tiles.tile_capacity = 4096;
        options.tiles.deliver = &HostTiles::Deliver;
        options.tiles.discard = &HostTiles::Discard;
        options.tiles.tile_data = &host;
    }
    // The receiver outlives the view, whose document reads from it.
    DownloadState download;
    std::unique_ptr<mvn::PDF::PDFView> view = mvn::PDF::ViewHost::CreateView(options);
    mvn::PDF::PDFViewImpl& v = view->GetImpl();
    v.SetErrorReportProc(&PrintRenderError, nullptr);
    v.SetRenderFinishedProc(&Finished, nullptr);
    v.SetRenderProgressProc(&Progress, nullptr);
    if (url) {
        receiver = std::make_unique<mvn::Platform::Http::HttpRangeReceiver>(pos[0]);
        v.SetDownloadProc(&DownloadState::Events, &download);
        const bool opened = view->OpenLinearizedDoc(
            receiver->FetchLength(), &mvn::Platform::Http::HttpRangeReceiver::Request,
            receiver.get(), password.empty() ? nullptr : password.c_str());
        MVN_ASSERT(opened, "mvntool::View", "The document needs a password");
        mvn::PDF::Download::LinearDownloader& d = *v.GetDownloader();
        d.WaitForAll();
        // An update that failed ends without the finished event: stop once no work is left.
        for (int idle = 0; !download.finished && idle < 3;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            idle = d.GetPendingCount() == 0 ? idle + 1 : 0;
        }
        d.WaitForWorkers();
        MVN_ASSERT(page_number <= v.GetPageCount(), "mvntool::View", "No such page");
    } else {
        view->SetDoc(std::move(doc));
    }
    v.OnSize(width, height, false);
    if (page_number > 1) v.SetCurrentPage(static_cast<int>(page_number));
    // A tiled view renders the window's missing tiles on the next update, then uses idle
    // updates to prefetch.
    const auto settle = [&] {
        v.WaitUntilIdle();
        if (!tiled) return;
        for (int i = 0; i < 4; ++i) {
            v.RequestRender();
            v.WaitUntilIdle();
        }
    };
    v.Update();
    settle();
    for (const auto& [dx, dy] : scrolls) {
        v.Scroll(dx, dy);
        settle();
    }
    if (action > 0) {
        mvn::PDF::PDFDoc& shown = *v.HasDocument();
        const mvn::PDF::Action a = LinkAction(*shown.GetPageIterator(v.GetCurrentPage()), action);
        MVN_ASSERT(a.IsValid(), "mvntool::View", "No such link on the page");
        view->ExecuteAction(a);
        v.WaitUntilIdle();
        std::printf("page %d\n", v.GetCurrentPage());
    }
    if (!find.empty()) {
        const bool found =
            v.FindText(mvn::UString(find, mvn::UString::e_utf8_bytes), false, true, false, false);
        v.WaitUntilIdle();
        if (found) {
            const int page = v.GetCurrentPage();
            std::printf("found page %d\n", page);
            const std::vector<double>& quads = v.GetSelection().GetQuads(page);
            for (std::size_t i = 0; i + 8 <= quads.size(); i += 8) {
                std::printf("quad");
                for (int k = 0; k < 8; ++k) std::printf(" %.2f", quads[i + k]);
                std::printf("\n");
            }
        } else {
            std::printf("not found\n");
        }
    }

    const int stride = v.GetStride();
    std::vector<std::uint8_t> composed;
    const std::uint8_t* buffer = nullptr;
    if (host_tiles) {
        auto& t = static_cast<mvn::PDF::PDFViewImplTiled&>(v);
        if (host.Compose(t.GetKeyPage(), static_cast<int>(v.GetHScrollPos()),
                         static_cast<int>(v.GetVScrollPos()), width, height, stride, composed))
            buffer = composed.data();
    } else {
        v.WaitForRender();
        buffer = v.GetBuffer();
    }
    MVN_ASSERT(buffer, "mvntool::View", "The view shows no page");
    if (stats) {
        const auto& s = static_cast<mvn::PDF::PDFViewImplTiled&>(v).GetStats();
        std::printf("updates %lld region_renders %lld tiles_cut %lld\n",
                    static_cast<long long>(s.updates), static_cast<long long>(s.region_renders),
                    static_cast<long long>(s.tiles_cut));
    }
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
                      "[--scroll DX,DY]... [--bare] [--tiled|--host-tiles] [--stats] "
                      "[--find WORD] [--action N] [--password P]",
                      "Shows the document in a viewer and writes the view buffer as an RGB PNG.\n"
                      "  -o OUT.png       the output file\n"
                      "  --size WxH       window size in pixels (default 800x600)\n"
                      "  --zoom Z         pixels per unit, 0.01-500 (default 1)\n"
                      "  --page N         show page N\n"
                      "  --mode M         presentation mode 1-6 (default 2)\n"
                      "  --scroll DX,DY   scroll by pixels after the first picture; repeatable\n"
                      "  --bare           the page alone, sized as its 72 x zoom dpi image\n"
                      "  --tiled          render in tiles the view puts together\n"
                      "  --host-tiles     render in tiles this program puts together\n"
                      "  --stats          print the tiled view's update, render and tile counts\n"

                      "  --find WORD      search for the word; prints the page and its quads\n"
                      "  --action N       carry out the Nth link of the page\n"
                      "  --password P     the document's password\n"
                      "FILE may be an http or https URL.\n",
                      Run,
                      "-o= --size= --zoom= --page= --mode= --scroll= --bare --tiled --host-tiles "
                      "--stats --find= --action= --password=");

}  // namespace
}  // namespace mvntool
