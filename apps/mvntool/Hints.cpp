// mvntool hints: what the linearization dictionary and the hint tables of a file say: the page
// count, the first page's object, each page's byte range, object count and shared groups, and
// each shared group's range. Compared with other readers of linearized files. An encrypted
// file's hint data are decrypted with the handler the document reads with (the empty password,
// or --password).
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Command.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Download/LinearParser.h"
#include "PDF/PDFDoc.h"
#include "SDF/DocImpl.h"
#include "SDF/SDFDoc.h"
#include "Security.h"

namespace mvntool {
namespace {

std::vector<std::uint8_t> ReadWhole(const std::string& path)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) throw std::runtime_error("cannot open " + path);
    std::vector<std::uint8_t> data;
    std::uint8_t buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file.get())) > 0;)
        data.insert(data.end(), buf, buf + n);
    return data;
}

int Run(const Args& args)
{
    const Args pos = Positionals(args, 1);
    const std::vector<std::uint8_t> data = ReadWhole(pos[0]);
    if (data.size() > 0xFFFFFFFFu) throw std::runtime_error("the file is too large");

    // The document is opened only for its reading handler; a file that does not open is read
    // without one.
    std::unique_ptr<mvn::PDF::PDFDoc> doc;
    mvn::SDF::SecurityHandler* crypt = nullptr;
    const std::string password = Option(args, "password");
    try {
        doc = std::make_unique<mvn::PDF::PDFDoc>(mvn::UString(pos[0], mvn::UString::e_utf8_bytes));
        if (!password.empty() && !OpenSecurity(*doc, password)) {
            throw std::runtime_error("the password was refused");
        }
        crypt = doc->GetSDFDoc()->GetImpl()->GetCryptHandler();
    } catch (const mvn::Common::Exception&) {
    }

    mvn::Filters::ExtBufInputFilter input(data.data(), data.size());
    mvn::PDF::Download::LinearParser parser;
    parser.SetInput(&input);
    parser.ReadLinearizationDict(static_cast<std::uint32_t>(data.size()));
    const auto& info = parser.GetInfo();
    if (!info.IsLinearized()) throw std::runtime_error("the file is not linearized");
    parser.ReadHintTables(crypt);
    if (!info.HasHints()) throw std::runtime_error("the hint tables cannot be read");

    std::printf("npages %u\nfirst_page_object %u\n", info.page_count, info.first_page_object);
    for (std::uint32_t p = 1; p <= info.page_count; ++p) {
        std::printf("page %u offset %u length %u objects %u shared ", p, info.page_offsets[p - 1],
                    info.page_offsets[p] - info.page_offsets[p - 1],
                    info.page_object_counts[p - 1]);
        const auto& groups = info.page_groups[p - 1];
        for (std::size_t i = 0; i < groups.size(); ++i) std::printf(i ? ",%u" : "%u", groups[i]);
        std::printf("\n");
    }
    for (std::uint32_t g = 0; g < info.shared_total; ++g) {
        std::printf("group %u offset %u length %u\n", g, info.group_offsets[g],
                    info.group_lengths[g]);
    }
    return 0;
}

const Command kHints{"hints", "FILE",
                     "  --password P   the password of an encrypted file, for its hint stream\n",
                     &Run, "--password="};

}  // namespace
}  // namespace mvntool
