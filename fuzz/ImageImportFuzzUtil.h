#pragma once
// The import readers' fuzz targets: small decode bounds, and one reader run over the input
// with every error a damaged file may raise caught.
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Image/Image.h"

namespace mvn_fuzz {

inline void LimitImageDecodes()
{
    static const bool limited = [] {
        mvn::Img::SetMaxDecodedBytes(std::uint64_t(1) << 24);
        return true;
    }();
    (void)limited;
}

// Reads the header with `make`, then decodes the pixels and checks their count.
template <typename Make>
void RunReader(const std::uint8_t* data, std::size_t size, Make make)
{
    LimitImageDecodes();
    try {
        std::unique_ptr<mvn::Img::Image> img = make(std::vector<std::uint8_t>(data, data + size));
        if (std::uint64_t(img->GetRowBytes()) * img->GetHeight() > (std::uint64_t(1) << 24)) {
            return;
        }
        std::unique_ptr<mvn::Filters::Filter> pixels(img->GetDecodedData());
        mvn::Filters::FilterReader reader(*pixels);
        std::vector<std::uint8_t> out;
        reader.ReadAll(out);
    } catch (const mvn::Common::Exception&) {
    }
}

}  // namespace mvn_fuzz
