// Parsing speed of mvn::SDF::Parser on two kinds of input of about 10 MB each:
//  - content: a page content stream (operators with numeric, name, string and array operands),
//    read operator by operator with GetNextOperator;
//  - objects: a stream of dictionary-heavy objects (pages, annotations, font descriptors) with
//    references, read object by object as an object stream is.
// With qpdf available each kind is read against qpdf's parser doing the same (content through
// parseContentStream, objects through QPDFObjectHandle::parse), the two sides alternating
// (Support/Alternate.h). The lexer's own speed is measured alone.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "SDF/Dict.h"
#include "SDF/DocCore.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/Parser.h"
#include "Support/Alternate.h"

#ifdef MVN_BENCH_QPDF
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>
#endif

namespace {

using namespace mvn;
using namespace mvn::SDF;

constexpr std::size_t kTargetSize = 10 * 1024 * 1024;

class Rng {
public:
    std::uint32_t Next()
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(m_state >> 33);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
    std::string Real(int whole)
    {
        return std::to_string(Below(whole)) + "." + std::to_string(Below(100));
    }

private:
    std::uint64_t m_state = 42;
};

const std::string& ContentData()
{
    static const std::string data = [] {
        Rng r;
        std::string s;
        s.reserve(kTargetSize + 1024);
        const char* words[] = {"Hello",  "World",  "PDF", "content",
                               "stream", "parser", "(x)", "fast"};
        while (s.size() < kTargetSize) {
            s += "q " + r.Real(2) + " 0 0 " + r.Real(2) + " " + r.Real(600) + " " + r.Real(800) +
                 " cm\n";
            s += "BT /F" + std::to_string(r.Below(9)) + " " + r.Real(24) + " Tf " + r.Real(600) +
                 " " + r.Real(800) + " Td [(" + words[r.Below(8)] + ") -" +
                 std::to_string(r.Below(500)) + " (" + words[r.Below(8)] + ")] TJ (" +
                 words[r.Below(8)] + " " + words[r.Below(8)] + ") Tj ET\n";
            s += r.Real(1) + " " + r.Real(1) + " " + r.Real(1) + " rg " + r.Real(600) + " " +
                 r.Real(800) + " m " + r.Real(600) + " " + r.Real(800) + " l " + r.Real(600) + " " +
                 r.Real(800) + " " + r.Real(600) + " " + r.Real(800) + " " + r.Real(600) + " " +
                 r.Real(800) + " c h f\n";
            s += "/GS" + std::to_string(r.Below(4)) + " gs " + std::to_string(r.Below(3)) + " w [" +
                 std::to_string(r.Below(5)) + " " + std::to_string(r.Below(5)) + "] 0 d " +
                 r.Real(600) + " " + r.Real(800) + " " + r.Real(100) + " " + r.Real(100) +
                 " re S Q\n";
        }
        return s;
    }();
    return data;
}

const std::string& ObjectData()
{
    static const std::string data = [] {
        Rng r;
        auto ref = [&r] { return std::to_string(1 + r.Below(4000)) + " 0 R"; };
        std::string s;
        s.reserve(kTargetSize + 1024);
        while (s.size() < kTargetSize) {
            s += "<</Type /Page /Parent " + ref() + " /MediaBox [0 0 612 792] /CropBox [0 0 " +
                 std::to_string(r.Below(612)) + " 792] /Resources <</Font <</F1 " + ref() +
                 " /F2 " + ref() + ">> /XObject <</Im1 " + ref() + ">> /ExtGState <</GS0 " + ref() +
                 ">> /ProcSet [/PDF /Text /ImageB /ImageC]>> /Contents " + ref() + " /Annots [" +
                 ref() + " " + ref() + " " + ref() + "] /Rotate 0 /StructParents " +
                 std::to_string(r.Below(1000)) + ">>\n";
            s += "<</Type /Annot /Subtype /Link /Rect [" + r.Real(600) + " " + r.Real(800) + " " +
                 r.Real(600) + " " + r.Real(800) +
                 "] /Border [0 0 0] /A <</S /URI /URI (http://example.com/doc/" +
                 std::to_string(r.Below(100000)) + ".html)>> /F 4 /P " + ref() + " /StructParent " +
                 std::to_string(r.Below(1000)) + ">>\n";
            s += "<</Type /FontDescriptor /FontName /ABCDEF+Helvetica-Bold /Flags 32 /FontBBox "
                 "[-166 -225 1000 931]"
                 " /ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /XHeight 523 /StemV 88 "
                 "/FontFile2 " +
                 ref() + " /CharSet (/a/b/c/d/e)>>\n";
            s += "<</Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Helvetica-Bold /FirstChar 32 "
                 "/LastChar 126"
                 " /Widths " +
                 ref() + " /Encoding /WinAnsiEncoding /FontDescriptor " + ref() + " /ToUnicode " +
                 ref() + ">>\n";
        }
        return s;
    }();
    return data;
}

// An object table whose entries the references point to, as in a document.
class Table : public DocCore {
public:
    Table()
    {
        for (std::uint32_t i = 0; i < 4096; ++i)
            m_entries.push_back(
                std::make_unique<Indirect>(nullptr, this, 0, i, 0, Indirect::e_in_file, false));
    }
    SDFDoc* GetSDFDoc() override { return nullptr; }
    void LoadObj(Indirect& entry) override { entry.SetObj(new Null(), true); }
    Indirect* Entry(std::size_t n) { return m_entries[n % m_entries.size()].get(); }

private:
    std::vector<std::unique_ptr<Indirect>> m_entries;
};

// Reads "num gen R" inside arrays and dictionaries as the document's object parser does.
class ObjectParser : public Parser {
public:
    ObjectParser(Filters::Filter* in, Table* table) : Parser(in, table), mp_table(table) {}
    bool ContainerOperator(const char* keyword) override
    {
        if (keyword[0] != 'R' || keyword[1] != 0) return false;
        delete PopObj();
        Obj* num = PopObj();
        const auto n = static_cast<std::size_t>(num->GetNumber());
        delete num;
        Push(mp_table->Entry(n));
        return true;
    }

private:
    Table* mp_table;
};

// Content read operator by operator (operands built as objects); returns the operator count.
std::size_t OurContentOperators(const std::string& data)
{
    Filters::ExtBufInputFilter in(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    Parser parser(&in, nullptr);
    std::size_t ops = 0;
    while (*parser.GetNextOperator(true)) ++ops;
    return ops;
}

// Objects read one after the other, references pointing into a table; returns the count.
std::size_t OurObjects(const std::string& data, Table& table)
{
    Filters::ExtBufInputFilter in(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    ObjectParser parser(&in, &table);
    std::size_t objects = 0;
    while (parser.GetObj()) {
        ++objects;
        parser.ClearStack();
    }
    return objects;
}

// The lexer alone: every token of `data`; returns the token count.
std::size_t OurTokens(const std::string& data)
{
    std::size_t tokens = 0;
    Filters::ExtBufInputFilter in(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    Parser parser(&in, nullptr);
    for (;;) {
        parser.NextToken();
        if (!*parser.GetToken()) break;
        ++tokens;
    }
    return tokens;
}

// The lexer alone (its tokens are raw pieces, no values are built: nothing in qpdf does the
// same work).
void BM_Tokens(benchmark::State& state, const std::string& data)
{
    for (auto _ : state) benchmark::DoNotOptimize(OurTokens(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK_CAPTURE(BM_Tokens, content, ContentData())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tokens, objects, ObjectData())->Unit(benchmark::kMillisecond);

// Lookups in a page-like dictionary by predefined keys (pointer compares) and by other keys.
void BM_DictLookup(benchmark::State& state)
{
    const std::string text =
        "<</Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Resources 4 0 R /Contents 5 0 R "
        "/Annots 6 0 R /Rotate 0 /StructParents 2 /Group 7 0 R /Tabs /S /MyKey 1>>";
    Table table;
    Filters::ExtBufInputFilter in(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    ObjectParser parser(&in, &table);
    parser.GetObj();
    Obj* dict = parser.GetStackItem(0);
    const Name keys[] = {Name("Type"), Name("Contents"), Name("Resources"), Name("MyKey"),
                         Name("Thumb")};
    std::size_t found = 0;
    for (auto _ : state)
        for (const Name& key : keys) found += dict->FindObj(key) != nullptr;
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 5));
}
BENCHMARK(BM_DictLookup);

#ifdef MVN_BENCH_QPDF
// Counts the operators qpdf's content parser hands over.
class OperatorCounter : public QPDFObjectHandle::ParserCallbacks {
public:
    void handleObject(QPDFObjectHandle h) override
    {
        if (h.isOperator()) ++m_operators;
    }
    void handleEOF() override {}
    std::size_t m_operators = 0;
};

// qpdf's content parser over the same bytes (a stream over the caller's buffer; qpdf copies
// the stream data once before parsing); returns the operator count.
std::size_t QpdfContentOperators(const std::string& data)
{
    QPDF pdf;
    pdf.emptyPDF();
    auto buffer = std::make_shared<Buffer>(
        reinterpret_cast<unsigned char*>(const_cast<char*>(data.data())), data.size());
    OperatorCounter counter;
    QPDFObjectHandle::parseContentStream(QPDFObjectHandle::newStream(&pdf, buffer), &counter);
    return counter.m_operators;
}

// qpdf's object parser reading the same objects one after the other, references made in an
// empty document; returns the count.
std::size_t QpdfObjects(const std::string& data)
{
    QPDF pdf;
    pdf.emptyPDF();
    pdf.setSuppressWarnings(true);
    Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(data.data())), data.size());
    auto input = std::make_shared<BufferInputSource>("bench", &buffer);
    const auto end = static_cast<qpdf_offset_t>(data.find_last_not_of(" \r\n") + 1);
    QPDFTokenizer tokenizer;
    std::size_t objects = 0;
    while (input->tell() < end) {
        bool empty = false;
        QPDFObjectHandle h =
            QPDFObjectHandle::parse(input, "bench", tokenizer, empty, nullptr, &pdf);
        if (empty) break;
        ++objects;
    }
    return objects;
}

// Content parsing against qpdf's, alternating; both counts are reported to show the two read
// the same operators.
void ContentOperators_vs_Qpdf(benchmark::State& state)
{
    const std::string& data = ContentData();
    std::size_t ours = 0, ref = 0;
    mvn::bench::Alternate(
        state, [&] { ours = OurContentOperators(data); },
        [&] { ref = QpdfContentOperators(data); });
    state.counters["ops_ours"] = double(ours);
    state.counters["ops_ref"] = double(ref);
}
BENCHMARK(ContentOperators_vs_Qpdf)->Iterations(11)->Unit(benchmark::kMillisecond);

void DictObjects_vs_Qpdf(benchmark::State& state)
{
    const std::string& data = ObjectData();
    Table table;
    std::size_t ours = 0, ref = 0;
    mvn::bench::Alternate(
        state, [&] { ours = OurObjects(data, table); }, [&] { ref = QpdfObjects(data); });
    state.counters["objects_ours"] = double(ours);
    state.counters["objects_ref"] = double(ref);
}
BENCHMARK(DictObjects_vs_Qpdf)->Iterations(11)->Unit(benchmark::kMillisecond);
#else
void BM_ContentOperators(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(OurContentOperators(ContentData()));
}
BENCHMARK(BM_ContentOperators)->Unit(benchmark::kMillisecond);

void BM_DictObjects(benchmark::State& state)
{
    Table table;
    for (auto _ : state) benchmark::DoNotOptimize(OurObjects(ObjectData(), table));
}
BENCHMARK(BM_DictObjects)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
