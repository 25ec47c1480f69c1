#pragma once
// Documents for the document and page tests, built with PdfBuilder (Support/PdfBuilder.h).

#include <memory>
#include <string>

#include "PDF/PDFDoc.h"
#include "PDF/Rect.h"
#include "SDF/Obj.h"
#include "Support/PdfBuilder.h"

namespace mvn {
namespace test {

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
