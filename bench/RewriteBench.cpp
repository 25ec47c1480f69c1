// Content rewriting speed: every page of every PDF file of a folder is read and its content
// written again through the element writer into a new Contents stream (PDF/ContentRewrite.h),
// against `mutool clean -s` (which parses and rewrites every content stream of the file) on the
// same files. The two sides alternate round by round (the side that goes first changes each
// round); prints the median round of each side and the median over the rounds of the ratio of
// the toolkit's time to mutool's.
//
// The sides do not do quite the same: mutool runs as a process per file and writes the whole
// cleaned file; the toolkit opens each file in this process and builds the new streams in
// memory (Flate-compressed), writing no file. Files on which mutool does not finish within
// ten seconds are left out of both sides (and listed).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/ContentRewrite.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementWriter.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "Support/Alternate.h"
#include "Support/Corpus.h"

extern char** environ;

namespace {

using namespace mvn;
namespace fs = std::filesystem;

void PrintUsage(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: bench_rewrite FOLDER [ROUNDS]\n"
                 "Rewrites the content of every page of every PDF file in FOLDER/pdfs,\n"
                 "FOLDER/damaged and FOLDER/encrypted (or FOLDER itself) through the element\n"
                 "writer, and runs `mutool clean -s` on the same files, the two sides\n"
                 "alternating for ROUNDS rounds (default 5). Prints the median time of a round\n"
                 "of each side and the median of their ratio.\n"
                 "The project's corpus:\n"
                 "  bench_rewrite %s\n",
                 fs::weakly_canonical(fs::path(MVN_CORPUS_DIR)).string().c_str());
}

struct Job {
    std::string path;
    std::string password;  // empty: none needed
};

struct Tally {
    std::size_t files = 0;  // done without an error
    std::size_t pages = 0;
};

void Ours(const Job& job, Tally& tally)
{
    try {
        PDF::PDFDoc doc(UString(job.path, UString::e_utf8_bytes));
        if (!job.password.empty() && !doc.InitStdSecurityHandler(job.password.c_str())) return;
        PDF::ElementReader reader;
        PDF::ElementWriter writer;
        for (auto it = doc.PageBegin(), end = doc.PageEnd(); it != end; ++it) {
            PDF::RewritePageContent(*it, reader, writer);
            ++tally.pages;
        }
        ++tally.files;
    } catch (const Common::Exception&) {
    }
}

// Files on which mutool runs longer than this (a decompression bomb makes it spend minutes)
// are left out of both sides.
constexpr double kMutoolSeconds = 10;

// Runs mutool on the file; false when it did not finish within kMutoolSeconds (it is killed).
bool Mutool(const Job& job, const std::string& out, Tally& tally)
{
    std::vector<std::string> args = {"mutool", "clean", "-s"};
    if (!job.password.empty()) args.insert(args.end(), {"-p", job.password});
    args.push_back(job.path);
    args.push_back(out);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    bool finished = true;
    if (posix_spawnp(&pid, "mutool", &actions, nullptr, argv.data(), environ) == 0) {
        const auto t0 = std::chrono::steady_clock::now();
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() >
                kMutoolSeconds) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                finished = false;
                break;
            }
            usleep(200);
        }
        if (finished && WIFEXITED(status) && WEXITSTATUS(status) == 0) ++tally.files;
    }
    posix_spawn_file_actions_destroy(&actions);
    return finished;
}

template <class Side>
double TimeAll(const std::vector<Job>& jobs, Side side, Tally& tally)
{
    tally = {};
    const auto t0 = std::chrono::steady_clock::now();
    for (const Job& job : jobs) side(job, tally);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || std::string(argv[1]) == "--help") {
        PrintUsage(argc < 2 || argc > 3 ? stderr : stdout);
        return argc == 2 ? 0 : 2;
    }
    const fs::path root = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::map<std::string, std::string> passwords = bench::UserPasswords(root);
    std::vector<Job> jobs;
    for (const std::string& f : bench::PdfFiles(root)) {
        const auto pw = passwords.find(fs::path(f).filename().string());
        jobs.push_back({f, pw == passwords.end() ? std::string() : pw->second});
    }
    if (jobs.empty()) {
        std::fprintf(stderr, "No PDF files in %s\n\n", root.string().c_str());
        PrintUsage(stderr);
        return 1;
    }
    Quintrel::LoadResourceDoc();
    PDF::Fnt::InitBase14Metrics();
    const std::string out =
        (fs::temp_directory_path() / ("bench_rewrite_" + std::to_string(getpid()) + ".pdf"))
            .string();
    // The files mutool does not finish in time are left out of both sides.
    std::vector<std::string> left_out;
    {
        Tally ignored;
        std::erase_if(jobs, [&](const Job& job) {
            if (Mutool(job, out, ignored)) return false;
            left_out.push_back(fs::path(job.path).filename().string());
            return true;
        });
    }
    std::vector<double> ours, theirs, ratio;
    Tally ours_tally, theirs_tally;
    for (int r = 0; r < rounds; ++r) {
        double a = 0, b = 0;
        auto run_ours = [&] { a = TimeAll(jobs, Ours, ours_tally); };
        auto run_theirs = [&] {
            b = TimeAll(
                jobs, [&](const Job& job, Tally& t) { Mutool(job, out, t); }, theirs_tally);
        };
        if (r % 2 == 0) {
            run_ours();
            run_theirs();
        } else {
            run_theirs();
            run_ours();
        }
        ours.push_back(a);
        theirs.push_back(b);
        ratio.push_back(a / b);
    }
    fs::remove(out);
    std::printf("files: %zu, rounds: %d\n", jobs.size(), rounds);
    for (const std::string& name : left_out)
        std::printf("  left out (mutool over %g s): %s\n", kMutoolSeconds, name.c_str());
    std::printf("  toolkit:         %.3f s  (files rewritten: %zu, pages: %zu)\n",
                bench::Median(ours), ours_tally.files, ours_tally.pages);
    std::printf("  mutool clean -s: %.3f s  (files cleaned: %zu)\n", bench::Median(theirs),
                theirs_tally.files);
    std::printf("  toolkit time / mutool time (median of the rounds): %.3f\n",
                bench::Median(ratio));
    return 0;
}
