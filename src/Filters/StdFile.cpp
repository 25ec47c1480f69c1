#include "Filters/StdFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Common/Exception.h"
#include "Platform/FileSystem.h"

// Seeks with 64-bit offsets; the origins of Filter::Seek equal SEEK_SET, SEEK_CUR, SEEK_END.
#define FFSEEK(stream, offset, origin) ::mvn::Platform::SeekFile((stream), (offset), (origin))

namespace mvn {
namespace Filters {

static_assert(Filter::e_begin == SEEK_SET && Filter::e_cur == SEEK_CUR &&
              Filter::e_end == SEEK_END);

namespace {
// Large enough that a block read costs one system call and one copy per buffer.
constexpr std::size_t kBufferSize = 64 * 1024;

const char* ModeString(StdFile::OpenMode mode)
{
    switch (mode) {
    case StdFile::e_open_read: return "rb";
    case StdFile::e_open_write: return "wb";
    case StdFile::e_open_append: return "a+b";
    case StdFile::e_open_read_write: return "r+b";
    }
    return "rb";
}
}  // namespace

StdFile::StdFile(const UString& path, OpenMode mode)
    : BufFilter(nullptr, mode == e_open_read, kBufferSize), m_owns_stream(true), m_mode(mode)
{
    InitW(path);
}

StdFile::StdFile(const char* path)
    : BufFilter(nullptr, true, kBufferSize), m_owns_stream(true), m_mode(e_open_read)
{
    InitW(UString(path ? path : "", UString::e_utf8_bytes));
}

StdFile::StdFile(std::FILE* stream, OpenMode mode)
    : BufFilter(nullptr, mode == e_open_read, kBufferSize),
      m_stream(stream),
      m_owns_stream(false),
      m_mode(mode)
{
}

StdFile::StdFile(StdFile& other)
    : BufFilter(other, false),
      m_stream(other.m_stream),
      m_pos(other.m_pos),
      m_write_pos(other.m_write_pos),
      m_owns_stream(false),
      m_bytes_left(other.m_bytes_left),
      m_mode(other.m_mode),
      m_path(other.m_path),
      m_stream_offset(other.m_stream_offset)
{
    // The bytes still in other's window were taken from the limit but not yet delivered.
    if (m_bytes_left >= 0) {
        m_bytes_left += static_cast<std::int64_t>(other.m_win_size);
    }
}

StdFile::~StdFile()
{
    if (m_owns_stream && m_stream) {
        std::fclose(m_stream);
    }
}

void StdFile::InitW(const UString& path)
{
    const std::string given = path.ConvertToUtf8();
    std::string full;
    if (!Platform::AbsolutePath(given, full)) {
        MVN_ASSERT(false, "mvn::Filters::StdFile::InitW", "Invalid filename");
    }
    m_path = UString(full, UString::e_utf8_bytes);
    // The file the system names by the path as given.
    m_stream = Platform::OpenFile(given, ModeString(m_mode));
    if (m_mode == e_open_append) {
        MVN_ASSERT(m_stream != NULL, "mvn::Filters::StdFile::InitW", "Unable to open the file");
        try {
            MVN_ASSERT(FFSEEK(m_stream, 0, SEEK_END) == 0, "mvn::Filters::StdFile::InitW",
                       "Seek operation failed in append mode");
        } catch (...) {
            std::fclose(m_stream);  // the destructor does not run for a failed constructor
            m_stream = nullptr;
            throw;
        }
        // Count then gives the absolute file offsets of appended bytes.
        m_count =
            static_cast<std::uint64_t>(std::max<std::int64_t>(Platform::TellFile(m_stream), 0));
    }
    MVN_ASSERT(m_stream != NULL, "mvn::Filters::StdFile::InitW", "Unable to open the file");
    m_stream_offset = std::make_shared<std::int64_t>(Platform::TellFile(m_stream));
}

std::int64_t StdFile::StreamOffset()
{
    if (m_stream_offset && *m_stream_offset >= 0) {
        return *m_stream_offset;
    }
    return Platform::TellFile(m_stream);
}

void StdFile::NoteStreamOffset(std::int64_t offset)
{
    if (m_stream_offset) {
        *m_stream_offset = offset;
    }
}

const char* StdFile::GetName() const { return "StdFile"; }

void StdFile::Consume(std::size_t n)
{
    m_pos += static_cast<std::int64_t>(n);
    BufFilter::Consume(n);
}

void StdFile::SetStreamLength(std::uint64_t n)
{
    std::uint64_t limit = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(INT64_MAX));
    if (m_is_input) {
        // The limit counts from the position: bytes already in the window (read ahead, or
        // left there by a seek inside it) are the first of them, and those beyond it are
        // dropped.
        const std::uint64_t in_window = m_win_size;
        if (limit <= in_window) {
            m_win_size = static_cast<std::size_t>(limit);
            limit = 0;
        } else {
            limit -= in_window;
        }
    }
    m_bytes_left = static_cast<std::int64_t>(limit);
}

std::int64_t StdFile::Tell() { return m_pos; }

bool StdFile::CanSeek() { return true; }

const UString& StdFile::GetFilePath() const { return m_path; }

std::size_t StdFile::Process()
{
    if (m_is_input) {
        return DataRead();
    }
    DataWrite();
    return m_buf_size;
}

void StdFile::SyncStream()
{
    if (StreamOffset() != m_pos) {
        // Another filter sharing the stream moved it.
        NoteStreamOffset(-1);
        MVN_ASSERT(FFSEEK(m_stream, m_pos, e_begin) == 0, "mvn::Filters::StdFile::DataRead",
                   "Oparation file seek failed");
        NoteStreamOffset(m_pos);
        ResetWindow();
    }
}

void StdFile::NoteRead(std::size_t got, std::size_t wanted)
{
    // A short read at an error leaves the stream's offset unknown.
    NoteStreamOffset(
        got < wanted && std::ferror(m_stream) ? -1 : m_pos + static_cast<std::int64_t>(got));
}

std::size_t StdFile::ReadDirect(std::uint8_t* dest, std::size_t n)
{
    if (!m_is_input) {
        return Filter::ReadDirect(dest, n);
    }
    std::size_t done = 0;
    if (m_win_size) {
        done = std::min(m_win_size, n);
        std::memcpy(dest, mp_pos, done);
        Consume(done);
    }
    // With the window empty, whole buffers' worth go straight from the file to dest.
    while (n - done >= m_buf_size && m_win_size == 0 && m_bytes_left != 0) {
        SyncStream();
        std::size_t want = n - done;
        if (m_bytes_left > 0) {
            want = static_cast<std::size_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(m_bytes_left), want));
        }
        const std::size_t got = std::fread(dest + done, 1, want, m_stream);
        NoteRead(got, want);
        if (m_bytes_left > 0) {
            m_bytes_left -= static_cast<std::int64_t>(got);
        }
        m_pos += static_cast<std::int64_t>(got);
        m_count += got;
        done += got;
        if (got < want) {
            return done;
        }
    }
    return done + Filter::ReadDirect(dest + done, n - done);
}

std::size_t StdFile::DataRead()
{
    if (m_bytes_left == 0) {
        return 0;
    }
    SyncStream();
    std::size_t want = m_buf_size;
    if (m_bytes_left > 0) {
        want = static_cast<std::size_t>(
            std::min<std::int64_t>(m_bytes_left, static_cast<std::int64_t>(want)));
    }
    const std::size_t got = std::fread(mp_buf_begin, 1, want, m_stream);
    NoteRead(got, want);
    if (m_bytes_left > 0) {
        m_bytes_left -= static_cast<std::int64_t>(got);
    }
    return got;
}

std::size_t StdFile::DataWrite()
{
    if (m_mode == e_open_append) {
        FFSEEK(m_stream, 0, SEEK_END);
        NoteStreamOffset(-1);
    } else if (StreamOffset() != m_write_pos) {
        // The pending bytes stay in the buffer and are written at the write position.
        NoteStreamOffset(-1);
        MVN_ASSERT(FFSEEK(m_stream, m_write_pos, e_begin) == 0, "mvn::Filters::StdFile::DataWrite",
                   "Operation file seek failed");
    }
    const std::size_t bytes_to_write = static_cast<std::size_t>(mp_pos - mp_buf_begin);
    std::size_t count_bytes = 0;
    if (bytes_to_write) {
        count_bytes = std::fwrite(mp_buf_begin, 1, bytes_to_write, m_stream);
    }
    m_write_pos += static_cast<std::int64_t>(count_bytes);
    if (m_mode != e_open_append) {
        NoteStreamOffset(count_bytes == bytes_to_write ? m_write_pos : -1);
    }
    if (count_bytes != bytes_to_write) {
        NoteWriteError();
    }
    MVN_ASSERT(count_bytes == bytes_to_write, "mvn::Filters::StdFile::DataWrite",
               "Error writing to the file");
    return count_bytes;
}

void StdFile::NoteWriteError()
{
    if (m_write_error == 0) {
        // A short write always comes with errno; EIO stands in should it not.
        m_write_error = errno != 0 ? errno : EIO;
    }
}

void StdFile::Flush()
{
    if (m_is_input) {
        return;
    }
    DataWrite();
    mp_pos = mp_buf_begin;
    m_win_size = m_buf_size;
    const bool flushed = std::fflush(m_stream) == 0;
    if (!flushed) {
        NoteWriteError();
    }
    MVN_ASSERT(flushed, "mvn::Filters::StdFile::Flush", "Error writing to the file");
}

void StdFile::Seek(std::int64_t offset, ReferencePos origin)
{
    if (m_is_input && origin == e_begin && offset >= m_pos &&
        offset - m_pos < static_cast<std::int64_t>(m_win_size)) {
        // The target lies in the window: move there without reading.
        Consume(static_cast<std::size_t>(offset - m_pos));
        m_count = 0;
        m_write_pos = m_pos;
        return;
    }
    if (!m_is_input && mp_pos != mp_buf_begin) {
        // Write what is pending first, so that no output is lost by the move.
        DataWrite();
        mp_pos = mp_buf_begin;
        m_win_size = m_buf_size;
    }
    // The current position of the filter is m_pos, not the stream's offset (which is ahead by
    // the bytes buffered for reading).
    int whence = origin;
    std::int64_t target = offset;
    if (origin == e_cur) {
        whence = SEEK_SET;
        if (__builtin_add_overflow(m_pos, offset, &target)) {
            target = -1;
        }
    }
    NoteStreamOffset(-1);
    if (FFSEEK(m_stream, target, whence) != 0) {
        std::clearerr(m_stream);
        ResetWindow();
        MVN_ASSERT(false, "mvn::Filters::StdFile::Seek", "File seek failed");
    }
    m_pos = Platform::TellFile(m_stream);
    NoteStreamOffset(m_pos);
    ResetWindow();
    m_write_pos = m_pos;
}

Filter* StdFile::CreateInputIterator()
{
    MVN_ASSERT(CanSeek() && IsInputFilter(), "mvn::Filters::StdFile::CreateInputIterator",
               "CreateInputIterator is not supported by this filter");
    return new StdFile(*this);
}

bool IsSameFile(const UString& a, const UString& b)
{
    if (a.IsEmpty() || b.IsEmpty()) {
        return a.IsEmpty() && b.IsEmpty();
    }
    const int same = Platform::SameFile(a.ConvertToUtf8(), b.ConvertToUtf8());
    MVN_ASSERT(same >= 0, "mvn::Filters::IsSameFile", "Unable to compare the files");
    return same == 1;
}

}  // namespace Filters
}  // namespace mvn
