/*
 * Converts colours with a Little CMS transform, singly as doubles or in buffers of bytes. Plain
 * transforms use one handle for both; deferred ones start on an unoptimised pipeline, and
 * BufferHandle moves buffers to a table after enough pixels. Threads may race to that switch, so
 * the table pointer and pixel count are atomic and a mutex lets one thread at a time make the
 * table.
 */
#include "PDF/Color/LCMSTransform.h"

#include <lcms2.h>

#include <algorithm>
#include <limits>

#include "PDF/Color/ColorUtil.h"

namespace mvn {
namespace CMS {

LCMSTransform::LCMSTransform(void* handle, int in_channels, int out_channels)
    : LCMSTransform(Own(handle), in_channels, out_channels)
{
}

LCMSTransform::LCMSTransform(std::shared_ptr<void> handle, int in_channels, int out_channels)
    : mp_handle(std::move(handle)), m_in_channels(in_channels), m_out_channels(out_channels)
{
}

std::shared_ptr<void> LCMSTransform::Own(void* handle)
{
    return std::shared_ptr<void>(handle, [](void* h) {
        if (h) cmsDeleteTransform(h);
    });
}

LCMSTransform* LCMSTransform::CreateDeferred(void* source, std::uint32_t in_format, void* dest,
                                             std::uint32_t out_format, int in_channels,
                                             int out_channels)
{
    cmsHTRANSFORM exact = cmsCreateTransform(source, in_format, dest, out_format, INTENT_PERCEPTUAL,
                                             cmsFLAGS_NOOPTIMIZE);
    if (exact == nullptr) return nullptr;
    auto* t = new LCMSTransform(exact, in_channels, out_channels);
    // A source that is not null is what marks the transform as deferred in BufferHandle.
    t->mp_source = source;
    t->mp_dest = dest;
    t->m_in_format = in_format;
    t->m_out_format = out_format;
    return t;
}

LCMSTransform::~LCMSTransform()
{
    if (void* table = mp_table.load()) cmsDeleteTransform(table);
}

void* LCMSTransform::BufferHandle(std::size_t pixels)
{
    if (!mp_source) return mp_handle.get();
    if (void* table = mp_table.load(std::memory_order_acquire)) return table;
    // With buffers of 60,000 and 40,000 pixels the first stays exact; the second brings the sum to
    // 100,000 and already goes through the table.
    if (m_exact_pixels.fetch_add(pixels) + pixels < k_table_after_pixels) return mp_handle.get();
    const std::lock_guard<std::mutex> lock(m_table_mutex);
    // Another thread may have stored the table while this one waited for the lock.
    if (void* table = mp_table.load()) return table;
    void* table =
        cmsCreateTransform(mp_source, m_in_format, mp_dest, m_out_format, INTENT_PERCEPTUAL, 0);
    if (table == nullptr) {
        // Without memory for the table the exact pipeline serves on.
        m_exact_pixels.store(0);
        return mp_handle.get();
    }
    mp_table.store(table, std::memory_order_release);
    return table;
}

void LCMSTransform::Transform(const double* in, double* out)
{
    std::uint8_t* src = m_scratch;
    std::uint8_t* dst = m_scratch + m_in_channels;
    // The whole input is in the scratch before any output is written, so both pointers may be the
    // same array. Calls on one object share the scratch and must not overlap in time.
    for (int i = 0; i < m_in_channels; ++i) src[i] = PDF::Color::ToByte(in[i]);
    cmsDoTransform(mp_handle.get(), src, dst, 1);
    for (int i = 0; i < m_out_channels; ++i) out[i] = dst[i] / 255.0;
}

void LCMSTransform::TransformBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    std::size_t pixels = len / static_cast<std::size_t>(m_in_channels);
    if (pixels == 0) return;
    void* const handle = BufferHandle(pixels);
    // The library takes a 32-bit pixel count, so a longer buffer is converted in pieces.
    constexpr std::size_t k_chunk = std::numeric_limits<cmsUInt32Number>::max();
    while (pixels > 0) {
        const std::size_t n = std::min(pixels, k_chunk);
        cmsDoTransform(handle, in, out, static_cast<cmsUInt32Number>(n));
        in += n * static_cast<std::size_t>(m_in_channels);
        out += n * static_cast<std::size_t>(m_out_channels);
        pixels -= n;
    }
}

}  // namespace CMS
}  // namespace mvn
