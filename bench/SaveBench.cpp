// Saving speed: full saves into memory, with object streams and with a classic cross-reference
// table, of the largest corpus files and of a generated 1000-page file, against libqpdf's
// QPDFWriter making the same save in this process. Each side opens the file from memory and
// writes it anew, copying stream data as it is stored (qpdf is told to decode and recompress
// nothing). The two alternate iteration by iteration (Support/Alternate.h).

#include <benchmark/benchmark.h>

#include <zlib.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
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
#include "Support/Alternate.h"
#include "Support/AssemblePdf.h"

namespace {

using namespace mvn;
namespace fs = std::filesystem;

std::string Deflate(const std::string& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

// A file of 1000 pages under ten intermediate nodes, each page with its own content stream
// and resources naming one shared font, and an outline entry per page.
std::string ThousandPages()
{
    std::vector<std::string> objects;  // object n + 1 at index n
    auto add = [&objects](const std::string& body) {
        objects.push_back(body);
        return static_cast<int>(objects.size());
    };
    const int catalog = add("");
    const int pages = add("");
    const int outlines = add("");
    const int font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string root_kids;
    std::vector<int> items;
    for (int node = 0; node < 10; ++node) {
        const int node_num = add("");
        root_kids += std::to_string(node_num) + " 0 R ";
        std::string kids;
        for (int p = 0; p < 100; ++p) {
            const std::string text = "BT /F1 12 Tf 72 720 Td (Page " +
                                     std::to_string(node * 100 + p + 1) +
                                     ") Tj ET 0 0 m 612 792 l S";
            const std::string z = Deflate(text);
            const int content = add("<< /Length " + std::to_string(z.size()) +
                                    " /Filter /FlateDecode >>\nstream\n" + z + "\nendstream");
            const int page =
                add("<< /Type /Page /Parent " + std::to_string(node_num) +
                    " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(content) +
                    " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> >>");
            kids += std::to_string(page) + " 0 R ";
            items.push_back(add("<< /Title (Page " + std::to_string(page) + ") /Parent " +
                                std::to_string(outlines) + " 0 R /Dest [" + std::to_string(page) +
                                " 0 R /Fit] >>"));
        }
        objects[node_num - 1] = "<< /Type /Pages /Parent " + std::to_string(pages) +
                                " 0 R /Kids [" + kids + "] /Count 100 >>";
    }
    objects[catalog - 1] = "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /Outlines " +
                           std::to_string(outlines) + " 0 R >>";
    objects[pages - 1] = "<< /Type /Pages /Kids [" + root_kids + "] /Count 1000 >>";
    objects[outlines - 1] = "<< /Type /Outlines /First " + std::to_string(items.front()) +
                            " 0 R /Last " + std::to_string(items.back()) + " 0 R /Count 1000 >>";
    return mvn::bench::AssemblePdf(objects, "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The largest unencrypted files of the corpus.
std::vector<fs::path> LargestCorpusFiles(std::size_t count)
{
    std::vector<std::pair<std::uintmax_t, fs::path>> files;
    const fs::path dir = fs::path(MVN_CORPUS_DIR) / "pdfs";
    if (fs::is_directory(dir)) {
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.is_regular_file() && e.path().extension() == ".pdf") {
                files.push_back({e.file_size(), e.path()});
            }
        }
    }
    std::sort(files.rbegin(), files.rend());
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < files.size() && out.size() < count; ++i) {
        out.push_back(files[i].second);
    }
    return out;
}

// Opens the bytes and saves them in full into memory; returns the size written.
std::size_t OursSave(const std::string& bytes, bool object_streams)
{
    SDF::SDFDoc doc(new Filters::ExtBufInputFilter(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // A changed document is written anew, not copied.
    doc.GetTrailer()->SetChanged(true);
    const std::uint8_t* out = nullptr;
    std::size_t size = 0;
    const std::uint32_t flags = object_streams ? 0u : std::uint32_t{SDF::e_no_object_streams};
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
    std::vector<std::pair<std::string, std::string>> inputs = {{"1000pages", ThousandPages()}};
    for (const fs::path& path : LargestCorpusFiles(5)) {
        inputs.push_back({path.stem().string(), ReadFile(path)});
    }
    for (const auto& [name, bytes] : inputs) {
        for (const bool streams : {true, false}) {
            const std::string label =
                "Save_vs_QPDFWriter/" + name + (streams ? "/objstm" : "/classic");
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
