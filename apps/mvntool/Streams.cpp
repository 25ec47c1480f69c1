// mvntool streams: the decoded data of every stream of a document, one file per object, for
// comparing the object layer with other readers (scripts/compare-streams).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Command.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/FilterReader.h"
#include "PDF/PDFDoc.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Security.h"

namespace mvntool {
namespace {

void WriteFile(const std::string& path, const void* data, std::size_t size)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    const bool ok = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

std::string ErrorText(const mvn::Common::Exception& e)
{
    std::string text = e.GetMessage();
    return text + " (" + e.GetFunction() + ")";
}

int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    const std::string password = Option(args, "password");
    mvn::PDF::PDFDoc doc(mvn::UString(pos[0], mvn::UString::e_utf8_bytes));
    mvn::SDF::SDFDoc& sdf = *doc.GetSDFDoc();
    // Opening tries the empty password; an encrypted document it did not open needs one.
    const bool locked = !doc.GetSecurityHandler() && sdf.GetTrailer()->FindObj("Encrypt");
    if ((locked || !password.empty()) && !OpenSecurity(doc, password))
        throw std::runtime_error("the password is not accepted");
    const std::string dir = pos[1];
    int streams = 0;
    int failed = 0;
    for (std::size_t n = 1; n < sdf.XRefSize(); ++n) {
        const std::string base = dir + "/" + std::to_string(n);
        std::vector<std::uint8_t> data;
        try {
            mvn::SDF::Obj* obj = sdf.GetObj(static_cast<std::uint32_t>(n));
            if (!obj || obj->IsFree() || !obj->IsStream()) continue;
            ++streams;
            std::unique_ptr<mvn::Filters::Filter> decoded(obj->GetDecodedStream());
            mvn::Filters::FilterReader reader(*decoded);
            reader.ReadAll(data);
        } catch (const mvn::Common::Exception& e) {
            // Objects that cannot be loaded are no streams of this document; streams whose
            // data cannot be decoded are reported with the error.
            const std::string text = ErrorText(e);
            mvn::SDF::Obj* obj = nullptr;
            try {
                obj = sdf.GetObj(static_cast<std::uint32_t>(n));
                if (!obj->IsStream()) continue;
            } catch (const mvn::Common::Exception&) {
                continue;
            }
            ++failed;
            WriteFile(base + ".error", text.data(), text.size());
            continue;
        }
        WriteFile(base, data.data(), data.size());
    }
    std::printf("%d streams, %d not decoded\n", streams, failed);
    return 0;
}

const Command kStreams{"streams", "FILE DIR [--password P]",
                       "Writes the decoded data of every stream to DIR/N (N the object number);\n"
                       "a stream that cannot be decoded gives DIR/N.error with the message.\n"
                       "  --password P   the user or owner password of an encrypted file\n",
                       Run, "--password="};

}  // namespace
}  // namespace mvntool
