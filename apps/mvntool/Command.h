#pragma once
// mvntool: the developer program of diagnostics and peer checks. Each subcommand lives in a
// file of its own and registers itself with one static `Command` object; main() only looks the
// name up, so adding a subcommand touches nothing else.

#include <string>
#include <vector>

namespace mvntool {

using Args = std::vector<std::string>;

struct Command {
    const char* name;
    // One line for the usage text: the arguments, after the name ("FILE PAGE").
    const char* synopsis;
    // The subcommand's own help (`mvntool NAME --help`): its options, one per line.
    const char* help;
    // Runs with the arguments after the name. Returns the exit status; throws
    // `mvntool::UsageError` for bad arguments, anything else for failures.
    int (*run)(const Args& args);

    // Registers the command (static objects of the subcommand files call it).
    Command(const char* name, const char* synopsis, const char* help, int (*run)(const Args&));
};

// Bad command-line arguments: reported as "Error: <text>" with the subcommand's usage.
struct UsageError {
    std::string text;
};

// Helpers for parsing a subcommand's arguments.
// The positional arguments (those before the first "--option"), exactly `count` of them.
Args Positionals(const Args& args, std::size_t count);
// The value of "--name VALUE", or `absent` when the option is not given.
std::string Option(const Args& args, const char* name, const std::string& absent = "");
// True when the flag "--name" is given.
bool Flag(const Args& args, const char* name);
// Every value of an option that may be repeated ("--scroll 1,2 --scroll 3,4").
Args Options(const Args& args, const char* name);
// A whole number from text, or UsageError naming `what`.
long ToLong(const std::string& text, const char* what);
double ToDouble(const std::string& text, const char* what);

}  // namespace mvntool
