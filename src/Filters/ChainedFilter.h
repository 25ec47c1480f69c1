#pragma once
// An input filter that delivers the data of two input filters one after the other.

#include "Filters/BufFilter.h"

namespace mvn {
namespace Filters {

class ChainedFilter : public BufFilter {
public:
    // `sources` is the caller's array of two input filters; the caller keeps the array and both
    // filters alive while the chained filter is used, and deletes them itself.
    explicit ChainedFilter(Filter* const* sources);
    ~ChainedFilter() override;

    const char* GetName() const override;
    void Flush() override;
    std::size_t Process() override;

private:
    Filter* const* m_sources;
    int m_num_sources = 2;
    int m_current = 0;
};

}  // namespace Filters
}  // namespace mvn
