#pragma once
// Small PDF files for the document and page tests: numbered object bodies laid out with a
// classic cross-reference table whose offsets are computed as the bytes are written.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "PDF/PDFDoc.h"
#include "PDF/Rect.h"
#include "SDF/Obj.h"

namespace mvn {
namespace test {

class PdfBuilder {
public:
    // Object `num` (generation 0) with the given body. Numbers may be left out: the table
    // marks them free.
    PdfBuilder& Obj(int num, const std::string& body)
    {
        m_objects[num] = body;
        return *this;
    }
    // Text written after the objects, before the table (not listed in it).
    PdfBuilder& Raw(const std::string& text)
    {
        m_raw += text;
        return *this;
    }
    // An entry of the table that points at `offset` although no object is there.
    PdfBuilder& BadOffset(int num, std::size_t offset)
    {
        m_bad[num] = offset;
        return *this;
    }

    // The file: header, objects in ascending order, the table over 0 .. the highest number,
    // and a trailer with "Size" and `trailer_entries`.
    std::string Build(const std::string& trailer_entries = "/Root 1 0 R") const
    {
        std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        std::map<int, std::size_t> offsets = m_bad;
        int max = 0;
        for (const auto& [num, body] : m_objects) {
            offsets[num] = out.size();
            out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
            if (num > max) max = num;
        }
        for (const auto& [num, off] : m_bad)
            if (num > max) max = num;
        out += m_raw;
        const std::size_t xref = out.size();
        out += "xref\n0 " + std::to_string(max + 1) + "\n";
        out += "0000000000 65535 f\r\n";
        for (int n = 1; n <= max; ++n) {
            auto it = offsets.find(n);
            char line[32];
            if (it == offsets.end()) {
                std::snprintf(line, sizeof line, "0000000000 00001 f\r\n");
            } else {
                std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", it->second);
            }
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(max + 1) + " " + trailer_entries +
               " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::map<int, std::string> m_objects;
    std::map<int, std::size_t> m_bad;
    std::string m_raw;
};

// An input filter over a copy of the bytes.
inline Filters::Filter* MemoryInput(const std::string& bytes)
{
    auto* mem = new Filters::MemoryFilter(bytes.size(), false);
    {
        Filters::FilterWriter writer(*mem);
        writer.WriteBuffer(bytes.data(), bytes.size());
        writer.Flush();
    }
    mem->SetAsInputFilter();
    return mem;
}

inline std::unique_ptr<PDF::PDFDoc> OpenPdf(const std::string& bytes)
{
    return std::make_unique<PDF::PDFDoc>(MemoryInput(bytes));
}

// A document with one page: catalog 1, Pages root 2 (with `pages_entries`), page 3 (with
// `page_entries`).
inline std::unique_ptr<PDF::PDFDoc> OnePageDoc(const std::string& page_entries,
                                               const std::string& pages_entries = "")
{
    return OpenPdf(PdfBuilder()
                       .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                       .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + pages_entries + " >>")
                       .Obj(3, "<< /Type /Page /Parent 2 0 R " + page_entries + " >>")
                       .Build());
}

// A flat document: catalog 1, Pages root 2 with "Count" `count` (none when empty) and pages
// 3 .. 3 + pages - 1, each with a "MediaBox" whose width is 100 times its position.
inline std::string FlatPdf(int pages, const std::string& count)
{
    PdfBuilder b;
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(3 + i) + " 0 R ";
        b.Obj(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                         std::to_string(100 * (i + 1)) + " 10] >>");
    }
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [" + kids + "]" + (count.empty() ? "" : " /Count " + count) +
                 " >>");
    return b.Build();
}

// The page number a media box made by FlatPdf (or the tree tests) stands for.
inline int PageMark(const PDF::Rect& media) { return static_cast<int>(media.x2 / 100); }

}  // namespace test
}  // namespace mvn
