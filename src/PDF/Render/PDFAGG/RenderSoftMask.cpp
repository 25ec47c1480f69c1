// Soft masks of the render context: the soft-mask group of a graphics state is drawn by a
// nested context into a buffer over the part of the page the element can touch, and the pixels
// are turned in place into one mask byte per pixel (their luminosity, or their alpha), which
// the compositing state multiplies into everything the element paints.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Common/ColorValue.h"
#include "Common/Exception.h"
#include "Common/Limits.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/Function.h"
#include "PDF/GState.h"
#include "PDF/IElementReader.h"
#include "PDF/Render/PDFAGG/FillColor.h"
#include "PDF/Render/PDFAGG/RasterizerBase.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "PDF/SoftMask.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

namespace {

// The transfer function of a mask: used when it maps one input to one output.
Function TransferOf(const SoftMask& mask)
{
    SDF::Obj* tr = mask.GetTransferFunction();
    if (!tr) return Function();
    try {
        Function f(tr);
        if (f.IsNotNull() && f.GetInputCardinality() == 1 && f.GetOutputCardinality() == 1)
            return f;
    } catch (const Common::Exception&) {
        // A transfer function that cannot be read is ignored, as one of the wrong shape is.
    }
    return Function();
}

double Apply(const Function& f, double v)
{
    double out = v;
    f.Eval(&v, &out);
    return out;
}

}  // namespace

bool RenderPage::SetSoftMask(const SoftMask* mask)
{
    mp_soft_mask = mask && mask->IsValid() ? mask : nullptr;
    m_state.m_soft_mask = nullptr;
    m_state.m_soft_mask_x = 0;
    m_state.m_soft_mask_y = 0;
    m_state.m_soft_mask_width = 0;
    m_state.m_soft_mask_height = 0;
    m_state.m_soft_mask_active = 0;
    return mp_soft_mask != nullptr;
}

bool RenderPage::PrepareSoftMask(Element& e, const Common::Matrix2D& device)
{
    if (!SetSoftMask(e.GetGState()->GetSoftMask())) return true;
    return ApplySoftMask(e, device);
}

bool RenderPage::ApplySoftMask(Element& e, const Common::Matrix2D& device)
{
    const SoftMask& mask = *mp_soft_mask;
    SDF::Obj* group = mask.GetGroup();
    if (std::find(m_mask_groups.begin(), m_mask_groups.end(), group) != m_mask_groups.end()) {
        SetSoftMask(nullptr);
        return true;
    }
    GState* gs = e.GetGState();
    const Common::Matrix2D mask_matrix = device * *gs->GetSoftMaskTransform() * mask.GetMatrix();

    // The area: the element's device box, else the clip rectangle; narrowed by the group's
    // BBox and by the clip rectangle.
    Raster::ClipRect clip = m_clip.GetClipRect();
    clip.Normalize();
    Rect area(clip.x1, clip.y1, clip.x2, clip.y2);
    Rect box;
    if (e.GetBBox(box)) {
        TransformRect(device, box);
        area = box;
    }
    Rect bbox;
    if (mask.GetBBox(bbox)) {
        TransformRect(mask_matrix, bbox);
        area.x1 = std::max(area.x1, bbox.x1);
        area.y1 = std::max(area.y1, bbox.y1);
        area.x2 = std::min(area.x2, bbox.x2);
        area.y2 = std::min(area.y2, bbox.y2);
    }
    area.x1 = std::max(area.x1, clip.x1);
    area.y1 = std::max(area.y1, clip.y1);
    area.x2 = std::min(area.x2, clip.x2);
    area.y2 = std::min(area.y2, clip.y2);
    // Whole pixels from the first partly covered one to the last, so that an edge column or
    // row the element touches keeps its mask value.
    double x0 = std::floor(area.x1);
    double y0 = std::floor(area.y1);
    const double w = std::ceil(area.x2) - x0;
    const double h = std::ceil(area.y2) - y0;
    m_soft_mask_rect = Rect(x0, y0, x0 + std::max(w, 0.0), y0 + std::max(h, 0.0));

    const Function transfer = TransferOf(mask);
    const ColorSpace group_cs = mask.GetColorSpace();
    const int kind = RasterizerBase::GetBufferKind(group_cs, false);
    const unsigned n = static_cast<unsigned>(kind - 1);
    const bool alpha = mask.IsAlpha();

    // Outside the rectangle every pixel takes the value of the backdrop.
    Common::ColorValue backdrop;
    for (int i = 0; i < 4; ++i) backdrop.Set(i, n == 4 ? 1 : 0);
    std::uint8_t outside = 0;
    if (alpha) {
        if (transfer.IsNotNull())
            outside = static_cast<std::uint8_t>(
                std::clamp(std::trunc(Apply(transfer, 0) * 255), 0.0, 255.0));
    } else {
        Common::ColorValue bc;
        if (group_cs.IsNotNull() && mask.GetBackdropColor(bc)) {
            try {
                if (n == 3)
                    group_cs.ConvertToRGB(bc, backdrop);
                else
                    group_cs.ConvertToCMYK(bc, backdrop);
            } catch (const Common::Exception&) {
                // A backdrop that cannot be converted leaves the default one.
            }
        }
        double l;
        if (n == 3)
            l = 0.3 * backdrop.Get(0) + 0.59 * backdrop.Get(1) + 0.11 * backdrop.Get(2);
        else
            l = (1 - backdrop.Get(3)) *
                (0.3 * (1 - backdrop.Get(0)) + 0.59 * (1 - backdrop.Get(1)) +
                 0.11 * (1 - backdrop.Get(2)));
        outside = ComponentByte(l);
        if (transfer.IsNotNull()) outside = ComponentByte(Apply(transfer, outside / 255.0));
    }
    m_state.m_soft_mask_outside = outside;

    if (!(w >= 1) || !(h >= 1)) {
        // Nothing of the element can show: every pixel takes the outside value.
        m_soft_mask_buf.clear();
        static const std::uint8_t kNoPixels = 0;
        m_state.m_soft_mask = &kNoPixels;
        m_state.m_soft_mask_width = 0;
        m_state.m_soft_mask_height = 0;
        m_state.m_soft_mask_active = 1;
        return false;
    }

    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    const int stride = (static_cast<int>(n + 1) * width + 3) / 4 * 4;
    const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    if (size > m_soft_mask_buf.size()) {
        if (!m_soft_mask_buf.empty()) m_retired_masks.push_back(std::move(m_soft_mask_buf));
        m_soft_mask_buf.assign(size, 0);
    } else {
        std::memset(m_soft_mask_buf.data(), 0, size);
    }
    std::uint8_t* buf = m_soft_mask_buf.data();

    if (!alpha) {
        // An opaque backdrop under the group.
        std::uint8_t px[5];
        if (n == 3) {
            px[0] = ComponentByte(backdrop.Get(2));
            px[1] = ComponentByte(backdrop.Get(1));
            px[2] = ComponentByte(backdrop.Get(0));
        } else {
            for (unsigned i = 0; i < 4; ++i)
                px[i] = static_cast<std::uint8_t>(255 - ComponentByte(backdrop.Get(i)));
        }
        px[n] = 255;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = buf + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < width; ++x) std::memcpy(row + x * (n + 1), px, n + 1);
        }
    }

    // The group, drawn by a context of its own with the parent's drawing settings.
    if (MayNest()) {
        // On the heap: a context is large, and masks may nest as deep as any content.
        const std::unique_ptr<RenderPage> context = MakeNestedContext();
        RenderPage& nested = *context;
        nested.SetErrorReportProc(m_error_proc, m_error_data);
        nested.m_mask_groups = m_mask_groups;
        nested.m_mask_groups.push_back(group);

        mp_reader->SoftMaskBegin();
        const ReaderLevel level{mp_reader};
        const Common::Matrix2D page_matrix = Common::Matrix2D(1, 0, 0, 1, -x0, -y0) * device;
        const Rect everything(-1e9, -1e9, 1e9, 1e9);
        nested.DrawPage(buf, width, height, stride, static_cast<int>(n + 1),
                        static_cast<int>(n + 1), 0, false, mp_reader, page_matrix, everything,
                        nullptr, m_cancel, nullptr, false);
        m_nesting_reported = nested.m_nesting_reported;
    }

    // The pixels become mask bytes in place: byte (x, y) goes to y * width + x, which never
    // passes the pixel it is read from.
    std::uint8_t lut[256];
    if (transfer.IsNotNull()) {
        for (int i = 0; i < 256; ++i) lut[i] = ComponentByte(Apply(transfer, i / 255.0));
    }
    std::uint8_t* out = buf;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = buf + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x, row += n + 1) {
            std::uint8_t m;
            if (alpha) {
                m = row[n];
            } else if (n == 3) {
                m = static_cast<std::uint8_t>(
                    std::floor(0.59 * row[1] + 0.3 * row[2] + 0.11 * row[0] + 0.5));
            } else {
                const unsigned k = row[3];
                const unsigned c0 = Raster::Div255(row[0] * k);
                const unsigned c1 = Raster::Div255(row[1] * k);
                const unsigned c2 = Raster::Div255(row[2] * k);
                m = static_cast<std::uint8_t>(std::floor(0.59 * c1 + 0.3 * c0 + 0.11 * c2 + 0.5));
            }
            *out++ = transfer.IsNotNull() ? lut[m] : m;
        }
    }

    m_state.m_soft_mask = buf;
    m_state.m_soft_mask_x = -static_cast<int>(x0);
    m_state.m_soft_mask_y = -static_cast<int>(y0);
    m_state.m_soft_mask_width = width;
    m_state.m_soft_mask_height = height;
    m_state.m_soft_mask_active = 1;
    return true;
}

}  // namespace PDF
}  // namespace mvn
