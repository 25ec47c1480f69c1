#pragma once
// mvn::PDF::Fnt::CMapStmParser: reads the CMap syntax (the PostScript subset of CMap files and
// ToUnicode streams) with the object layer's lexer and fills a CMapStm: code-space ranges, the
// mapping and notdef operators, usecmap and the WMode definition. Code-space and notdef entries
// that are not well formed are passed over.

#include "SDF/Parser.h"

namespace mvn::PDF::Fnt {

class CMapStm;

class CMapStmParser : public SDF::Parser {
public:
    // The input is not owned; the document may be null.
    CMapStmParser(Filters::Filter* input, SDF::DocCore* doc) : SDF::Parser(input, doc) {}

    // Reads up to the end of the data or "endcmap". Throws "Invalid CMap..." and "Bad CMap" for
    // malformed mapping blocks.
    void ParseCMap(CMapStm& cmap);

private:
    void ReadCIDRanges(CMapStm& cmap);
    void ReadCIDChars(CMapStm& cmap);
    void ReadBFRanges(CMapStm& cmap);
    void ReadBFChars(CMapStm& cmap);
    void ReadCodeSpaces(CMapStm& cmap);
    void ReadNotdefs(CMapStm& cmap, bool ranges);
};

}  // namespace mvn::PDF::Fnt
