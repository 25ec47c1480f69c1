/*
 * Pulls bytes from the attached filter through RC4 into its own buffer. The key schedule runs
 * once, in the constructor; after that m_state carries over from one Process call to the next, so
 * block boundaries do not affect the result.
 */
#include "Filters/CryptoFilter.h"

#include <algorithm>

namespace mvn {
namespace Filters {

namespace {
constexpr std::size_t kBufferSize = 1024;
}

CryptoFilter::CryptoFilter(Filter* input, const std::uint8_t* key, std::size_t key_length)
    : BufFilter(input, true, kBufferSize)
{
    Common::RC4Init(key_length, m_state, key);
}

CryptoFilter::~CryptoFilter() = default;

const char* CryptoFilter::GetName() const { return "CryptoFilter"; }

void CryptoFilter::SetStreamLength(std::uint64_t n)
{
    if (m_attached) {
        m_attached->SetStreamLength(n);
    }
}

void CryptoFilter::Flush() {}

std::size_t CryptoFilter::Process()
{
    std::size_t placed = 0;
    while (placed < m_buf_size && m_attached) {
        const std::size_t avail = m_attached->Size();
        if (avail == 0) {
            break;
        }
        // With 1000 of 1024 bytes placed and 100 available, n is 24; the other 76 wait in the
        // source.
        const std::size_t n = std::min(avail, m_buf_size - placed);
        // The key stream is applied while the bytes are copied out of the source's window.
        Common::RC4Crypt(m_state, n, m_attached->Begin(), mp_buf_begin + placed);
        m_attached->Consume(n);
        placed += n;
    }
    return placed;
}

}  // namespace Filters
}  // namespace mvn
