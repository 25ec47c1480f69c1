#pragma once
// The toolkit's one exception type and the macro that raises it.

#include <exception>
#include <ostream>
#include <string>

namespace mvn {
namespace Common {

class Exception : public std::exception {
public:
    // file is a path; only its base name (after the last '/' or '\\') is kept.
    Exception(const char* message, const char* condition, int line, const char* file,
              const char* function);
    Exception(const Exception& other);
    Exception& operator=(const Exception& other) = default;
    ~Exception() override;

    // "Exception: \n\t Message: ...\n\t Conditional expression: ...\n\t Filename   : ..."
    std::string ToString() const;
    std::ostream& Print(std::ostream& os) const;

    const char* GetMessage() const { return m_message.c_str(); }
    const std::string& GetCondition() const { return m_condition; }
    const std::string& GetFileName() const { return m_file; }
    const std::string& GetFunction() const { return m_function; }
    int GetLineNumber() const { return m_line; }

private:
    std::string m_message;
    std::string m_condition;
    std::string m_file;
    std::string m_function;
    int m_line;
};

}  // namespace Common
}  // namespace mvn

// MVN_ASSERT(condition, function, message): throws mvn::Common::Exception when condition is
// false. `function` is the qualified name of the raising function as a string literal, e.g.
// "mvn::Filters::Filter::Seek". Unconditional errors pass `false` as the condition.
#define MVN_ASSERT(cond, function, message)                                                   \
    do {                                                                                      \
        if (!(cond)) [[unlikely]]                                                             \
            throw ::mvn::Common::Exception((message), #cond, __LINE__, __FILE__, (function)); \
    } while (0)
