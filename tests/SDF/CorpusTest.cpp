// Every file of the shared corpus (ordinary, damaged and encrypted) is opened and every object
// of its table loaded, in child processes with a time limit per file: no crash, no hang and,
// under the leak checker, no leak. Errors of damaged objects are fine; anything else is not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "CorpusRunner.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "Support/Corpus.h"

using namespace mvn;
namespace fs = std::filesystem;

namespace {

// Seconds one file may take (the sanitizers slow everything down).
constexpr unsigned kFileSeconds = 60;

// Results a child reports for a file.
enum Result : int {
    e_ok = 0,
    e_no_header = 1,     // opening refused: no header and no cross-reference data
    e_open_error = 2,    // opening failed for another reason
    e_foreign_error = 3  // an exception that is not the toolkit's
};

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    for (const char* sub : {"pdfs", "damaged", "encrypted"}) {
        const fs::path dir = test::CorpusDir() / sub;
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

TEST(CorpusTest, EveryFileOpensAndLoadsWithoutCrashHangOrLeak)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<std::string> files = CorpusFiles();
    const std::map<std::size_t, std::string> results = test::RunInChildren(
        files.size(), [&](std::size_t i) { return std::to_string(WalkFile(files[i])); },
        [&](std::size_t i) { return files[i]; }, kFileSeconds);
    std::size_t opened = 0;
    std::size_t refused = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto it = results.find(i);
        if (it == results.end()) {
            continue;  // reported above
        }
        switch (std::stoi(it->second)) {
        case e_ok: ++opened; break;
        case e_no_header:
            // The repair needs a header to start from; a file with neither a header nor
            // readable cross-reference data is refused with an error.
            ++refused;
            break;
        default: ADD_FAILURE() << files[i] << ": result " << it->second;
        }
    }
    EXPECT_EQ(opened + refused, files.size());
    std::printf("corpus: %zu files, %zu opened, %zu refused without header\n", files.size(), opened,
                refused);
}

}  // namespace
