#pragma once
// mvn::SDF::SaveLock: holds the target file of a save open for the length of the save. Opening
// it creates a missing file, so a save to a folder that cannot be written fails before any
// work is done. Through a symbolic link it opens (and may create) the file the link names. A
// device or a FIFO is not held open; the lock only checks that it may be written.

#include <memory>
#include <string>

#include "Common/UString.h"

namespace mvn {
namespace Filters {
class StdFile;
}

namespace SDF {

class SaveLock {
public:
    // Opens `path` for appending (creating it when missing). Throws "Access to <path> was
    // denied" when it cannot; when a symbolic link on the way loops, or the folder that would
    // hold the file does not exist, a message naming the link or the folder instead.
    explicit SaveLock(const UString& path);
    // Closes the file; when the save did not succeed (Commit was not called) and this lock
    // created the file, the file is removed again.
    ~SaveLock();
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    // The save succeeded: the file stays.
    void Commit() { m_committed = true; }
    bool CreatedFile() const { return m_created; }

private:
    // The file opened: the path, or the file a link there names.
    std::string m_file;
    std::unique_ptr<Filters::StdFile> mp_file;
    bool m_created = false;
    bool m_committed = false;
};

}  // namespace SDF
}  // namespace mvn
