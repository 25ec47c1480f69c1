// The converter over every corpus file (working, damaged and encrypted) in child processes with a
// time limit: nothing crashes, hangs or leaks, no output file is empty, no temporary file stays
// and nothing is written outside the output folder. The corpus is cut into groups so that the
// test program's shards run them side by side. A test run takes every fourth file of the sorted
// list (all three folders stay represented); MVN_CONVERT_CORPUS_ALL=1 takes every file:
//   MVN_CONVERT_CORPUS_ALL=1 build/asan/tests/test_apps --gtest_filter='CorpusConvert.*'
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <string>
#include <vector>

#include "CorpusRunner.h"
#include "Driver.h"
#include "Support/CorpusFiles.h"
#include "VistrelOptions.h"

namespace {

namespace fs = boost::filesystem;

constexpr int kGroups = 4;
constexpr std::size_t kSampleEvery = 4;  // a test run converts one file in this many
constexpr unsigned kFileSeconds = 120;

const char* Quiet(int, const char*, void*) { return nullptr; }

// Converts one file into <scratch>/out and checks what was written below <scratch>.
// A file with a known user password is opened with it.
std::string ConvertOne(const mvn::test::CorpusFile& file, const fs::path& scratch)
{
    const fs::path out = scratch / "out";
    const std::string out_text = out.string();
    std::vector<const char*> argv = {"vistrel", "-o",         out_text.c_str(), "-d",
                                     "36",      "--noprompt", "--verb",         "0"};
    if (file.has_password && !file.password.empty()) {
        argv.push_back("-p");
        argv.push_back(file.password.c_str());
    }
    argv.push_back(file.path.c_str());
    vistrel::VistrelOptions opt;
    opt.m_callback = &Quiet;
    const int code = vistrel::RunVistrel(opt, scratch, static_cast<int>(argv.size()), argv.data());
    std::string problems;
    for (fs::recursive_directory_iterator it(scratch), end; it != end; ++it) {
        const fs::path& p = it->path();
        if (fs::is_directory(p)) continue;
        const std::string rel = p.string().substr(scratch.string().size() + 1);
        if (rel.rfind("out/", 0) != 0) problems += " outside the output folder: " + rel + ";";
        if (p.filename().string()[0] == '.') problems += " temporary file left: " + rel + ";";
        if (fs::file_size(p) == 0) problems += " empty file: " + rel + ";";
    }
    return "exit " + std::to_string(code) + problems;
}

void ConvertGroup(int group)
{
    MVN_SKIP_WITHOUT_CORPUS();
    std::vector<mvn::test::CorpusFile> files;
    const std::vector<mvn::test::CorpusFile> all = mvn::test::CorpusFiles();
    const char* every = std::getenv("MVN_CONVERT_CORPUS_ALL");
    const std::size_t step = every && std::string(every) == "1" ? 1 : kSampleEvery;
    std::size_t n = 0;
    for (std::size_t i = 0; i < all.size(); i += step, ++n)
        if (static_cast<int>(n % kGroups) == group) files.push_back(all[i]);
    std::string tmpl = (fs::temp_directory_path() / "vistrel-corpus-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path scratch(tmpl);
    const auto results = mvn::test::RunInChildren(
        files.size(),
        [&](std::size_t i) {
            const fs::path dir = scratch / std::to_string(i);
            fs::create_directories(dir);
            return ConvertOne(files[i], dir);
        },
        [&](std::size_t i) { return files[i].name; }, kFileSeconds);
    int failed_files = 0;
    for (const auto& [i, text] : results) {
        if (text.find(';') != std::string::npos) ADD_FAILURE() << files[i].name << ": " << text;
        if (text.rfind("exit 0", 0) != 0) ++failed_files;
    }
    std::printf("group %d: %zu files, %d with a failure status\n", group, files.size(),
                failed_files);
    fs::remove_all(scratch);
}

TEST(CorpusConvert, Group0) { ConvertGroup(0); }
TEST(CorpusConvert, Group1) { ConvertGroup(1); }
TEST(CorpusConvert, Group2) { ConvertGroup(2); }
TEST(CorpusConvert, Group3) { ConvertGroup(3); }

}  // namespace
