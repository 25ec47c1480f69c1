#pragma once
// The shared corpus in the tests: where it is, the skip of a test that reads it when it is absent,
// its files by folder and the user passwords of its encrypted files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mvn::test {

// The corpus folder: the one the environment variable MVN_CORPUS_DIR names, else ../shared/corpus
// beside the checkout (MVN_DEFAULT_CORPUS_DIR). Script tests find it the same way
// (tests/tools/corpus-test.sh).
inline const std::filesystem::path& CorpusDir()
{
    static const std::filesystem::path dir = [] {
        const char* named = std::getenv("MVN_CORPUS_DIR");
        return std::filesystem::path(named && *named ? named : MVN_DEFAULT_CORPUS_DIR);
    }();
    return dir;
}

// The corpus is there when its folder holds its list of files.
inline bool HaveCorpus() { return std::filesystem::is_regular_file(CorpusDir() / "MANIFEST.tsv"); }

// The line a test skipped for want of the corpus prints; scripts/test counts these lines.
inline std::string NoCorpusLine()
{
    return "corpus test skipped: no corpus at " + CorpusDir().string();
}

}  // namespace mvn::test

// Skips the running test (from its body or its fixture's SetUp) when the corpus is absent.
#define MVN_SKIP_WITHOUT_CORPUS()                                                    \
    do {                                                                             \
        if (!::mvn::test::HaveCorpus()) GTEST_SKIP() << ::mvn::test::NoCorpusLine(); \
    } while (0)

namespace mvn::test {

// The PDF files of the corpus folders `subs` (pdfs, damaged, encrypted), sorted.
inline std::vector<std::string> CorpusFiles(std::initializer_list<const char*> subs)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const char* sub : subs) {
        const fs::path dir = CorpusDir() / sub;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.is_regular_file() && e.path().extension() == ".pdf") {
                files.push_back(e.path().string());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// File name (without folder) -> user password, from encrypted/PASSWORDS.tsv; files whose user
// password is empty are not listed.
inline std::map<std::string, std::string> CorpusUserPasswords()
{
    std::map<std::string, std::string> out;
    std::ifstream in(CorpusDir() / "encrypted" / "PASSWORDS.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, user;
        std::getline(fields, file, '\t');
        std::getline(fields, user, '\t');
        if (!file.empty() && !user.empty() && user != "(empty)") out[file] = user;
    }
    return out;
}

// The file names (without folder) that MANIFEST.tsv lists with the feature `feature` (one of
// the blank-separated words of its features column).
inline std::set<std::string> CorpusNamesWithFeature(const std::string& feature)
{
    std::set<std::string> names;
    std::ifstream manifest(CorpusDir() / "MANIFEST.tsv");
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name, bytes, pages, features;
        std::getline(fields, name, '\t');
        std::getline(fields, bytes, '\t');
        std::getline(fields, pages, '\t');
        std::getline(fields, features);
        std::istringstream words(features);
        for (std::string word; words >> word;) {
            if (word == feature) names.insert(name);
        }
    }
    return names;
}

}  // namespace mvn::test
