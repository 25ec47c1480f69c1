// Text extraction of a generated 200-page text document (Support/TextDocument.h), every page
// as the text search extracts it, against `pdftotext` on the same file, run as a program (its
// process start included) and alternated with ours (Support/Alternate.h). Opening the document
// is part of both sides. Without pdftotext on the PATH only our side is timed.
//
// Searching the same document, with one word added at the foot of its last page, for that word
// (whole words, case-sensitive): against extracting every page with PageTextPage in-process,
// and against `pdftotext FILE - | grep -c WORD`. Both searches open the document.
//
// Grouping the runs of a dense generated page into lines, paragraphs and reading-order flows.
// The page has two columns of 160 lines, each line 25 one-word runs: 8,000 runs, with a
// paragraph break every 12 lines. It is fed in column order (as most producers write) and with
// the two columns' lines interleaved (so that the merge passes do the joining), with no flags
// and with every flag. Grouping has no counterpart of its own: the whole-page comparison with
// pdftotext belongs to extraction, which feeds the grouper; grouping is one part of that time.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "PDF/Text/BlockGrouper.h"
#include "PDF/Text/PageTextPage.h"
#include "PDF/Text/TPara.h"
#include "PDF/Text/TextSearch.h"
#include "Support/Alternate.h"
#include "Support/TextDocument.h"

using namespace mvn::PDF;

namespace {

const std::string& TextDocumentPath()
{
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() / "mvn-text-bench-document.pdf";
        std::ofstream(file, std::ios::binary) << mvn::bench::TextDocument();
        return file.string();
    }();
    return path;
}

// Every page's text; the number of text units written.
std::size_t ExtractAll(const std::string& path)
{
    static const bool started = [] {
        mvn::Quintrel::LoadResourceDoc();
        Fnt::InitBase14Metrics();
        return true;
    }();
    (void)started;
    PDFDoc doc(mvn::UString(path.c_str(), mvn::UString::e_utf8_bytes));
    if (!doc.InitSecurityHandler()) throw std::runtime_error("not opened");
    PageTextPage page_text;
    std::size_t units = 0;
    for (PageIterator it = doc.PageBegin(), end = doc.PageEnd(); it != end; ++it) {
        page_text.Extract(*it);
        units += page_text.GetText().GetText().size();
    }
    return units;
}

void BM_ExtractTextDocumentAgainstPdftotext(benchmark::State& state)
{
    const std::string& path = TextDocumentPath();
    std::size_t units = 0;
    auto ours = [&] { units = ExtractAll(path); };
    if (std::system("pdftotext -v >/dev/null 2>&1") != 0) {
        for (auto _ : state) ours();
    } else {
        const std::string cmd = "pdftotext -enc UTF-8 '" + path + "' /dev/null";
        mvn::bench::Alternate(state, ours, [&] {
            if (std::system(cmd.c_str()) != 0) throw std::runtime_error("pdftotext failed");
        });
    }
    state.counters["pages"] = 200;
    state.counters["units"] = static_cast<double>(units);
}
BENCHMARK(BM_ExtractTextDocumentAgainstPdftotext)->Iterations(5)->Unit(benchmark::kMillisecond);

constexpr char kLastPageWord[] = "zanzibar";

const std::string& SearchDocumentPath()
{
    static const std::string path = [] {
        const auto file = std::filesystem::temp_directory_path() / "mvn-search-bench-document.pdf";
        std::ofstream(file, std::ios::binary) << mvn::bench::TextDocument(kLastPageWord);
        return file.string();
    }();
    return path;
}

// Opens the document and searches it from the first page; the page of the first match.
int SearchFromStart(const std::string& path)
{
    PDFDoc doc(mvn::UString(path.c_str(), mvn::UString::e_utf8_bytes));
    if (!doc.InitSecurityHandler()) throw std::runtime_error("not opened");
    TextSearch search;
    const auto mode = TextSearch::e_whole_words | TextSearch::e_match_case;
    if (!search.Begin(mvn::UString(kLastPageWord, mvn::UString::e_utf8_bytes), doc, mode,
                      doc.GetPageCount()))
        throw std::runtime_error("search not started");
    int page = 0;
    mvn::UString result, context;
    HighlightSet highlights;
    if (search.Run(page, result, context, highlights) != TextSearch::e_search_found)
        throw std::runtime_error("word not found");
    return page;
}

void BM_SearchLastPageAgainstExtraction(benchmark::State& state)
{
    const std::string& path = SearchDocumentPath();
    ExtractAll(path);  // start-up outside the timing
    int page = 0;
    mvn::bench::Alternate(
        state, [&] { page = SearchFromStart(path); }, [&] { ExtractAll(path); });
    state.counters["page"] = page;
}
BENCHMARK(BM_SearchLastPageAgainstExtraction)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_SearchLastPageAgainstPdftotextGrep(benchmark::State& state)
{
    const std::string& path = SearchDocumentPath();
    ExtractAll(path);
    if (std::system("pdftotext -v >/dev/null 2>&1") != 0) {
        state.SkipWithError("pdftotext is not installed");
        return;
    }
    const std::string cmd = "pdftotext -enc UTF-8 '" + path + "' - | grep -c -w " +
                            std::string(kLastPageWord) + " >/dev/null";
    int page = 0;
    mvn::bench::Alternate(
        state, [&] { page = SearchFromStart(path); },
        [&] {
            if (std::system(cmd.c_str()) != 0) throw std::runtime_error("pdftotext | grep failed");
        });
    state.counters["page"] = page;
}
BENCHMARK(BM_SearchLastPageAgainstPdftotextGrep)->Iterations(7)->Unit(benchmark::kMillisecond);

constexpr int kColumns = 2;
constexpr int kLines = 160;
constexpr int kRunsPerLine = 25;
constexpr int kParagraphLines = 12;
constexpr double kFontSize = 4;
constexpr double kAdvance = 2;     // per character
constexpr double kLineStep = 4.6;  // baseline to baseline

// A four-letter word from x on the baseline.
std::unique_ptr<TRun> Word(double x, double baseline, int number)
{
    auto run = std::make_unique<TRun>();
    run->m_font_size = kFontSize;
    run->m_axis_aligned = 1;
    run->m_element_number = number;
    WordFrag word;
    for (int i = 0; i < 4; ++i) {
        const Rect box(x + i * kAdvance, baseline, x + (i + 1) * kAdvance, baseline + kFontSize);
        const Quad quad{box.x1, box.y1, box.x2, box.y1, box.x2, box.y2, box.x1, box.y2};
        word.AddChar(quad, box, static_cast<std::uint16_t>('a' + (number + i) % 26), number);
    }
    run->AddWord(word);
    return run;
}

void AddLine(std::vector<std::unique_ptr<TRun>>& runs, int column, int line)
{
    const double x0 = 36 + column * 280;
    // A blank line ends every paragraph.
    const double baseline = 770 - (line + line / kParagraphLines) * kLineStep;
    for (int i = 0; i < kRunsPerLine; ++i)
        runs.push_back(Word(x0 + i * 5 * kAdvance, baseline, static_cast<int>(runs.size())));
}

std::vector<std::unique_ptr<TRun>> DensePage(bool interleaved)
{
    std::vector<std::unique_ptr<TRun>> runs;
    runs.reserve(kColumns * kLines * kRunsPerLine);
    if (interleaved) {
        for (int line = 0; line < kLines; ++line)
            for (int column = kColumns - 1; column >= 0; --column) AddLine(runs, column, line);
    } else {
        for (int column = 0; column < kColumns; ++column)
            for (int line = 0; line < kLines; ++line) AddLine(runs, column, line);
    }
    return runs;
}

// Arguments: the extraction flags, and 1 for interleaved columns.
void BM_GroupDensePage(benchmark::State& state)
{
    const auto flags = static_cast<std::uint32_t>(state.range(0));
    const bool interleaved = state.range(1) != 0;
    BlockGrouper grouper;
    TextLayoutState text_state;
    int flows = 0;
    int blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto runs = DensePage(interleaved);
        state.ResumeTiming();
        grouper.Reset(flags);
        for (auto& run : runs) grouper.AddRun(std::move(run), text_state);
        std::unique_ptr<BlockFlow> chain = grouper.Finish();
        flows = 0;
        blocks = 0;
        for (const BlockFlow* flow = chain.get(); flow; flow = flow->m_next.get()) {
            ++flows;
            blocks += static_cast<int>(flow->m_blocks.size());
        }
        chain.reset();
    }
    state.counters["runs"] = kColumns * kLines * kRunsPerLine;
    state.counters["flows"] = flows;
    state.counters["blocks"] = blocks;
}
BENCHMARK(BM_GroupDensePage)
    ->Args({0, 0})
    ->Args({31, 0})
    ->Args({0, 1})
    ->Args({31, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
