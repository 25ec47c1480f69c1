// Every page of every file of the shared corpus (encrypted ones with their passwords) is
// extracted as the text search extracts it (PageTextPage), and once more with no flag set (clip
// rectangles and covers followed), in child processes with a time limit per file, so that a
// crash, a hang or (under the leak checker) a leak names the file. The files are split into
// parts that run as separate test cases, so that sharded test runs spread them.
//
// MVN_TEXT_CORPUS_VERBOSE=1 prints, per file, the pages extracted and the text units written.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "CorpusRunner.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "PDF/Text/BlockFlow.h"
#include "PDF/Text/PageText.h"
#include "PDF/Text/PageTextPage.h"
#include "PDF/Text/TextLayoutEngine.h"
#include "Support/CorpusFiles.h"

namespace {

using namespace mvn;

constexpr unsigned kFileSeconds = 120;
constexpr int kParts = 3;

// "pages extracted / pages, units written, pages failed".
std::string ExtractFile(const test::CorpusFile& f)
{
    static const bool started = [] {
        Quintrel::LoadResourceDoc();
        PDF::Fnt::InitBase14Metrics();
        return true;
    }();
    (void)started;
    int extracted = 0;
    int count = 0;
    int failed = 0;
    std::size_t units = 0;
    try {
        PDF::PDFDoc doc(UString(f.path, UString::e_utf8_bytes));
        const bool open = f.password.empty() ? doc.InitSecurityHandler()
                                             : doc.InitStdSecurityHandler(f.password.c_str());
        if (!open) return "not opened";
        count = doc.GetPageCount();
        PDF::PageTextPage search_text;
        PDF::PageText text;
        for (PDF::PageIterator it = doc.PageBegin(); it != doc.PageEnd(); it.increment()) {
            try {
                search_text.Extract(*it);
                units += search_text.GetText().GetText().size();
                text.Reset(0);
                PDF::TextLayoutEngine engine;
                const auto flows = engine.ExtractPage(*it, 0);
                if (flows) text.Write(*flows, engine.GetCovers());
                units += text.GetText().size();
                ++extracted;
            } catch (const Common::Exception&) {
                ++failed;
            }
        }
    } catch (const Common::Exception& e) {
        return std::string("not opened: ") + e.GetMessage();
    }
    return std::to_string(extracted) + "/" + std::to_string(count) + " extracted, " +
           std::to_string(units) + " units, " + std::to_string(failed) + " failed";
}

class TextCorpus : public ::testing::TestWithParam<int> {};

TEST_P(TextCorpus, EveryPageIsExtractedWithoutCrashHangOrLeak)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<test::CorpusFile> all = test::CorpusFiles();
    std::vector<test::CorpusFile> files;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % kParts) == GetParam()) files.push_back(all[i]);
    const auto results = test::RunInChildren(
        files.size(), [&](std::size_t i) { return ExtractFile(files[i]); },
        [&](std::size_t i) { return files[i].name; }, kFileSeconds);
    const bool verbose = std::getenv("MVN_TEXT_CORPUS_VERBOSE") != nullptr;
    for (const auto& [i, result] : results)
        if (verbose) std::printf("%s: %s\n", files[i].name.c_str(), result.c_str());
    EXPECT_EQ(results.size(), files.size());
}

INSTANTIATE_TEST_SUITE_P(Parts, TextCorpus, ::testing::Range(0, kParts));

}  // namespace
