#pragma once
// mvntool: the developer program of diagnostics and peer checks. Each subcommand lives in a
// file of its own and registers itself with one static `Command` object; main() only looks the
// name up, so adding a subcommand touches nothing else.

#include <map>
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
    // Runs with the arguments after the name, arranged: the positional arguments first, in
    // their order, then the options as "--name" (a flag) or "--name=VALUE". Returns the exit
    // status; throws `mvntool::UsageError` for bad arguments, anything else for failures.
    int (*run)(const Args& args);
    // The options the subcommand takes, separated by spaces, each as it is written on the
    // command line; one that takes a value ends in "=" ("--password= --touch -o="). Options
    // and positional arguments may come in any order; an option not listed here is refused.
    const char* options;

    // Registers the command (static objects of the subcommand files call it).
    Command(const char* name, const char* synopsis, const char* help, int (*run)(const Args&),
            const char* options);
};

// The registered subcommands by name.
const std::map<std::string, const Command*>& Commands();

// Bad command-line arguments: reported as "Error: <text>" with the subcommand's usage.
struct UsageError {
    std::string text;
};

// Helpers for reading a subcommand's arranged arguments; `name` is an option's name without
// its dashes ("password" for "--password", "o" for "-o").
// The positional arguments (those before the first option), exactly `count` of them.
Args Positionals(const Args& args, std::size_t count);
// The value of the option (the last one given), or `absent` when it is not given.
std::string Option(const Args& args, const char* name, const std::string& absent = "");
// True when the flag is given.
bool Flag(const Args& args, const char* name);
// Every value of an option that may be repeated ("--scroll 1,2 --scroll 3,4").
Args Options(const Args& args, const char* name);
// The arguments of a subcommand taking `options` (as Command::options) as its run reads them:
// every positional argument first, in its order, then every option as "--name" or
// "--name=VALUE". An option's value is the argument after it (or the text after "=",
// "--page=2"), whatever that argument looks like. An option not in `options`, a value missing
// at the end, or a value given to a flag is a UsageError.
Args Arrange(const char* options, const Args& args);
// The usage of a subcommand after its name: `synopsis`, then every option of `options` (as
// Command::options) that it does not name, as "[--name]" or, for one taking a value,
// "[--name V]" with the word after the option in `help` ("  --flags N   ...") or "VALUE".
std::string Usage(const char* synopsis, const char* options, const char* help);
// A whole number from text, or UsageError naming `what`.
long ToLong(const std::string& text, const char* what);
double ToDouble(const std::string& text, const char* what);

}  // namespace mvntool
