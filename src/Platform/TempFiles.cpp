#include "Platform/TempFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Platform/FileSystem.h"

namespace mvn {
namespace Platform {

namespace {

bool WriteAll(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

// Copies the bytes of `in` to `out`.
bool CopyData(int in, int out)
{
    std::vector<char> buf(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(in, buf.data(), buf.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!WriteAll(out, buf.data(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The process's file-mode creation mask. umask() can only be read by setting it, which leaves
// the process with another mask for a moment: a file another thread makes then would get the
// wrong permissions. The kernel also shows the mask in /proc/self/status; setting and restoring
// it is left for a system without that line.
mode_t ProcessUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(mask & 0777);
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The permissions a file moved onto `to` gets: those of the file it replaces, or the usual
// ones of a new file.
mode_t TargetMode(const std::string& to)
{
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0) {
        return st.st_mode & 07777;
    }
    return 0666 & ~ProcessUmask();
}

// Gives `path` the permissions of the file it will replace and writes its data to disk, so
// that a rename replaces `to` by a complete file.
bool PrepareForRename(const std::string& path, const std::string& to)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = SetReplacingPermissions(fd, to) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Copies `from` next to `to` under a unique name, then renames the copy onto `to`, so that `to`
// is replaced in one step or not at all.
bool CopyOver(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    std::string copy_path;
    const int out = CreateTempFile(DirectoryOf(to), ".mvn-move-", copy_path);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = CopyData(in, out) && SetReplacingPermissions(out, to) && ::fsync(out) == 0;
    ::close(in);
    ok = ::close(out) == 0 && ok;
    if (ok && ::rename(copy_path.c_str(), to.c_str()) == 0) {
        return true;
    }
    ::unlink(copy_path.c_str());
    return false;
}

}  // namespace

std::string GetTempFolder()
{
    const char* env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir;
}

int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& path)
{
    if (folder.find('\0') != std::string::npos || prefix.find('/') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    std::string name = folder;
    if (name.empty() || name.back() != '/') {
        name.push_back('/');
    }
    name += prefix;
    name += "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    path = name;
    return fd;
}

bool SetReplacingPermissions(int fd, const std::string& target)
{
    return ::fchmod(fd, TargetMode(target)) == 0;
}

bool MoveFile(const std::string& from, const std::string& target_path)
{
    OutputTarget target;
    if (from.empty() || target_path.empty() || !ResolveOutputTarget(target_path, target)) {
        return false;
    }
    const std::string& to = target.path;
    if (target.special) {
        if (!CopyFileInto(from, to)) {
            return false;
        }
        ::unlink(from.c_str());
        return true;
    }
    if (!PrepareForRename(from, to)) {
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    if (errno != EXDEV) {
        return false;
    }
    if (!CopyOver(from, to)) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

bool CopyFileInto(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    const bool copied = CopyData(in, out);
    ::close(in);
    // A device may report a failed write (no room) only when it is closed.
    const bool closed = ::close(out) == 0;
    return copied && closed;
}

bool RemoveFile(const std::string& path)
{
    if (path.empty()) {
        return true;
    }
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace Platform
}  // namespace mvn
