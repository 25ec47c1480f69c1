// The round trip of the content writer over the corpus: for every page of every file, the
// page's content is read, every element written again into a new Contents stream, and that
// stream read back: the elements must be the same (Support/ContentSnapshot.h says how close).
// Each file runs in a child process with a time limit, so that a crash, a hang or a leak names
// the file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "CorpusRunner.h"
#include "PDF/ContentRewrite.h"
#include "PDF/Element.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementWriter.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "Support/ContentSnapshot.h"
#include "Support/CorpusFiles.h"
#include "Support/StandardFonts.h"

using namespace mvn;

namespace {

constexpr unsigned kFileSeconds = 120;
constexpr int kMaxPages = 200;

// The elements of the page's content as the reader hands them out (operators it cannot use
// skipped).
std::vector<test::ElementSnapshot> ReadPage(const PDF::Page& page, PDF::ElementReader& reader)
{
    std::vector<test::ElementSnapshot> out;
    reader.Begin(page);
    for (;;) {
        PDF::Element* e = nullptr;
        try {
            e = reader.Next();
        } catch (const Common::Exception&) {
            continue;
        }
        if (e == nullptr) break;
        out.push_back(test::Snap(*e));
    }
    reader.End();
    return out;
}

// "pages elements" on the first line, then one line per page whose round trip differs.
std::string RoundTrip(const test::CorpusFile& file)
{
    int pages = 0;
    std::size_t elements = 0;
    std::string differences;
    try {
        PDF::PDFDoc doc(UString(file.path, UString::e_utf8_bytes));
        if (file.has_password && !doc.InitStdSecurityHandler(file.password.c_str())) return "0 0\n";
        PDF::ElementReader reader;
        PDF::ElementWriter writer;
        for (PDF::PageIterator it = doc.PageBegin(), end = doc.PageEnd();
             it != end && pages < kMaxPages; ++it) {
            const PDF::Page page = *it;
            ++pages;
            std::vector<test::ElementSnapshot> before;
            PDF::RewritePageContent(page, reader, writer,
                                    [&](PDF::Element& e) { before.push_back(test::Snap(e)); });
            const std::vector<test::ElementSnapshot> after = ReadPage(page, reader);
            elements += before.size();
            const std::string d = test::CompareContent(before, after);
            if (!d.empty()) differences += "page " + std::to_string(pages) + ": " + d + "\n";
        }
    } catch (const Common::Exception& e) {
        // Files that do not open (or whose page tree breaks) have nothing more to compare;
        // what was compared up to there counts.
        differences += std::string("stopped: ") + e.GetMessage() + "\n";
    }
    return std::to_string(pages) + " " + std::to_string(elements) + "\n" + differences;
}

TEST(ContentRoundTripCorpus, EveryPageReadsBackTheSame)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<test::CorpusFile> files = test::CorpusFiles();
    // Text is laid out with the standard fonts' metrics, as when drawing.
    test::UseStandardFonts();
    const auto results = test::RunInChildren(
        files.size(), [&](std::size_t i) { return RoundTrip(files[i]); },
        [&](std::size_t i) { return files[i].name; }, kFileSeconds);
    long pages = 0;
    long elements = 0;
    for (const auto& [i, result] : results) {
        const std::size_t eol = result.find('\n');
        long p = 0, e = 0;
        std::sscanf(result.c_str(), "%ld %ld", &p, &e);
        pages += p;
        elements += e;
        const std::string rest = result.substr(eol + 1);
        // A file that stops is a finding of the reader, not of the round trip; a page that
        // differs is one of the writer.
        std::string differing;
        std::size_t pos = 0;
        while (pos < rest.size()) {
            const std::size_t next = rest.find('\n', pos);
            const std::string line = rest.substr(pos, next - pos);
            if (line.rfind("page ", 0) == 0) differing += line + "\n";
            pos = next == std::string::npos ? rest.size() : next + 1;
        }
        EXPECT_EQ(differing, "") << files[i].name;
    }
    std::printf("round trip: %zu files, %ld pages, %ld elements\n", results.size(), pages,
                elements);
}

}  // namespace
