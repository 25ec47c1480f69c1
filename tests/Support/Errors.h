#pragma once
// The toolkit's exceptions in the tests: a call that must fail with given texts, and what a
// call raised.

#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"

namespace mvn::test {

// Runs f and checks that it throws the toolkit's exception with these texts (a null condition
// or function is not checked).
template <typename F>
void ExpectError(F&& f, const char* message, const char* condition = nullptr,
                 const char* function = nullptr)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected \"" << message << "\"";
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), message);
        if (condition) {
            EXPECT_EQ(e.GetCondition(), condition);
        }
        if (function) {
            EXPECT_EQ(e.GetFunction(), function);
        }
    }
}

// What a call raised: nothing (thrown false), or the texts of the toolkit's exception.
struct Raised {
    bool thrown = false;
    std::string message, condition, function;
};

template <typename F>
Raised Catch(F&& call)
{
    Raised r;
    try {
        call();
    } catch (const Common::Exception& e) {
        r.thrown = true;
        r.message = e.GetMessage();
        r.condition = e.GetCondition();
        r.function = e.GetFunction();
    }
    return r;
}

}  // namespace mvn::test
