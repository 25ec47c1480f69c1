/*
 * Builds the exception from possibly null C strings, copying them into its own members so that it
 * outlives the caller's buffers, and formats them as a labelled multi-line report.
 */
#include "Common/Exception.h"

#include <cstdio>
#include <cstring>

namespace mvn {
namespace Common {

namespace {
// The later of the two separators wins, so a path mixing both, such as a\b/c.cpp, gives c.cpp. The
// result points into the path, so it must be copied while that is alive.
const char* BaseName(const char* path)
{
    if (!path) return "";
    const char* back = std::strrchr(path, '\\');
    const char* fwd = std::strrchr(path, '/');
    const char* last = back > fwd ? back : fwd;
    return last ? last + 1 : path;
}
const char* OrEmpty(const char* s) { return s ? s : ""; }
}  // namespace

Exception::Exception(const char* message, const char* condition, int line, const char* file,
                     const char* function)
    : std::exception(),
      m_message(OrEmpty(message)),
      m_condition(OrEmpty(condition)),
      m_file(BaseName(file)),
      m_function(OrEmpty(function)),
      m_line(line)
{
}

Exception::Exception(const Exception& other) = default;
Exception::~Exception() = default;

std::string Exception::ToString() const
{
    char line[16];
    std::snprintf(line, sizeof line, "%d", m_line);
    std::string s;
    // The labels and longest line number take 110 characters, so 120 plus the strings avoids
    // regrowth.
    s.reserve(120 + m_message.size() + m_condition.size() + m_file.size() + m_function.size());
    s += "Exception: ";
    s += "\n\t Message: ";
    s += m_message;
    s += "\n\t Conditional expression: ";
    s += m_condition;
    s += "\n\t Filename   : ";
    s += m_file;
    s += "\n\t Function   : ";
    s += m_function;
    s += "\n\t Linenumber : ";
    s += line;
    s += "\n";
    return s;
}

std::ostream& Exception::Print(std::ostream& os) const { return os << ToString(); }

}  // namespace Common
}  // namespace mvn
