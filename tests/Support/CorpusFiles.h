#pragma once
// The files of the shared test corpus (CorpusDir()): pdfs/, damaged/ and encrypted/, sorted
// by name, each with the user password that PASSWORDS.tsv gives for it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Support/Corpus.h"

namespace mvn::test {

struct CorpusFile {
    std::string path;
    std::string name;           // "pdfs/x.pdf"
    bool has_password = false;  // a user password is known (empty included)
    std::string password;
};

inline std::vector<CorpusFile> CorpusFiles()
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> passwords;
    std::ifstream in(CorpusDir() / "encrypted" / "PASSWORDS.tsv");
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, user;
        if (!std::getline(fields, file, '\t') || !std::getline(fields, user, '\t')) continue;
        if (user == "(unknown)") continue;
        passwords[file] = user == "(empty)" ? std::string() : user;
    }
    std::vector<CorpusFile> files;
    for (const char* sub : {"pdfs", "damaged", "encrypted"}) {
        const fs::path dir = CorpusDir() / sub;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (!e.is_regular_file() || e.path().extension() != ".pdf") continue;
            CorpusFile f;
            f.path = e.path().string();
            f.name = std::string(sub) + "/" + e.path().filename().string();
            auto it = passwords.find(e.path().filename().string());
            if (it != passwords.end()) {
                f.has_password = true;
                f.password = it->second;
            }
            files.push_back(f);
        }
    }
    std::sort(files.begin(), files.end(),
              [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
    return files;
}

}  // namespace mvn::test
