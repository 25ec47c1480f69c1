#pragma once
// The converter's options record: built once per run by the entry, passed by pointer to every
// step, carrying the settings, the message callback and the failure status between documents.

#include <boost/filesystem/path.hpp>
#include <map>
#include <string>

#include "misc.h"

namespace vistrel {

// The message callback: (kind, NUL-terminated text, user data) -> text or null.
//   e_error: the message, UTF-8 (printed as "Error: ", the text and a line feed); returns null;
//   e_info: the message, UTF-8, printed as it is; returns null;
//   e_read_line: no text; returns the line read without its line end (valid until the next
//     read), or null at the end of the input;
//   e_file_written: the path of an output file just written, in the bytes of its name (UTF-8
//     unless the input's name was not); returns null.
using VistrelMessageCallback = const char* (*)(int kind, const char* text, void* user_data);

enum MessageKind { e_error = 1, e_info = 2, e_read_line = 3, e_file_written = 4 };

// Failure statuses recorded in m_status (the last one recorded wins; never reset).
enum Status {
    e_status_ok = 0,
    e_status_subfolder = 1,    // an output sub-folder cannot be created
    e_status_option = 1,       // an option's value is refused (page list, clip box, overprint,
                               // format), or no input is given
    e_status_output_file = 3,  // an output file cannot be created or written, or an earlier
                               // input of the run has written it
    e_status_input = 4,        // an input is missing or cannot be read
    e_status_password = 5,     // no valid password, or an encryption that cannot be opened
    e_status_page = 6,         // a page was not converted, a multi-page TIFF not written, or a
                               // document's page list selects none of its pages
};

// Exit codes of the program besides the statuses above.
enum ExitCode {
    e_exit_ok = 0,
    e_exit_failed = 1,         // no executable folder, or an error with no status recorded
    e_exit_startup = 2,        // the toolkit did not start
    e_exit_output_folder = 3,  // the output folder cannot be created
};

// Thrown to end the whole run at once with the exit code `code` (an option value refused in a
// way that ends the run); it passes the handlers of single documents and folder entries.
struct RunEnded {
    int code;
};

struct VistrelOptions {
    int m_status = e_status_ok;
    int m_verbosity = 1;  // 0 quiet, 1 normal, 2 verbose
    bool m_subfolders = false;
    std::string m_box;
    std::string m_rotate;
    std::string m_clip;
    std::string m_pages;
    std::string m_format;  // rewritten to its canonical spelling by the document conversion
    std::string m_icc_rgb;
    std::string m_config;
    std::string m_icc_cmyk;
    std::string m_prefix;
    std::string m_extension = ".pdf";  // with its dot; letter case does not count
    std::string m_separator = "/";
    double m_gamma = 0;
    int m_quality = 80;
    double m_dpi = 92;
    int m_vres = -1;
    int m_hres = -1;
    int m_digits = -1;
    boost::filesystem::path m_output;
    std::string m_pass;  // the password; replaced by a password typed at the prompt
    bool m_transparent_page = false;
    bool m_printmode = false;
    bool m_noannots = false;
    bool m_nosmooth = false;
    bool m_multipage = false;
    bool m_gray = false;
    bool m_mono = false;
    bool m_cmyk = false;
    bool m_noprompt = false;
    bool m_dither = false;
    std::string m_op = "pdfx";
    // The output files written in this run, each with the input it was written from: a later
    // input whose output has the same path does not replace it.
    std::map<std::string, std::string> m_outputs;
    VistrelMessageCallback m_callback = nullptr;
    void* m_user_data = nullptr;

    // Sends a message through the callback, when there is one. A message names files by the
    // bytes of their names, which need not be UTF-8: the bytes that are not are replaced, so
    // that a terminal shows the name readably. A path written stays the file's own bytes.
    const char* Message(int kind, const std::string& text) const
    {
        if (!m_callback) return nullptr;
        if (kind == e_error || kind == e_info)
            return m_callback(kind, ValidUtf8(text).c_str(), m_user_data);
        return m_callback(kind, text.c_str(), m_user_data);
    }
    // Records a failure status.
    void Fail(int status) { m_status = status; }
};

}  // namespace vistrel
