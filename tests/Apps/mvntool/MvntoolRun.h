#pragma once
// Runs of the mvntool program as a user starts it, with what it printed and its exit status.

#include <string>
#include <utility>

#include "Support/LinearFixtures.h"

namespace mvn::test {

struct ToolRun {
    std::string out;  // standard output and errors
    int status = -1;
};

inline ToolRun Mvntool(const std::string& args)
{
    ToolRun r;
    r.out = RunCommand("'" MVN_MVNTOOL "' " + args + " 2>&1; echo \"status $?\"");
    const std::size_t at = r.out.rfind("status ");
    if (at != std::string::npos) {
        r.status = std::stoi(r.out.substr(at + 7));
        r.out.erase(at);
    }
    return r;
}

// `text` with every "@IN@" replaced by `in` and every "@OUT@" by `out`.
inline std::string WithPaths(std::string text, const std::string& in, const std::string& out)
{
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"@IN@", in}, {"@OUT@", out}}) {
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

}  // namespace mvn::test
