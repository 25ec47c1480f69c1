#include "Filters/AESDecryptFilter.h"

#include <algorithm>
#include <cstring>

#include "Filters/FilterReader.h"

namespace mvn {
namespace Filters {

namespace {
// A multiple of the block size, so that the chain never splits a block between calls.
constexpr std::size_t kBufferSize = 1024;
constexpr std::size_t kBlock = 16;
}  // namespace

AESDecryptFilter::AESDecryptFilter(Filter* input, const std::uint8_t* key16,
                                   ProblemHandler on_problem)
    : BufFilter(input, true, kBufferSize), m_on_problem(std::move(on_problem))
{
    Common::AESSetDecryptKey(key16, m_schedule);
    std::memset(m_chain, 0, sizeof m_chain);
    std::size_t got = 0;
    if (m_attached) {
        FilterReader reader(*m_attached);
        got = reader.Read(m_chain, kBlock);
        reader.SyncWindow();
    }
    if (got < kBlock) {
        // Not even an initialisation vector: there is no data.
        m_finished = true;
        m_short_iv = got > 0;
    }
}

AESDecryptFilter::~AESDecryptFilter() = default;

const char* AESDecryptFilter::GetName() const { return "AESDecryptFilter"; }

void AESDecryptFilter::SetStreamLength(std::uint64_t n)
{
    if (m_attached) {
        m_attached->SetStreamLength(n);
    }
}

void AESDecryptFilter::Flush() {}

void AESDecryptFilter::Report(Problem problem)
{
    if (m_on_problem) {
        m_on_problem(problem);
    }
}

std::size_t AESDecryptFilter::Fill(std::uint8_t* dest, std::size_t room)
{
    std::size_t placed = 0;
    while (placed < room && m_attached) {
        const std::size_t avail = m_attached->Size();
        if (avail == 0) {
            break;
        }
        const std::size_t n = std::min(avail, room - placed);
        std::memcpy(dest + placed, m_attached->Begin(), n);
        m_attached->Consume(n);
        placed += n;
    }
    return placed;
}

std::size_t AESDecryptFilter::Process()
{
    if (m_finished) {
        if (m_short_iv) {
            m_short_iv = false;
            Report(e_partial_block);
        }
        return 0;
    }
    std::size_t start = 0;
    if (m_held_back) {
        // The last block of the previous call, already decrypted, comes first.
        std::memmove(mp_buf_begin, mp_buf_begin + m_buf_size - kBlock, kBlock);
        start = kBlock;
        m_held_back = false;
    }
    const std::size_t room = m_buf_size - start;
    std::uint8_t* const fresh = mp_buf_begin + start;
    const std::size_t got = Fill(fresh, room);

    if (got == room && m_attached && m_attached->Size() != 0) {
        // More data follows: the last block stays back, because the padding can only be
        // judged at the very end.
        Common::AESDecryptCBC(m_chain, m_schedule, fresh, fresh, got);
        m_held_back = true;
        return m_buf_size - kBlock;
    }

    // The data has ended here.
    m_finished = true;
    const std::size_t whole = got - got % kBlock;
    if (whole != got) {
        Report(e_partial_block);
    }
    Common::AESDecryptCBC(m_chain, m_schedule, fresh, fresh, whole);
    const std::size_t count = start + whole;
    if (count == 0) {
        return 0;
    }
    const std::size_t pad = mp_buf_begin[count - 1];
    if (pad == 0 || pad > kBlock || pad > count) {
        Report(e_bad_padding);
        return count;
    }
    return count - pad;
}

}  // namespace Filters
}  // namespace mvn
