#pragma once
// Pieces shared by the decoder fuzz targets: a parameter reader over the head of the input, an
// input filter that hands out the rest in windows of a chosen size, and a reader that drains a
// decoder up to a limit (decoders may legitimately expand a small input enormously).

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Filters/BufFilter.h"

namespace mvn_fuzz {

// Takes parameters from the start of the input; past its end every value is 0.
class Params {
public:
    Params(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint16_t Word()
    {
        const std::uint16_t hi = Byte();
        return static_cast<std::uint16_t>(hi << 8 | Byte());
    }
    const std::uint8_t* Rest() const { return m_data + std::min(m_pos, m_size); }
    std::size_t RestSize() const { return m_size - std::min(m_pos, m_size); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Hands out a caller's bytes (not owned) in windows of at most `chunk` bytes.
class ChunkSource : public mvn::Filters::BufFilter {
public:
    ChunkSource(const std::uint8_t* data, std::size_t size, std::size_t chunk)
        : BufFilter(nullptr, true, std::max<std::size_t>(chunk, 1)), m_data(data), m_size(size)
    {
    }
    const char* GetName() const override { return "ChunkSource"; }
    void Flush() override {}
    std::size_t Process() override
    {
        const std::size_t n = std::min(m_buf_size, m_size - m_next);
        if (n) std::memcpy(mp_buf_begin, m_data + m_next, n);
        m_next += n;
        return n;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_next = 0;
};

// A window size from one parameter byte: small ones often, whole inputs sometimes.
inline std::size_t ChunkSize(std::uint8_t b)
{
    return b < 128 ? std::size_t(b % 16) + 1 : b < 192 ? std::size_t(b) * 8 : std::size_t(1) << 20;
}

// Reads the decoder window by window until its end or `limit` bytes; touches every byte so
// that reads of bad memory show. Returns the number of bytes read.
inline std::size_t Drain(mvn::Filters::Filter& f, std::size_t limit = std::size_t(1) << 20)
{
    std::size_t total = 0;
    unsigned sum = 0;
    while (total < limit) {
        const std::size_t n = f.Size();
        if (n == 0) break;
        const std::uint8_t* p = f.Begin();
        for (std::size_t i = 0; i < n; ++i) sum += p[i];
        f.Consume(n);
        total += n;
    }
    // After the end the decoder stays at its end.
    if (total < limit && f.Size() != 0) __builtin_trap();
    volatile unsigned sink = sum;
    (void)sink;
    return total;
}

}  // namespace mvn_fuzz
