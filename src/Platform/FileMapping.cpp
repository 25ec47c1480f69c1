/*
 * Maps a file through mmap, either resized for writing or whole for reading. Both ways release the
 * old mapping first and set pointer and length only after mmap succeeds, so a failed call still
 * loses what was mapped before.
 */
#include "Platform/FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace mvn {
namespace Platform {

FileMapping::~FileMapping() { Unmap(); }

bool FileMapping::Map(int fd, std::size_t length)
{
    Unmap();
    // The upper bound keeps the cast to off_t from overflowing.
    if (length == 0 || length > static_cast<std::size_t>(std::numeric_limits<off_t>::max())) {
        errno = EINVAL;
        return false;
    }
    // Sized before mapping, since touching a page wholly past the file's end raises SIGBUS.
    int rc;
    do {
        rc = ::ftruncate(fd, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        return false;
    }
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        return false;
    }
    mp_data = static_cast<std::uint8_t*>(p);
    m_length = length;
    return true;
}

bool FileMapping::MapForReading(const std::string& path)
{
    Unmap();
    // c_str() would stop at an embedded NUL and name a different path.
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    void* p = MAP_FAILED;
    // An empty file skips mmap, which refuses length 0, and p stays MAP_FAILED.
    if (::fstat(fd, &info) == 0 && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) <= std::numeric_limits<std::size_t>::max()) {
        p = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    if (p == MAP_FAILED) return false;
    mp_data = static_cast<std::uint8_t*>(p);
    m_length = static_cast<std::size_t>(info.st_size);
    return true;
}

void FileMapping::Unmap()
{
    if (mp_data) {
        ::munmap(mp_data, m_length);
        // Cleared so that the destructor does not unmap the range again.
        mp_data = nullptr;
        m_length = 0;
    }
}

}  // namespace Platform
}  // namespace mvn
