#include "Platform/PendingFile.h"

#include <unistd.h>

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
    const std::size_t slash = final_path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : final_path.substr(0, slash);
    const std::string name =
        final_path.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, kMaxNameBytes);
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
    return true;
}

bool PendingFile::CloseStream()
{
    if (mp_stream == nullptr) return true;
    const bool ok = SetReplacingPermissions(fileno(mp_stream), m_final_path);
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
    if (!CloseStream() || std::rename(m_temp_path.c_str(), m_final_path.c_str()) != 0) {
        Abandon();
        return false;
    }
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
