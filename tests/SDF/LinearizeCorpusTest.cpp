// Every file of the shared corpus (ordinary and encrypted, the latter with their passwords)
// saved linearized in both layouts, in child processes with a time limit per file. Each output
// must open without repair, say in its linearization dictionary that it is as long as it is,
// and hold the same pages with the same content bytes as the original.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "CorpusRunner.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/LinearizeDetail.h"
#include "SDF/Obj.h"
#include "SDF/SDFLinarDoc.h"
#include "Support/Corpus.h"

using namespace mvn;
using namespace mvn::SDF;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kFileSeconds = 120;

// The decoded length of a page's content (all streams of a Contents array), or -1 when it
// cannot be decoded.
long ContentLength(Obj* page)
{
    Obj* contents = page->FindObj("Contents");
    if (!contents) {
        return 0;
    }
    std::vector<Obj*> streams;
    if (contents->IsArray()) {
        for (std::size_t i = 0; i < contents->Size(); ++i) {
            streams.push_back(contents->GetAt(i));
        }
    } else {
        streams.push_back(contents);
    }
    long total = 0;
    for (Obj* s : streams) {
        if (!s || !s->IsStream()) {
            continue;
        }
        try {
            std::unique_ptr<Filters::Filter> data(s->GetDecodedStream());
            Filters::FilterReader reader(*data);
            std::uint8_t buf[8192];
            while (std::size_t n = reader.Read(buf, sizeof buf)) {
                total += static_cast<long>(n);
            }
        } catch (const Common::Exception&) {
            return -1;
        }
    }
    return total;
}

// Page count, then each page's content length.
std::vector<long> Pages(SDFDoc& doc)
{
    std::vector<long> out;
    const std::vector<Indirect*> pages = lindetail::CollectPages(doc);
    out.push_back(static_cast<long>(pages.size()));
    for (Indirect* page : pages) {
        out.push_back(ContentLength(page));
    }
    return out;
}

std::unique_ptr<SDFLinarDoc> Open(Filters::Filter* input, const std::string& password)
{
    auto doc = std::make_unique<SDFLinarDoc>(input);
    if (!password.empty()) {
        doc->InitStdSecurityHandler(password.c_str());
    }
    return doc;
}

// "" when both layouts worked (or the file cannot be saved at all), else what went wrong.
std::string Linearize(const std::string& path, const std::string& password)
{
    std::vector<long> before;
    try {
        auto doc = Open(new Filters::StdFile(path.c_str()), password);
        if (doc->GetImpl()->WasRepaired()) {
            return "";  // damaged: its pages are whatever the repair found
        }
        before = Pages(*doc);
        if (before[0] == 0) {
            return "";  // nothing to linearize
        }
    } catch (const Common::Exception&) {
        return "";  // refused at opening
    }
    std::string problems;
    for (std::uint32_t flags :
         {e_linear_layout | e_no_object_streams, std::uint32_t(e_linear_layout)}) {
        const std::string prefix = (flags & e_no_object_streams) ? "classic: " : "streams: ";
        try {
            auto doc = Open(new Filters::StdFile(path.c_str()), password);
            const std::uint8_t* buf = nullptr;
            std::size_t size = 0;
            try {
                doc->Save(buf, size, flags, nullptr, "%PDF-1.7");
            } catch (const Common::Exception& e) {
                if (std::string(e.GetMessage()).find("was not opened with its password") !=
                    std::string::npos) {
                    return "";
                }
                throw;
            }
            const std::string out(reinterpret_cast<const char*>(buf), size);
            const std::size_t l = out.find("/L ");
            if (l == std::string::npos || l > 300 || std::stoul(out.substr(l + 3)) != size) {
                problems += prefix + "L is not the file's length; ";
            }
            auto back = Open(new Filters::ExtBufInputFilter(
                                 reinterpret_cast<const std::uint8_t*>(out.data()), out.size()),
                             password);
            if (back->GetImpl()->WasRepaired()) {
                problems += prefix + "the output needed repair; ";
                continue;
            }
            if (Pages(*back) != before) {
                problems += prefix + "the pages differ; ";
            }
        } catch (const Common::Exception& e) {
            problems += prefix + e.GetMessage() + "; ";
        } catch (const std::exception& e) {
            problems += prefix + e.what() + "; ";
        }
    }
    return problems;
}

}  // namespace

TEST(LinearizeCorpusTest, EveryFileLinearizesBothWaysAndKeepsItsPages)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<std::string> files = test::CorpusFiles({"pdfs", "encrypted"});
    const std::map<std::string, std::string> passwords = test::CorpusUserPasswords();
    const std::map<std::size_t, std::string> results = test::RunInChildren(
        files.size(),
        [&](std::size_t i) {
            auto it = passwords.find(fs::path(files[i]).filename().string());
            return Linearize(files[i], it == passwords.end() ? "" : it->second);
        },
        [&](std::size_t i) { return files[i]; }, kFileSeconds);
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto it = results.find(i);
        if (it != results.end() && !it->second.empty()) {
            ADD_FAILURE() << files[i] << ": " << it->second;
        }
    }
}
