/*
 * Changes the context's settings, gives back its memory, maps rectangles, reports errors and takes
 * the buffer lock. The internal buffer is shared with threads that lock the output, so it is
 * released under m_buffer_mutex, and a thread that has to wait for that mutex signals a running
 * copy through m_abort_copy. TransformRect must run before CornersAreAxisParallel, which reads the
 * corners it left behind.
 */
#include "PDF/Render/PDFAGG/RenderPage.h"

#include <cmath>
#include <string>

namespace mvn {
namespace PDF {

namespace {

// The memory the image cache may hold while caching is on.
constexpr std::int32_t kCacheBudget = 52428800;

// Swapping with an empty temporary frees the storage, where clear() would keep the capacity.
template <class Vector>
void GiveBack(Vector& v)
{
    Vector().swap(v);
}

}  // namespace

RenderPage::RenderPage() { m_cache_budget = kCacheBudget; }

RenderPage::~RenderPage() = default;

void RenderPage::SetGamma(double gamma)
{
    if (gamma >= 1e-8) m_rasterizer.SetGammaPower(gamma);
}

void RenderPage::SetOverprint(bool overprint, bool clear_cache)
{
    // Samples decoded for one setting are not those of the other.
    if (clear_cache && m_caching && overprint != m_overprint) m_image_cache.Clear();
    m_overprint = overprint;
}

void RenderPage::SetCaching(bool caching)
{
    if (caching == m_caching) return;
    m_caching = caching;
    if (caching) {
        m_cache_budget = kCacheBudget;
        m_image_cache.SetBudget(kCacheBudget);
    } else {
        m_glyph_cache.Clear();
        m_image_cache.Clear();
    }
}

void RenderPage::ClearCaches()
{
    m_glyph_cache.Clear();
    m_image_cache.Clear();
    GiveBack(m_image_samples);
    GiveBack(m_mask_samples);
    GiveBack(m_coverage);
    GiveBack(m_dev_path.ops);
    GiveBack(m_dev_path.coords);
    GiveBack(m_aligned);
    GiveBack(m_dashes);
    // The mask is detached before its buffers are freed, because the compositing state may still
    // point into them.
    SetSoftMask(nullptr);
    GiveBack(m_soft_mask_buf);
    GiveBack(m_retired_masks);
    const std::lock_guard<std::mutex> lock(m_buffer_mutex);
    GiveBack(m_internal);
}

void RenderPage::ReleaseInternalBuffer()
{
    const std::lock_guard<std::mutex> lock(m_buffer_mutex);
    GiveBack(m_internal);
    mp_output = nullptr;
}

void RenderPage::SetAlpha(int kind, bool alpha_is_shape, double alpha)
{
    if (!(alpha < 1))
        m_state.m_const_alpha = 255;
    else if (!(alpha > 0))
        m_state.m_const_alpha = 0;
    else
        m_state.m_const_alpha = static_cast<std::uint8_t>(alpha * 255);
    m_state.m_alpha_in_color = kind != 0 ? 1 : 0;
    m_state.m_alpha_is_shape = alpha_is_shape && m_state.m_group_shape ? 1 : 0;
}

void RenderPage::TransformRect(const Common::Matrix2D& m, Rect& r)
{
    m_corners[0] = Point(r.x1, r.y1);
    m_corners[1] = Point(r.x2, r.y1);
    m_corners[2] = Point(r.x2, r.y2);
    m_corners[3] = Point(r.x1, r.y2);
    // All four corners are mapped because a rotation can make any of them an extreme: a unit
    // square turned by 45 degrees needs a box about 1.41 wide.
    for (Point& p : m_corners) m.Mult(p.x, p.y);
    r.x1 = r.x2 = m_corners[0].x;
    r.y1 = r.y2 = m_corners[0].y;
    for (int i = 1; i < 4; ++i) {
        r.x1 = std::min(r.x1, m_corners[i].x);
        r.y1 = std::min(r.y1, m_corners[i].y);
        r.x2 = std::max(r.x2, m_corners[i].x);
        r.y2 = std::max(r.y2, m_corners[i].y);
    }
}

bool RenderPage::CornersAreAxisParallel() const
{
    // The comparisons are exact, so a rounding residue in one coordinate is enough to make the
    // answer false.
    const Point* c = m_corners;
    // Either the first edge is horizontal and the second vertical, or the other way round.
    return (c[0].y == c[1].y && c[1].x == c[2].x && c[2].y == c[3].y && c[3].x == c[0].x) ||
           (c[0].x == c[1].x && c[1].y == c[2].y && c[2].x == c[3].x && c[3].y == c[0].y);
}

void RenderPage::ReportPlain(const char* message)
{
    if (m_error_proc) m_error_proc(message, m_error_data);
}

void RenderPage::ReportError(const char* message)
{
    if (!m_error_proc) return;
    const std::string text = std::string("Error: ") + message;
    // The text is a local string, so the callback's pointer is valid only during the call.
    m_error_proc(text.c_str(), m_error_data);
}

std::unique_lock<std::mutex> RenderPage::LockWithPriority()
{
    // Trying first leaves a running copy undisturbed when the mutex is free. The byte is lowered
    // once the lock is held, so that later copies are not stopped.
    std::unique_lock<std::mutex> lock(m_buffer_mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        m_abort_copy.store(1, std::memory_order_relaxed);
        lock.lock();
        m_abort_copy.store(0, std::memory_order_relaxed);
    }
    return lock;
}

}  // namespace PDF
}  // namespace mvn
