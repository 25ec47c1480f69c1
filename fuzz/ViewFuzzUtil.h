#pragma once
// The documents of the viewer fuzz targets: one to five pages whose sizes and rotations one
// byte picks, each with a filled triangle.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "FontFuzzUtil.h"
#include "PDF/PDFDoc.h"

namespace mvn::fuzz {

// A classic file of `count` pages of the sizes given, each with a filled triangle.
inline std::string MakeViewFile(const std::vector<std::pair<int, int>>& sizes)
{
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t i = 0; i < sizes.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(sizes.size()) + " >>");
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto [w, h] = sizes[i];
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                          std::to_string(h) + "] /Rotate " + std::to_string(90 * (i % 4)) +
                          " /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
        const std::string content = "0.2 0.5 0.7 rg 1.5 2.5 m " + std::to_string(w - 3) +
                                    " 4.25 l 7.75 " + std::to_string(h - 2) + " l f";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    return mvn::fuzz::WritePdf(objects);
}

// One to five page sizes, picked by one byte.
inline std::vector<std::pair<int, int>> ViewPageSizes(std::uint8_t pick)
{
    std::vector<std::pair<int, int>> sizes;
    const int count = 1 + pick % 5;
    for (int i = 0; i < count; ++i)
        sizes.push_back({40 + (pick * (i + 3)) % 300, 30 + (pick * (i + 7)) % 400});
    return sizes;
}

// The document of a file's bytes, read from memory.
inline std::unique_ptr<mvn::PDF::PDFDoc> OpenViewDoc(const std::string& bytes)
{
    auto* filter = new mvn::Filters::MemoryFilter(bytes.size(), false);
    {
        mvn::Filters::FilterWriter writer(*filter);
        writer.WriteBuffer(bytes.data(), bytes.size());
        writer.Flush();
    }
    filter->SetAsInputFilter();
    return std::make_unique<mvn::PDF::PDFDoc>(filter);
}

inline std::unique_ptr<mvn::PDF::PDFDoc> MakeViewDoc(std::uint8_t pick)
{
    return OpenViewDoc(MakeViewFile(ViewPageSizes(pick)));
}

}  // namespace mvn::fuzz
