#pragma once
// mvn::PDF::FileSpec: the handle of a file specification, either a string (the path itself)
// or a dictionary with "UF", "DOS" or "F" paths and optionally "EF", a dictionary of embedded
// file streams keyed like the paths. The handle holds one pointer and owns nothing.
//
// A path is outside input: a relative path is resolved against the folder of the file the
// document was read from (as the PDF standard reads it), never against the process's folder.

#include <memory>

#include "Common/UString.h"

namespace mvn {
namespace Filters {
class Filter;
}
namespace SDF {
class Obj;
}

namespace PDF {

class FileSpec {
public:
    FileSpec() = default;
    explicit FileSpec(SDF::Obj* spec) : mp_obj(spec) {}

    SDF::Obj* GetSDFObj() const { return mp_obj; }

    // The path as written: a string's text, else the first of "UF", "DOS", "F"; empty for
    // anything else. Throws for a null handle.
    UString GetFilePath() const;
    // The file's data: the embedded stream ("EF" "DOS", else "F", else its first entry),
    // decoded; else the file the path names, opened for reading. Null when that file cannot
    // be opened. Errors of an embedded stream pass through.
    std::unique_ptr<Filters::Filter> GetFileData() const;
    // The same for a file the document's own data is to be read from: an embedded stream as
    // above; an external file only when it lies inside the document's folder. Throws, naming
    // the path, for a path that leaves the folder, for any path of a document read from no
    // file, and for a file that cannot be opened.
    std::unique_ptr<Filters::Filter> GetFileDataInDocFolder() const;

    // The path resolved against the folder of the document's file (unchanged when it is
    // absolute or the document was read from no file), as UTF-8.
    std::string GetResolvedPath() const;

private:
    // The decoded embedded stream, or null when there is none.
    std::unique_ptr<Filters::Filter> GetEmbeddedData() const;
    // The folder of the document's input file; empty when there is none.
    std::string GetDocFolder() const;

    SDF::Obj* mp_obj = nullptr;
};

}  // namespace PDF
}  // namespace mvn
