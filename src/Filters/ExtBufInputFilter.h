#pragma once
// An input filter over a memory block that the caller owns and keeps alive.

#include "Filters/BufFilter.h"

namespace mvn {
namespace Filters {

class ExtBufInputFilter : public BufFilter {
public:
    // The whole block is the first window.
    ExtBufInputFilter(const std::uint8_t* buffer, std::size_t size);
    ~ExtBufInputFilter() override;

    const char* GetName() const override;
    std::uint8_t* Begin() override;
    std::size_t Size() override;
    // Limits the window to n bytes from the current position.
    void SetStreamLength(std::uint64_t n) override;
    void Flush() override;
    bool CanSeek() override;
    void Seek(std::int64_t offset, ReferencePos origin) override;
    std::int64_t Tell() override;
    // A new filter over the same whole block, from its start.
    Filter* CreateInputIterator() override;
    // Always 0: there is no more data than the block.
    std::size_t Process() override;

private:
    std::size_t m_limit;
};

}  // namespace Filters
}  // namespace mvn
