#pragma once
// The PDF files of a corpus folder for the whole-corpus benchmarks, and the user passwords of
// its encrypted files.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mvn::bench {

// The PDF files of FOLDER/pdfs, FOLDER/damaged and FOLDER/encrypted (or, when none of them
// exists, of FOLDER itself), sorted.
inline std::vector<std::string> PdfFiles(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> dirs;
    for (const char* sub : {"pdfs", "damaged", "encrypted"}) {
        if (fs::is_directory(root / sub)) dirs.push_back(root / sub);
    }
    if (dirs.empty()) dirs.push_back(root);
    std::vector<std::string> files;
    for (const fs::path& dir : dirs) {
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

// File name -> user password, from PASSWORDS.tsv (file, user password, owner password; a
// header line; "(empty)" for the empty password).
inline std::map<std::string, std::string> UserPasswords(const std::filesystem::path& root)
{
    std::map<std::string, std::string> out;
    std::ifstream in(root / "encrypted" / "PASSWORDS.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, user;
        std::getline(fields, file, '\t');
        std::getline(fields, user, '\t');
        if (!file.empty() && !user.empty() && user != "(empty)") out[file] = user;
    }
    return out;
}

}  // namespace mvn::bench
