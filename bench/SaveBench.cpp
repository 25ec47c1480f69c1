// Saving speed: full saves into memory, with object streams and with a classic cross-reference
// table, of the largest corpus files and of a generated 1000-page file, against libqpdf's
// QPDFWriter making the same save in this process. Each side opens the file from memory and
// writes it anew, copying stream data as it is stored (qpdf is told to decode and recompress
// nothing). The two alternate iteration by iteration (Support/Alternate.h).
//
// Built with MVN_BENCH_LINEARIZED=1 (bench_linearize), both sides save linearized (qpdf with
// linearization on) and the 1000-page file also has a thumbnail on every page.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifdef MVN_BENCH_QPDF
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#endif

#include "Filters/ExtBufInputFilter.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SDFLinarDoc.h"
#include "Support/Alternate.h"
#include "Support/SaveInputs.h"

namespace {

using namespace mvn;
namespace fs = std::filesystem;

#if MVN_BENCH_LINEARIZED
constexpr bool kLinearized = true;
constexpr const char* kName = "Linearize_vs_QPDFWriter/";
#else
constexpr bool kLinearized = false;
constexpr const char* kName = "Save_vs_QPDFWriter/";
#endif

// Opens the bytes and saves them in full (or linearized) into memory; returns the size written.
std::size_t OursSave(const std::string& bytes, bool object_streams)
{
    SDF::SDFLinarDoc doc(new Filters::ExtBufInputFilter(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // A changed document is written anew, not copied.
    doc.GetTrailer()->SetChanged(true);
    const std::uint8_t* out = nullptr;
    std::size_t size = 0;
    std::uint32_t flags = object_streams ? 0u : std::uint32_t{SDF::e_no_object_streams};
    if (kLinearized) {
        flags |= SDF::e_linear_layout;
    }
    doc.Save(out, size, flags, nullptr, "%PDF-1.7");
    return size;
}

#ifdef MVN_BENCH_QPDF
std::size_t QpdfSave(const std::string& bytes, bool object_streams)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("bench", bytes.data(), bytes.size());
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setLinearization(kLinearized);
    writer.setObjectStreamMode(object_streams ? qpdf_o_generate : qpdf_o_disable);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.setStaticID(true);
    writer.write();
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return buffer->getSize();
}
#endif

void Save_vs_QPDFWriter(benchmark::State& state, std::string bytes, bool object_streams)
{
    std::size_t ours_size = 0;
    std::size_t ref_size = 0;
    auto ours = [&] { ours_size = OursSave(bytes, object_streams); };
#ifdef MVN_BENCH_QPDF
    auto ref = [&] { ref_size = QpdfSave(bytes, object_streams); };
    bench::Alternate(state, ours, ref);
#else
    for (auto _ : state) {
        ours();
    }
#endif
    state.counters["ours_bytes"] = static_cast<double>(ours_size);
    state.counters["ref_bytes"] = static_cast<double>(ref_size);
}

void Register()
{
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"1000pages", bench::ThousandPages()}};
    for (const fs::path& path : bench::LargestCorpusFiles(MVN_CORPUS_DIR, 5)) {
        inputs.push_back({path.stem().string(), bench::ReadFile(path)});
    }
    for (const auto& [name, bytes] : inputs) {
        for (const bool streams : {true, false}) {
            const std::string label = kName + name + (streams ? "/objstm" : "/classic");
            benchmark::RegisterBenchmark(label.c_str(), Save_vs_QPDFWriter, bytes, streams)
                ->Iterations(15)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
