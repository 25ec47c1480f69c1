#pragma once
// Temporary files over POSIX: the system's temporary folder, unique files made atomically,
// moving a file over another and removing files. Paths are UTF-8.

#include <string>

namespace mvn {
namespace Platform {

// The system's temporary folder: $TMPDIR when it is set and not empty, otherwise "/tmp".
// The answer carries no trailing '/' (except for "/" itself).
std::string GetTempFolder();

// Creates a new empty file "<folder>/<prefix>XXXXXX" with a unique name (O_EXCL, mode 0600)
// and returns its open read/write descriptor, or -1 when no file could be made (errno tells
// why). `path` receives the file's full path.
int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& path);

// Gives the open file `fd` the permissions of the file `target` it is to replace, or those of a
// new file (0666 less the process's umask) when there is none. False when they cannot be set.
bool SetReplacingPermissions(int fd, const std::string& target);

// Moves the file `from` onto `to`, replacing an existing file: a rename when both lie on one
// file system, otherwise a copy; either way the data is written to disk first and the file
// takes the permissions of the file it replaces (a new file the usual ones). A symbolic link at
// `to` is followed (ResolveOutputTarget): the file it names is replaced and the link stays. A
// device or a FIFO at `to` is written into (CopyFileInto), and `from` is removed after. False on
// any failure; `from` then still exists and a regular `to` is unchanged or absent.
bool MoveFile(const std::string& from, const std::string& to);

// Writes the bytes of the file `from` into the file `to`, which is opened for writing as it is
// (a device or a FIFO; a regular file is cut to them) and never replaced or made. False on any
// failure.
bool CopyFileInto(const std::string& from, const std::string& to);

// Removes a file. True when it is gone (also when it never existed).
bool RemoveFile(const std::string& path);

}  // namespace Platform
}  // namespace mvn
