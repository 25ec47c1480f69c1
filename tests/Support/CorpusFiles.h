#pragma once
// The files of the shared corpus (pdfs/, damaged/, encrypted/), each with the user password of
// encrypted/PASSWORDS.tsv when it lists one, sorted by their name relative to the corpus.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mvn::test {

struct CorpusFile {
    std::string path;
    std::string name;           // "pdfs/x.pdf"
    bool has_password = false;  // listed in PASSWORDS.tsv with a known user password
    std::string password;       // empty for "(empty)"
};

inline std::vector<CorpusFile> CorpusFiles(const std::filesystem::path& corpus)
{
    std::map<std::string, std::string> passwords;
    std::ifstream in(corpus / "encrypted" / "PASSWORDS.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, user;
        if (!std::getline(fields, file, '\t') || !std::getline(fields, user, '\t')) continue;
        if (user == "(unknown)") continue;
        passwords[file] = user == "(empty)" ? std::string() : user;
    }
    std::vector<CorpusFile> files;
    for (const char* sub : {"pdfs", "damaged", "encrypted"}) {
        const std::filesystem::path dir = corpus / sub;
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            if (!e.is_regular_file() || e.path().extension() != ".pdf") continue;
            CorpusFile f;
            f.path = e.path().string();
            f.name = std::string(sub) + "/" + e.path().filename().string();
            auto it = passwords.find(e.path().filename().string());
            if (it != passwords.end()) {
                f.has_password = true;
                f.password = it->second;
            }
            files.push_back(std::move(f));
        }
    }
    std::sort(files.begin(), files.end(),
              [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
    return files;
}

}  // namespace mvn::test
