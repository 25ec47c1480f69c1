#pragma once
// The shared corpus in the tests: its files by folder and the user passwords of its encrypted
// files.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mvn::test {

// The PDF files of the corpus folders `subs` (pdfs, damaged, encrypted), sorted.
inline std::vector<std::string> CorpusFiles(std::initializer_list<const char*> subs)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const char* sub : subs) {
        const fs::path dir = fs::path(MVN_CORPUS_DIR) / sub;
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
    std::ifstream in(std::filesystem::path(MVN_CORPUS_DIR) / "encrypted" / "PASSWORDS.tsv");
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
    std::ifstream manifest(std::filesystem::path(MVN_CORPUS_DIR) / "MANIFEST.tsv");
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
