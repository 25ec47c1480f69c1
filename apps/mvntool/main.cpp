// mvntool: diagnostics and peer checks over the toolkit, one subcommand per capability.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>

#include "Command.h"
#include "Common/Exception.h"

namespace mvntool {
namespace {

std::map<std::string, const Command*>& Registry()
{
    static std::map<std::string, const Command*> commands;
    return commands;
}

void PrintUsage(std::FILE* out)
{
    std::fprintf(out, "Usage: mvntool SUBCOMMAND ARGUMENTS... [OPTIONS]\n");
    std::fprintf(out, "       mvntool SUBCOMMAND --help\n\nSubcommands:\n");
    for (const auto& [name, command] : Registry())
        std::fprintf(out, "  %s %s\n", name.c_str(), command->synopsis);
}

bool IsOptionName(const std::string& arg) { return arg.size() > 2 && arg.compare(0, 2, "--") == 0; }

}  // namespace

Command::Command(const char* name_, const char* synopsis_, const char* help_,
                 int (*run_)(const Args&))
    : name(name_), synopsis(synopsis_), help(help_), run(run_)
{
    Registry()[name] = this;
}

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
    return all.empty() ? absent : all.back();
}

Args Options(const Args& args, const char* name)
{
    Args out;
    const std::string key = std::string("--") + name;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != key) continue;
        if (i + 1 >= args.size()) throw UsageError{"option " + key + " needs a value"};
        out.push_back(args[++i]);
    }
    return out;
}

bool Flag(const Args& args, const char* name)
{
    const std::string key = std::string("--") + name;
    return std::find(args.begin(), args.end(), key) != args.end();
}

long ToLong(const std::string& text, const char* what)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || errno != 0)
        throw UsageError{std::string(what) + " is not a whole number: " + text};
    return value;
}

double ToDouble(const std::string& text, const char* what)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0)
        throw UsageError{std::string(what) + " is not a number: " + text};
    return value;
}

}  // namespace mvntool

int main(int argc, char** argv)
{
    using namespace mvntool;
    if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") ||
        !std::strcmp(argv[1], "-h")) {
        PrintUsage(stdout);
        return 0;
    }
    auto found = Registry().find(argv[1]);
    if (found == Registry().end()) {
        std::fprintf(stderr, "Error: unknown subcommand \"%s\"\n", argv[1]);
        PrintUsage(stderr);
        return 2;
    }
    const Command& command = *found->second;
    Args args(argv + 2, argv + argc);
    if (Flag(args, "help") || (args.size() == 1 && args[0] == "-h")) {
        std::printf("Usage: mvntool %s %s\n%s", command.name, command.synopsis, command.help);
        return 0;
    }
    try {
        return command.run(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "Error: %s\nUsage: mvntool %s %s\n", e.text.c_str(), command.name,
                     command.synopsis);
        return 2;
    } catch (const mvn::Common::Exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.GetMessage());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
}
