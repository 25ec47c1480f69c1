#include "SDF/SaveLock.h"

#include "Common/Exception.h"
#include "Filters/StdFile.h"
#include "Platform/FileSystem.h"
#include "Platform/TempFiles.h"

namespace mvn {
namespace SDF {

namespace {

[[noreturn]] void Deny(const UString& path, const std::string& file)
{
    auto shown = [](const std::string& utf8) {
        return UString(utf8, UString::e_utf8_bytes).ConvertToAscii();
    };
    // A link that loops is named (the path given may only lead to it), and so is a folder that
    // is missing: neither is a matter of access.
    std::string message = "Access to " + path.ConvertToAscii() + " was denied";
    const std::string loop = Platform::FindLoopingLink(path.ConvertToUtf8());
    if (!loop.empty()) {
        message = Platform::LinkLoopsText(shown(loop));
    } else {
        const std::string missing = Platform::FindMissingFolder(file);
        if (!missing.empty()) {
            message = "Cannot save to " + path.ConvertToAscii() + ": the folder " + shown(missing) +
                      " does not exist";
        }
    }
    throw Common::Exception(message.c_str(), "false", __LINE__, __FILE__,
                            "mvn::SDF::SaveLock::SaveLock");
}

}  // namespace

SaveLock::SaveLock(const UString& path)
{
    const std::string utf8 = path.ConvertToUtf8();
    Platform::OutputTarget target;
    const bool resolved = Platform::ResolveOutputTarget(utf8, target);
    m_file = resolved ? target.path : utf8;
    if (resolved && target.special) {
        // A device or a FIFO is written into when the save is complete, and not held open
        // meanwhile (a FIFO opened for writing waits for its reader): only the right to write
        // is checked.
        if (!Platform::CanWrite(m_file)) {
            Deny(path, m_file);
        }
        return;
    }
    const bool existed = Platform::FileExists(m_file);
    try {
        mp_file = std::make_unique<Filters::StdFile>(path, Filters::StdFile::e_open_append);
    } catch (const std::exception&) {
        Deny(path, m_file);
    }
    m_created = !existed;
}

SaveLock::~SaveLock()
{
    mp_file.reset();
    if (m_created && !m_committed) {
        // A link stays: only the file it named and the lock made goes.
        Platform::RemoveFile(m_file);
    }
}

}  // namespace SDF
}  // namespace mvn
