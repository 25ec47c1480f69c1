#pragma once
// A growable in-memory buffer: written as an output filter, then read back as an input filter.

#include "Filters/BufFilter.h"

namespace mvn {
namespace Filters {

class MemoryFilter : public BufFilter {
public:
    // An owned buffer of max(size, 64) bytes.
    MemoryFilter(std::size_t size, bool is_input);
    ~MemoryFilter() override;

    const char* GetName() const override;
    std::uint8_t* Begin() override;
    std::size_t Size() override;
    void Consume(std::size_t n) override;
    // Input: bytes consumed; output: the data length (highest offset written).
    std::uint64_t Count() override;
    // Limits the window to `n` bytes.
    void SetStreamLength(std::uint64_t n) override;
    void Flush() override;
    bool CanSeek() override;
    void Seek(std::int64_t offset, ReferencePos origin) override;
    std::int64_t Tell() override;
    // A MemoryFilter over this filter's buffer (shared, not owned), from its start; this filter
    // must outlive it.
    Filter* CreateInputIterator() override;
    std::size_t Process() override;
    void ResetWindow() override;

    // Turns an output filter into an input filter over the bytes written so far.
    void SetAsInputFilter();
    // The first byte of the buffer; valid until the buffer grows.
    std::uint8_t* GetBuffer();

protected:
    // Makes the filter's buffer the `size` bytes at `begin`: memory the caller owns, keeps
    // valid while the filter reads it, and frees (the filter's own buffer is freed here). The
    // window is left to the caller.
    void UseExternalBuffer(std::uint8_t* begin, std::size_t size);

private:
    explicit MemoryFilter(MemoryFilter& other);  // iterator over other's buffer

    std::size_t m_limit;          // largest window handed out
    std::size_t m_write_off;      // output: offset of the next byte (may lie past the end)
    std::size_t m_bytes_written;  // output: data length
};

}  // namespace Filters
}  // namespace mvn
