// Fuzz target of linearized saving: the input is a PDF file. It is opened and saved linearized
// into memory in both layouts (classic tables; cross-reference and object streams). Errors of
// the toolkit are expected on damaged input (a document without pages, objects that cannot be
// written); a crash, a hang, a leak or a broken layout is not. Each output must hold:
// - the linearization dictionary first, with L the output's length and N the page count;
// - the hint stream at H[0], an object of the first page's section written right before the
//   first page's object (O at H[0] + H[1]), whose page offset table gives H[0] as its item 2;
// - the last startxref at the first page's cross-reference section;
// - with classic tables, T the CR before the main section's first entry line;
// - a file that opens without repair when the saved document's catalog loads, with as many
//   pages as the saved document.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "SDF/DocImpl.h"
#include "SDF/LinearizeDetail.h"
#include "SDF/Obj.h"
#include "SDF/SDFLinarDoc.h"

namespace {

[[noreturn]] void Fail(const char* what, std::uint32_t flags)
{
    std::fprintf(stderr, "flags %u: %s\n", flags, what);
    std::abort();
}

long NumberAfter(const std::string& text, const std::string& tag)
{
    const std::size_t at = text.find(tag);
    if (at == std::string::npos) return -1;
    try {
        return std::stol(text.substr(at + tag.size()));
    } catch (...) {
        return -1;
    }
}

void Check(const std::string& out, std::uint32_t flags, std::size_t pages)
{
    using namespace mvn;
    const std::string head = out.substr(0, out.find("endobj"));
    const long L = NumberAfter(head, "/L ");
    const long O = NumberAfter(head, "/O ");
    const long N = NumberAfter(head, "/N ");
    const long T = NumberAfter(head, "/T ");
    long h0 = -1;
    long h1 = -1;
    const std::size_t h = head.find("/H [ ");
    if (h != std::string::npos) {
        std::size_t used = 0;
        h0 = std::stol(head.substr(h + 5), &used);
        h1 = std::stol(head.substr(h + 5 + used));
    }
    if (L != static_cast<long>(out.size())) Fail("L is not the length", flags);
    if (N != static_cast<long>(pages)) Fail("N is not the page count", flags);
    if (h0 <= 0 || h1 <= 0 || static_cast<std::size_t>(h0 + h1) >= out.size()) {
        Fail("H out of the file", flags);
    }
    if (NumberAfter(out.substr(static_cast<std::size_t>(h0 + h1)), "") != O) {
        Fail("the first page does not follow the hint stream", flags);
    }
    const std::size_t sx = out.rfind("startxref");
    const long x1 = NumberAfter(out.substr(sx), "startxref\r");
    if (x1 <= 0 || x1 > 400) Fail("the last startxref is not the first section", flags);
    if ((flags & SDF::e_no_object_streams) &&
        (T <= 0 || out.compare(static_cast<std::size_t>(T), 11, "\r0000000000") != 0)) {
        Fail("T is not the CR before the main section's first line", flags);
    }
    SDF::SDFDoc back(new Filters::ExtBufInputFilter(
        reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    if (back.GetImpl()->WasRepaired()) Fail("the output needed repair", flags);
    if (SDF::lindetail::CollectPages(back).size() != pages) Fail("pages lost", flags);
    // Item 2 of the page offset table: the hint stream's own position.
    const long hint_num = NumberAfter(out.substr(static_cast<std::size_t>(h0)), "");
    SDF::Obj* hint = back.GetObj(static_cast<std::uint32_t>(hint_num));
    std::unique_ptr<Filters::Filter> data(hint->GetDecodedStream());
    Filters::FilterReader reader(*data);
    std::uint8_t bytes[8] = {};
    if (reader.Read(bytes, 8) != 8) Fail("short hint stream", flags);
    const long item2 =
        (long(bytes[4]) << 24) | (long(bytes[5]) << 16) | (long(bytes[6]) << 8) | long(bytes[7]);
    if (item2 != h0) Fail("page offset item 2 is not H[0]", flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    for (const std::uint32_t flags :
         {std::uint32_t(SDF::e_linear_layout | SDF::e_no_object_streams),
          std::uint32_t(SDF::e_linear_layout)}) {
        std::string out;
        std::size_t pages = 0;
        bool catalog_loads = false;
        try {
            SDF::SDFLinarDoc doc(new Filters::ExtBufInputFilter(data, size));
            catalog_loads = !doc.GetImpl()->WasRepaired();
            pages = SDF::lindetail::CollectPages(doc).size();
            const std::uint8_t* buf = nullptr;
            std::size_t n = 0;
            doc.Save(buf, n, flags, nullptr, "%PDF-1.7");
            if (doc.GetLinInfo()) Fail("the record outlived the save", flags);
            out.assign(reinterpret_cast<const char*>(buf), n);
        } catch (const Common::Exception&) {
            continue;
        }
        if (!catalog_loads) {
            continue;  // read through the repair: its pages are whatever the scan found
        }
        try {
            Check(out, flags, pages);
        } catch (const Common::Exception& e) {
            std::fprintf(stderr, "%s\n", e.GetMessage());
            Fail("the output cannot be read", flags);
        }
    }
    return 0;
}
