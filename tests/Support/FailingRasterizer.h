#pragma once
// A built-in rasterizer that raises instead of drawing while it is armed, and a tiled view
// that can be given one: for the tests and the fuzz target of the tiled view, which check that
// a failing render leaves the view's state as it was.

#include <atomic>
#include <memory>

#include "Common/Exception.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "PDF/View/PDFViewImplTiled.h"

namespace mvn::test {

class FailingRasterizer : public PDF::BuiltInRasterizer {
public:
    // While *fail_next is positive each drawing call lowers it and raises.
    explicit FailingRasterizer(std::atomic<int>& fail_next) : m_fail_next(fail_next) {}

    void RenderElements(std::uint8_t* buffer, int width, int height, int stride, int channels,
                        int kind, int mode, bool demultiply, PDF::IPDFElementReader& reader,
                        const Common::Matrix2D& matrix, const PDF::Rect& clip,
                        const PDF::Rect* bands, const Cancel* cancel,
                        const std::int32_t* pixel_clip, bool reuse) override
    {
        if (m_fail_next > 0) {
            --m_fail_next;
            MVN_ASSERT(false, "mvn::test::FailingRasterizer::RenderElements", "Test failure");
        }
        BuiltInRasterizer::RenderElements(buffer, width, height, stride, channels, kind, mode,
                                          demultiply, reader, matrix, clip, bands, cancel,
                                          pixel_clip, reuse);
    }

private:
    std::atomic<int>& m_fail_next;
};

// A synchronous tiled view (no worker threads) drawing through a FailingRasterizer.
class FailingTiledView : public PDF::PDFViewImplTiled {
public:
    explicit FailingTiledView(const Config& config) : PDFViewImplTiled(config)
    {
        SetSynchronous(true);
        Install();
    }
    // A new document brings a fresh rasterizer: it fails too.
    void SetRasterizerType(int type) override
    {
        PDFViewImplTiled::SetRasterizerType(type);
        Install();
    }
    // The number of drawing calls that raise from now on.
    std::atomic<int> fail_next{0};

private:
    void Install()
    {
        auto r = std::make_unique<FailingRasterizer>(fail_next);
        r->CopySettings(*mp_rasterizer);
        mp_rasterizer = std::move(r);
    }
};

}  // namespace mvn::test
