// Page import: all pages of a generated 1000-page document, each with a content stream, a link
// to the next page and a text field, imported into a new document and appended to its pages,
// against libqpdf copying each page with copyForeignObject and appending it with addPage. Both
// sides open both documents from memory in every run and save nothing. The two alternate
// iteration by iteration (Support/Alternate.h).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#ifdef MVN_BENCH_QPDF
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#endif

#include "Filters/ExtBufInputFilter.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Alternate.h"
#include "Support/AssemblePdf.h"

namespace {

using namespace mvn;

std::string Assemble(const std::vector<std::string>& objects)
{
    return mvn::bench::AssemblePdf(objects);
}

// 1000 pages under ten nodes; page n has a content stream, a link to page n + 1 (the last to
// page 1) and a text field "f<n>" with a value.
std::string LinkedPages()
{
    constexpr int kPages = 1000;
    // Objects: 1 catalog, 2 Pages root, 3 AcroForm, 4 font, 5..14 nodes, then per page:
    // page, content, link, field.
    std::vector<std::string> objects(14 + 4 * kPages);
    auto page_num = [](int p) { return 15 + 4 * p; };
    std::string root_kids, fields;
    for (int node = 0; node < 10; ++node) {
        std::string kids;
        for (int i = 0; i < 100; ++i) {
            const int p = node * 100 + i;
            const int page = page_num(p);
            const std::string text =
                "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(p + 1) + ") Tj ET";
            objects[page - 1] =
                "<< /Type /Page /Parent " + std::to_string(5 + node) +
                " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                " 0 R /Resources << /Font << /F1 4 0 "
                "R >> >> /Annots [" +
                std::to_string(page + 2) + " 0 R " + std::to_string(page + 3) + " 0 R] >>";
            objects[page] = "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                            "\nendstream";
            objects[page + 1] = "<< /Type /Annot /Subtype /Link /Rect [0 0 100 20] /P " +
                                std::to_string(page) + " 0 R /Dest [" +
                                std::to_string(page_num((p + 1) % kPages)) + " 0 R /Fit] >>";
            objects[page + 2] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" +
                                std::to_string(p) + ") /V (value) /Rect [0 30 100 50] /P " +
                                std::to_string(page) + " 0 R >>";
            kids += std::to_string(page) + " 0 R ";
            fields += std::to_string(page + 3) + " 0 R ";
        }
        objects[4 + node] = "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count 100 >>";
        root_kids += std::to_string(5 + node) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + root_kids + "] /Count 1000 >>";
    objects[2] = "<< /Fields [" + fields + "] >>";
    objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return Assemble(objects);
}

std::string EmptyDocument()
{
    return Assemble({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
}

Filters::Filter* Input(const std::string& bytes)
{
    return new Filters::ExtBufInputFilter(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          bytes.size());
}

int OursImport(const std::string& source_bytes, const std::string& target_bytes)
{
    PDF::PDFDoc source(Input(source_bytes));
    PDF::PDFDoc target(Input(target_bytes));
    std::vector<SDF::Obj*> pages;
    for (PDF::PageIterator it = source.PageBegin(); it != source.PageEnd(); ++it) {
        pages.push_back(it->GetSDFObj());
    }
    for (SDF::Obj* copy : target.ImportPages(pages)) target.PagePushBack(copy);
    return target.GetPageCount();
}

#ifdef MVN_BENCH_QPDF
int QpdfImport(const std::string& source_bytes, const std::string& target_bytes)
{
    QPDF source;
    source.setSuppressWarnings(true);
    source.processMemoryFile("source", source_bytes.data(), source_bytes.size());
    QPDF target;
    target.setSuppressWarnings(true);
    target.processMemoryFile("target", target_bytes.data(), target_bytes.size());
    QPDFPageDocumentHelper pages(target);
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(source).getAllPages()) {
        QPDFObjectHandle copy = target.copyForeignObject(page.getObjectHandle());
        pages.addPage(QPDFPageObjectHelper(copy), false);
    }
    return static_cast<int>(pages.getAllPages().size());
}
#endif

void Import_vs_QPDF(benchmark::State& state)
{
    const std::string source = LinkedPages();
    const std::string target = EmptyDocument();
    int ours_pages = 0;
    int ref_pages = 0;
    auto ours = [&] { ours_pages = OursImport(source, target); };
#ifdef MVN_BENCH_QPDF
    auto ref = [&] { ref_pages = QpdfImport(source, target); };
    bench::Alternate(state, ours, ref);
#else
    for (auto _ : state) ours();
#endif
    state.counters["ours_pages"] = ours_pages;
    state.counters["ref_pages"] = ref_pages;
}

BENCHMARK(Import_vs_QPDF)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
