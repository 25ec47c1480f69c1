// The content reader on every page of the shared corpus: the page's content, its forms,
// patterns, soft masks, Type 3 glyph procedures and annotation appearances are read to the end
// (Support/ContentWalk.h). Each file runs in a child process with a time limit under the
// sanitizers: no crash, hang or leak, and nothing but mvn::Common::Exception may leave the
// reader. The files are split into groups that CTest runs side by side.

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "CorpusRunner.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "Support/ContentWalk.h"
#include "Support/CorpusFiles.h"

namespace {

using namespace mvn;

constexpr unsigned kFileSeconds = 120;
constexpr int kGroups = 4;
constexpr int kMaxPages = 2000;

std::string WalkFile(const test::CorpusFile& file)
{
    std::string out;
    try {
        PDF::PDFDoc doc(UString(file.path.c_str(), UString::e_utf8_bytes));
        if (file.has_password ? !doc.InitStdSecurityHandler(file.password.c_str())
                              : !doc.InitSecurityHandler())
            return "password refused\n";
        PDF::ElementReaderImpl reader;
        test::ContentWalker walker(reader);
        int pages = 0;
        test::WalkCounts total;
        for (PDF::PageIterator it = doc.PageBegin(), end = doc.PageEnd();
             it != end && pages < kMaxPages; ++it, ++pages) {
            const test::WalkCounts c = walker.WalkPage(*it);
            total.elements += c.elements;
            total.levels += c.levels;
            total.errors += c.errors;
        }
        out += "pages " + std::to_string(pages) + " elements " + std::to_string(total.elements) +
               " levels " + std::to_string(total.levels) + " errors " +
               std::to_string(total.errors) + "\n";
    } catch (const Common::Exception& e) {
        out += std::string("file error ") + e.GetMessage() + "\n";
    } catch (const std::exception& e) {
        out += std::string("foreign exception ") + e.what() + "\n";
    }
    return out;
}

void WalkGroup(int group)
{
    MVN_SKIP_WITHOUT_CORPUS();
    Quintrel::LoadResourceDoc();
    PDF::Fnt::InitBase14Metrics();
    std::vector<test::CorpusFile> files;
    const std::vector<test::CorpusFile> all = test::CorpusFiles();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % kGroups) == group) files.push_back(all[i]);
    const auto results = test::RunInChildren(
        files.size(), [&](std::size_t i) { return WalkFile(files[i]); },
        [&](std::size_t i) { return files[i].name; }, kFileSeconds);
    std::size_t elements = 0, errors = 0, unread = 0;
    for (const auto& [index, text] : results) {
        if (text.find("foreign exception") != std::string::npos)
            ADD_FAILURE() << files[index].name << ": " << text;
        std::size_t n = 0, e = 0;
        if (std::sscanf(text.c_str(), "pages %*d elements %zu levels %*d errors %zu", &n, &e) ==
            2) {
            elements += n;
            errors += e;
        } else {
            ++unread;  // the document or its password failed
        }
    }
    std::printf("group %d: %zu files (%zu not opened), %zu elements, %zu element errors\n", group,
                files.size(), unread, elements, errors);
}

TEST(ReaderCorpus, Group0) { WalkGroup(0); }
TEST(ReaderCorpus, Group1) { WalkGroup(1); }
TEST(ReaderCorpus, Group2) { WalkGroup(2); }
TEST(ReaderCorpus, Group3) { WalkGroup(3); }

}  // namespace
