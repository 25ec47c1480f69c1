/*
 * Fills the buffer through getrandom, moving the pointer and the count past each partial answer
 * until nothing is left. Where the kernel lacks the call, the device supplies the rest; any other
 * error but an interruption throws.
 */
#include "Platform/Random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "Common/Exception.h"

namespace mvn {
namespace Platform {

namespace {

// The device read when the kernel has no getrandom call; false when it cannot be read.
bool ReadURandom(std::uint8_t* out, std::size_t count)
{
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    while (count) {
        const ssize_t got = ::read(fd, out, count);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // An end of file counts as failure too: repeating a read that gives 0 bytes would never
        // end.
        if (got <= 0) {
            ::close(fd);
            return false;
        }
        out += got;
        count -= static_cast<std::size_t>(got);
    }
    ::close(fd);
    return true;
}

}  // namespace

void RandomBytes(std::uint8_t* out, std::size_t count)
{
    while (count) {
        const ssize_t got = ::getrandom(out, count, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Both arguments already stand past the bytes received, so only the remainder is read.
            const bool ok = errno == ENOSYS && ReadURandom(out, count);
            MVN_ASSERT(ok, "mvn::Platform::RandomBytes", "No random bytes available");
            return;
        }
        out += got;
        count -= static_cast<std::size_t>(got);
    }
}

}  // namespace Platform
}  // namespace mvn
