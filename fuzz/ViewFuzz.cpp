// The viewer's motion: the input is a sequence of operations (three bytes each: operation and
// two arguments) on a synchronous view of a small document whose page sizes the first byte
// picks. After every operation the zoom stays within its limits, the buffer matches the window
// size, and while the canvas is larger than the window the scroll position stays inside it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "FontFuzzUtil.h"
#include "PDF/PDFDoc.h"
#include "PDF/View/ViewHost.h"
#include "ViewFuzzUtil.h"

namespace {

void Finished(void*) {}
void Progress(void*, int) {}

[[noreturn]] void Fail(const char* what, mvn::PDF::PDFViewImpl& v)
{
    std::fprintf(stderr, "%s: zoom %g, h %g of %g, v %g of %g, %dx%d, buffer %zu\n", what,
                 v.GetZoom(), v.GetH(), v.GetMaxHScroll(), v.GetV(), v.GetMaxVScroll(),
                 v.GetWidth(), v.GetHeight(), v.GetBufferSize());
    std::abort();
}

void Check(mvn::PDF::PDFViewImpl& v)
{
    using mvn::PDF::PDFViewImpl;
    if (!(v.GetZoom() >= PDFViewImpl::kMinZoom && v.GetZoom() <= PDFViewImpl::kMaxZoom))
        std::abort();
    if (!v.HasDocument()) return;
    if (v.GetBufferSize() != 0 &&
        v.GetBufferSize() != static_cast<std::size_t>(v.GetHeight()) * v.GetStride())
        Fail("buffer size", v);
    if (v.GetStride() != 4 * v.GetWidth()) Fail("stride", v);
    const double slack = 1e-6 * (1 + std::fabs(v.GetMaxVScroll()) + std::fabs(v.GetMaxHScroll()));
    if (v.GetMaxVScroll() > 0 && (v.GetV() < -slack || v.GetV() > v.GetMaxVScroll() + slack))
        Fail("vertical position", v);
    if (v.GetMaxHScroll() > 0 && (v.GetH() < -slack || v.GetH() > v.GetMaxHScroll() + slack))
        Fail("horizontal position", v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    mvn::PDF::ViewHost::Options options;
    options.synchronous = true;
    options.zoom = 0.25 + (data[0] % 8) * 0.25;
    std::unique_ptr<mvn::PDF::PDFView> view = mvn::PDF::ViewHost::CreateView(options);
    mvn::PDF::PDFViewImpl& v = view->GetImpl();
    v.SetRenderFinishedProc(&Finished, nullptr);
    v.SetRenderProgressProc(&Progress, nullptr);
    try {
        view->SetDoc(mvn::fuzz::MakeViewDoc(data[0]));
    } catch (const mvn::Common::Exception&) {
        return 0;
    }
    v.OnSize(160, 120, true);

    constexpr std::size_t kMaxOps = 96;
    for (std::size_t i = 1, n = 0; i + 3 <= size && n < kMaxOps; i += 3, ++n) {
        const int op = data[i] % 18;
        const int a = data[i + 1];
        const int b = data[i + 2];
        const int sa = static_cast<std::int8_t>(data[i + 1]);
        const int sb = static_cast<std::int8_t>(data[i + 2]);
        switch (op) {
        case 0: v.OnSize(1 + a * 2, 1 + b * 2, (a ^ b) & 1); break;
        case 1: v.Scroll(sa, sb); break;
        case 2: v.Scroll(sa * 37, sb * 53); break;
        case 3: v.SetZoom(a, b, std::exp((sa) / 12.0), true); break;
        case 4: v.SetZoom(a, b, sb == 0 ? 0 : sb * 8.0, (a & 1) != 0); break;
        case 5: v.SetFitMode(a % 5, b & 1); break;
        case 6: v.SetPresentationMode(a % 8, b & 1); break;
        case 7:
            if (a & 1)
                v.RotateClockwise();
            else
                v.RotateCounterClockwise();
            break;
        case 8: v.SetVScrollPos((a * 256 + b) * 0.75); break;
        case 9: v.SetHScrollPos(sa * 5.5); break;
        case 10: view->PushViewState(); break;
        case 11:
            view->PopViewState(a & 1);
            v.Update();  // the caller redraws after a pop
            break;
        case 12:
            v.SetHAlign(sa % 3);
            v.SetVAlign(sb % 3);
            break;
        case 13:
            v.SetPageSpacing(a % 24, b % 24, a % 13, b % 11);
            v.Update();
            break;
        case 14: v.UpdateRect(mvn::PDF::Rect(sa, sb, a, b)); break;
        case 15:
            if (a & 1) {
                v.CloseDoc();
            } else {
                try {
                    view->SetDoc(mvn::fuzz::MakeViewDoc(static_cast<std::uint8_t>(b)));
                } catch (const mvn::Common::Exception&) {
                }
                v.Update();
            }
            break;
        case 16: v.ZoomAtCentre(0.05 + a / 16.0); break;
        case 17:
            v.SetPageBorders(a & 1);
            v.UpdatePageCount();
            v.Update();
            break;
        default: break;
        }
        if (std::getenv("MVN_VIEW_FUZZ_TRACE")) std::fprintf(stderr, "op %d %d %d\n", op, a, b);
        Check(v);
    }
    return 0;
}
