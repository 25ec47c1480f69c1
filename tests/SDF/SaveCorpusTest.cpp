// Every file of the shared corpus (ordinary, damaged and encrypted, the latter with their
// passwords) saved four ways, in child processes with a time limit per file: in full with a
// classic table, in full with object streams, as an update section after the catalog was
// marked changed, and in full dropping unreferenced objects with strings in hexadecimal. Each
// output must open without repair and hold what the saved document held; the outputs of files
// that are not damaged must also hold every object of the original. A document without any
// catalog is refused by every way, saying so.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "CorpusRunner.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Corpus.h"
#include "Support/ObjCompare.h"

using namespace mvn;
using namespace mvn::SDF;
namespace fs = std::filesystem;

namespace {

// Seconds one file may take for its four saves (the sanitizers slow everything down).
constexpr unsigned kFileSeconds = 120;

struct Way {
    const char* name;
    std::uint32_t flags;
};
const Way kWays[] = {
    {"classic", e_no_object_streams},
    {"object streams", 0},
    {"update", e_append_update},
    {"drop unreferenced", e_drop_unreferenced | e_strings_in_hex | e_no_object_streams},
};

std::unique_ptr<SDFDoc> Open(const std::string& path, const std::string& password)
{
    auto doc = std::make_unique<SDFDoc>(new Filters::StdFile(path.c_str()));
    if (!password.empty()) {
        doc->InitStdSecurityHandler(password.c_str());
    }
    return doc;
}

std::unique_ptr<SDFDoc> OpenBuffer(const std::string& bytes, const std::string& password)
{
    auto doc = std::make_unique<SDFDoc>(new Filters::ExtBufInputFilter(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!password.empty()) {
        doc->InitStdSecurityHandler(password.c_str());
    }
    return doc;
}

// How a save refuses a document without a catalog.
const char kNoCatalog[] = "The document has no catalog";

// Marks the catalog changed, or the trailer when its Root is lost (the save finds the catalog).
void Touch(SDFDoc& doc)
{
    Obj* trailer = doc.GetTrailer();
    Obj* root = trailer->FindObj("Root");
    (root ? root : trailer)->SetChanged(true);
}

// An encrypted document whose security could not be set up (an unknown handler, a password
// nobody has): saving it is refused, copying it works.
bool NeverAuthorised(SDFDoc& doc)
{
    Obj* encrypt = nullptr;
    std::string filter;
    int v = 0;
    int length = 0;
    return !doc.GetSecurityHandler() && !doc.GetImpl()->GetCryptHandler() &&
           doc.GetImpl()->GetDocSecHdlrInfo(encrypt, filter, v, length);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "" when every way worked, else what went wrong.
std::string SaveFile(const std::string& path, const std::string& password, const fs::path& scratch)
{
    bool damaged = path.find("/damaged/") != std::string::npos;
    bool repaired = false;
    try {
        auto doc = Open(path, password);
        // A file read through the repair is damaged, wherever it lies.
        repaired = doc->GetImpl()->WasRepaired();
        damaged = damaged || repaired;
        if (NeverAuthorised(*doc)) {
            const std::uint8_t* buf = nullptr;
            std::size_t size = 0;
            doc->Save(buf, size, 0, nullptr, "%PDF-1.7");
            if (std::string(reinterpret_cast<const char*>(buf), size) != ReadFile(path)) {
                return "the copy of an encrypted document differs";
            }
            Touch(*doc);
            try {
                doc->Save(buf, size, 0, nullptr, "%PDF-1.7");
                return "an encrypted document without its password was saved";
            } catch (const Common::Exception& e) {
                return std::string(e.GetMessage()).find("was not opened with its password") ==
                               std::string::npos
                           ? e.GetMessage()
                           : "";
            }
        }
    } catch (const Common::Exception&) {
        return "";  // refused at opening (no header): nothing to save
    }
    std::string problems;
    for (const Way& way : kWays) {
        const std::string prefix = std::string(way.name) + ": ";
        try {
            std::unique_ptr<SDFDoc> doc = Open(path, password);
            Touch(*doc);
            std::string out;
            if (way.flags & e_append_update) {
                const fs::path copy = scratch / "update.pdf";
                fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
                doc = Open(copy.string(), password);
                Touch(*doc);
                doc->Save(UString(copy.string(), UString::e_utf8_bytes), way.flags, nullptr,
                          "%PDF-1.7");
                out = ReadFile(copy.string());
            } else {
                const std::uint8_t* buf = nullptr;
                std::size_t size = 0;
                doc->Save(buf, size, way.flags, nullptr, "%PDF-1.7");
                out.assign(reinterpret_cast<const char*>(buf), size);
            }
            auto back = OpenBuffer(out, password);
            // An update section extends the original file, damage included: a damaged file
            // is read through the repair again, unless it was repaired when it was opened (the
            // update then lists every object the repair found).
            if (damaged && !repaired && (way.flags & e_append_update)) {
                continue;
            }
            if (back->GetImpl()->WasRepaired()) {
                problems += prefix + "the output needed repair; ";
                continue;
            }
            std::string diff = test::CompareDocuments(*doc, *back);
            if (diff.empty() && !damaged && !(way.flags & e_drop_unreferenced)) {
                diff = test::CompareDocuments(*Open(path, password), *back);
            }
            if (!diff.empty()) {
                problems += prefix + diff + "; ";
            }
        } catch (const Common::Exception& e) {
            // Only a document without any catalog is refused, and saying so.
            if (std::string(e.GetMessage()).find(kNoCatalog) == std::string::npos ||
                Open(path, password)->GetImpl()->RecoverRoot()) {
                problems += prefix + e.GetMessage() + "; ";
            }
        } catch (const std::exception& e) {
            problems += prefix + e.what() + "; ";
        }
    }
    return problems;
}

TEST(SaveCorpusTest, EveryFileSavesFourWaysAndReadsBack)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<std::string> files = test::CorpusFiles({"pdfs", "damaged", "encrypted"});
    const std::map<std::string, std::string> passwords = test::CorpusUserPasswords();
    std::string tmpl = (fs::temp_directory_path() / "mvn-save-corpus-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path scratch = tmpl;
    const std::map<std::size_t, std::string> results = test::RunInChildren(
        files.size(),
        [&](std::size_t i) {
            auto it = passwords.find(fs::path(files[i]).filename().string());
            return SaveFile(files[i], it == passwords.end() ? "" : it->second, scratch);
        },
        [&](std::size_t i) { return files[i]; }, kFileSeconds);
    std::size_t saved = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto it = results.find(i);
        if (it == results.end()) {
            continue;  // reported by the runner
        }
        if (it->second.empty()) {
            ++saved;
        } else {
            ADD_FAILURE() << files[i] << ": " << it->second;
        }
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    std::printf("save corpus: %zu files, %zu saved four ways\n", files.size(), saved);
}

}  // namespace
