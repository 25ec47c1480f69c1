#pragma once
// A file in the temporary folder, made on first use and removed when the object dies. A
// document keeps one for the data of streams it creates; saving uses one to replace a file.

#include <cstdio>

#include "Common/UString.h"

namespace mvn {
namespace Filters {
class Filter;
}

namespace SDF {

class TempFile {
public:
    // Nothing is created yet.
    TempFile();
    // A file that will be made in `folder` (saving makes its output next to the target, so
    // that moving it there is a rename).
    explicit TempFile(const UString& folder);
    // Close (its answer ignored).
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The file's full path. The first call creates the file (empty, with the prefix "Mvn") in
    // the temporary folder: the process-wide setting when not empty, otherwise the system's.
    const UString& GetTempFilePath();
    // Creates the file when needed and opens it for reading and writing (once).
    void OpenTempFile();
    // The file's read/write descriptor (the file is created first when needed). It stays owned
    // by this object and is closed by Close.
    int GetDescriptor();
    // New filters over the open file (opened first when needed); they do not own the file and
    // share its one stream, each keeping its own position.
    Filters::Filter* CreateOutputFilter();
    Filters::Filter* CreateInputFilter();

    // Closes the file and removes it. False when the file system refused.
    bool Close();
    // Closes the file and moves it onto `target`, replacing an existing file (a rename, or a
    // copy across file systems). False when the file system refused; the temporary file then
    // stays until Close or destruction.
    bool MoveTo(const UString& target);
    // Closes the file and writes its bytes into `target` (a device or a FIFO, which is written
    // into, never replaced); the file stays until Close or destruction. False when the file
    // system refused.
    bool CopyInto(const UString& target);

    // The process-wide folder setting; empty (use the system's folder) unless the embedding
    // program sets it.
    static UString& TempFolderSetting();

private:
    // Closes the stream and the descriptor when open. False when closing failed.
    bool CloseFile();

    UString m_folder;
    std::FILE* m_stream = nullptr;
    int m_fd = -1;  // descriptor made with the file, until the stream takes it over
    UString m_path;
};

}  // namespace SDF
}  // namespace mvn
