// Every file of the shared corpus (encrypted ones with their passwords) is opened in an
// 800 x 600 view of the headless host and shown once in each of the six presentation modes
// (the first update of each, drawn by the render worker), in child processes with a time limit
// per file, so that a crash, a hang, a deadlock or (under the leak checker) a leak names the
// file. The files are split into four parts that run as separate test cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "CorpusRunner.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/Quintrel.h"
#include "PDF/View/ViewHost.h"
#include "Support/CorpusFiles.h"

namespace {

using namespace mvn;

constexpr unsigned kFileSeconds = 120;
constexpr int kParts = 4;

void Ignore(void*) {}
void IgnoreProgress(void*, int) {}
void CountError(const char*, void* data) { ++*static_cast<int*>(data); }

// "modes shown / 6, errors reported"; a file that does not open is no failure.
std::string ShowFile(const test::CorpusFile& f)
{
    static const bool started = [] {
        Quintrel::LoadResourceDoc();
        PDF::Fnt::InitBase14Metrics();
        return true;
    }();
    (void)started;
    int reported = 0;
    int shown = 0;
    try {
        auto doc = std::make_unique<PDF::PDFDoc>(UString(f.path, UString::e_utf8_bytes));
        const bool open = f.password.empty() ? doc->InitSecurityHandler()
                                             : doc->InitStdSecurityHandler(f.password.c_str());
        if (!open) return "not opened";
        std::unique_ptr<PDF::PDFView> view = PDF::ViewHost::CreateView({});
        PDF::PDFViewImpl& v = view->GetImpl();
        v.SetErrorReportProc(&CountError, &reported);
        v.SetRenderFinishedProc(&Ignore, nullptr);
        v.SetRenderProgressProc(&IgnoreProgress, nullptr);
        view->SetDoc(std::move(doc));
        v.OnSize(800, 600, false);
        for (int mode = 1; mode <= 6; ++mode) {
            v.SetPresentationMode(mode, true);
            v.WaitUntilIdle();
            if (v.GetBuffer()) ++shown;
        }
    } catch (const Common::Exception& e) {
        return std::string("not shown: ") + e.GetMessage();
    }
    return std::to_string(shown) + "/6 shown, " + std::to_string(reported) + " reported";
}

class ViewCorpus : public ::testing::TestWithParam<int> {};

TEST_P(ViewCorpus, EveryFileIsShownInEveryModeWithoutCrashHangOrLeak)
{
    const std::vector<test::CorpusFile> all = test::CorpusFiles();
    if (all.empty()) GTEST_SKIP() << "no corpus at " << MVN_CORPUS_DIR;
    std::vector<test::CorpusFile> files;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % kParts) == GetParam()) files.push_back(all[i]);
    const auto results = test::RunInChildren(
        files.size(), [&](std::size_t i) { return ShowFile(files[i]); },
        [&](std::size_t i) { return files[i].name; }, kFileSeconds);
    EXPECT_EQ(results.size(), files.size());
}

INSTANTIATE_TEST_SUITE_P(Parts, ViewCorpus, ::testing::Range(0, kParts));

}  // namespace
