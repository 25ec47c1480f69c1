#include "SDF/SaveLock.h"

#include "Common/Exception.h"
#include "Filters/StdFile.h"
#include "Platform/FileSystem.h"
#include "Platform/TempFiles.h"

namespace mvn {
namespace SDF {

SaveLock::SaveLock(const UString& path) : m_path(path)
{
    const std::string utf8 = path.ConvertToUtf8();
    const bool existed = Platform::FileExists(utf8);
    try {
        mp_file = std::make_unique<Filters::StdFile>(path, Filters::StdFile::e_open_append);
    } catch (const std::exception&) {
        const std::string message = "Access to " + path.ConvertToAscii() + " was denied";
        MVN_ASSERT(false, "mvn::SDF::SaveLock::SaveLock", message.c_str());
    }
    m_created = !existed;
}

SaveLock::~SaveLock()
{
    mp_file.reset();
    if (m_created && !m_committed) {
        Platform::RemoveFile(m_path.ConvertToUtf8());
    }
}

}  // namespace SDF
}  // namespace mvn
