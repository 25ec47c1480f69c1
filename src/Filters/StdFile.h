#pragma once
// A file as the end of a filter chain: read mode makes an input filter, the other modes an
// output filter. Offsets are 64-bit.

#include <cstdio>
#include <memory>
#include <string>

#include "Common/UString.h"
#include "Filters/BufFilter.h"

namespace mvn {
namespace Filters {

class StdFile : public BufFilter {
public:
    enum OpenMode {
        e_open_read = 0,       // "rb", input
        e_open_write = 1,      // "wb", output
        e_open_append = 2,     // "a+b", output; Count starts at the file size
        e_open_read_write = 3  // "r+b", output
    };

    // Opens the file at `path`; the stored path is the absolute form.
    explicit StdFile(const UString& path, OpenMode mode = e_open_read);
    // Opens the file at a UTF-8 path for reading.
    explicit StdFile(const char* path);
    // Over a stream the caller owns and closes. Reading starts at file offset 0 whatever the
    // stream's position; the path is empty.
    StdFile(std::FILE* stream, OpenMode mode);
    // Closes the stream when owned; writes nothing (flush first).
    ~StdFile() override;

    const char* GetName() const override;
    void Consume(std::size_t n) override;
    // Input: at most n more bytes are delivered, counted from the position (bytes already in
    // the window included).
    void SetStreamLength(std::uint64_t n) override;
    void Flush() override;
    bool CanSeek() override;
    // On an output file the pending bytes are written first.
    void Seek(std::int64_t offset, ReferencePos origin) override;
    std::int64_t Tell() override;
    // A new StdFile with its own buffer sharing this stream, starting at this filter's
    // position; this filter must outlive it.
    Filter* CreateInputIterator() override;
    const UString& GetFilePath() const override;
    // Output: the system's error number (errno) of the first write to the file that failed
    // (ENOSPC on a full disk), so that a caller can say why; 0 while none has.
    int GetWriteError() const { return m_write_error; }
    std::size_t Process() override;
    // Blocks of at least the buffer size are read from the file straight into dest.
    std::size_t ReadDirect(std::uint8_t* dest, std::size_t n) override;

private:
    explicit StdFile(StdFile& other);  // iterator

    void InitW(const UString& path);
    std::size_t DataRead();
    // Moves the stream to the position when another filter sharing it has moved it.
    void SyncStream();
    // The stream's offset: tracked for streams the filters opened themselves (they and their
    // iterators are its only users), asked from the stream otherwise.
    std::int64_t StreamOffset();
    void NoteStreamOffset(std::int64_t offset);
    // After reading `got` of `wanted` bytes from the position.
    void NoteRead(std::size_t got, std::size_t wanted);
    std::size_t DataWrite();
    // Records errno as the write error when it is the first one.
    void NoteWriteError();

    std::FILE* m_stream = nullptr;
    std::int64_t m_pos = 0;        // file offset of the next byte delivered or taken
    std::int64_t m_write_pos = 0;  // file offset at which buffered output is written
    bool m_owns_stream = false;
    std::int64_t m_bytes_left = -1;  // input: bytes that may still be read from the file
                                     // (beyond the window); -1: no limit
    OpenMode m_mode;
    UString m_path;
    // The offset of an owned stream, shared with the iterators; -1 when unknown.
    std::shared_ptr<std::int64_t> m_stream_offset;
    int m_write_error = 0;
};

// Whether two paths name the same file. Two empty paths are the same; one empty path is not.
// Throws when neither file can be examined.
bool IsSameFile(const UString& a, const UString& b);

}  // namespace Filters
}  // namespace mvn
