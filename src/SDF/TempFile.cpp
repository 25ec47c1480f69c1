/*
 * Creates a temporary file on demand, lends out its descriptor, stream and filters, and at the end
 * removes, moves or copies it. GetTempFilePath makes the file and keeps its path and descriptor;
 * OpenTempFile wraps that descriptor in the one stream the filters share, so the filters must not
 * be used once CloseFile has run. A non-empty m_path means there is still a file to remove.
 */
#include "SDF/TempFile.h"

#include <unistd.h>

#include <string>

#include "Common/Exception.h"
#include "Filters/StdFile.h"
#include "Platform/TempFiles.h"

namespace mvn {
namespace SDF {

namespace {
// The longest folder setting used, in UTF-16 units.
constexpr std::size_t kMaxFolderUnits = 259;
}  // namespace

UString& TempFile::TempFolderSetting()
{
    static UString setting;
    return setting;
}

TempFile::TempFile() = default;

TempFile::TempFile(const UString& folder) : m_folder(folder) {}

TempFile::~TempFile() { Close(); }

const UString& TempFile::GetTempFilePath()
{
    if (!m_path.IsEmpty()) {
        return m_path;
    }
    std::string folder;
    // The object's own folder goes first and in full; only the process-wide setting is cut to
    // kMaxFolderUnits.
    const UString& setting = TempFolderSetting();
    if (!m_folder.IsEmpty()) {
        folder = m_folder.ConvertToUtf8();
    } else if (!setting.IsEmpty()) {
        folder = setting.SubStr(0, kMaxFolderUnits).ConvertToUtf8();
    } else {
        folder = Platform::GetTempFolder();
    }
    MVN_ASSERT(!folder.empty(), "mvn::SDF::TempFile::GetTempFilePath", "Could not open TEMP path");

    std::string path;
    const int fd = Platform::CreateTempFile(folder, "Mvn", path);
    MVN_ASSERT(fd >= 0, "mvn::SDF::TempFile::GetTempFilePath", "Failed creating a temporary file");
    m_fd = fd;
    m_path = UString(path, UString::e_utf8_bytes);
    return m_path;
}

void TempFile::OpenTempFile()
{
    GetTempFilePath();
    if (m_stream) {
        return;
    }
    // The descriptor made with the file is used, so the file opened is the one created.
    if (m_fd >= 0) {
        m_stream = ::fdopen(m_fd, "w+b");
        if (m_stream) {
            // fclose now closes the descriptor, so forgetting it here keeps CloseFile from closing
            // it twice.
            m_fd = -1;
        }
    }
    MVN_ASSERT(m_stream != NULL, "mvn::SDF::TempFile::OpenTempFile",
               "Could not open a temporary file. Make sure to close unused documents.");
}

int TempFile::GetDescriptor()
{
    GetTempFilePath();
    return m_stream ? ::fileno(m_stream) : m_fd;
}

Filters::Filter* TempFile::CreateOutputFilter()
{
    OpenTempFile();
    return new Filters::StdFile(m_stream, Filters::StdFile::e_open_read_write);
}

Filters::Filter* TempFile::CreateInputFilter()
{
    OpenTempFile();
    return new Filters::StdFile(m_stream, Filters::StdFile::e_open_read);
}

bool TempFile::CloseFile()
{
    bool ok = true;
    if (m_stream) {
        ok = std::fclose(m_stream) == 0;
        m_stream = nullptr;
    }
    if (m_fd >= 0) {
        // The close stands before "&& ok" so that it runs even when fclose has failed.
        ok = ::close(m_fd) == 0 && ok;
        m_fd = -1;
    }
    return ok;
}

bool TempFile::Close()
{
    bool ok = CloseFile();
    if (!m_path.IsEmpty()) {
        ok = Platform::RemoveFile(m_path.ConvertToUtf8()) && ok;
        m_path.Clear();
    }
    return ok;
}

bool TempFile::MoveTo(const UString& target)
{
    // Closing first flushes the buffered bytes; if that fails, the file may be incomplete and is
    // not moved.
    if (!CloseFile() || m_path.IsEmpty()) {
        return false;
    }
    if (!Platform::MoveFile(m_path.ConvertToUtf8(), target.ConvertToUtf8())) {
        return false;
    }
    // The file now belongs to the target, so the destructor finds no path to remove.
    m_path.Clear();
    return true;
}

bool TempFile::CopyInto(const UString& target)
{
    return CloseFile() && !m_path.IsEmpty() &&
           Platform::CopyFileInto(m_path.ConvertToUtf8(), target.ConvertToUtf8());
}

}  // namespace SDF
}  // namespace mvn
