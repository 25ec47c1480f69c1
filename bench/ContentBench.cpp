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
#include "Support/TextDocument.h"

namespace {

namespace fs = std::filesystem;
using namespace mvn;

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
        std::ofstream(text, std::ios::binary) << bench::TextDocument();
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
