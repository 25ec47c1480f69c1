// Every page of every file of the shared corpus (encrypted ones with their passwords) is drawn
// at 36 dpi through PDFDraw, in child processes with a time limit per file, so that a crash, a
// hang or (under the leak checker) a leak names the file. The files are split into four parts
// that run as separate test cases, so that sharded test runs spread them. The first page of
// every file is drawn through the second (graphics) rasterizer as well, in two parts.
//
// MVN_RENDER_CORPUS_VERBOSE=1 prints, per file, the pages drawn and the errors reported.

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
#include "PDF/PDFDraw.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "Support/CorpusFiles.h"

namespace {

using namespace mvn;

constexpr unsigned kFileSeconds = 120;
constexpr int kParts = 4;

void CountError(const char*, void* data) { ++*static_cast<int*>(data); }

// Draws every page of the file (or only the first) with the rasterizer of `type`; "pages drawn
// / pages, errors reported, pages failed". With overprint simulation on, each page is drawn in
// RGB and in CMYK.
std::string DrawFile(const test::CorpusFile& f, bool overprint = false, int type = 0,
                     bool first_only = false)
{
    static const bool started = [] {
        Quintrel::LoadResourceDoc();
        PDF::Fnt::InitBase14Metrics();
        return true;
    }();
    (void)started;
    int drawn = 0;
    int count = 0;
    int reported = 0;
    int failed = 0;
    try {
        PDF::PDFDoc doc(UString(f.path, UString::e_utf8_bytes));
        const bool open = f.password.empty() ? doc.InitSecurityHandler()
                                             : doc.InitStdSecurityHandler(f.password.c_str());
        if (!open) return "not opened";
        count = doc.GetPageCount();
        PDF::PDFDraw draw(36);
        draw.SetRasterizerType(type);
        draw.SetErrorReportProc(&CountError, &reported);
        if (overprint) draw.SetOverprint(1);
        for (PDF::PageIterator it = doc.PageBegin(); it != doc.PageEnd(); it.increment()) {
            if (first_only && it != doc.PageBegin()) break;
            int width = 0, height = 0, stride = 0;
            double dpi = 0;
            try {
                draw.GetBitmap(*it, PDF::PDFDraw::e_rgb, width, height, stride, dpi);
                if (overprint)
                    draw.GetBitmap(*it, PDF::PDFDraw::e_cmyk, width, height, stride, dpi);
                ++drawn;
            } catch (const Common::Exception&) {
                ++failed;
            }
        }
    } catch (const Common::Exception& e) {
        return std::string("not opened: ") + e.GetMessage();
    }
    return std::to_string(drawn) + "/" + std::to_string(count) + " drawn, " +
           std::to_string(reported) + " reported, " + std::to_string(failed) + " failed";
}

class RenderCorpus : public ::testing::TestWithParam<int> {};

TEST_P(RenderCorpus, EveryPageIsDrawnWithoutCrashHangOrLeak)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<test::CorpusFile> all = test::CorpusFiles();
    std::vector<test::CorpusFile> files;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % kParts) == GetParam()) files.push_back(all[i]);
    const auto results = test::RunInChildren(
        files.size(), [&](std::size_t i) { return DrawFile(files[i]); },
        [&](std::size_t i) { return files[i].name; }, kFileSeconds);
    const bool verbose = std::getenv("MVN_RENDER_CORPUS_VERBOSE") != nullptr;
    for (const auto& [i, result] : results)
        if (verbose) std::printf("%s: %s\n", files[i].name.c_str(), result.c_str());
    EXPECT_EQ(results.size(), files.size());
}

INSTANTIATE_TEST_SUITE_P(Parts, RenderCorpus, ::testing::Range(0, kParts));

// Files with Separation or DeviceN colours (and every eighth other file) drawn with overprint
// simulation on, in RGB and CMYK.
TEST(RenderCorpusOverprint, SpotColourFilesAreDrawnWithSimulationOn)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<test::CorpusFile> all = test::CorpusFiles();
    std::vector<test::CorpusFile> files;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& n = all[i].name;
        if (i % 8 == 0 || n.find("sep") != std::string::npos ||
            n.find("colorspace") != std::string::npos || n.find("type4") != std::string::npos ||
            n.find("issue925") != std::string::npos || n.find("issue9017") != std::string::npos ||
            n.find("issue18032") != std::string::npos || n.find("issue5470") != std::string::npos)
            files.push_back(all[i]);
    }
    const auto results = test::RunInChildren(
        files.size(), [&](std::size_t i) { return DrawFile(files[i], true); },
        [&](std::size_t i) { return files[i].name; }, kFileSeconds);
    EXPECT_EQ(results.size(), files.size());
}

constexpr int kGraphicsParts = 2;

class GraphicsRenderCorpus : public ::testing::TestWithParam<int> {};

TEST_P(GraphicsRenderCorpus, FirstPagesAreDrawnWithoutCrashHangOrLeak)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<test::CorpusFile> all = test::CorpusFiles();
    std::vector<test::CorpusFile> files;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % kGraphicsParts) == GetParam()) files.push_back(all[i]);
    const auto results = test::RunInChildren(
        files.size(), [&](std::size_t i) { return DrawFile(files[i], false, 1, true); },
        [&](std::size_t i) { return files[i].name; }, kFileSeconds);
    const bool verbose = std::getenv("MVN_RENDER_CORPUS_VERBOSE") != nullptr;
    for (const auto& [i, result] : results)
        if (verbose) std::printf("%s: %s\n", files[i].name.c_str(), result.c_str());
    EXPECT_EQ(results.size(), files.size());
}

INSTANTIATE_TEST_SUITE_P(Parts, GraphicsRenderCorpus, ::testing::Range(0, kGraphicsParts));

}  // namespace
