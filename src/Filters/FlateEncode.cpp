/*
 * Compresses the bytes collected in its own buffer and lets zlib write straight into the window of
 * the attached filter. Process and Flush both hand the buffer over through Drain; zlib may hold
 * back output until Flush finishes the stream. Flush has to come before destruction, because the
 * destructor only frees the zlib state and the stream would lack its end.
 */
#include "Filters/FlateEncode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "Common/Exception.h"

namespace mvn {
namespace Filters {

FlateEncode::FlateEncode(Filter* output, int level, std::size_t buffer_size)
    : BufFilter(output, false, buffer_size), mp_zstream(new z_stream), m_finished(false)
{
    level = std::clamp(level, -1, 9);
    // Zeroed allocator fields make zlib use its own default allocation functions.
    std::memset(mp_zstream, 0, sizeof(*mp_zstream));
    const int result = deflateInit2(mp_zstream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    // The destructor does not run when a constructor throws, so the z_stream has to be freed here.
    if (result != Z_OK) {
        // Only a failed allocation stops deflateInit2 with these parameters.
        delete mp_zstream;
        mp_zstream = nullptr;
        throw std::bad_alloc();
    }
}

FlateEncode::~FlateEncode()
{
    if (mp_zstream) {
        deflateEnd(mp_zstream);
        delete mp_zstream;
    }
}

const char* FlateEncode::GetName() const { return "FlateEncode"; }

const char* FlateEncode::GetDecodeName() const { return "FlateDecode"; }

// Deflates the bytes from the buffer begin to the window position into the attached filter.
void FlateEncode::Drain()
{
    // Set once per call: deflate advances next_in itself, so a buffer larger than UINT_MAX is fed
    // in consecutive chunks. The loop ends with avail_in at 0, ready for the next call.
    mp_zstream->next_in = mp_buf_begin;
    std::size_t pending = static_cast<std::size_t>(mp_pos - mp_buf_begin);
    while (pending > 0 || mp_zstream->avail_in > 0) {
        if (mp_zstream->avail_in == 0) {
            const uInt chunk = static_cast<uInt>(std::min<std::size_t>(pending, UINT_MAX));
            mp_zstream->avail_in = chunk;
            pending -= chunk;
        }
        // A missing filter counts as no room, so the check below also keeps m_attached from being
        // used while null.
        const std::size_t avail_out = m_attached ? m_attached->Size() : 0;
        MVN_ASSERT(avail_out != 0, "mvn::Filters::FlateEncode::Process",
                   "The attached stream is corrupt");
        const uInt room = static_cast<uInt>(std::min<std::size_t>(avail_out, UINT_MAX));
        mp_zstream->next_out = m_attached->Begin();
        mp_zstream->avail_out = room;
        const int result = deflate(mp_zstream, Z_NO_FLUSH);
        m_attached->Consume(room - mp_zstream->avail_out);
        if (result != Z_OK) {
            MVN_ASSERT(false, "mvn::Filters::FlateEncode::Process",
                       "Error encoding a Flate stream");
        }
    }
}

std::size_t FlateEncode::Process()
{
    if (m_finished) {
        return 0;
    }
    Drain();
    return m_buf_size;
}

void FlateEncode::Flush()
{
    if (m_finished) {
        return;
    }
    Drain();
    // Drain starts at the buffer begin each time, so a position left in place would compress these
    // bytes again if Flush were repeated after an exception below.
    mp_pos = mp_buf_begin;
    m_win_size = m_buf_size;

    int result;
    do {
        const std::size_t avail_out = m_attached ? m_attached->Size() : 0;
        MVN_ASSERT(avail_out != 0, "mvn::Filters::FlateEncode::Flush",
                   "The attached stream is corrupt");
        const uInt room = static_cast<uInt>(std::min<std::size_t>(avail_out, UINT_MAX));
        mp_zstream->next_in = nullptr;
        mp_zstream->avail_in = 0;
        mp_zstream->next_out = m_attached->Begin();
        mp_zstream->avail_out = room;
        // Z_OK means the room ran out first: with 100 bytes pending and windows of 64, the first
        // pass writes 64 and the second 36 with Z_STREAM_END.
        result = deflate(mp_zstream, Z_FINISH);
        m_attached->Consume(room - mp_zstream->avail_out);
    } while (result == Z_OK);
    MVN_ASSERT(result == Z_STREAM_END, "mvn::Filters::FlateEncode::Flush",
               "Error encoding a Flate stream");
    m_finished = true;
}

}  // namespace Filters
}  // namespace mvn
