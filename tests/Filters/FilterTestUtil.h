#pragma once
// Helpers shared by the filter tests.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "Common/Exception.h"

namespace mvn_test {

// Runs f and checks that it throws the toolkit's exception with these texts (a null condition
// or function is not checked).
inline void ExpectError(const std::function<void()>& f, const char* message,
                        const char* condition = nullptr, const char* function = nullptr)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), message);
        if (condition) {
            EXPECT_EQ(e.GetCondition(), condition);
        }
        if (function) {
            EXPECT_EQ(e.GetFunction(), function);
        }
    }
}

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "mvn-test-XXXXXX").string();
        if (mkdtemp(tmpl.data())) {
            m_path = tmpl;
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty()) {
            std::filesystem::remove_all(m_path, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace mvn_test
