// Every file of the shared corpus (ordinary, damaged and encrypted) is opened and every object
// of its table loaded, in child processes with a time limit per file: no crash, no hang and,
// under the leak checker, no leak. Errors of damaged objects are fine; anything else is not.
//
// One child walks many files (forking under the sanitizers is slow); it reports each file it
// starts and finishes through a pipe, so that a crash or a time-out names the file, and the
// walk goes on after it in a new child.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"

using namespace mvn;
namespace fs = std::filesystem;

namespace {

// Seconds one file may take (the sanitizers slow everything down).
constexpr unsigned kFileSeconds = 60;

// Results a child reports for a file.
enum Result : int {
    e_started = -1,
    e_ok = 0,
    e_no_header = 1,     // opening refused: no header and no cross-reference data
    e_open_error = 2,    // opening failed for another reason
    e_foreign_error = 3  // an exception that is not the toolkit's
};

struct Message {
    int index;
    int result;
};

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    for (const char* sub : {"pdfs", "damaged", "encrypted"}) {
        const fs::path dir = fs::path(MVN_CORPUS_DIR) / sub;
        if (!fs::is_directory(dir)) {
            continue;
        }
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.is_regular_file() && e.path().extension() == ".pdf") {
                files.push_back(e.path().string());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

Result WalkFile(const std::string& path)
{
    try {
        SDF::SDFDoc doc(new Filters::StdFile(path.c_str()));
        SDF::DocImpl* impl = doc.GetImpl();
        for (std::size_t n = 0; n < impl->XRefSize(); ++n) {
            SDF::Indirect* e = impl->FindEntry(static_cast<std::uint32_t>(n));
            if (!e || e->IsFree()) {
                continue;
            }
            try {
                e->Load();
            } catch (const Common::Exception&) {
                // A damaged object: its load fails, nothing else.
            }
        }
        return e_ok;
    } catch (const Common::Exception& ex) {
        return std::strcmp(ex.GetMessage(), "Header not found") == 0 ? e_no_header : e_open_error;
    } catch (...) {
        return e_foreign_error;
    }
}

[[noreturn]] void ChildWalk(const std::vector<std::string>& files, std::size_t first, int out)
{
    for (std::size_t i = first; i < files.size(); ++i) {
        Message start{static_cast<int>(i), e_started};
        if (write(out, &start, sizeof start) != sizeof start) {
            _exit(90);
        }
        alarm(kFileSeconds);
        Message done{static_cast<int>(i), WalkFile(files[i])};
        alarm(0);
        if (write(out, &done, sizeof done) != sizeof done) {
            _exit(90);
        }
    }
    close(out);
    // A normal exit, so that the leak checker runs.
    std::exit(0);
}

// Walks files[first..] in one child; fills results and returns the index after the last file
// handled, with `failure` describing how the child ended when it did not end normally.
std::size_t RunChild(const std::vector<std::string>& files, std::size_t first,
                     std::map<std::size_t, int>& results, std::string& failure)
{
    int fds[2];
    if (pipe(fds) != 0) {
        failure = "pipe failed";
        return files.size();
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        ChildWalk(files, first, fds[1]);
    }
    close(fds[1]);
    std::size_t next = first;
    int in_progress = -1;
    Message m{};
    while (read(fds[0], &m, sizeof m) == sizeof m) {
        if (m.result == e_started) {
            in_progress = m.index;
        } else {
            results[static_cast<std::size_t>(m.index)] = m.result;
            in_progress = -1;
            next = static_cast<std::size_t>(m.index) + 1;
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        failure = "killed by signal " + std::to_string(WTERMSIG(status)) +
                  (WTERMSIG(status) == SIGALRM ? " (time limit)" : "");
    } else if (WEXITSTATUS(status) != 0) {
        failure = "exit code " + std::to_string(WEXITSTATUS(status));
    }
    if (!failure.empty() && in_progress >= 0) {
        failure = files[static_cast<std::size_t>(in_progress)] + ": " + failure;
        return static_cast<std::size_t>(in_progress) + 1;
    }
    return next;
}

TEST(CorpusTest, EveryFileOpensAndLoadsWithoutCrashHangOrLeak)
{
    const std::vector<std::string> files = CorpusFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no corpus at " << MVN_CORPUS_DIR;
    }
    std::map<std::size_t, int> results;
    std::size_t next = 0;
    while (next < files.size()) {
        std::string failure;
        const std::size_t first = next;
        next = RunChild(files, first, results, failure);
        if (!failure.empty()) {
            // A failure after every file was done is a leak report at exit: find the file.
            if (failure.find(".pdf") == std::string::npos) {
                for (std::size_t i = first; i < next; ++i) {
                    std::string one;
                    std::map<std::size_t, int> ignored;
                    std::vector<std::string> single{files[i]};
                    RunChild(single, 0, ignored, one);
                    if (!one.empty()) {
                        ADD_FAILURE() << files[i] << ": " << one;
                    }
                }
            } else {
                ADD_FAILURE() << failure;
            }
        }
        if (next <= first) {
            next = first + 1;
        }
    }
    std::size_t opened = 0;
    std::size_t refused = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto it = results.find(i);
        if (it == results.end()) {
            continue;  // reported above
        }
        switch (it->second) {
        case e_ok:
            ++opened;
            break;
        case e_no_header:
            // The repair needs a header to start from; a file with neither a header nor
            // readable cross-reference data is refused with an error.
            ++refused;
            break;
        default:
            ADD_FAILURE() << files[i] << ": result " << it->second;
        }
    }
    EXPECT_EQ(opened + refused, files.size());
    std::printf("corpus: %zu files, %zu opened, %zu refused without header\n", files.size(), opened,
                refused);
}

}  // namespace
