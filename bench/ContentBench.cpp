// Reading speed of the content reader: every element of every page of the corpus's pdfs/ files
// and of a generated 200-page text document, entering forms, patterns, soft masks, Type 3
// glyph procedures and annotation appearances (Support/ContentWalk.h of the tests). Opening the
// documents is part of the work on both sides.
//
// The reference is `mutool trace` over the same files, its output thrown away, run once per
// file as a program: each iteration reads all files with the reader and then runs mutool on
// all of them (or the other way round, Support/Alternate.h). Files mutool cannot read, or not
// within kMutoolSeconds, are left out of both sides. Without mutool on the PATH only the reader is
// timed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "Support/Alternate.h"
#include "Support/ContentWalk.h"
#include "Support/PdfBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace mvn;

// A 200-page text document: per page 60 lines of about 80 characters in two fonts, each line
// its own text object, as word processors write them.
std::string TextDocument()
{
    constexpr int kPages = 200;
    test::PdfWriter w("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int p = 0; p < kPages; ++p) kids += std::to_string(5 + 2 * p) + " 0 R ";
    w.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    w.Object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    w.Object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    const std::string words[] = {"content ", "reader ",   "speed ", "of ",   "the ",
                                 "text ",    "document ", "page ",  "line ", "glyph "};
    for (int p = 0; p < kPages; ++p) {
        std::string content;
        for (int line = 0; line < 60; ++line) {
            std::string text;
            for (int k = 0; text.size() < 80; ++k) text += words[(p + line * 7 + k * 3) % 10];
            content += "BT /F" + std::string(line % 10 == 0 ? "2" : "1") + " 10 Tf 1 0 0 1 72 " +
                       std::to_string(760 - 12 * line) + " Tm 0.2 Tc [(" + text.substr(0, 40) +
                       ") -250 (" + text.substr(40) + ")] TJ ET\n";
        }
        const int page = 5 + 2 * p;
        w.Object(page,
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                 "/F1 3 0 R /F2 4 0 R >> >> /Contents " +
                     std::to_string(page + 1) + " 0 R >>");
        w.Stream(page + 1, "", content);
    }
    w.ClassicXRef("/Root 1 0 R");
    return w.Data();
}

// Files mutool takes longer than this to trace (it decodes images a reader leaves alone) are
// left out of both sides.
constexpr int kMutoolSeconds = 10;

bool HaveMutool() { return std::system("mutool -v >/dev/null 2>&1") == 0; }

// Runs mutool trace on one file; with `seconds` it is stopped after that time (a failure).
bool MutoolTrace(const std::string& path, int seconds = 0)
{
    const std::string limit = seconds ? "timeout " + std::to_string(seconds) + " " : "";
    const std::string cmd = limit + "mutool trace '" + path + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The files of both sides: the corpus's pdfs/ (those mutool reads, when it is there) and the
// generated document.
const std::vector<std::string>& Files()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        const fs::path text = fs::temp_directory_path() / "mvn-content-bench-text.pdf";
        std::ofstream(text, std::ios::binary) << TextDocument();
        out.push_back(text.string());
        const fs::path dir = fs::path(MVN_CORPUS_DIR) / "pdfs";
        std::vector<std::string> corpus;
        if (fs::is_directory(dir))
            for (const auto& e : fs::directory_iterator(dir))
                if (e.path().extension() == ".pdf") corpus.push_back(e.path().string());
        std::sort(corpus.begin(), corpus.end());
        const bool mutool = HaveMutool();
        for (const std::string& f : corpus)
            if (!mutool || MutoolTrace(f, kMutoolSeconds)) out.push_back(f);
        return out;
    }();
    return files;
}

std::size_t ReadAll(const std::vector<std::string>& files)
{
    std::size_t elements = 0;
    PDF::ElementReaderImpl reader;
    test::ContentWalker walker(reader);
    for (const std::string& f : files) {
        try {
            PDF::PDFDoc doc(UString(f.c_str(), UString::e_utf8_bytes));
            if (!doc.InitSecurityHandler()) continue;
            for (PDF::PageIterator it = doc.PageBegin(), end = doc.PageEnd(); it != end; ++it)
                elements += walker.WalkPage(*it).elements;
        } catch (const Common::Exception&) {
        }
    }
    return elements;
}

void Init()
{
    static const bool done = [] {
        Quintrel::LoadResourceDoc();
        PDF::Fnt::InitBase14Metrics();
        return true;
    }();
    (void)done;
}

void BM_ReaderAgainstMutoolTrace(benchmark::State& state)
{
    Init();
    const std::vector<std::string>& files = Files();
    std::size_t elements = 0;
    auto ours = [&] { elements = ReadAll(files); };
    if (!HaveMutool()) {
        for (auto _ : state) ours();
    } else {
        bench::Alternate(state, ours, [&] {
            for (const std::string& f : files)
                if (!MutoolTrace(f)) throw std::runtime_error("mutool trace failed on " + f);
        });
    }
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_ReaderAgainstMutoolTrace)->Iterations(3)->Unit(benchmark::kMillisecond);

// The generated text document alone, the reader's side only.
void BM_ReaderTextDocument(benchmark::State& state)
{
    Init();
    const std::vector<std::string> files(1, Files().front());
    std::size_t elements = 0;
    for (auto _ : state) elements = ReadAll(files);
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_ReaderTextDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
