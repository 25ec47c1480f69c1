#pragma once
// mvn::Platform::PendingFile: an output file written under a hidden temporary name in the folder
// of its final path (".<name>.XXXXXX") and moved onto the final path only when it is complete.
// A pending file that is not committed is removed with its owner, so a failed or abandoned
// output never leaves an empty or partial file and never touches an earlier file of the final
// name. Paths are UTF-8.

#include <cstdio>
#include <string>

namespace mvn {
namespace Platform {

class PendingFile {
public:
    PendingFile() = default;
    // Removes the temporary file unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the empty temporary file for `final_path`, open for writing. False when it cannot
    // be created (the folder is missing or not writable; errno tells why).
    bool Create(const std::string& final_path);

    const std::string& GetTempPath() const { return m_temp_path; }
    const std::string& GetFinalPath() const { return m_final_path; }
    // The open stream over the temporary file, owned by this object; null when not created.
    std::FILE* GetStream() const { return mp_stream; }

    // Closes the file (when open) and renames it onto the final path, with the permissions of
    // the file it replaces or of a new file; its data is left to the system to write (no wait
    // for the disk). False on any failure; the temporary file is then removed and the final
    // path is as it was.
    bool Commit();
    // Closes and removes the temporary file.
    void Abandon();

private:
    bool CloseStream();

    std::FILE* mp_stream = nullptr;
    std::string m_temp_path;
    std::string m_final_path;
};

}  // namespace Platform
}  // namespace mvn
