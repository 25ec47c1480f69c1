#include "Platform/FileSystem.h"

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

    // Lexical normalisation: split on '/', drop "" and ".", let ".." remove a part.
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= full.size()) {
        std::size_t j = full.find('/', i);
        if (j == std::string::npos) {
            j = full.size();
        }
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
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
