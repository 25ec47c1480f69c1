#pragma once
// mvn::SDF::XRefParser fills a document's object table from the file's cross-reference data
// without loading any object: the header (whose position is the base of every offset, unless
// the newest section is found only when its offset is counted from the start of the file), the
// "startxref" near the end, the newest section (a classic table with its trailer, or a
// cross-reference stream), then the older sections along Prev and XRefStm. The first value
// read for an entry stays, so the newest section wins; entry 0 holds the newest trailer.
//
// Every error makes the document repair the file instead. Sizes and object numbers from the
// file are bounded by the table's limit, so no value in a file makes the table huge.

#include <cstdint>
#include <memory>

#include "SDF/Parser.h"

namespace mvn {
namespace Filters {
class FilterReader;
}

namespace SDF {

class DocImpl;
class Indirect;

class XRefParser : public Parser {
public:
    // Reads through its own iterator over `input` (not owned).
    XRefParser(Filters::Filter* input, DocImpl* doc);
    ~XRefParser() override;

    // Reads the whole chain.
    void Parse();
    // The header's offset (0 when there is none in the first 1024 bytes).
    std::int64_t FindHeader();
    // The startxref number.
    std::int64_t FindXRefOffset();
    // Reads one section at `offset`: returns its trailer dictionary (or cross-reference
    // stream), null when a classic table ends without any subsection and keyword. The
    // trailer of the newest section goes to entry 0; an older one stays valid until the next
    // section is read.
    Obj* ParseXRef(std::int64_t offset, std::int64_t base, bool newest);
    void ReadXRefStreamSection(std::uint32_t first, std::uint32_t count,
                               Filters::FilterReader& data, int w1, int w2, int w3,
                               std::int64_t base);

    // Every keyword is a reference; references to unknown numbers get placeholder entries
    // that older sections can still fill.
    bool ContainerOperator(const char* keyword) override;

private:
    // Whether a section (the keyword "xref", or the header of a cross-reference stream's
    // object) begins at `pos`, white space and comments aside.
    bool SectionStartsAt(std::int64_t pos);
    // Fills entry n of a classic table.
    void FillEntry(std::uint32_t n, std::int64_t offset, std::int64_t gen, bool in_use,
                   std::int64_t base);
    // Grows the table to `size` (bounded; damage beyond the bound).
    void Grow(std::int64_t size);
    // Entry 0 must be free.
    void CheckEntry0();

    DocImpl* mp_impl;
    std::unique_ptr<Filters::Filter> mp_input;
    // Holds an older cross-reference stream while it is read, so that it has a document.
    std::unique_ptr<Indirect> mp_holder;
};

}  // namespace SDF
}  // namespace mvn
