#pragma once
// A file's bytes mapped into memory, over POSIX. For reading and writing (Map), the file is
// sized to the mapping's length first (ftruncate), then mapped shared, so bytes written through
// the mapping are the file's bytes and exist only once. For reading (MapForReading), a whole
// file is mapped read-only: its bytes are read where the system keeps them, without a copy.

#include <cstddef>
#include <cstdint>
#include <string>

namespace mvn {
namespace Platform {

class FileMapping {
public:
    FileMapping() = default;
    // Unmap.
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // Sets the size of the open file `fd` to `length` bytes (new bytes read as zero) and maps
    // them read-write. The descriptor is not kept: the mapping stays valid after it is closed.
    // False, with nothing mapped, when the file cannot be sized or mapped (errno tells why) or
    // `length` is 0.
    bool Map(int fd, std::size_t length);
    // Maps the whole file at `path` (UTF-8) for reading only; the memory must not be written.
    // False, with nothing mapped, when the file cannot be opened or mapped or is empty.
    bool MapForReading(const std::string& path);
    // Releases the mapping; the memory must not be touched afterwards. Nothing when unmapped.
    void Unmap();

    std::uint8_t* Data() const { return mp_data; }
    std::size_t Length() const { return m_length; }
    bool IsMapped() const { return mp_data != nullptr; }

private:
    std::uint8_t* mp_data = nullptr;
    std::size_t m_length = 0;
};

}  // namespace Platform
}  // namespace mvn
