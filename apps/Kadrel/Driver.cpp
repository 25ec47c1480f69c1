/*
 * Takes one run of the converter from raw arguments to an exit code. RunVistrel sets the default
 * output folder, starts the toolkit and calls Drive, turning what is thrown below it into a code.
 * Drive parses first, which fills the fields CommandLine has bound; it then answers help and
 * version, sets up colour and configuration, and only after that copies the unbound values, checks
 * the format and makes the output folder. Inputs are then handed on one by one, as folder or file.
 * One VistrelOptions is shared throughout: it carries the settings, the messages and the status
 * that becomes the exit code.
 */
#include "Driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Convert.h"
#include "Options.h"
#include "PDF/Quintrel.h"
#include "Platform/FileSystem.h"
#include "Walk.h"

namespace vistrel {

namespace fs = boost::filesystem;

namespace {

// The switches copied by ApplyOptions, in their order.
struct Switch {
    // Must be spelled as the long name declared in CommandLine's constructor, since it is the key
    // ApplyOptions looks up and also the name it echoes.
    const char* name;
    // A pointer to member, so that one loop can set the field in whichever VistrelOptions it is
    // given.
    bool VistrelOptions::*field;
};
// A new switch needs a row here and a declaration in CommandLine's constructor. "subfolders" is
// not in the table because ApplyOptions handles it apart: it only ever turns that field on.
constexpr Switch kSwitches[] = {
    {"noprompt", &VistrelOptions::m_noprompt},
    {"printmode", &VistrelOptions::m_printmode},
    {"transparent_page", &VistrelOptions::m_transparent_page},
    {"noannots", &VistrelOptions::m_noannots},
    {"nosmooth", &VistrelOptions::m_nosmooth},
    {"multipage", &VistrelOptions::m_multipage},
    {"gray", &VistrelOptions::m_gray},
    {"mono", &VistrelOptions::m_mono},
    {"cmyk", &VistrelOptions::m_cmyk},
    {"dither", &VistrelOptions::m_dither},
};

// Applies one profile option; a failure is reported and the run goes on.
void SetProfile(VistrelOptions& opt, const std::string& path, void (*set)(const mvn::UString&),
                const char* failure)
{
    // The path is read as UTF-8, and the conversion sits inside the try so that its failure is
    // reported like one of the setter.
    try {
        set(mvn::UString(path, mvn::UString::e_utf8_bytes));
    } catch (...) {
        opt.Message(e_info, failure);
    }
}

// Whether anything is at `path` (links followed); when not, `reason` is the system's word why.
bool Exists(const fs::path& path, std::string& reason)
{
    // Since stat follows links, a link whose target is gone counts as nothing there. errno is read
    // straight after the failing call, before another call can change it.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return true;
    reason = std::generic_category().message(errno);
    return false;
}

// Steps of the run after the toolkit has started; see RunVistrel.
int Drive(VistrelOptions& opt, const fs::path& exe_folder, int argc, const char* const* argv)
{
    // The options are bound to fields of opt, so Parse already fills m_verbosity, m_format, the
    // profile paths and others. Bad arguments throw out of Parse to RunVistrel's handlers, which
    // means that an unknown option ends the run even when help is given beside it.
    CommandLine command_line(opt);
    command_line.Parse(argc, argv);

    // A bare program name is answered like a request for help. Help is tested before version, so
    // it wins when both are given.
    if (argc <= 1 || command_line.Has("help")) {
        opt.Message(e_info, kVersionBanner);
        opt.Message(e_info,
                    std::string(kUsageLine) + "\n" + command_line.Listing() + kExamplesText);
        return e_exit_ok;
    }
    if (command_line.Has("version")) {
        opt.Message(e_info, kVersionBanner);
        return e_exit_ok;
    }
    if (command_line.Has("nocms")) {
        opt.Message(e_info, "\nUsing cms color management system\n");
        // Replaces the mode 0 that RunVistrel sets right after starting the toolkit. Like the
        // profiles and the configuration below, it is set before the first input is opened.
        mvn::Quintrel::SetColorManagement(2);
    }
    if (command_line.Has("icc_rgb")) {
        SetProfile(opt, opt.m_icc_rgb, &mvn::Quintrel::SetDefaultDeviceRGBProfile,
                   "\nFailed to set RGB profile. Default device RGB profile is not set.\n");
    }
    if (command_line.Has("icc_cmyk")) {
        SetProfile(opt, opt.m_icc_cmyk, &mvn::Quintrel::SetDefaultDeviceCMYKProfile,
                   "\nFailed to set CMYK profile. Default device CMYK profile is not set.\n");
    }
    // A file named by the user is reported when it fails to load, while the one looked for beside
    // the executable is passed over silently. With "config" given, the default file is not tried
    // at all, even after a failure.
    if (command_line.Has("config")) {
        try {
            mvn::Quintrel::LoadConfigFile(opt.m_config.c_str());
        } catch (...) {
            opt.Message(e_info, "\nFailed to load Quintrel xml configuration file.\n");
        }
    } else {
        const fs::path default_config = exe_folder / "config.xml";
        boost::system::error_code ec;
        if (fs::exists(default_config, ec)) {
            try {
                mvn::Quintrel::LoadConfigFile(default_config.string().c_str());
            } catch (...) {
                // The default file is optional.
            }
        }
    }

    if (!command_line.Has("file...")) {
        if (opt.m_verbosity > 0) opt.Message(e_error, "No input files specified.");
        // Recorded whatever the verbosity: a quiet run prints nothing but still returns the
        // failure. The same holds for the input failures below.
        opt.Fail(e_status_option);
        return opt.m_status;
    }

    // Has to come before the loop, which needs m_extension both for names typed without one and
    // for the files of a folder.
    const std::string output = ApplyOptions(command_line, opt);
    // Refused before any output is made: no document could be converted.
    if (!CheckFormat(opt)) return opt.m_status;
    // Without an output text, m_output keeps the working folder that RunVistrel put there.
    if (!output.empty()) opt.m_output = NormalPath(output);
    std::string reason;
    if (!opt.m_output.empty() && !MakeFolder(opt.m_output, reason)) {
        opt.Message(e_error, "Failed to create the output directory: " + opt.m_output.string() +
                                 ": " + reason);
        return e_exit_output_folder;
    }

    if (opt.m_verbosity > 0) opt.Message(e_info, "Processing... \n");
    for (const std::string& input :
         command_line.Values()["file..."].as<std::vector<std::string>>()) {
        boost::system::error_code ec;
        // An empty name would be taken for the working folder.
        if (input.empty()) {
            if (opt.m_verbosity > 0)
                opt.Message(e_error, "Wrong input filename or path: the name is empty");
            opt.Fail(e_status_input);
            continue;
        }
        fs::path path = NormalPath(input);
        std::string reason;  // why the name as given is not found
        bool found = Exists(path, reason);
        // Only a name without an extension gets a second try: with ".pdf", "report" is also looked
        // for as "report.pdf", but "report.txt" is not looked for as "report.txt.pdf". The reason
        // of the first lookup is kept, so the message speaks of the name as typed.
        if (!found && FileExtension(path.filename().string()).empty()) {
            const fs::path with_extension = NormalPath(input + opt.m_extension);
            std::string ignored;
            found = Exists(with_extension, ignored);
            if (found) path = with_extension;
        }
        if (!found) {
            if (opt.m_verbosity > 0)
                opt.Message(e_error, "Wrong input filename or path: " + input + ": " + reason);
            opt.Fail(e_status_input);
            continue;
        }
        // One bad input never stops the others. A file named here is tried whatever its
        // extension: the extension picks the files of a folder.
        try {
            // With ec passed, a failed check does not throw but counts as "not a folder", and the
            // path goes to ConvertFile.
            if (fs::is_directory(path, ec))
                ProcessFolder(path, std::string(), opt);
            else
                ConvertFile(path, opt, std::string());
        } catch (const std::exception& error) {
            opt.Message(e_error, path.filename().string() + ": " + ErrorText(error));
            opt.Fail(e_status_input);
        }
    }
    return opt.m_status;
}

}  // namespace

bool GetExecutableFolder(fs::path& folder)
{
    // readlink neither ends the text with a null nor tells when it cuts it. A result that fills
    // the buffer may therefore be cut, and the call is repeated with twice the room: 255 bytes fit
    // in 256, but 256 bytes lead to a second try with 512.
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            folder =
                fs::path(std::string(buffer.data(), static_cast<std::size_t>(n))).parent_path();
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

int RunVistrel(VistrelOptions& opt, const fs::path& exe_folder, int argc, const char* const* argv)
{
    // RunEnded brings its own exit code and is caught first, without a message. Other errors are
    // reported here and decide the code at the end of the function.
    try {
        // Inside the try, because asking for the working folder throws when it cannot be found.
        opt.m_output = fs::current_path();
        // The toolkit starts once per process; the flag is set before the attempt.
        static bool started = false;
        if (!started) {
            started = true;
            try {
                mvn::Quintrel::Initialize();
            } catch (const mvn::Common::Exception&) {
                return e_exit_startup;
            }
            mvn::Quintrel::SetColorManagement(0);
        }
        return Drive(opt, exe_folder, argc, argv);
    } catch (const RunEnded& end) {
        return end.code;
    } catch (const std::exception& error) {
        opt.Message(e_error, ErrorText(error));
    } catch (...) {
        opt.Message(e_error, "An unknown error encountered.");
    }
    // A status recorded before the error wins over the general failure code.
    return opt.m_status != e_status_ok ? opt.m_status : e_exit_failed;
}

std::string ApplyOptions(const CommandLine& command_line, VistrelOptions& opt)
{
    // Relies on Parse having run already, since that is what sets m_verbosity.
    const bool echo = opt.m_verbosity > 1;
    const auto& values = command_line.Values();
    std::string output;
    if (command_line.Has("output")) {
        output = values["output"].as<std::string>();
        if (echo) opt.Message(e_info, "'output' parameter: " + output + "\n");
    }
    if (command_line.Has("subfolders")) {
        opt.m_subfolders = true;
        if (echo) opt.Message(e_info, "'subfolders' parameter: true\n");
    }
    if (command_line.Has("pass")) {
        opt.m_pass = values["pass"].as<std::string>();
        // The password itself is never shown.
        if (echo) opt.Message(e_info, "'pass' parameter: ********\n");
    }
    if (command_line.Has("extension")) {
        // The echo below shows the text as typed, so "pdf" is echoed as "pdf" although ".pdf" is
        // stored.
        const std::string& extension = values["extension"].as<std::string>();
        // "pdf" means ".pdf"; an empty value picks the files without an extension.
        opt.m_extension = extension.empty() || extension[0] == '.' ? extension : "." + extension;
        if (echo) opt.Message(e_info, "'extension' parameter: " + extension + "\n");
    }
    if (command_line.Has("prefix")) {
        opt.m_prefix = values["prefix"].as<std::string>();
        if (echo) opt.Message(e_info, "'prefix' parameter: " + opt.m_prefix + "\n");
    }
    for (const Switch& s : kSwitches) {
        // Assigned whether or not the switch was given, so an earlier true in opt is cleared. The
        // expression reads as opt.*(s.field).
        opt.*s.field = command_line.Has(s.name);
        if (echo && opt.*s.field)
            opt.Message(e_info, std::string("'") + s.name + "' parameter: true\n");
    }
    return output;
}

void ForwardRenderError(const char* message, void* opt)
{
    // The renderer's reports of single elements begin with "Error: ", which an error message
    // is given when it is printed.
    std::string_view text = message ? message : "";
    // The comparison is safe for short texts because substr stops at the end of the text. "Error:
    // bad font" is passed on as "bad font"; a text without the prefix goes through unchanged.
    constexpr std::string_view kPrefix = "Error: ";
    if (text.substr(0, kPrefix.size()) == kPrefix) text.remove_prefix(kPrefix.size());
    // The cast checks nothing: whoever registers this callback must pass a pointer to a
    // VistrelOptions that lives as long as reports can come.
    static_cast<VistrelOptions*>(opt)->Message(e_error, std::string(text));
}

std::string ErrorText(const std::exception& error)
{
    // Found by the object's real type, so handlers that catch std::exception by reference still
    // get the toolkit's own message.
    if (const auto* toolkit = dynamic_cast<const mvn::Common::Exception*>(&error))
        return toolkit->GetMessage();
    return error.what();
}

bool MakeFolder(const fs::path& folder, std::string& reason)
{
    // What keeps the folder from being looked at (no search permission on the way, links that
    // loop) keeps it from being made too.
    boost::system::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (fs::exists(status)) return true;
    if (status.type() == fs::file_not_found) {
        // The lookup can leave its "not found" in ec. Clearing it makes the test below judge only
        // the making of the folders; for other lookup failures ec is kept and becomes the reason.
        ec.clear();
        fs::create_directories(folder, ec);
    }
    if (!ec) return true;
    reason = mvn::Platform::PathErrorText(folder.string(), ec.value());
    return false;
}

fs::path NormalPath(const std::string& text)
{
    std::string absolute;
    // When no absolute path can be formed the text is used as given, so callers must not count on
    // an absolute result.
    if (!mvn::Platform::AbsolutePath(text, absolute)) return fs::path(text);
    return fs::path(absolute);
}

std::string FolderName(const fs::path& folder)
{
    const std::string name = folder.filename().string();
    if (name != "..") return name;
    boost::system::error_code ec;
    // A last part ".." names no folder by itself, so the system resolves the path with its links:
    // without links, "/a/b/.." gives "a".
    const fs::path found = fs::canonical(folder, ec);
    return ec ? std::string("/") : found.filename().string();
}

}  // namespace vistrel
