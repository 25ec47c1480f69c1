#pragma once
// The walk over the inputs: which files are converted (by extension), the output sub-folders
// that mirror input folders below the output folder, and the opening of each document.

#include <boost/filesystem/path.hpp>
#include <string>

#include "VistrelOptions.h"

namespace vistrel {

// Converts the files of `folder`, and with m_subfolders those of its sub-folders (at most
// Limits::kMaxFolderDepth levels down; links to folders are not followed), into the output
// folder followed by `relative` and the folder's name. An error on one entry is reported with
// the entry's name, records the input status and the walk goes on; so is a sub-folder past the
// depth bound, and, with m_subfolders, an entry whose kind cannot be found (it may be a folder).
// A folder that cannot be read or entered is reported with its name and the system's reason
// and records the input status.
void ProcessFolder(const boost::filesystem::path& folder, std::string relative, VistrelOptions& opt,
                   int depth = 0);

// Converts `file` of a walked folder when its extension is m_extension, letter case aside (a
// file it does not pick is not examined), and it is a regular file or a link to one: a folder
// or a link to one is left to ProcessFolder, any other kind (a FIFO, a device, a socket) is
// reported as "not a regular file" and records the input status. Its images go into the output
// folder followed by `relative` (made when missing).
void ProcessFile(const boost::filesystem::path& file, VistrelOptions& opt,
                 const std::string& relative);

// Converts `file` whatever its extension and kind (a file named on the command line: a FIFO is
// opened, the user's choice), as ProcessFile does once it picked the file. Errors while the
// document is opened pass to the caller.
void ConvertFile(const boost::filesystem::path& file, VistrelOptions& opt,
                 const std::string& relative);

// Opens the document by the bytes of its name and converts it; true when its page loop ran to
// its end. Errors while the document is opened pass to the caller; a file that cannot be
// opened gives "Unable to open the file: " and the system's reason.
bool OpenAndConvert(VistrelOptions& opt, const boost::filesystem::path& file,
                    const boost::filesystem::path& output_folder);

// The extension of a file name: from its last "." on, or empty.
std::string FileExtension(const std::string& name);

}  // namespace vistrel
