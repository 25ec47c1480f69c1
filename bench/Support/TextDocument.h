#pragma once
// A generated 200-page text document, as word processors write them, for the benchmarks of
// the content reader and of text extraction.

#include <string>

#include "Support/PdfBuilder.h"

namespace mvn::bench {

// A 200-page text document: per page 60 lines of about 80 characters in two fonts, each line
// its own text object, as word processors write them. A non-empty `last_page_word` is written
// once more, on a line of its own at the foot of the last page only.
inline std::string TextDocument(const std::string& last_page_word = "")
{
    constexpr int kPages = 200;
    test::PdfWriter w("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int p = 0; p < kPages; ++p) kids += std::to_string(5 + 2 * p) + " 0 R ";
    w.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    w.Object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    w.Object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    const std::string words[] = {"content ", "reader ",   "speed ", "of ",   "the ",
                                 "text ",    "document ", "page ",  "line ", "glyph "};
    for (int p = 0; p < kPages; ++p) {
        std::string content;
        for (int line = 0; line < 60; ++line) {
            std::string text;
            for (int k = 0; text.size() < 80; ++k) text += words[(p + line * 7 + k * 3) % 10];
            content += "BT /F" + std::string(line % 10 == 0 ? "2" : "1") + " 10 Tf 1 0 0 1 72 " +
                       std::to_string(760 - 12 * line) + " Tm 0.2 Tc [(" + text.substr(0, 40) +
                       ") -250 (" + text.substr(40) + ")] TJ ET\n";
        }
        if (p == kPages - 1 && !last_page_word.empty())
            content += "BT /F1 10 Tf 1 0 0 1 72 40 Tm (" + last_page_word + ") Tj ET\n";
        const int page = 5 + 2 * p;
        w.Object(page,
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                 "/F1 3 0 R /F2 4 0 R >> >> /Contents " +
                     std::to_string(page + 1) + " 0 R >>");
        w.Stream(page + 1, "", content);
    }
    w.ClassicXRef("/Root 1 0 R");
    return w.Data();
}

}  // namespace mvn::bench
