#include "Filters/JBIG2Decode.h"

#include <mutex>
#include <vector>

#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "Filters/JBIG2/Jbig2Decoder.h"

namespace mvn {
namespace Filters {

namespace {

// The decoder keeps its state process-wide: one decode at a time.
std::mutex& DecoderMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Appends everything `filter` still delivers to `out`, 2000 bytes at a time.
void AppendAll(Filter& filter, std::vector<std::uint8_t>& out)
{
    constexpr std::size_t kStep = 2000;
    FilterReader reader(filter);
    for (;;) {
        const std::size_t old = out.size();
        out.resize(old + kStep);
        const std::size_t got = reader.Read(out.data() + old, kStep);
        // Only the bytes read stay: padding between the globals and the page data would be
        // read as segments.
        out.resize(old + got);
        if (got < kStep) break;
    }
    reader.Flush();
}

}  // namespace

JBIG2Decode::JBIG2Decode(Filter* input, Filter* globals, std::uint32_t rows)
    : BufFilter(input, true, 0), mp_globals(globals), m_rows(rows), m_done(false), m_dec_ok(false)
{
}

JBIG2Decode::~JBIG2Decode() { delete mp_globals; }

const char* JBIG2Decode::GetName() const { return "JBIG2Decode"; }

void JBIG2Decode::Flush() {}

std::size_t JBIG2Decode::Process()
{
    if (m_done) return 0;

    std::vector<std::uint8_t> data;
    if (mp_globals) {
        AppendAll(*mp_globals, data);
        delete mp_globals;
        mp_globals = nullptr;
    }
    if (m_attached) AppendAll(*m_attached, data);
    m_done = true;

    std::size_t size = 0;
    {
        std::lock_guard<std::mutex> lock(DecoderMutex());
        JBIG2::Jbig2DecodeRecord record;
        try {
            JBIG2::Jbig2Init(record);
            record.shown_rows = m_rows;
            JBIG2::Jbig2SetInput(data.data(), data.size(), record);
            JBIG2::Jbig2CheckFileHeader(record);
            const int result = JBIG2::Jbig2DecodeNextPage(record);
            const std::size_t row_bytes = (std::size_t(record.page_width) + 7) / 8;
            if (result >= 0 && row_bytes != 0 && record.page_bitmap) {
                size = row_bytes * record.page_height;
                ReallocBuffer(size);
                const std::uint8_t* src = JBIG2::Jbig2BitmapData(*record.page_bitmap);
                // JBIG2 marks black with 1; the image gets 0 for black.
                for (std::size_t i = 0; i < size; ++i)
                    mp_buf_begin[i] = static_cast<std::uint8_t>(~src[i]);
                m_dec_ok = true;
            }
        } catch (...) {
            // Bad or truncated data, or a page beyond the decoder's limits.
            m_dec_ok = false;
        }
        JBIG2::Jbig2Release(record);
    }
    MVN_ASSERT(m_dec_ok, "mvn::Filters::JBIG2Decode::Process",
               "An error occurred while decoding JBIG2 stream");
    return size;
}

}  // namespace Filters
}  // namespace mvn
