#pragma once
// Files by UTF-8 path with 64-bit offsets, absolute paths and file identity, over POSIX.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mvn {
namespace Platform {

// Opens a file by UTF-8 path with a C mode string ("rb", "wb", "a+b", "r+b", "w+b"). The file
// is not locked. Null when the file cannot be opened (errno tells why).
std::FILE* OpenFile(const std::string& path, const char* mode);

// Opens the file at `path` for reading when it is a regular file (or a link to one) of at most
// `max_bytes` bytes, without ever waiting: a FIFO, a device or a socket is refused before it is
// opened (a FIFO would wait for a writer, a device may never end). Null otherwise, errno telling
// why: the system's reason when it cannot be examined or opened, EISDIR for a folder, EINVAL
// for a file of another kind, EFBIG for a larger file.
std::FILE* OpenRegularFile(const std::string& path, std::uint64_t max_bytes = UINT64_MAX);

// The bytes of the regular file at `path` when it holds at most `max_bytes` (a file that grows
// past them while it is read is refused too). False otherwise, errno telling why as for
// OpenRegularFile (EIO, or the system's reason, when a read fails).
bool ReadRegularFile(const std::string& path, std::uint64_t max_bytes,
                     std::vector<std::uint8_t>& bytes);

// Makes sure that standard input, output and error (descriptors 0, 1 and 2) are open: each one
// that is closed is opened on /dev/null (or, without it, on the root folder, which takes no
// writes). A file the program opens afterwards then never takes one of them, so what is printed
// never goes into it. For the start of a program, before anything opens a file.
void OpenClosedStandardStreams();

// fseek/ftell with 64-bit offsets; whence is SEEK_SET, SEEK_CUR or SEEK_END.
// SeekFile returns 0 on success; TellFile returns -1 on failure.
int SeekFile(std::FILE* stream, std::int64_t offset, int whence);
std::int64_t TellFile(std::FILE* stream);

// The absolute form of `path`, which names the same file as `path` does: a relative path is
// taken from the working directory, and "." parts and repeated or closing separators are
// removed. ".." parts stay: the system takes each from the folder that the part before it names,
// which after a symbolic link is not the folder written before it. The file need not exist.
// False for an empty path or when the working directory is unknown.
bool AbsolutePath(const std::string& path, std::string& out);

// Where a file written to `path` goes. A symbolic link that the path names is followed, and so is
// each link it leads to (a relative one from the folder that holds the link), also when the file
// named last does not exist yet: that file is written or made, and the links stay links.
// `special` is set when it is an existing file other than a regular file or a folder (a device,
// a FIFO, a socket): such a file is written into, never replaced; `folder` when it is an existing
// folder (also behind links), which no file can be written to. A path that names no link, or a
// link the system resolves by itself to a file that is not regular, stays as it is.
struct OutputTarget {
    std::string path;
    bool special = false;
    bool folder = false;
};
// False (errno ELOOP) when the links lead round in a circle or more than 40 deep, or (errno
// tells why) when a link cannot be read.
bool ResolveOutputTarget(const std::string& path, OutputTarget& out);

// The leading part of `path` (a folder on the way, or the whole path) that is the first symbolic
// link the system cannot follow because the links from it lead round in a circle or more than 40
// deep; empty when there is none.
std::string FindLoopingLink(const std::string& path);

// "The symbolic link <link> loops: its links lead round in a circle (or more than 40 deep)".
std::string LinkLoopsText(const std::string& link);

// Why an operation on `path` failed with the system's error number `error`, to follow the path
// in a message: the system's text ("Permission denied", "Is a directory"), or for links that
// loop, LinkLoopsText of the first such link on the way (FindLoopingLink).
std::string PathErrorText(const std::string& path, int error);

// The folder that would hold `path` (the part before its last separator) when it does not
// exist; empty when it exists or cannot be examined for another reason.
std::string FindMissingFolder(const std::string& path);

// Whether this process may write to the file at `path` (which exists).
bool CanWrite(const std::string& path);

// Whether a file (or anything else) exists at `path`.
bool FileExists(const std::string& path);

// Cuts the file at `path` to `size` bytes. False when the file system refused.
bool TruncateFile(const std::string& path, std::uint64_t size);

// Whether two paths name the same file (same device and inode, so hard links, symbolic links
// and different spellings of one path match). 1: same, 0: different or only one exists,
// -1: neither can be examined (errno tells why).
int SameFile(const std::string& a, const std::string& b);

// Copies `length` bytes at `offset` of the open file `from` to the open file `to` at its
// current position, inside the kernel (no pass through this process's memory). Returns the
// bytes copied; fewer when the kernel cannot copy between these files or a write fails (errno
// tells why), and the caller writes the rest itself.
std::uint64_t CopyFileBytes(int from, std::uint64_t offset, std::uint64_t length, int to);

}  // namespace Platform
}  // namespace mvn
