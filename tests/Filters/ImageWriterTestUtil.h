#pragma once
// Helpers shared by the image writer tests: byte sources and sinks that fail on purpose; the
// files written are read back with Support/ImageFiles.h.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/BufFilter.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/MemoryFilter.h"
#include "Support/ImageFiles.h"

namespace mvn::test {

// An output filter over a byte vector with a small buffer, so that its Process runs often. It
// can seek and tell (unless told not to) and it fails once more than `limit` bytes have been
// handed to it: by throwing "sink failed", or, with `no_room`, by offering no more space.
class TestSink : public mvn::Filters::BufFilter {
public:
    explicit TestSink(std::size_t limit = SIZE_MAX, bool no_room = false, bool seekable = true,
                      std::size_t buffer_size = 16)
        : BufFilter(nullptr, false, buffer_size),
          m_limit(limit),
          m_no_room(no_room),
          m_seekable(seekable)
    {
    }

    const char* GetName() const override { return "TestSink"; }

    std::size_t Process() override
    {
        Drain();
        if (m_no_room && m_pos >= m_limit) {
            return 0;
        }
        return m_buf_size;
    }
    void Flush() override
    {
        Drain();
        mp_pos = mp_buf_begin;
        m_win_size = m_buf_size;
    }
    bool CanSeek() override { return m_seekable; }
    void Seek(std::int64_t offset, ReferencePos origin) override
    {
        if (!m_seekable) {
            BufFilter::Seek(offset, origin);
        }
        Drain();
        const std::int64_t base = origin == e_begin ? 0
                                  : origin == e_cur ? static_cast<std::int64_t>(m_pos)
                                                    : static_cast<std::int64_t>(m_data.size());
        m_pos = static_cast<std::size_t>(base + offset);
        mp_pos = mp_buf_begin;
        m_win_size = m_buf_size;
    }
    std::int64_t Tell() override
    {
        if (!m_seekable) {
            return BufFilter::Tell();
        }
        return static_cast<std::int64_t>(m_pos + static_cast<std::size_t>(mp_pos - mp_buf_begin));
    }

    const Bytes& Data() const { return m_data; }

private:
    void Drain()
    {
        const auto n = static_cast<std::size_t>(mp_pos - mp_buf_begin);
        if (n == 0) {
            return;
        }
        if (!m_no_room && m_pos + n > m_limit) {
            MVN_ASSERT(false, "mvn::test::TestSink::Process", "sink failed");
        }
        if (m_data.size() < m_pos + n) {
            m_data.resize(m_pos + n);
        }
        std::memcpy(m_data.data() + m_pos, mp_buf_begin, n);
        m_pos += n;
        mp_pos = mp_buf_begin;
    }

    std::size_t m_limit;
    bool m_no_room;
    bool m_seekable;
    std::size_t m_pos = 0;
    Bytes m_data;
};

// An input filter that delivers `good` bytes of zeros and then throws "source failed".
class FailingSource : public mvn::Filters::BufFilter {
public:
    explicit FailingSource(std::size_t good) : BufFilter(nullptr, true, 64), m_good(good) {}
    const char* GetName() const override { return "FailingSource"; }
    void Flush() override {}
    std::size_t Process() override
    {
        MVN_ASSERT(m_good > 0, "mvn::test::FailingSource::Process", "source failed");
        const std::size_t n = std::min(m_good, m_buf_size);
        std::memset(mp_buf_begin, 0, n);
        m_good -= n;
        return n;
    }

private:
    std::size_t m_good;
};

// Rows to be written, with the input filter and reader that deliver them.
struct Source {
    explicit Source(Bytes bytes)
        : data(std::move(bytes)), filter(data.data(), data.size()), reader(filter)
    {
    }
    Bytes data;
    mvn::Filters::ExtBufInputFilter filter;
    mvn::Filters::FilterReader reader;
};

// An output MemoryFilter and the bytes written into it.
inline Bytes Contents(mvn::Filters::MemoryFilter& out)
{
    const std::uint8_t* p = out.GetBuffer();
    return Bytes(p, p + out.Count());
}

// Deterministic bytes of a test image: height rows of stride bytes.
inline Bytes Pattern(int height, int stride, unsigned seed = 1)
{
    Bytes b(static_cast<std::size_t>(height) * static_cast<std::size_t>(stride));
    unsigned x = seed * 2654435761u + 12345u;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

}  // namespace mvn::test
