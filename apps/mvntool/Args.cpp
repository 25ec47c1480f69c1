// The table of the subcommands, and the reading of a subcommand's arguments: options and
// positional arguments in any order, arranged into the form the subcommands read.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Command.h"

namespace mvntool {

namespace {

// Made on first use: the subcommands register themselves from static objects of other files.
std::map<std::string, const Command*>& Table()
{
    static std::map<std::string, const Command*> commands;
    return commands;
}

}  // namespace

const std::map<std::string, const Command*>& Commands() { return Table(); }

Command::Command(const char* name_, const char* synopsis_, const char* help_,
                 int (*run_)(const Args&), const char* options_)
    : name(name_), synopsis(synopsis_), help(help_), run(run_), options(options_)
{
    // The key is a copy of the name, but the value is this object's own address, so a Command has
    // to outlive every use of the table. Of two commands with the same name, the one constructed
    // last takes the entry.
    Table()[name] = this;
}

namespace {

// A bare "--" is too short to count, and a single dash as in "-5" does not match, so both can pass
// as positional arguments.
bool IsOptionName(const std::string& arg) { return arg.size() > 2 && arg.compare(0, 2, "--") == 0; }

// An option as a subcommand declares it: its spelling on the command line and whether it takes
// a value.
struct Declared {
    std::string spelling;
    bool takes_value;
};

std::vector<Declared> DeclaredOptions(const char* options)
{
    std::vector<Declared> out;
    // A null list declares no options. In "--a --b=", the first is a flag and the second takes a
    // value.
    std::istringstream words(options ? options : "");
    std::string word;
    while (words >> word) {
        const bool takes_value = word.back() == '=';
        if (takes_value) word.pop_back();
        out.push_back({word, takes_value});
    }
    return out;
}

// The flag "--name" and the prefix "--name=" of a value option, as arranged.
std::string FlagKey(const char* name) { return std::string("--") + name; }
std::string ValueKey(const char* name) { return std::string("--") + name + "="; }

}  // namespace

// Puts the positionals first and the options after them as "--name" or "--name=VALUE", the form
// Positionals, Option, Options and Flag search for. With annots' options, "--strip a.pdf b.pdf"
// becomes "a.pdf b.pdf --strip".
Args Arrange(const char* declared_options, const Args& args)
{
    const std::vector<Declared> declared = DeclaredOptions(declared_options);
    Args positionals;
    Args options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "--name=VALUE" names its option before the "=".
        const std::size_t eq = IsOptionName(arg) ? arg.find('=') : std::string::npos;
        // Without an "=", eq is npos and the whole argument is the spelling.
        const std::string spelling = arg.substr(0, eq);
        const auto option = std::find_if(declared.begin(), declared.end(),
                                         [&](const Declared& d) { return d.spelling == spelling; });
        if (option == declared.end()) {
            if (IsOptionName(arg)) throw UsageError{"unknown option " + spelling};
            positionals.push_back(arg);
            continue;
        }
        // The leading dashes are cut and two put back, so an option declared with one dash is also
        // stored under "--".
        const std::string key = FlagKey(spelling.substr(spelling.find_first_not_of('-')).c_str());
        if (!option->takes_value) {
            if (eq != std::string::npos) throw UsageError{"option " + spelling + " takes no value"};
            options.push_back(key);
        } else if (eq != std::string::npos) {
            options.push_back(key + "=" + arg.substr(eq + 1));
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value even if it starts with "--"; advancing i
            // keeps it from being read again as an argument of its own.
            options.push_back(key + "=" + args[++i]);
        } else {
            throw UsageError{"option " + spelling + " needs a value"};
        }
    }
    positionals.insert(positionals.end(), options.begin(), options.end());
    return positionals;
}

// Appends to the synopsis each declared option it does not mention yet. The synopsis of annots
// names all three of its flags, so it comes back unchanged.
std::string Usage(const char* synopsis, const char* options, const char* help)
{
    std::string usage = synopsis ? synopsis : "";
    const std::string text = help ? help : "";
    // The words of the synopsis, which may group options ("[--tiled|--host-tiles]").
    std::string words = " " + usage + " ";
    // Each mark becomes one space, so an option inside a group is found as a whole word, and
    // "--strip" is not found within a longer name.
    for (char& c : words) {
        if (c == '[' || c == ']' || c == '|') c = ' ';
    }
    for (const Declared& option : DeclaredOptions(options)) {
        if (words.find(" " + option.spelling + " ") != std::string::npos) continue;
        usage += (usage.empty() ? "[" : " [") + option.spelling;
        if (option.takes_value) {
            // The help names the value in capitals after the option, where it explains it.
            std::string value = "VALUE";
            const std::string lead = option.spelling + " ";
            for (std::size_t at = text.find(lead); at != std::string::npos;
                 at = text.find(lead, at + 1)) {
                if (at > 0 && text[at - 1] != ' ') continue;
                const std::size_t begin = at + lead.size();
                const std::size_t end = text.find_first_of(" \n", begin);
                const std::string word = text.substr(begin, end - begin);
                // Only a word starting with a capital is taken as the value's name; otherwise the
                // search goes on, and "VALUE" stays if none is found.
                if (!word.empty() && word[0] >= 'A' && word[0] <= 'Z') {
                    value = word;
                    break;
                }
            }
            usage += " " + value;
        }
        usage += "]";
    }
    return usage;
}

// Stops at the first option, so it relies on the order Arrange produces.
Args Positionals(const Args& args, std::size_t count)
{
    Args out;
    for (const std::string& arg : args) {
        if (IsOptionName(arg)) break;
        out.push_back(arg);
    }
    if (out.size() != count)
        throw UsageError{"expected " + std::to_string(count) + " arguments, got " +
                         std::to_string(out.size())};
    return out;
}

std::string Option(const Args& args, const char* name, const std::string& absent)
{
    Args all = Options(args, name);
    // The last of repeated options wins. One given as "--name=" yields an empty string, not
    // `absent`.
    return all.empty() ? absent : all.back();
}

Args Options(const Args& args, const char* name)
{
    Args out;
    // The key ends in "=", so a longer option name sharing the same beginning does not match.
    const std::string key = ValueKey(name);
    for (const std::string& arg : args) {
        if (arg.compare(0, key.size(), key) == 0) out.push_back(arg.substr(key.size()));
    }
    return out;
}

bool Flag(const Args& args, const char* name)
{
    return std::find(args.begin(), args.end(), FlagKey(name)) != args.end();
}

long ToLong(const std::string& text, const char* what)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would refuse
    // a good number.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test, because end then already points at the terminating zero.
    if (text.empty() || *end != 0 || errno != 0)
        throw UsageError{std::string(what) + " is not a whole number: " + text};
    return value;
}

double ToDouble(const std::string& text, const char* what)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "1e3" gives 1000, while "1e3x" is refused.
    if (text.empty() || *end != 0)
        throw UsageError{std::string(what) + " is not a number: " + text};
    return value;
}

}  // namespace mvntool
