#pragma once
// Sources, sinks and readers shared by the decoder tests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"

namespace mvn::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An input memory filter holding `bytes`; the caller owns it (decoders take it over).
inline mvn::Filters::MemoryFilter* NewSource(const Bytes& bytes)
{
    auto* mem = new mvn::Filters::MemoryFilter(bytes.size(), false);
    mvn::Filters::FilterWriter w(*mem);
    w.WriteBuffer(bytes.data(), bytes.size());
    w.Flush();
    mem->SetAsInputFilter();
    return mem;
}

// An input filter that hands out its bytes in windows of at most `chunk` bytes, so that
// decoders meet every window boundary.
class ChunkedSource : public mvn::Filters::BufFilter {
public:
    ChunkedSource(Bytes bytes, std::size_t chunk)
        : BufFilter(nullptr, true, std::max<std::size_t>(1, std::min(chunk, bytes.size()))),
          m_bytes(std::move(bytes)),
          m_next(0)
    {
    }
    const char* GetName() const override { return "ChunkedSource"; }
    void Flush() override {}
    std::size_t Process() override
    {
        const std::size_t n = std::min(m_buf_size, m_bytes.size() - m_next);
        if (n) std::memcpy(mp_buf_begin, m_bytes.data() + m_next, n);
        m_next += n;
        return n;
    }
    // Bytes not yet handed out plus those left in the current window.
    std::size_t Unread() const { return m_bytes.size() - m_next + m_win_size; }

private:
    Bytes m_bytes;
    std::size_t m_next;
};

// An output filter that accepts nothing.
class RefusingSink : public mvn::Filters::BufFilter {
public:
    RefusingSink() : BufFilter(nullptr, false, 0) {}
    const char* GetName() const override { return "RefusingSink"; }
    void Flush() override {}
    std::size_t Process() override { return 0; }
};

// Everything the filter still delivers.
inline Bytes ReadAll(mvn::Filters::Filter& f)
{
    mvn::Filters::FilterReader r(f);
    Bytes out;
    r.ReadAll(out);
    r.SyncWindow();
    return out;
}

// The windows the filter delivers, window by window (for row-based decoders).
inline std::vector<Bytes> ReadWindows(mvn::Filters::Filter& f, std::size_t max_windows = 1u << 20)
{
    std::vector<Bytes> windows;
    while (windows.size() < max_windows) {
        const std::size_t n = f.Size();
        if (n == 0) break;
        const std::uint8_t* p = f.Begin();
        windows.emplace_back(p, p + n);
        f.Consume(n);
    }
    return windows;
}

// The bytes an output memory filter holds.
inline Bytes Contents(mvn::Filters::MemoryFilter& mem)
{
    const std::uint8_t* p = mem.GetBuffer();
    return Bytes(p, p + mem.Count());
}

inline Bytes RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Text-like data that compresses well: words drawn from a small vocabulary.
inline Bytes CompressibleBytes(std::size_t n, std::uint32_t seed)
{
    static const char* const kWords[] = {
        "stream ", "endstream ", "obj ",        "0 0 612 792 re ",      "BT ",
        "ET ",     "/F1 12 Tf ", "(Hello) Tj ", "q 1 0 0 1 72 720 cm ", "Q\n"};
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(n);
    while (out.size() < n) {
        const char* w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
        for (const char* p = w; *p && out.size() < n; ++p)
            out.push_back(static_cast<std::uint8_t>(*p));
    }
    return out;
}

}  // namespace mvn::test
