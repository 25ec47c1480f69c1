#pragma once
// The work the corpus walk and the fuzz targets do with every image and every shading they
// meet: each image through every converter that takes it and into a bitmap, each shading
// asked for its colours or meshed at two device matrices. Errors of the toolkit are expected
// on damaged input and are counted; crashes, hangs and leaks are not.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "Filters/FilterReader.h"
#include "PDF/Image/Image2CMYK.h"
#include "PDF/Image/Image2CMYKA.h"
#include "PDF/Image/Image2DeviceN.h"
#include "PDF/Image/Image2RGB.h"
#include "PDF/Image/Image2RGBA.h"
#include "PDF/Image/ImageConv.h"
#include "PDF/ImageBase.h"
#include "PDF/Rect.h"
#include "PDF/Shading.h"

namespace mvn {
namespace test {

// What one walk did.
struct WorkCount {
    std::size_t done = 0;     // converters drained, shadings asked
    std::size_t failed = 0;   // toolkit errors
    std::uint64_t units = 0;  // bytes converted, triangles meshed

    std::string ToString() const
    {
        return std::to_string(done) + " done, " + std::to_string(failed) + " failed, " +
               std::to_string(units) + " units";
    }
};

// Reads up to `limit` bytes of a filter; returns the count.
inline std::uint64_t DrainUpTo(Filters::Filter& filter, std::uint64_t limit)
{
    Filters::FilterReader reader(filter);
    std::vector<std::uint8_t> buf(65536);
    std::uint64_t total = 0;
    while (total < limit) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), limit - total));
        const std::size_t n = reader.Read(buf.data(), want);
        total += n;
        if (n < want) break;
    }
    return total;
}

// Every converter over the image, each drained up to `max_bytes`; the bitmap when the image
// has at most `max_bitmap_pixels` pixels.
inline void ConvertImage(PDF::ImageBase& image, std::uint64_t max_bytes,
                         std::uint64_t max_bitmap_pixels, WorkCount& count)
{
    auto run = [&](auto make) {
        try {
            auto conv = make();
            count.units += DrainUpTo(*conv, max_bytes);
            ++count.done;
        } catch (const Common::Exception&) {
            ++count.failed;
        }
    };
    run([&] { return std::make_unique<PDF::Image2RGB>(image); });
    run([&] { return std::make_unique<PDF::Image2CMYK>(image); });
    run([&] { return std::make_unique<PDF::Image2RGBA>(image, true); });
    run([&] { return std::make_unique<PDF::Image2RGBA>(image, false); });
    run([&] { return std::make_unique<PDF::Image2CMYKA>(image, true); });
    run([&] { return std::make_unique<PDF::Image2DeviceN>(image); });
    try {
        const std::uint64_t pixels =
            static_cast<std::uint64_t>(std::max(0, image.GetImageWidth())) *
            static_cast<std::uint64_t>(std::max(0, image.GetImageHeight()));
        if (pixels <= max_bitmap_pixels) {
            auto bitmap = PDF::image_conv::CreateBitmap(image);
            ++count.done;
            if (bitmap) count.units += bitmap->GetStride() * bitmap->GetHeight();
        }
    } catch (const Common::Exception&) {
        ++count.failed;
    }
}

// The shading's colours (function-based, axial, radial), its mesh (free-form, lattice) or its
// patch meshes at 150 dpi and at a rotated, sheared 300 dpi, clipped to a page-sized box.
inline void UseShading(PDF::Shading& shading, WorkCount& count)
{
    try {
        shading.GetBBox();
        if (shading.HasBackground()) shading.GetBackground();
        Common::ColorValue color;
        switch (shading.GetType()) {
        case PDF::Shading::e_function_shading: {
            double x0, x1, y0, y1;
            shading.GetDomain(x0, x1, y0, y1);
            shading.GetMatrix();
            for (int i = 0; i <= 4; ++i)
                for (int j = 0; j <= 4; ++j)
                    shading.GetColor(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * j / 4, color);
            count.units += 25;
            break;
        }
        case PDF::Shading::e_axial_shading:
        case PDF::Shading::e_radial_shading: {
            double c[6];
            if (shading.GetType() == PDF::Shading::e_axial_shading)
                shading.GetCoords(c[0], c[1], c[2], c[3]);
            else
                shading.GetCoords(c[0], c[1], c[2], c[3], c[4], c[5]);
            const double t0 = shading.GetParamStart();
            const double t1 = shading.GetParamEnd();
            shading.IsExtendStart();
            shading.IsExtendEnd();
            for (int i = 0; i <= 16; ++i) shading.GetColor(t0 + (t1 - t0) * i / 16, color);
            count.units += 17;
            break;
        }
        case PDF::Shading::e_free_gouraud_shading:
        case PDF::Shading::e_lattice_gouraud_shading:
            count.units += static_cast<std::uint64_t>(shading.GetGouraudMesh().GetTriangleCount());
            break;
        case PDF::Shading::e_coons_shading:
        case PDF::Shading::e_tensor_shading: {
            std::vector<PDF::Shd::GouraudMesh> meshes;
            const Common::Matrix2D placements[2] = {
                Common::Matrix2D(150.0 / 72, 0, 0, -150.0 / 72, 0, 1650),
                Common::Matrix2D(3.5, 1.2, -0.8, 3.9, 100, 50)};
            for (const Common::Matrix2D& m : placements) {
                shading.GetGouraudMeshes(meshes, m, PDF::Rect(0, 0, 2550, 3300), 2.0);
                for (const auto& mesh : meshes)
                    count.units += static_cast<std::uint64_t>(mesh.GetTriangleCount());
            }
            break;
        }
        default: break;
        }
        ++count.done;
    } catch (const Common::Exception&) {
        ++count.failed;
    }
}

}  // namespace test
}  // namespace mvn
