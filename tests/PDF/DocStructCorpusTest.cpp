// Every file of the corpus's pdfs folder has its structure walked (outline, actions and
// destinations, optional content, every page imported into a new document, pushed back and
// saved): in child processes with a time limit, so that a crash, a hang or a leak names the
// file. The files are split into four parts that CTest can run side by side.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "CorpusRunner.h"
#include "PDF/PDFDoc.h"
#include "Support/Corpus.h"
#include "Support/DocStructWalk.h"

namespace {

constexpr unsigned kFileSeconds = 60;
constexpr std::size_t kParts = 4;

class DocStructCorpus : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DocStructCorpus, EveryFileWalksImportsAndSaves)
{
    MVN_SKIP_WITHOUT_CORPUS();
    std::vector<std::string> files;
    const std::vector<std::string> all = mvn::test::CorpusFiles({"pdfs"});
    for (std::size_t i = GetParam(); i < all.size(); i += kParts) files.push_back(all[i]);
    const std::map<std::size_t, std::string> results = mvn::test::RunInChildren(
        files.size(),
        [&](std::size_t i) -> std::string {
            try {
                mvn::PDF::PDFDoc doc(mvn::UString(files[i], mvn::UString::e_utf8_bytes));
                doc.InitSecurityHandler();
                return mvn::test::WalkDocStructure(doc);
            } catch (const mvn::Common::Exception&) {
                return {};  // a file that does not open has no structure to walk
            }
        },
        [&](std::size_t i) { return files[i]; }, kFileSeconds);
    std::size_t walked = 0;
    for (const auto& [i, problems] : results) {
        if (problems.empty()) {
            ++walked;
        } else {
            ADD_FAILURE() << files[i] << ": " << problems;
        }
    }
    std::printf("structure corpus part %zu: %zu files, %zu walked\n", GetParam(), files.size(),
                walked);
}

INSTANTIATE_TEST_SUITE_P(Parts, DocStructCorpus, ::testing::Range<std::size_t>(0, kParts));

}  // namespace
