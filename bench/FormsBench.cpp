// Form filling speed: setting the value of each of 500 text fields of a generated one-page form
// and rebuilding its appearance, against `mutool run` doing the same with setTextValue() and
// update() on each widget of the same file. Each side times only its loop over the fields (the
// mutool script with Date.now(), which has millisecond resolution); opening the file is not
// timed on either side. The two sides alternate round by round, the side that goes first
// changing each round; the counters are those of Support/Alternate.h (speed above 1: the
// toolkit is faster).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "PDF/Field.h"
#include "PDF/FieldIterator.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/Quintrel.h"
#include "SDF/Str.h"
#include "Support/Alternate.h"

namespace {

using namespace mvn;
namespace fs = std::filesystem;

constexpr int kFields = 500;

// The form: 500 text fields in a grid on one page, each its own widget, in Helvetica 10.
std::string FormBytes()
{
    std::map<int, std::string> objs;
    std::string kids;
    for (int i = 0; i < kFields; ++i) kids += std::to_string(10 + i) + " 0 R ";
    objs[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>";
    objs[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + kids + "] >>";
    objs[4] = "<< /Fields [" + kids + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>";
    objs[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    for (int i = 0; i < kFields; ++i) {
        const int x = 20 + (i % 10) * 58;
        const int y = 20 + (i / 10) * 15;
        objs[10 + i] = "<< /Type /Annot /Subtype /Widget /P 3 0 R /T (f" + std::to_string(i) +
                       ") /FT /Tx /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                       std::to_string(x + 55) + " " + std::to_string(y + 13) +
                       "] /DA (/Helv 10 Tf 0 g) >>";
    }
    std::string out = "%PDF-1.7\n";
    std::map<int, std::size_t> offsets;
    for (const auto& [num, body] : objs) {
        offsets[num] = out.size();
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    const int size = objs.rbegin()->first + 1;
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n";
    char line[32];
    for (int n = 0; n < size; ++n) {
        const auto it = offsets.find(n);
        std::snprintf(line, sizeof line,
                      it == offsets.end() ? "0000000000 65535 f \n" : "%010zu 00000 n \n",
                      it == offsets.end() ? std::size_t(0) : it->second);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

const char kScript[] = R"(var doc = new Document(scriptArgs[0]);
var widgets = doc.loadPage(0).getWidgets();
var t0 = Date.now();
for (var i = 0; i < widgets.length; ++i) {
    widgets[i].setTextValue("Value " + i);
    widgets[i].update();
}
var t1 = Date.now();
print(widgets.length + " " + (t1 - t0));
)";

struct Files {
    fs::path dir, pdf, script;
    Files()
    {
        dir = fs::temp_directory_path() / ("mvn_bench_forms_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        pdf = dir / "form500.pdf";
        script = dir / "fill.js";
        std::ofstream(pdf, std::ios::binary) << FormBytes();
        std::ofstream(script) << kScript;
    }
    ~Files() { fs::remove_all(dir); }
};

// Seconds of the toolkit's loop: each field's value set and its appearance rebuilt.
double Ours(const Files& files)
{
    PDF::PDFDoc doc(UString(files.pdf.string(), UString::e_utf8_bytes));
    std::vector<PDF::Field> fields;
    for (auto it = doc.FieldBegin(), end = doc.FieldEnd(); it != end; ++it) {
        fields.push_back(*it);
    }
    if (fields.size() != kFields) throw std::runtime_error("the form has not 500 fields");
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string value = "Value " + std::to_string(i);
        fields[i].SetValue(new SDF::Str(value.c_str()));
        fields[i].RefreshAppearance();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds of mutool's loop, as its script measured them.
double Reference(const Files& files)
{
    const std::string command =
        "mutool run '" + files.script.string() + "' '" + files.pdf.string() + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run mutool");
    int count = 0;
    long ms = -1;
    const int got = std::fscanf(pipe, "%d %ld", &count, &ms);
    ::pclose(pipe);
    if (got != 2 || count != kFields || ms < 0) throw std::runtime_error("mutool run failed");
    return static_cast<double>(ms) / 1e3;
}

void BM_FillVsMutool(benchmark::State& state)
{
    static const bool started = [] {
        Quintrel::LoadResourceDoc();
        PDF::Fnt::InitBase14Metrics();
        return true;
    }();
    (void)started;
    const Files files;
    bench::AlternateTimed(
        state, [&] { return Ours(files); }, [&] { return Reference(files); });
}
BENCHMARK(BM_FillVsMutool)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
