/*
 * Expands run-length data into the output buffer. Process opens a run from its length byte, then
 * copies literal bytes straight from m_reader or repeats m_byte. The state of the run is kept in
 * members, so a run that does not fit continues in the next call.
 */
#include "Filters/RunLengthDecode.h"

#include <cstring>

namespace mvn {
namespace Filters {

RunLengthDecode::RunLengthDecode(Filter* input, std::size_t buffer_size)
    : BufFilter(input, true, buffer_size),
      m_reader(input),
      m_byte(0),
      m_left(0),
      m_repeat(false),
      m_finished(false)
{
}

RunLengthDecode::~RunLengthDecode() = default;

void RunLengthDecode::AttachFilter(Filter* filter)
{
    m_reader.AttachFilter(filter);
    BufFilter::AttachFilter(filter);
}

const char* RunLengthDecode::GetName() const { return "RunLengthDecode"; }

void RunLengthDecode::Flush() { m_reader.Flush(); }

std::size_t RunLengthDecode::Process()
{
    std::uint8_t* out = mp_buf_begin;
    while (out < mp_buf_end && !m_finished) {
        if (m_left == 0) {
            const int length = m_reader.Get();
            if (length < 0 || length == 128) {
                m_finished = true;
                break;
            }
            if (length < 128) {
                m_repeat = false;
                // Lengths 0 to 127 give 1 to 128 bytes, so m_left is not 0 while a run is open.
                m_left = static_cast<std::uint8_t>(length + 1);
            } else {
                const int byte = m_reader.Get();
                if (byte < 0) {
                    m_finished = true;
                    break;
                }
                m_repeat = true;
                m_byte = static_cast<std::uint8_t>(byte);
                // 129 gives 128 copies and 255 gives 2, so the count fits in a byte.
                m_left = static_cast<std::uint8_t>(257 - length);
            }
        }
        const std::size_t room = static_cast<std::size_t>(mp_buf_end - out);
        if (m_repeat) {
            // A run of 128 with room for 100 writes 100 and leaves 28 for the next call.
            const std::size_t n = room < m_left ? room : m_left;
            std::memset(out, m_byte, n);
            out += n;
            m_left = static_cast<std::uint8_t>(m_left - n);
        } else {
            const std::size_t want = room < m_left ? room : m_left;
            const std::size_t got = m_reader.Read(out, want);
            out += got;
            m_left = static_cast<std::uint8_t>(m_left - got);
            // The source ended inside the run. m_left may still be above 0, so the flag is what
            // stops the loop.
            if (got < want) {
                m_finished = true;
            }
        }
    }
    return static_cast<std::size_t>(out - mp_buf_begin);
}

}  // namespace Filters
}  // namespace mvn
