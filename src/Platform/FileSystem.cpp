#include "Platform/FileSystem.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <vector>

static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

namespace mvn {
namespace Platform {

std::FILE* OpenFile(const std::string& path, const char* mode)
{
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(path.c_str(), mode);
}

namespace {

// Whether `st` is a regular file of at most `max_bytes`; errno tells why not.
bool IsBoundedRegularFile(const struct stat& st, std::uint64_t max_bytes)
{
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        errno = EFBIG;
        return false;
    }
    return true;
}

// The descriptor of the regular file at `path` open for reading (see OpenRegularFile); -1 with
// errno set otherwise.
int OpenRegularDescriptor(const std::string& path, std::uint64_t max_bytes)
{
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !IsBoundedRegularFile(st, max_bytes)) {
        return -1;
    }
    // Without waiting, should the path have become a FIFO since; examined again once open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !IsBoundedRegularFile(st, max_bytes) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Opens `path` on the descriptor `fd`, which is closed: with the lowest free descriptor taken.
bool OpenOnDescriptor(const char* path, int flags, int fd)
{
    const int got = ::open(path, flags);
    if (got < 0) {
        return false;
    }
    if (got != fd) {
        ::dup2(got, fd);
        ::close(got);
    }
    return true;
}

}  // namespace

std::FILE* OpenRegularFile(const std::string& path, std::uint64_t max_bytes)
{
    const int fd = OpenRegularDescriptor(path, max_bytes);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

bool ReadRegularFile(const std::string& path, std::uint64_t max_bytes,
                     std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    const int fd = OpenRegularDescriptor(path, max_bytes);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
            const int error = n == 0 ? 0 : n < 0 ? errno : EFBIG;
            ::close(fd);
            if (error != 0) {
                bytes.clear();
                errno = error;
                return false;
            }
            return true;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

void OpenClosedStandardStreams()
{
    // In order, so that the lowest free descriptor is the one being opened.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int mode = fd == 0 ? O_RDONLY : O_WRONLY;
        if (!OpenOnDescriptor("/dev/null", mode | O_NOCTTY, fd)) {
            OpenOnDescriptor("/", O_RDONLY | O_DIRECTORY, fd);
        }
    }
}

int SeekFile(std::FILE* stream, std::int64_t offset, int whence)
{
    return fseeko(stream, static_cast<off_t>(offset), whence);
}

std::int64_t TellFile(std::FILE* stream) { return static_cast<std::int64_t>(ftello(stream)); }

bool AbsolutePath(const std::string& path, std::string& out)
{
    if (path.empty()) {
        return false;
    }
    std::string full;
    if (path[0] != '/') {
        std::vector<char> cwd(4096);
        while (!getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE || cwd.size() > (1u << 20)) {
                return false;
            }
            cwd.resize(cwd.size() * 2);
        }
        full = cwd.data();
        full += '/';
    }
    full += path;

    // Split on '/', dropping "" and "."; ".." stays, for the system to take from the folder
    // before it (after a symbolic link, not the one written before it).
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= full.size()) {
        std::size_t j = full.find('/', i);
        if (j == std::string::npos) {
            j = full.size();
        }
        std::string part = full.substr(i, j - i);
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    std::string result;
    for (const std::string& part : parts) {
        result.push_back('/');
        result.append(part);
    }
    if (result.empty()) {
        result.push_back('/');
    }
    out.swap(result);
    return true;
}

bool ResolveOutputTarget(const std::string& path, OutputTarget& out)
{
    // At most this many links are followed, as the system does when it opens a path.
    constexpr int kMaxLinks = 40;
    out.path = path;
    out.special = false;
    out.folder = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device, a FIFO or a folder (also behind links, such as /dev/stdout, whose last link
        // may name no path at all): opened by the path given.
        out.folder = S_ISDIR(st.st_mode);
        out.special = !out.folder;
        return true;
    }
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat lst {};
        if (::lstat(out.path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) {
            return true;
        }
        if (hops == kMaxLinks) {
            break;
        }
        std::vector<char> buf(PATH_MAX);
        const ssize_t n = ::readlink(out.path.c_str(), buf.data(), buf.size());
        if (n < 0) {
            return false;
        }
        if (n == 0 || static_cast<std::size_t>(n) >= buf.size()) {
            errno = n == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        std::string target(buf.data(), static_cast<std::size_t>(n));
        if (target[0] != '/') {
            const std::size_t slash = out.path.rfind('/');
            if (slash != std::string::npos) {
                target = out.path.substr(0, slash + 1) + target;
            }
        }
        out.path = target;
    }
    errno = ELOOP;
    return false;
}

std::string FindLoopingLink(const std::string& path)
{
    // Each leading part in turn, up to the next separator: the first that loops is the link.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0 && errno == ELOOP) {
            return part;
        }
        if (end == std::string::npos) {
            return std::string();
        }
    }
}

std::string LinkLoopsText(const std::string& link)
{
    return "The symbolic link " + link +
           " loops: its links lead round in a circle (or more than 40 deep)";
}

std::string PathErrorText(const std::string& path, int error)
{
    if (error == ELOOP) {
        const std::string link = FindLoopingLink(path);
        if (!link.empty()) {
            return LinkLoopsText(link);
        }
    }
    return std::generic_category().message(error);
}

std::string FindMissingFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return std::string();  // the working folder or the root
    }
    const std::string folder = path.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) != 0 && errno == ENOENT ? folder : std::string();
}

bool CanWrite(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool TruncateFile(const std::string& path, std::uint64_t size)
{
    return !path.empty() && ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

int SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    const bool ok_a = !a.empty() && ::stat(a.c_str(), &sa) == 0;
    const int err_a = errno;
    const bool ok_b = !b.empty() && ::stat(b.c_str(), &sb) == 0;
    if (!ok_a && !ok_b) {
        errno = err_a ? err_a : ENOENT;
        return -1;
    }
    if (!ok_a || !ok_b) {
        return 0;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}

std::uint64_t CopyFileBytes(int from, std::uint64_t offset, std::uint64_t length, int to)
{
    // One call moves at most about 2 GB.
    constexpr std::uint64_t kStep = std::uint64_t(1) << 30;
    std::uint64_t done = 0;
    bool use_copy_range = true;
    while (done < length) {
        const auto n = static_cast<std::size_t>(std::min(length - done, kStep));
        auto at = static_cast<off_t>(offset + done);
        ssize_t k;
        if (use_copy_range) {
            k = ::copy_file_range(from, &at, to, nullptr, n, 0);
            if (k < 0 && errno != EINTR) {
                // Not between these files (an old kernel, other file systems): try sendfile.
                use_copy_range = false;
                continue;
            }
        } else {
            k = ::sendfile(to, from, &at, n);
        }
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            break;  // refused, or the source ends early
        }
        done += static_cast<std::uint64_t>(k);
    }
    return done;
}

}  // namespace Platform
}  // namespace mvn
