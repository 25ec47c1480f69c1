#pragma once
// The bytes of a small PDF file for the benchmarks: the header, the objects given in order as
// objects 1, 2, ... (object 1 is the catalog), a classic cross-reference table and the trailer.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace mvn::bench {

inline std::string AssemblePdf(const std::vector<std::string>& objects,
                               const std::string& header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n")
{
    std::string pdf = header;
    std::vector<std::size_t> offsets;
    offsets.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f\r\n";
    for (std::size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\n" +
           "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace mvn::bench
