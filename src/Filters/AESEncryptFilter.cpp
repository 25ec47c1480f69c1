/*
 * Encrypts on demand: each Process call pulls plaintext from the attached filter into the buffer,
 * encrypts it in place and returns the size. The first call puts the random vector in front, and
 * the call that finds the source empty adds the padding and ends the data. m_chain serves every
 * call, so the blocks form one CBC sequence.
 */
#include "Filters/AESEncryptFilter.h"

#include <algorithm>
#include <cstring>

#include "Platform/Random.h"

namespace mvn {
namespace Filters {

namespace {
constexpr std::size_t kBufferSize = 1024;
constexpr std::size_t kBlock = 16;
}  // namespace

AESEncryptFilter::AESEncryptFilter(Filter* input, const std::uint8_t* key16)
    : BufFilter(input, true, kBufferSize)
{
    Common::AESSetEncryptKey(key16, m_schedule);
    std::memset(m_chain, 0, sizeof m_chain);
}

AESEncryptFilter::~AESEncryptFilter() = default;

const char* AESEncryptFilter::GetName() const { return "AESEncryptFilter"; }

void AESEncryptFilter::SetStreamLength(std::uint64_t n)
{
    if (m_attached) {
        m_attached->SetStreamLength(n);
    }
}

void AESEncryptFilter::Flush() {}

std::size_t AESEncryptFilter::Process()
{
    if (m_finished) {
        return 0;
    }
    // The last block of the buffer is kept for the padding.
    std::size_t room = m_buf_size - kBlock;
    std::size_t start = 0;
    if (!m_iv_written) {
        // The vector goes out unencrypted because decryption must read it first; the same bytes
        // start the chain.
        Platform::RandomBytes(m_chain, kBlock);
        std::memcpy(mp_buf_begin, m_chain, kBlock);
        m_iv_written = true;
        start = kBlock;
        room -= kBlock;
    }
    std::uint8_t* const data = mp_buf_begin + start;
    std::size_t placed = 0;
    while (placed < room && m_attached) {
        const std::size_t avail = m_attached->Size();
        if (avail == 0) {
            break;
        }
        const std::size_t n = std::min(avail, room - placed);
        std::memcpy(data + placed, m_attached->Begin(), n);
        m_attached->Consume(n);
        placed += n;
    }
    m_consumed += placed;
    if (!m_attached || m_attached->Size() == 0) {
        m_finished = true;
        // With 20 bytes consumed in total the padding is 12 bytes of value 12. With 32 it is a
        // full block of 16, so the last byte always tells how much to strip.
        const std::size_t pad = kBlock - static_cast<std::size_t>(m_consumed % kBlock);
        std::memset(data + placed, static_cast<int>(pad), pad);
        placed += pad;
    }
    Common::AESEncryptCBC(placed, data, m_chain, m_schedule);
    return start + placed;
}

}  // namespace Filters
}  // namespace mvn
