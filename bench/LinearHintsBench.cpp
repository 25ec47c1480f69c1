// Hint tables of a 10,000-page linearized file (pages sharing one font, made by the toolkit's
// linearized saving): our side reads the linearization dictionary and decodes the hint tables
// from memory, as the downloader does before it asks for a page; the reference is
// `qpdf --show-linearization` done by libqpdf in this process (open the file from memory, check
// the linearization and print its data into a discarded stream). The two sides alternate
// (Support/Alternate.h).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "PDF/Download/LinearParser.h"
#include "SDF/SDFLinarDoc.h"
#include "Support/Alternate.h"
#include "Support/AssemblePdf.h"

#ifdef MVN_BENCH_QPDF
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#endif

namespace {

constexpr int kPages = 10000;

std::string LinearizedFile()
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int p = 0; p < kPages; ++p) {
        const int page = 4 + 2 * p;
        kids += std::to_string(page) + " 0 R ";
        const std::string content = "BT /F1 12 Tf 72 720 Td (" + std::to_string(p + 1) + ") Tj ET";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
            "/Font << /F1 3 0 R >> >> /Contents " +
            std::to_string(page + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
    const std::string source = mvn::bench::AssemblePdf(objects);
    auto* input = new mvn::Filters::MemoryFilter(source.size(), false);
    {
        mvn::Filters::FilterWriter writer(*input);
        writer.WriteBuffer(source.data(), source.size());
        writer.Flush();
    }
    input->SetAsInputFilter();
    mvn::SDF::SDFLinarDoc doc(input);
    const std::uint8_t* buf = nullptr;
    std::size_t size = 0;
    doc.Save(buf, size, mvn::SDF::e_linear_layout | mvn::SDF::e_no_object_streams, nullptr,
             "%PDF-1.7");
    return std::string(reinterpret_cast<const char*>(buf), size);
}

void ReadHints(const std::string& bytes)
{
    mvn::Filters::ExtBufInputFilter input(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          bytes.size());
    mvn::PDF::Download::LinearParser parser;
    parser.SetInput(&input);
    parser.ReadLinearizationDict(static_cast<std::uint32_t>(bytes.size()));
    parser.ReadHintTables(nullptr);
    if (!parser.GetInfo().HasHints() || parser.GetInfo().GetPageCount() != kPages)
        throw std::runtime_error("the hint tables were not read");
}

#ifdef MVN_BENCH_QPDF
struct NullBuf : std::streambuf {
    int overflow(int c) override { return c; }
};

void ShowWithQpdf(const std::string& bytes)
{
    NullBuf null_buf;
    std::ostream null(&null_buf);
    QPDF pdf;
    // A logger of its own, so that what qpdf prints goes nowhere.
    const auto logger = QPDFLogger::create();
    logger->setOutputStreams(&null, &null);
    pdf.setLogger(logger);
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("hints.pdf", bytes.data(), bytes.size());
    pdf.showLinearizationData();
}
#endif

void BM_HintTables(benchmark::State& state)
{
    static const std::string bytes = LinearizedFile();
#ifdef MVN_BENCH_QPDF
    mvn::bench::Alternate(
        state, [&] { ReadHints(bytes); }, [&] { ShowWithQpdf(bytes); });
#else
    for (auto _ : state) ReadHints(bytes);
#endif
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_HintTables)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
