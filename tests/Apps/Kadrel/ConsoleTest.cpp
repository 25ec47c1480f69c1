// The console side of the converter's messages.
#include "Console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "VistrelOptions.h"

namespace {

// A stream that reads `text` through a pipe (not a terminal).
std::FILE* Pipe(const std::string& text)
{
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return nullptr;
    close(fds[1]);
    return fdopen(fds[0], "r");
}

TEST(ConsoleTest, ReadsLinesWithoutTheirEnds)
{
    std::FILE* in = Pipe("first\r\nsecond\n\nlast");
    ASSERT_NE(in, nullptr);
    std::string line;
    const char* expected[] = {"first", "second", "", "last"};
    for (const char* e : expected) {
        ASSERT_TRUE(vistrel::ReadConsoleLine(in, line));
        EXPECT_EQ(line, e);
    }
    EXPECT_FALSE(vistrel::ReadConsoleLine(in, line));
    std::fclose(in);
}

// Errors on standard error, the rest on standard output, so that a script can keep them apart.
TEST(ConsoleTest, PrintsErrorsAndInformation)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(vistrel::ConsoleMessage(vistrel::e_error, "bad page", nullptr), nullptr);
    vistrel::ConsoleMessage(vistrel::e_info, "Processing... \n", nullptr);
    vistrel::ConsoleMessage(vistrel::e_info, "no line feed", nullptr);
    vistrel::ConsoleMessage(vistrel::e_file_written, "/out/a.png", nullptr);
    vistrel::ConsoleMessage(9, "unknown kind", nullptr);
    vistrel::ConsoleMessage(vistrel::e_error, "second", nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: bad page\nError: second\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Processing... \nno line feed");
}

}  // namespace
