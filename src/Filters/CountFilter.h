#pragma once
// An output filter that only counts the bytes written to it; the bytes are discarded.

#include "Filters/BufFilter.h"

namespace mvn {
namespace Filters {

class CountFilter : public BufFilter {
public:
    CountFilter();
    ~CountFilter() override;

    const char* GetName() const override;
    // The window is always the whole buffer.
    std::uint8_t* Begin() override;
    std::size_t Size() override;
    // Adds n to the count; the window does not move.
    void Consume(std::size_t n) override;
    void Flush() override;
    std::size_t Process() override;
};

}  // namespace Filters
}  // namespace mvn
