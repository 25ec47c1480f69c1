#include "Walk.h"

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "Common/Limits.h"
#include "Convert.h"
#include "Driver.h"
#include "Filters/StdFile.h"
#include "PDF/PDFDoc.h"
#include "Platform/FileSystem.h"
#include "misc.h"

namespace vistrel {

namespace fs = boost::filesystem;

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void ProcessFolder(const fs::path& folder, std::string relative, VistrelOptions& opt, int depth)
{
    if (opt.m_verbosity > 1)
        opt.Message(e_info, "Processing directory: " + folder.string() + "...\n");
    const std::string leaf = FolderName(folder);
    if (!leaf.empty() && leaf[0] != '/') {
        if (relative.empty() || relative.back() != '/') relative += opt.m_separator;
        relative += leaf;
    }
    // A folder this user may list but not enter (no search permission) has entries that can be
    // neither examined nor opened: it is named once, as one that cannot be read at all.
    boost::system::error_code ec;
    fs::status(folder / ".", ec);
    fs::directory_iterator it;
    if (!ec) it = fs::directory_iterator(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        try {
            if (opt.m_subfolders) {
                boost::system::error_code kind_error;
                const fs::file_status own = fs::symlink_status(path, kind_error);
                if (fs::is_directory(own)) {
                    if (depth < mvn::Limits::kMaxFolderDepth) {
                        ProcessFolder(path, relative, opt, depth + 1);
                    } else {
                        opt.Message(e_error, name + ": not walked: more than " +
                                                 std::to_string(mvn::Limits::kMaxFolderDepth) +
                                                 " folder levels below the input folder");
                        opt.Fail(e_status_input);
                    }
                    continue;
                }
                // An entry that cannot be examined may be a folder whose files would be left
                // out without a word; one gone since the folder was listed holds none.
                if (kind_error && kind_error.value() != ENOENT) {
                    opt.Message(e_error, name + ": " +
                                             mvn::Platform::PathErrorText(path.string(),
                                                                          kind_error.value()));
                    opt.Fail(e_status_input);
                    continue;
                }
            }
            ProcessFile(path, opt, relative);
        } catch (const std::exception& error) {
            opt.Message(e_error, name + ": " + ErrorText(error));
            opt.Fail(e_status_input);
        }
    }
    // A folder this user may not read: its name and the reason, as for a file.
    if (ec) {
        opt.Message(e_error,
                    leaf + ": " + mvn::Platform::PathErrorText(folder.string(), ec.value()));
        opt.Fail(e_status_input);
    }
}

void ProcessFile(const fs::path& file, VistrelOptions& opt, const std::string& relative)
{
    // Letter case counts on neither side: ".pdf" picks A.PDF, and ".PDF" picks a.pdf. A file
    // the extension does not pick is not looked at any further.
    std::string extension = FileExtension(file.filename().string());
    std::string wanted = opt.m_extension;
    ToLowerWide(extension);
    ToLowerWide(wanted);
    if (extension != wanted) return;
    boost::system::error_code ec;
    const fs::file_status kind = fs::status(file, ec);
    // Folders are walked by ProcessFolder; links to folders are not followed, so a walk never
    // leaves the input tree nor goes round a loop.
    if (fs::is_directory(kind)) return;
    // A FIFO would be waited on for ever and a device read without end: only regular files
    // (and links to them) are opened. One that cannot be examined is left to the opening,
    // which says why.
    if (!ec && !fs::is_regular_file(kind)) {
        opt.Message(e_error, file.filename().string() + ": not a regular file");
        opt.Fail(e_status_input);
        return;
    }
    ConvertFile(file, opt, relative);
}

void ConvertFile(const fs::path& file, VistrelOptions& opt, const std::string& relative)
{
    if (opt.m_verbosity > 0) {
        opt.Message(e_info, file.string());
        opt.Message(e_info, "\n");
    }
    fs::path output_folder = opt.m_output;
    if (!relative.empty()) {
        output_folder = fs::absolute(fs::path(opt.m_output.string() + relative));
        std::string reason;
        if (!MakeFolder(output_folder, reason)) {
            opt.Message(e_error, "Failed to create the output sub-directory: " +
                                     output_folder.string() + ": " + reason);
            opt.Fail(e_status_subfolder);
            return;
        }
    }
    OpenAndConvert(opt, file, output_folder);
}

bool OpenAndConvert(VistrelOptions& opt, const fs::path& file, const fs::path& output_folder)
{
    // Opened by the bytes of its name, which need not be UTF-8 text; a refusal is reported with
    // the system's reason.
    const std::string path = file.string();
    const std::unique_ptr<std::FILE, CloseFile> stream(mvn::Platform::OpenFile(path, "rb"));
    if (!stream) {
        const int error = errno;
        throw std::runtime_error("Unable to open the file: " +
                                 mvn::Platform::PathErrorText(path, error));
    }
    // The document is gone before the stream is closed.
    mvn::PDF::PDFDoc doc(
        new mvn::Filters::StdFile(stream.get(), mvn::Filters::StdFile::e_open_read));
    return ConvertDocument(doc, file, output_folder, opt);
}

std::string FileExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace vistrel
