// Opening speed: every file of the corpus is opened and every object of its table loaded, then
// `qpdf --check` runs on the same files, and the two totals are compared in one run.
//
// Usage: bench_open [corpus folder] [rounds]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"

extern char** environ;

namespace {

using namespace mvn;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> CorpusFiles(const fs::path& root)
{
    std::vector<std::string> files;
    for (const char* sub : {"pdfs", "damaged", "encrypted"}) {
        if (!fs::is_directory(root / sub)) {
            continue;
        }
        for (const auto& e : fs::directory_iterator(root / sub)) {
            if (e.is_regular_file() && e.path().extension() == ".pdf") {
                files.push_back(e.path().string());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Opens the file and loads every object; returns the number of objects loaded.
std::size_t Walk(const std::string& path)
{
    std::size_t loaded = 0;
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
                ++loaded;
            } catch (const Common::Exception&) {
            }
        }
    } catch (const Common::Exception&) {
    }
    return loaded;
}

// Runs `qpdf --check file` with its output discarded; false when qpdf cannot be started.
bool QpdfCheck(const std::string& path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string file = path;
    char prog[] = "qpdf";
    char check[] = "--check";
    char* argv[] = {prog, check, file.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "qpdf", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(MVN_CORPUS_DIR);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::vector<std::string> files = CorpusFiles(root);
    if (files.empty()) {
        std::fprintf(stderr, "no PDF files under %s\n", root.string().c_str());
        return 1;
    }

    // The best of several rounds for each side, so that a cold cache does not decide.
    double ours = 1e300;
    std::size_t objects = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        objects = 0;
        for (const std::string& f : files) {
            objects += Walk(f);
        }
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    double theirs = 1e300;
    bool have_qpdf = true;
    for (int r = 0; r < rounds && have_qpdf; ++r) {
        const auto t0 = Clock::now();
        for (const std::string& f : files) {
            if (!QpdfCheck(f)) {
                have_qpdf = false;
                break;
            }
        }
        theirs = std::min(theirs, std::chrono::duration<double>(Clock::now() - t0).count());
    }

    std::printf("files: %zu, objects loaded: %zu\n", files.size(), objects);
    std::printf("open and load every object: %.3f s\n", ours);
    if (!have_qpdf) {
        std::printf("qpdf --check: not available\n");
        return 0;
    }
    std::printf("qpdf --check:               %.3f s\n", theirs);
    std::printf("ratio (ours / qpdf):        %.3f\n", ours / theirs);
    return 0;
}
