#pragma once
// mvn::SDF::XRefRebuilderImpl: the whole-file repair. It scans the input from its start for
// object headers ("num gen obj"), streams, trailers and cross-reference streams and builds the
// object table from what it finds. Objects are recorded by the position of their header and
// loaded later by the object parser; only streams whose length had to be measured keep the
// stream object made during the scan, and object streams are loaded at once so that their
// objects get entries.
//
// The scan is tolerant: an object whose body cannot be parsed is skipped to its "endobj";
// most other errors end the scan early, keeping everything found so far.

#include <cstdint>
#include <memory>

#include "SDF/Parser.h"

namespace mvn {
namespace SDF {

class DocImpl;

class XRefRebuilderImpl : public Parser {
public:
    // With `keep_entries` the table is not thrown away: entries found in the file are updated
    // in place, loaded targets and the trailer stay, and the entries the document marked as
    // kept are left alone.
    XRefRebuilderImpl(DocImpl* doc, bool keep_entries);
    ~XRefRebuilderImpl() override;

    void Rebuild();

    // Every keyword inside an array or dictionary is a reference; unknown numbers get
    // placeholder entries.
    bool ContainerOperator(const char* keyword) override;
    // Grows the table to hold `obj_num` ("Bad obj num" from 1048576 on).
    void XRefResize(std::uint32_t obj_num);
    // Skips a classic table and takes its trailer.
    void SkipXRefTable();
    // The trailer rule, for the candidate on top of the stack.
    void ProcessTrailer();

private:
    // The main loop; returns when the scan ends.
    void Scan();
    // An object whose header "n g obj" starts at `pos`.
    void ReadObject(std::int64_t pos, std::uint32_t n, std::uint16_t g);
    // Records entry n at `pos`; `stream` (or null) becomes its target.
    void Record(std::uint32_t n, std::uint16_t g, std::int64_t pos, Obj* stream);
    // Reads forward past the next "endstream" that is followed by "endobj"; returns the
    // position right after that "endstream".
    std::int64_t FindStreamEnd();
    // Reads forward past the next "endobj" that follows white space or a delimiter.
    void SkipToEndObj();
    void Finish();

    DocImpl* mp_impl;
    bool m_keep;
    std::unique_ptr<Filters::Filter> mp_input;
};

}  // namespace SDF
}  // namespace mvn
