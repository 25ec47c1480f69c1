#pragma once
// Checks shared by the font fuzz targets: a font the toolkit writes must be a well-formed
// sfnt whatever it was made from.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace mvn::fuzz {

inline std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Aborts unless the table directory of `font` lies inside it and every table lies inside it
// at a 4-byte aligned offset.
inline void CheckSfnt(const std::uint8_t* font, std::size_t size)
{
    if (size < 12) std::abort();
    const std::size_t n = std::size_t(font[4]) << 8 | font[5];
    if (12 + 16 * n > size) std::abort();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* rec = font + 12 + 16 * i;
        const std::uint64_t offset = Be32(rec + 8), length = Be32(rec + 12);
        if (offset % 4 || offset + length > size) std::abort();
    }
}

// A PDF file of the objects given (object i + 1 is objects[i]; object 1 the catalog).
inline std::string WritePdf(const std::vector<std::string>& objects)
{
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f\r\n";
    char entry[24];
    for (std::size_t offset : offsets) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace mvn::fuzz
