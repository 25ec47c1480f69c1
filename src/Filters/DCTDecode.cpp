#include "Filters/DCTDecode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>

#include <jpeglib.h>

#include "Common/Exception.h"
#include "Common/Limits.h"

namespace mvn {
namespace Filters {

namespace {

const JOCTET kEndMarker[2] = {0xFF, JPEG_EOI};

}  // namespace

// The libjpeg side of the filter. Errors leave libjpeg through a long jump to the guard of the
// call that was running (see RunGuarded): only C frames of libjpeg and the guard lie between,
// and no frame on that way owns anything. A C++ exception from the input filter is caught in
// the source manager, stored, and rethrown after libjpeg has returned.
struct DCTDecode::State {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_source_mgr src;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    Filter* input;
    std::size_t handed_out;      // bytes of the input window given to libjpeg
    bool at_end_marker;          // libjpeg holds the supplied end marker, not input bytes
    std::exception_ptr failure;  // an exception from the input filter
};

namespace {

DCTDecode::State* StateOf(j_common_ptr cinfo)
{
    return static_cast<DCTDecode::State*>(cinfo->client_data);
}

// Error manager -------------------------------------------------------------------------------

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    DCTDecode::State* s = StateOf(cinfo);
    (*cinfo->err->format_message)(cinfo, s->message);
    std::longjmp(s->jump, 1);
}

void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

// Source manager ------------------------------------------------------------------------------

void InitSource(j_decompress_ptr) {}

void GiveEndMarker(DCTDecode::State* s)
{
    s->src.next_input_byte = kEndMarker;
    s->src.bytes_in_buffer = sizeof(kEndMarker);
    s->handed_out = 0;
    s->at_end_marker = true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    DCTDecode::State* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (s->failure) {
        GiveEndMarker(s);
        return TRUE;
    }
    bool failed = false;
    try {
        if (s->handed_out) {
            s->input->Consume(s->handed_out);
            s->handed_out = 0;
        }
        const std::size_t n = s->input->Size();
        if (n == 0) {
            GiveEndMarker(s);  // a truncated stream ends as if it had an end-of-image marker
        } else {
            s->src.next_input_byte = s->input->Begin();
            s->src.bytes_in_buffer = n;
            s->handed_out = n;
            s->at_end_marker = false;
        }
    } catch (...) {
        s->failure = std::current_exception();
        failed = true;
    }
    if (failed) GiveEndMarker(s);
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count < 1) return;
    DCTDecode::State* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
    std::size_t n = static_cast<std::size_t>(count);
    while (n > s->src.bytes_in_buffer) {
        n -= s->src.bytes_in_buffer;
        FillInputBuffer(cinfo);
        if (s->at_end_marker) return;  // nothing left to skip; keep the marker
    }
    s->src.next_input_byte += n;
    s->src.bytes_in_buffer -= n;
}

void TermSource(j_decompress_ptr cinfo)
{
    DCTDecode::State* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (s->at_end_marker || s->failure || s->handed_out < s->src.bytes_in_buffer) return;
    try {
        // The input stands right after the last byte libjpeg read.
        s->input->Consume(s->handed_out - s->src.bytes_in_buffer);
        s->handed_out = s->src.bytes_in_buffer = 0;
    } catch (...) {
        s->failure = std::current_exception();
    }
}

// Guarded libjpeg calls -----------------------------------------------------------------------

enum class Call { kCreate, kReadHeader, kStart, kReadRows, kFinish };

// Runs one libjpeg call; -1 when libjpeg raised an error (its text is in s->message). The frame
// holds only trivially destructible values, so the long jump from ErrorExit skips nothing.
// kReadRows reads up to `count` rows into `rows`.
int RunGuarded(DCTDecode::State* s, Call call, JSAMPARRAY rows = nullptr, JDIMENSION count = 0)
{
    if (setjmp(s->jump)) return -1;
    switch (call) {
    case Call::kCreate: jpeg_create_decompress(&s->cinfo); return 0;
    case Call::kReadHeader: return jpeg_read_header(&s->cinfo, TRUE);
    case Call::kStart: return jpeg_start_decompress(&s->cinfo);
    case Call::kReadRows: return static_cast<int>(jpeg_read_scanlines(&s->cinfo, rows, count));
    case Call::kFinish: return jpeg_finish_decompress(&s->cinfo);
    }
    return 0;
}

// Rows handed to libjpeg in one call by a direct read. libjpeg returns at most one row group
// per call (two rows with merged upsampling, up to 32 otherwise); 16 keeps most calls full.
constexpr std::size_t kMaxRowsPerCall = 16;

}  // namespace

DCTDecode::DCTDecode(Filter* input, int color_transform)
    : BufFilter(input, true, 0),
      mp_state(new State),
      m_color_transform(color_transform),
      m_started(false),
      m_finished(false)
{
    State* s = mp_state.get();
    std::memset(&s->cinfo, 0, sizeof(s->cinfo));
    std::memset(&s->err, 0, sizeof(s->err));
    std::memset(&s->src, 0, sizeof(s->src));
    s->message[0] = 0;
    s->input = input;
    s->handed_out = 0;
    s->at_end_marker = false;

    s->cinfo.err = jpeg_std_error(&s->err);
    s->err.error_exit = ErrorExit;
    s->err.emit_message = EmitMessage;
    s->err.output_message = OutputMessage;
    s->err.trace_level = 0;
    s->cinfo.client_data = s;
    if (RunGuarded(s, Call::kCreate) < 0) {
        // Nothing was allocated that needs freeing: jpeg_create_decompress fails before.
        MVN_ASSERT(false, "mvn::Filters::DCTDecode::error_exit", s->message);
    }
    s->cinfo.client_data = s;
    // Whole-image coefficient buffers of progressive and multi-scan data: a larger request fails
    // with libjpeg's message instead of exhausting the process.
    s->cinfo.mem->max_memory_to_use = Limits::kMaxJpegMemory;

    s->src.init_source = InitSource;
    s->src.fill_input_buffer = FillInputBuffer;
    s->src.skip_input_data = SkipInputData;
    s->src.resync_to_restart = jpeg_resync_to_restart;
    s->src.term_source = TermSource;
    s->src.next_input_byte = nullptr;
    s->src.bytes_in_buffer = 0;
    s->cinfo.src = &s->src;
}

DCTDecode::~DCTDecode() { jpeg_destroy_decompress(&mp_state->cinfo); }

const char* DCTDecode::GetName() const { return "DCTDecode"; }

void DCTDecode::Flush() {}

void DCTDecode::CheckFailure(int result)
{
    State* s = mp_state.get();
    if (result >= 0 && !s->failure) return;
    if (s->failure) {
        std::exception_ptr failure = s->failure;
        s->failure = nullptr;
        std::rethrow_exception(failure);
    }
    MVN_ASSERT(false, "mvn::Filters::DCTDecode::error_exit", s->message);
}

void DCTDecode::Start()
{
    State* s = mp_state.get();
    jpeg_decompress_struct& cinfo = s->cinfo;
    m_started = true;

    // Bytes before the first 0xFF of the first window are not JPEG data.
    if (Filter* in = s->input) {
        const std::size_t n = in->Size();
        if (n) {
            const std::uint8_t* p = in->Begin();
            const void* ff = std::memchr(p, 0xFF, n);
            in->Consume(ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - p)
                           : n);
        }
    }
    s->handed_out = 0;
    CheckFailure(RunGuarded(s, Call::kReadHeader));

    if (!cinfo.saw_Adobe_marker) {
        int transform = m_color_transform;
        if (transform == -1) transform = cinfo.num_components == 3 ? 1 : 0;
        if (cinfo.num_components == 3) {
            cinfo.jpeg_color_space = transform ? JCS_YCbCr : JCS_RGB;
            cinfo.out_color_space = JCS_RGB;
        } else if (cinfo.num_components == 4) {
            cinfo.jpeg_color_space = transform ? JCS_YCCK : JCS_CMYK;
            cinfo.out_color_space = JCS_CMYK;
        }
    }
    cinfo.do_fancy_upsampling = FALSE;
    CheckFailure(RunGuarded(s, Call::kStart));

    const std::size_t row_bytes =
        std::size_t(cinfo.output_width) * std::size_t(cinfo.output_components);
    ReallocBuffer(row_bytes);
    ResetWindow();
}

std::size_t DCTDecode::Process() { return DecodeRows(nullptr, 1) ? m_buf_size : 0; }

std::size_t DCTDecode::ReadDirect(std::uint8_t* dest, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        // Once the window is used up, whole rows are decoded where the caller wants them.
        if (m_win_size == 0 && m_started && m_buf_size && n - done >= m_buf_size) {
            const std::size_t rows =
                DecodeRows(dest + done, std::min((n - done) / m_buf_size, kMaxRowsPerCall));
            if (rows == 0) break;
            m_count += rows * m_buf_size;
            done += rows * m_buf_size;
            continue;
        }
        const std::size_t avail = Size();
        if (avail == 0) break;
        const std::size_t k = std::min(avail, n - done);
        std::memcpy(dest + done, Begin(), k);
        Consume(k);
        done += k;
    }
    return done;
}

std::size_t DCTDecode::DecodeRows(std::uint8_t* dest, std::size_t count)
{
    if (m_finished) return 0;
    try {
        return NextRows(dest, count);
    } catch (...) {
        // Whatever failed, the decompressor is of no further use.
        m_finished = true;
        jpeg_abort_decompress(&mp_state->cinfo);
        throw;
    }
}

std::size_t DCTDecode::NextRows(std::uint8_t* dest, std::size_t count)
{
    State* s = mp_state.get();
    s->input = m_attached;
    if (!m_started) Start();
    if (s->cinfo.output_scanline < s->cinfo.output_height) {
        JSAMPROW rows[kMaxRowsPerCall];
        if (dest) {
            for (std::size_t i = 0; i < count; ++i) rows[i] = dest + i * m_buf_size;
        } else {
            rows[0] = mp_buf_begin;
            count = 1;
        }
        const int got = RunGuarded(s, Call::kReadRows, rows, static_cast<JDIMENSION>(count));
        CheckFailure(got);
        if (got > 0) return static_cast<std::size_t>(got);
    }
    const int result = RunGuarded(s, Call::kFinish);
    m_finished = true;
    CheckFailure(result);
    return 0;
}

}  // namespace Filters
}  // namespace mvn
