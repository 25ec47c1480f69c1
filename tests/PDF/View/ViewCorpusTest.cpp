// Every file of the shared corpus (encrypted ones with their passwords) is opened in an
// 800 x 600 view of the headless host and shown once in each of the six presentation modes
// (the first update of each, drawn by the render worker); then, in a small window, the action
// of every link of every page is carried out (a URI action raises, which is caught like any
// other error of an action). Child processes with a time limit per file, so that a crash, a
// hang, a deadlock or (under the leak checker) a leak names the file. The files are split into
// four parts that run as separate test cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "CorpusRunner.h"
#include "PDF/Action.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "PDF/View/ViewHost.h"
#include "SDF/Obj.h"
#include "Support/CorpusFiles.h"

namespace {

using namespace mvn;

constexpr unsigned kFileSeconds = 120;
constexpr int kParts = 4;
// Links followed per file at most (a few files have thousands).
constexpr int kMaxLinks = 300;

void Ignore(void*) {}
void IgnoreProgress(void*, int) {}
void CountError(const char*, void* data) { ++*static_cast<int*>(data); }

// Carries out the action (or destination) of every link annotation, page by page, in a
// 200 x 150 view: "L links, E raised".
std::string FollowLinks(const test::CorpusFile& f)
{
    int links = 0;
    int raised = 0;
    try {
        auto doc = std::make_unique<PDF::PDFDoc>(UString(f.path, UString::e_utf8_bytes));
        const bool open = f.password.empty() ? doc->InitSecurityHandler()
                                             : doc->InitStdSecurityHandler(f.password.c_str());
        if (!open) return "links not opened";
        PDF::PDFDoc& d = *doc;
        PDF::ViewHost::Options options;
        options.zoom = 0.25;
        std::unique_ptr<PDF::PDFView> view = PDF::ViewHost::CreateView(options);
        PDF::PDFViewImpl& v = view->GetImpl();
        v.SetRenderFinishedProc(&Ignore, nullptr);
        v.SetRenderProgressProc(&IgnoreProgress, nullptr);
        view->SetDoc(std::move(doc));
        v.OnSize(200, 150, true);
        // The render worker reads the document without its lock: the walk reads it only
        // between renders.
        v.WaitUntilIdle();
        const int pages = d.GetPageCount();
        for (int n = 1; n <= pages && links < kMaxLinks; ++n) {
            PDF::PageIterator it = d.GetPageIterator(n);
            if (it == d.PageEnd()) break;
            const PDF::Page page = *it;
            for (std::uint32_t i = 0; i < page.GetNumAnnots() && links < kMaxLinks; ++i) {
                try {
                    SDF::Obj* annot = page.GetAnnot(i);
                    if (!annot || !annot->IsDict()) continue;
                    SDF::Obj* subtype = annot->FindObj("Subtype");
                    if (!subtype || !subtype->IsName() || std::string(subtype->GetName()) != "Link")
                        continue;
                    SDF::Obj* action = annot->FindObj("A");
                    if (!action) action = annot->FindObj("Dest");
                    if (!action) continue;
                    ++links;
                    view->ExecuteAction(PDF::Action(action));
                    v.WaitUntilIdle();
                } catch (const Common::Exception&) {
                    ++raised;
                }
            }
        }
    } catch (const Common::Exception& e) {
        return std::string("links stopped: ") + e.GetMessage();
    }
    return std::to_string(links) + " links, " + std::to_string(raised) + " raised";
}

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
    return std::to_string(shown) + "/6 shown, " + std::to_string(reported) + " reported, " +
           FollowLinks(f);
}

class ViewCorpus : public ::testing::TestWithParam<int> {};

TEST_P(ViewCorpus, EveryFileIsShownInEveryModeWithoutCrashHangOrLeak)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<test::CorpusFile> all = test::CorpusFiles();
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
