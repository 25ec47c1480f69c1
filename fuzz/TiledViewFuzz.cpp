// The tiled view's motion: sequences of operations (three bytes each) on a synchronous tiled
// view, in composite mode or handing its tiles to a host (the first byte chooses), drawn by a
// rasterizer that the input can make fail. After every operation: the recently-used list
// names only tile records, each once, and holds no more than the capacity allows; no view
// state is left pushed and no prefetch or preview is left running; a picture put together
// from the tiles equals the stored tiles pixel for pixel; the host's tiles lie inside the
// canvas and are no larger than a tile. At the end, with the failures off, idle updates
// complete the window again.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "Common/Exception.h"
#include "PDF/View/ViewHost.h"
#include "Support/FailingRasterizer.h"
#include "ViewFuzzUtil.h"

namespace {

using mvn::PDF::PDFViewImplTiled;

struct Host {
    std::map<std::pair<int, int>, std::pair<int, int>> tiles;  // (key, index) -> (w, h)
    static void Deliver(void* data, const std::uint8_t*, int x, int y, int w, int h, int key,
                        int index, bool, bool, int, bool, int canvas_w, int canvas_h, int t, int,
                        int, int preview)
    {
        if (preview != 0) return;
        if (w < 1 || h < 1 || w > t || h > t || x < 0 || y < 0 || x + w > canvas_w ||
            y + h > canvas_h) {
            std::fprintf(stderr, "tile %d/%d at %d,%d size %dx%d of %dx%d, T %d\n", key, index, x,
                         y, w, h, canvas_w, canvas_h, t);
            std::abort();
        }
        static_cast<Host*>(data)->tiles[{key, index}] = {w, h};
    }
    static void Discard(void* data, int key, int index, int preview)
    {
        if (preview != 0) return;
        mvn::PDF::PDFViewImplTiled::DiscardHostTiles(static_cast<Host*>(data)->tiles, key, index);
    }
};

void Finished(void*) {}
void Progress(void*, int) {}

[[noreturn]] void Fail(const char* what, PDFViewImplTiled& v)
{
    const PDFViewImplTiled::Grid* g = v.GetPageGrid(v.GetKeyPage());
    std::fprintf(stderr,
                 "key %d grid %dx%d (%dx%d tiles) at %g,%g h %g v %g visible %zu render %zu stats "
                 "%lld/%lld mode %d\n",
                 v.GetKeyPage(), g ? g->width : -1, g ? g->height : -1, g ? g->columns : -1,
                 g ? g->rows : -1, v.GetHScrollPos(), v.GetVScrollPos(), v.GetH(), v.GetV(),
                 v.GetVisibleTiles().size(), v.GetRenderTiles().size(),
                 (long long)v.GetStats().region_renders, (long long)v.GetStats().tiles_cut,
                 v.GetPresentationMode());
    std::fprintf(stderr, "%s: zoom %g, %dx%d, T %d, records %zu, lru %zu, capacity %d\n", what,
                 v.GetZoom(), v.GetWidth(), v.GetHeight(), v.GetTileSize(), v.GetRecords().size(),
                 v.GetLru().size(), v.GetTileCapacity());
    std::abort();
}

void Check(PDFViewImplTiled& v)
{
    if (v.GetSavedStateCount() != 0) Fail("state left pushed", v);
    if (v.IsPrefetching() || v.IsPreviewRendering()) Fail("prefetch left running", v);
    if (v.IsRendering()) Fail("render left running", v);
    std::map<PDFViewImplTiled::TileKey, int> seen;
    for (const auto& k : v.GetLru()) {
        if (++seen[k] > 1) Fail("tile twice in the list", v);
        if (!v.GetRecords().count(k)) Fail("list names a tile without record", v);
    }
    // One batch may wait for its eviction (cut before the finished handler evicts).
    if (v.GetLru().size() >
        static_cast<std::size_t>(std::max(v.GetTileCapacity(), 0) + v.GetWindowTiles()))
        Fail("more tiles than the capacity", v);
    if (!v.IsComposite() || !v.HasDocument()) return;
    const std::uint8_t* picture = v.AssembleBuffer();
    if (!picture) return;
    // Every pixel is the stored tile's pixel under it.
    const std::lock_guard<std::mutex> store(v.GetStoreMutex());
    const int t = v.GetTileSize();
    const long sx = static_cast<long>(v.GetHScrollPos());
    const long sy = static_cast<long>(v.GetVScrollPos());
    const PDFViewImplTiled::Grid* grid = v.GetPageGrid(v.GetKeyPage());
    if (!grid) Fail("picture without grid", v);
    for (int y = 0; y < v.GetHeight(); y += 7)
        for (int x = 0; x < v.GetWidth(); x += 5) {
            const long cx = sx + x, cy = sy + y;
            const long index = cy / t * grid->columns + cx / t;
            const auto* tile =
                v.GetTileCache().FindTile(v.GetKeyPage(), static_cast<std::int32_t>(index));
            if (!tile) Fail("picture over a missing tile", v);
            const std::uint8_t* want = tile->pixels.get() + ((cy % t) * t + cx % t) * 4;
            if (std::memcmp(picture + static_cast<std::size_t>(y) * v.GetStride() + x * 4, want,
                            4) != 0)
                Fail("picture differs from its tile", v);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    Host host;
    PDFViewImplTiled::Config config;
    config.composite = (data[1] & 1) == 0;
    config.cut_on_finish = !config.composite;
    config.previews_enabled = (data[1] & 2) == 0;
    config.max_previews = 1 + data[1] % 5;
    config.tile_capacity = data[1] / 4;
    config.deliver = &Host::Deliver;
    config.discard = &Host::Discard;
    config.tile_data = &host;
    mvn::test::FailingTiledView v(config);
    v.SetRenderFinishedProc(&Finished, nullptr);
    v.SetRenderProgressProc(&Progress, nullptr);
    v.SetZoom(0, 0, 0.25 + (data[0] % 8) * 0.25, false);
    std::unique_ptr<mvn::PDF::PDFDoc> doc;
    try {
        doc = mvn::fuzz::MakeViewDoc(data[0]);
        v.SetDoc(*doc);
    } catch (const mvn::Common::Exception&) {
        return 0;
    }
    v.OnSize(160, 120, true);

    constexpr std::size_t kMaxOps = 64;
    for (std::size_t i = 2, n = 0; i + 3 <= size && n < kMaxOps; i += 3, ++n) {
        const int op = data[i] % 16;
        const int a = data[i + 1];
        const int b = data[i + 2];
        const int sa = static_cast<std::int8_t>(data[i + 1]);
        const int sb = static_cast<std::int8_t>(data[i + 2]);
        switch (op) {
        case 0: v.OnSize(1 + a, 1 + b, (a ^ b) & 1); break;
        case 1: v.Scroll(sa, sb); break;
        case 2: v.Scroll(sa * 37, sb * 53); break;
        case 3: v.SetZoom(a, b, std::exp(sa / 16.0), (b & 1) != 0); break;
        case 4: v.SetFitMode(a % 4, b & 1); break;
        case 5: v.SetPresentationMode(1 + a % 6, b & 1); break;
        case 6: v.RequestRender(); break;
        case 7: v.fail_next = a % 4; break;
        case 8: v.SetCurrentPage(1 + a % 6); break;
        case 9: v.SetVScrollPos((a * 256 + b) * 0.5); break;
        case 10: v.UpdateRect(mvn::PDF::Rect(sa, sb, a, b)); break;
        case 11: v.RenderPreview(1 + a % 6, nullptr); break;
        case 12:
            if (a & 1)
                v.RotateClockwise();
            else
                v.SetPageBorders(b & 1);
            break;
        case 13: v.Update(a & 1); break;
        case 14:
            v.PushViewState();
            v.RequestRender();
            v.PopViewState(true);
            break;
        case 15:
            if (a % 3 == 0) {
                v.CloseDoc();
                doc.reset();
            } else if (!v.HasDocument()) {
                try {
                    doc = mvn::fuzz::MakeViewDoc(static_cast<std::uint8_t>(b));
                    v.SetDoc(*doc);
                } catch (const mvn::Common::Exception&) {
                }
            }
            break;
        default: break;
        }
        if (std::getenv("MVN_VIEW_FUZZ_TRACE"))
            std::fprintf(stderr, "op %d %d %d: records %zu lru %zu capacity %d window %d\n", op, a,
                         b, v.GetRecords().size(), v.GetLru().size(), v.GetTileCapacity(),
                         v.GetWindowTiles());
        Check(v);
    }
    // Idle updates make progress: with drawing working again the window is complete after a
    // few of them.
    v.fail_next = 0;
    if (v.HasDocument() && v.IsComposite() && v.GetWidth() > 0) {
        bool done = false;
        for (int i = 0; i < 8 && !done; ++i) {
            v.RequestRender();
            done = v.AssembleBuffer() != nullptr;
        }
        if (!done && v.GetPageGrid(v.GetKeyPage())) Fail("idle updates make no progress", v);
    }
    v.CloseDoc();
    return 0;
}
