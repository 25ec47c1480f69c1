#include "Platform/PendingFile.h"

#include <unistd.h>

#include "Platform/FileSystem.h"
#include "Platform/TempFiles.h"

namespace mvn {
namespace Platform {

namespace {

// Bytes of the final name kept in the temporary one, so that it stays within the system's limit
// of 255 bytes per name.
constexpr std::size_t kMaxNameBytes = 200;

}  // namespace

PendingFile::~PendingFile() { Abandon(); }

bool PendingFile::Create(const std::string& final_path)
{
    Abandon();
    OutputTarget target;
    if (!ResolveOutputTarget(final_path, target)) return false;
    const std::size_t slash = target.path.rfind('/');
    // Beside the file it replaces, so that one rename puts it in place; a device or a FIFO is
    // written into from a file in the temporary folder (its own folder may not be writable).
    const std::string folder = target.special               ? GetTempFolder()
                               : slash == std::string::npos ? std::string(".")
                               : slash == 0                 ? std::string("/")
                                                            : target.path.substr(0, slash);
    const std::string name =
        target.path.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kMaxNameBytes);
    std::string temp_path;
    const int fd = CreateTempFile(folder, "." + name + ".", temp_path);
    if (fd < 0) return false;
    mp_stream = fdopen(fd, "wb");
    if (mp_stream == nullptr) {
        ::close(fd);
        RemoveFile(temp_path);
        return false;
    }
    m_temp_path = temp_path;
    m_final_path = final_path;
    m_target = target;
    return true;
}

bool PendingFile::CloseStream()
{
    if (mp_stream == nullptr) return true;
    const bool ok = m_target.special || SetReplacingPermissions(fileno(mp_stream), m_target.path);
    const bool closed = std::fclose(mp_stream) == 0;
    mp_stream = nullptr;
    return ok && closed;
}

bool PendingFile::Commit()
{
    if (m_temp_path.empty()) return false;
    // The temporary file is in the folder of the final path, so one rename puts it in place:
    // every reader sees the old file or the complete new one. Its data is not forced to disk
    // first (a page image is not a document being saved over): that wait, 5 to over 100 ms a
    // file, was a large part of converting a small page.
    // A device or a FIFO is written into, never replaced.
    const bool placed =
        CloseStream() &&
        (m_target.special ? CopyFileInto(m_temp_path, m_target.path)
                          : std::rename(m_temp_path.c_str(), m_target.path.c_str()) == 0);
    if (!placed) {
        Abandon();
        return false;
    }
    if (m_target.special) RemoveFile(m_temp_path);
    m_temp_path.clear();
    return true;
}

void PendingFile::Abandon()
{
    if (mp_stream != nullptr) std::fclose(mp_stream);
    mp_stream = nullptr;
    if (!m_temp_path.empty()) RemoveFile(m_temp_path);
    m_temp_path.clear();
}

}  // namespace Platform
}  // namespace mvn
