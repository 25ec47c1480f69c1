/*
 * Offers the same buffer as free space again and again, so new bytes overwrite old ones and only
 * the total added up by Consume remains.
 */
#include "Filters/CountFilter.h"

namespace mvn {
namespace Filters {

CountFilter::CountFilter() : BufFilter(nullptr, false, 2048) {}

CountFilter::~CountFilter() = default;

const char* CountFilter::GetName() const { return "CountFilter"; }

std::uint8_t* CountFilter::Begin() { return mp_buf_begin; }

std::size_t CountFilter::Size() { return m_buf_size; }

void CountFilter::Consume(std::size_t n) { m_count += n; }

void CountFilter::Flush() {}

std::size_t CountFilter::Process() { return m_buf_size; }

}  // namespace Filters
}  // namespace mvn
