#include "Platform/FileMapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace mvn {
namespace Platform {

FileMapping::~FileMapping() { Unmap(); }

bool FileMapping::Map(int fd, std::size_t length)
{
    Unmap();
    if (length == 0 || length > static_cast<std::size_t>(std::numeric_limits<off_t>::max())) {
        errno = EINVAL;
        return false;
    }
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

void FileMapping::Unmap()
{
    if (mp_data) {
        ::munmap(mp_data, m_length);
        mp_data = nullptr;
        m_length = 0;
    }
}

}  // namespace Platform
}  // namespace mvn
