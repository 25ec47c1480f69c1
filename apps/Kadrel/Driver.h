#pragma once
// The converter's driver: starts the toolkit, reads the command line, answers help and version
// requests, applies the colour-management, profile and configuration options, makes the output
// folder and hands every input to the walk.

#include <boost/filesystem/path.hpp>
#include <exception>
#include <string>

#include "VistrelOptions.h"

namespace vistrel {

class CommandLine;

// The folder of the running executable; false when it cannot be found.
bool GetExecutableFolder(boost::filesystem::path& folder);

// Runs the converter on UTF-8 arguments (argv[0] is the program) and returns the exit code: 0
// after help or version, and after a run in which every input opened and every selected page
// was written; otherwise the last failure status recorded (VistrelOptions' Status; 1 also for
// no inputs and an unknown format, both refused before any output is made), 2 when the toolkit
// did not start, 3 when the output folder cannot be made, 1 when an error ends the run before
// any status was recorded (such as an unknown option).
int RunVistrel(VistrelOptions& opt, const boost::filesystem::path& exe_folder, int argc,
               const char* const* argv);

// Copies the options that are not bound to a field (output, subfolders, pass, extension,
// prefix and the switches) into `opt`, echoing each given one at verbosity 2 (a password as
// "********"); returns the output folder text, empty when none was given.
std::string ApplyOptions(const CommandLine& command_line, VistrelOptions& opt);

// The renderer's error callback: forwards the message as an error to `opt` (a VistrelOptions),
// without the "Error: " the renderer puts before the reports of single elements (an error
// message is printed with its own).
void ForwardRenderError(const char* message, void* opt);

// The text an error reports: the toolkit exception's message, else what().
std::string ErrorText(const std::exception& error);

// Makes the output folder `folder` with its missing parents when nothing is there; false when it
// can be neither found nor made, with the system's reason (a link that loops is named).
bool MakeFolder(const boost::filesystem::path& folder, std::string& reason);

// The path of an input or output text: absolute, without "." parts and without trailing
// separators. It names what the text names: ".." parts stay, since the system takes each from
// the folder the part before it names, which after a symbolic link is not the one written
// before it (so a folder's path may end in "..": FolderName gives its own name).
boost::filesystem::path NormalPath(const std::string& text);

// The name of the folder at `folder`: its last component, or when that is ".." the name of the
// folder the system finds there ("/" for the root, or when it cannot be found).
std::string FolderName(const boost::filesystem::path& folder);

}  // namespace vistrel
