/*
 * Turns a file specification object into a path or into readable data. GetFilePath gives the path
 * text and GetResolvedPath joins it to GetDocFolder. Both data readers try GetEmbeddedData first
 * and go to the disk when it returns null, so an embedded copy wins over a path. After that they
 * part: GetFileData opens the resolved path wherever it leads, while GetFileDataInDocFolder
 * compares canonical paths before it opens anything.
 */
#include "PDF/FileSpec.h"

#include <filesystem>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

void CheckSpec(SDF::Obj* fs) { MVN_ASSERT(fs, "mvn::PDF::IMPL_MVN_FileSpecGetFilePath", ""); }

// Turns the toolkit's open error into null, so that each caller decides what it means: GetFileData
// passes the null on, GetFileDataInDocFolder throws.
std::unique_ptr<Filters::Filter> OpenForReading(const std::string& path)
{
    try {
        return std::make_unique<Filters::StdFile>(UString(path, UString::e_utf8_bytes));
    } catch (const Common::Exception&) {
        return nullptr;
    }
}

}  // namespace

UString FileSpec::GetFilePath() const
{
    SDF::Obj* fs = mp_obj;
    CheckSpec(fs);
    UString text;
    if (fs->IsString()) {
        fs->GetAsPDFText(text);
    } else if (fs->IsDict()) {
        for (const char* key : {"UF", "DOS", "F"}) {
            if (SDF::Obj* path = fs->FindObj(key)) {
                path->GetAsPDFText(text);
                break;
            }
        }
    }
    return text;
}

std::unique_ptr<Filters::Filter> FileSpec::GetEmbeddedData() const
{
    SDF::Obj* fs = mp_obj;
    CheckSpec(fs);
    if (!fs->IsDict()) return nullptr;
    SDF::Obj* ef = fs->FindObj("EF");
    if (!ef || !ef->IsDict()) return nullptr;
    SDF::Obj* stream = ef->FindObj("DOS");
    if (!stream) stream = ef->FindObj("F");
    // Neither usual key is there, so take the entry the dictionary lists first; the test keeps the
    // end position of an empty dictionary from being read.
    if (!stream && ef->DictBegin() != ef->DictEnd()) stream = ef->DictBegin().Value();
    if (!stream) return nullptr;
    return std::unique_ptr<Filters::Filter>(stream->GetDecodedStream());
}

// Reads mp_obj without a check: its callers get here after GetFilePath or GetEmbeddedData has
// already thrown for a null handle.
std::string FileSpec::GetDocFolder() const
{
    SDF::SDFDoc* doc = mp_obj->GetDoc();
    if (!doc) return {};
    const UString& input = doc->GetImpl()->GetInputPath();
    if (input.IsEmpty()) return {};
    return std::filesystem::path(input.ConvertToUtf8()).parent_path().string();
}

std::string FileSpec::GetResolvedPath() const
{
    const std::filesystem::path path(GetFilePath().ConvertToUtf8());
    const std::string folder = GetDocFolder();
    if (path.is_absolute() || folder.empty()) return path.string();
    return (std::filesystem::path(folder) / path).string();
}

std::unique_ptr<Filters::Filter> FileSpec::GetFileData() const
{
    if (auto embedded = GetEmbeddedData()) return embedded;
    return OpenForReading(GetResolvedPath());
}

std::unique_ptr<Filters::Filter> FileSpec::GetFileDataInDocFolder() const
{
    if (auto embedded = GetEmbeddedData()) return embedded;
    const std::string written = GetFilePath().ConvertToUtf8();
    const std::string folder = GetDocFolder();
    MVN_ASSERT(!folder.empty(), "mvn::PDF::FileSpec::GetFileDataInDocFolder",
               ("Refused to read a file for a document without a folder: " + written).c_str());
    // Both sides with links followed, so that neither ".." nor a link leads outside.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder, ec);
    const std::filesystem::path target =
        std::filesystem::weakly_canonical(std::filesystem::path(GetResolvedPath()), ec);
    const std::filesystem::path inside = target.lexically_relative(base);
    // With base /docs, the target /docs/img/a.png gives img/a.png and passes, while /other/a.png
    // gives ../other/a.png and fails. An empty result means that no relative path exists, as
    // between two Windows drives; "." is the folder itself, not a file in it.
    const bool within = !ec && !inside.empty() && *inside.begin() != ".." && inside != ".";
    MVN_ASSERT(within, "mvn::PDF::FileSpec::GetFileDataInDocFolder",
               ("Refused to read a file outside the document's folder: " + written).c_str());
    // Opens the canonical path that was compared, not the path as written.
    std::unique_ptr<Filters::Filter> file = OpenForReading(target.string());
    MVN_ASSERT(file, "mvn::PDF::FileSpec::GetFileDataInDocFolder",
               ("Cannot open the file: " + written).c_str());
    return file;
}

}  // namespace PDF
}  // namespace mvn
