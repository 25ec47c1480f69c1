// mvntool: diagnostics and peer checks over the toolkit, one subcommand per capability.
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>

#include "Command.h"
#include "Common/Exception.h"
#include "Platform/FileSystem.h"

namespace mvntool {
namespace {

// The arguments of a subcommand as its usage lines show them.
std::string UsageOf(const Command& command)
{
    return Usage(command.synopsis, command.options, command.help);
}

void PrintUsage(std::FILE* out)
{
    std::fprintf(out, "Usage: mvntool SUBCOMMAND ARGUMENTS... [OPTIONS]\n");
    std::fprintf(out, "       mvntool SUBCOMMAND --help\n\nSubcommands:\n");
    for (const auto& [name, command] : Commands())
        std::fprintf(out, "  %s %s\n", name.c_str(), UsageOf(*command).c_str());
}

}  // namespace
}  // namespace mvntool

int main(int argc, char** argv)
{
    using namespace mvntool;
    // A standard stream closed at the start would be taken by the first file opened, and what
    // is printed would go into it.
    mvn::Platform::OpenClosedStandardStreams();
    if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") ||
        !std::strcmp(argv[1], "-h")) {
        PrintUsage(stdout);
        return 0;
    }
    auto found = Commands().find(argv[1]);
    if (found == Commands().end()) {
        std::fprintf(stderr, "Error: unknown subcommand \"%s\"\n", argv[1]);
        PrintUsage(stderr);
        return 2;
    }
    const Command& command = *found->second;
    const Args given(argv + 2, argv + argc);
    if (Flag(given, "help") || (given.size() == 1 && given[0] == "-h")) {
        std::printf("Usage: mvntool %s %s\n%s", command.name, UsageOf(command).c_str(),
                    command.help);
        return 0;
    }
    try {
        return command.run(Arrange(command.options, given));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "Error: %s\nUsage: mvntool %s %s\n", e.text.c_str(), command.name,
                     UsageOf(command).c_str());
        return 2;
    } catch (const mvn::Common::Exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.GetMessage());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
}
