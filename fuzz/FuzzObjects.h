#pragma once
// Objects of the image and shading fuzz targets: the input is a dictionary in PDF syntax,
// optionally followed by "\nstream\n" and the (decoded) stream data.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PDF/PDFTestObjects.h"

namespace mvn_fuzz {

// The object of the input: a stream over the bytes after the marker, or the parsed object
// itself when there is no marker; null when the head does not parse.
inline std::unique_ptr<mvn::SDF::Obj> ObjectOf(const std::uint8_t* data, std::size_t size)
{
    static const char k_marker[] = "\nstream\n";
    const std::size_t marker = sizeof k_marker - 1;
    std::size_t split = size;
    for (std::size_t i = 0; i + marker <= size; ++i)
        if (std::memcmp(data + i, k_marker, marker) == 0) {
            split = i;
            break;
        }
    const std::string head(reinterpret_cast<const char*>(data), split);
    if (split == size) return mvn::test::ParseObj(head);
    return mvn::test::MakeStream(head,
                                 std::vector<std::uint8_t>(data + split + marker, data + size));
}

}  // namespace mvn_fuzz
