#include "Filters/FlateDecode.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace mvn {
namespace Filters {

FlateDecode::FlateDecode(Filter* input, std::size_t buffer_size, bool raw)
    : BufFilter(input, true, buffer_size), m_finished(false)
{
    std::memset(&m_zstream, 0, sizeof(m_zstream));
    const int result = raw ? inflateInit2(&m_zstream, -15) : inflateInit(&m_zstream);
    // Without an inflate state there is nothing to decode; the filter is empty.
    if (result != Z_OK) {
        m_finished = true;
    }
}

FlateDecode::~FlateDecode() { inflateEnd(&m_zstream); }

const char* FlateDecode::GetName() const { return "FlateDecode"; }

void FlateDecode::Flush() {}

std::size_t FlateDecode::Process()
{
    if (m_finished || m_buf_size == 0) {
        return 0;
    }
    std::uint8_t* const out_begin = mp_buf_begin;
    std::uint8_t* out = out_begin;
    Filter* source = m_attached;

    for (;;) {
        const std::size_t room = static_cast<std::size_t>(mp_buf_end - out);
        const uInt out_avail = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
        const std::size_t n = source ? source->Size() : 0;
        if (n == 0) {
            // The source has ended: let inflate hand over what it still holds.
            m_zstream.next_in = nullptr;
            m_zstream.avail_in = 0;
            m_zstream.next_out = out;
            m_zstream.avail_out = out_avail;
            inflate(&m_zstream, Z_FINISH);
            out += out_avail - m_zstream.avail_out;
            m_finished = true;
            return static_cast<std::size_t>(out - out_begin);
        }
        const uInt in_avail = static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX));
        m_zstream.next_in = source->Begin();
        m_zstream.avail_in = in_avail;
        m_zstream.next_out = out;
        m_zstream.avail_out = out_avail;
        const int result = inflate(&m_zstream, Z_NO_FLUSH);
        source->Consume(in_avail - m_zstream.avail_in);
        out += out_avail - m_zstream.avail_out;
        if (result != Z_OK) {
            // End of the stream, or damage: what was produced is all there is.
            m_finished = true;
            return static_cast<std::size_t>(out - out_begin);
        }
        if (out == mp_buf_end) {
            return m_buf_size;
        }
    }
}

}  // namespace Filters
}  // namespace mvn
