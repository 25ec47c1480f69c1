#pragma once
// mvn::CMS::LCMSTransform: an 8-bit transform of the Little CMS engine. Single colours are
// quantised to 8 bits on the way in and out.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "PDF/Color/ColorTransform.h"

namespace mvn {
namespace CMS {

class LCMSTransform : public ColorTransform {
public:
    // The largest channel count of a Little CMS colour space.
    static constexpr int k_max_channels = 16;
    // Pixels a deferred transform converts through the exact pipeline before it makes its
    // table: about what making the table of a CMYK profile costs.
    static constexpr std::size_t k_table_after_pixels = 100000;

    // Takes over the Little CMS transform handle (a cmsHTRANSFORM); the channel counts are
    // those of its input and output formats (1 to k_max_channels).
    LCMSTransform(void* handle, int in_channels, int out_channels);
    // Shares a handle (see Own) with other transforms: the last one to go deletes it. Little
    // CMS transforms keep no state between calls, so sharers may convert at the same time.
    LCMSTransform(std::shared_ptr<void> handle, int in_channels, int out_channels);
    // The owner of a transform handle, which deletes it when the last sharer goes.
    static std::shared_ptr<void> Own(void* handle);
    // A transform between two profiles (cmsHPROFILE) that outlive it, in the 8-bit formats
    // given. Making Little CMS's table of a CMYK profile takes tens of milliseconds, which a
    // page of a few CMYK fills never earns back: single colours, and buffers until
    // k_table_after_pixels pixels have gone through, use the exact pipeline (cheap to make,
    // slower a pixel); the table is made when that count is reached.
    static LCMSTransform* CreateDeferred(void* source, std::uint32_t in_format, void* dest,
                                         std::uint32_t out_format, int in_channels,
                                         int out_channels);
    ~LCMSTransform() override;

    // Each input × 255 (clamped to 0..255, truncated) is transformed, each output byte / 255
    // written.
    void Transform(const double* in, double* out) override;
    // The pixel count is len / the input channel count; one library call.
    void TransformBuffer(const std::uint8_t* in, std::size_t len, std::uint8_t* out) override;

    int GetInputChannels() const { return m_in_channels; }
    int GetOutputChannels() const { return m_out_channels; }

private:
    // The transform buffers go through: the table once it is made, else the exact pipeline.
    void* BufferHandle(std::size_t pixels);

    std::shared_ptr<void> mp_handle;  // the exact pipeline of a deferred transform
    int m_in_channels;
    int m_out_channels;
    std::uint8_t m_scratch[2 * k_max_channels];
    // Deferred transforms only: the profiles and formats the table is made from, the table,
    // and the pixels converted without it.
    void* mp_source = nullptr;
    void* mp_dest = nullptr;
    std::uint32_t m_in_format = 0;
    std::uint32_t m_out_format = 0;
    std::atomic<void*> mp_table{nullptr};
    std::atomic<std::size_t> m_exact_pixels{0};
    std::mutex m_table_mutex;
};

}  // namespace CMS
}  // namespace mvn
