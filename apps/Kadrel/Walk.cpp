#include "Walk.h"

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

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
    const std::string leaf = folder.filename().string();
    if (!leaf.empty() && leaf[0] != '/') {
        if (relative.empty() || relative.back() != '/') relative += opt.m_separator;
        relative += leaf;
    }
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        try {
            const fs::file_status own = entry.symlink_status();
            if (fs::is_directory(own)) {
                if (opt.m_subfolders && depth < mvn::Limits::kMaxFolderDepth)
                    ProcessFolder(entry.path(), relative, opt, depth + 1);
            } else if (fs::is_symlink(own) && fs::is_directory(entry.status())) {
                // Links to folders are not followed: a walk never leaves the input tree nor
                // goes round a loop.
            } else {
                ProcessFile(entry.path(), opt, relative);
            }
        } catch (const std::exception& error) {
            opt.Message(e_error, entry.path().filename().string() + ": " + ErrorText(error));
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
    // Letter case counts on neither side: ".pdf" picks A.PDF, and ".PDF" picks a.pdf.
    std::string extension = FileExtension(file.filename().string());
    std::string wanted = opt.m_extension;
    ToLowerWide(extension);
    ToLowerWide(wanted);
    if (extension != wanted) return;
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
