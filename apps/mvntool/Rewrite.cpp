// mvntool rewrite: every page's content read and written again through the element writer into
// a new Contents stream (PDF/ContentRewrite.h), for checking the writer against the original
// pages with other renderers.
//
// OUT is IN followed by an incremental update holding the objects the rewrite changed or made
// (the pages, their new content streams and resources, new ExtGState dictionaries), with a
// classic cross-reference section and a trailer whose Prev is IN's last cross-reference
// section. Encrypted input is refused: the update would have to encrypt what it writes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "Command.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "PDF/ContentRewrite.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementWriter.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvntool {
namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The offset after the last "startxref" of the file; -1 when there is none.
long LastStartXRef(const std::string& file)
{
    const std::size_t at = file.rfind("startxref");
    if (at == std::string::npos) return -1;
    std::size_t p = at + 9;
    while (p < file.size() && std::strchr(" \t\r\n\f", file[p]) && file[p]) ++p;
    long value = 0;
    bool digits = false;
    for (; p < file.size() && file[p] >= '0' && file[p] <= '9'; ++p, digits = true)
        value = value * 10 + (file[p] - '0');
    return digits ? value : -1;
}

// Lays out the update: objects, then the cross-reference section and the trailer.
class Update {
public:
    explicit Update(std::string& out) : m_out(out) {}

    void Object(mvn::SDF::Obj* entry)
    {
        m_offsets.emplace_back(entry->GetObjNum(), entry->GetGenNum(), m_out.size());
        m_out += std::to_string(entry->GetObjNum()) + " " + std::to_string(entry->GetGenNum()) +
                 " obj\n";
        mvn::SDF::Obj* target = entry->Resolve();
        if (target->IsStream()) {
            std::unique_ptr<mvn::Filters::Filter> raw(target->GetRawStream(false));
            std::vector<std::uint8_t> data;
            mvn::Filters::FilterReader reader(*raw);
            reader.ReadAll(data);
            m_out += "<<";
            for (auto it = target->DictBegin(), end = target->DictEnd(); it != end; ++it) {
                if (std::strcmp(it.Key()->GetName(), "Length") == 0) continue;
                Append(it.Key());
                m_out += ' ';
                Append(it.Value());
            }
            m_out += "/Length " + std::to_string(data.size()) + ">>\nstream\r\n";
            m_out.append(data.begin(), data.end());
            m_out += "\r\nendstream";
        } else {
            Append(target);
        }
        m_out += "\nendobj\n";
    }

    // The section (one subsection per object) and the trailer.
    void Finish(mvn::SDF::SDFDoc& doc, long prev)
    {
        const std::size_t xref = m_out.size();
        m_out += "xref\n";
        for (const auto& [num, gen, offset] : m_offsets) {
            char line[64];
            std::snprintf(line, sizeof line, "%u 1\n%010zu %05u n\r\n", num, offset,
                          static_cast<unsigned>(gen));
            m_out += line;
        }
        m_out += "trailer\n<</Size " + std::to_string(doc.XRefSize());
        mvn::SDF::Obj* trailer = doc.GetTrailer();
        for (const char* key : {"Root", "Info", "ID"}) {
            if (mvn::SDF::Obj* value = trailer->FindObj(key)) {
                m_out += std::string("/") + key + " ";
                Append(value);
            }
        }
        if (prev >= 0) m_out += "/Prev " + std::to_string(prev);
        m_out += ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    }

    std::size_t Count() const { return m_offsets.size(); }

private:
    void Append(mvn::SDF::Obj* obj)
    {
        mvn::Filters::MemoryFilter buffer(256, false);
        mvn::Filters::FilterWriter writer(buffer);
        obj->Write(writer);
        writer.Flush();
        m_out.append(reinterpret_cast<const char*>(buffer.GetBuffer()),
                     static_cast<std::size_t>(buffer.Count()));
    }

    std::string& m_out;
    std::vector<std::tuple<std::uint32_t, std::uint16_t, std::size_t>> m_offsets;
};

int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    std::string file = ReadFile(pos[0]);
    mvn::PDF::PDFDoc doc(mvn::UString(pos[0], mvn::UString::e_utf8_bytes));
    mvn::SDF::SDFDoc& sdf = *doc.GetSDFDoc();
    if (sdf.GetTrailer()->FindObj("Encrypt"))
        throw std::runtime_error("encrypted input is not supported");

    // Text is laid out with the standard fonts' metrics, as when drawing.
    mvn::Quintrel::LoadResourceDoc();
    mvn::PDF::Fnt::InitBase14Metrics();
    mvn::PDF::ElementReader reader;
    mvn::PDF::ElementWriter writer;
    int pages = 0;
    for (auto it = doc.PageBegin(), end = doc.PageEnd(); it != end; ++it) {
        mvn::PDF::RewritePageContent(*it, reader, writer);
        ++pages;
    }

    const long prev = LastStartXRef(file);
    if (!file.empty() && file.back() != '\n' && file.back() != '\r') file += '\n';
    Update update(file);
    for (std::size_t n = 1; n < sdf.XRefSize(); ++n) {
        mvn::SDF::Obj* entry = sdf.GetObj(static_cast<std::uint32_t>(n));
        if (entry && !entry->IsFree() && entry->IsChanged()) update.Object(entry);
    }
    update.Finish(sdf, prev);

    std::FILE* out = std::fopen(pos[1].c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + pos[1] + ": " + std::strerror(errno));
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !ok) throw std::runtime_error("cannot write " + pos[1]);
    std::printf("%d pages, %zu objects written\n", pages, update.Count());
    return 0;
}

const Command kRewrite{"rewrite", "IN OUT",
                       "Reads every page's content and writes it again through the element "
                       "writer;\nOUT is IN with an incremental update holding the new content "
                       "(unencrypted input only).\n",
                       Run};

}  // namespace
}  // namespace mvntool
