#pragma once
// Image files read back with libpng, libjpeg and libtiff, with the header fields and tags the
// toolkit's writers set, so that tests can check what a writer or the converter wrote.

#include <cstdint>
#include <string>
#include <vector>

namespace mvn::test {

using Bytes = std::vector<std::uint8_t>;

struct DecodedPNG {
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = -1;
    bool has_phys = false;
    std::uint32_t phys_x = 0, phys_y = 0;
    int phys_unit = -1;
    std::vector<std::uint8_t> palette;  // RGB triples
    std::size_t rowbytes = 0;
    Bytes rows;  // packed rows, rowbytes each
};
// False when libpng cannot read the file.
bool DecodePNG(const Bytes& file, DecodedPNG& out);

struct DecodedJPEG {
    int width = 0, height = 0, components = 0;
    int jpeg_color_space = 0;
    bool saw_jfif = false, saw_adobe = false;
    int density_unit = -1, x_density = -1, y_density = -1;
    int luma_dc_quant = -1;  // first entry of quantisation table 0
    Bytes pixels;            // width x components per row
};
bool DecodeJPEG(const Bytes& file, DecodedJPEG& out);

// One directory of a TIFF file, with the tags the writers set.
struct DecodedTIFF {
    std::uint32_t width = 0, height = 0;
    int bits = 0, samples = 0, photometric = -1, compression = -1, planar = -1;
    int orientation = -1, res_unit = -1;
    float x_res = -1, y_res = -1;
    std::uint32_t rows_per_strip = 0;
    std::vector<int> extra_samples;
    int ink_set = -1;                                               // -1: no tag
    std::vector<std::uint16_t> colormap_r, colormap_g, colormap_b;  // empty: no tag
    long subfile_type = -1;
    std::string page_name;  // empty: no tag
    int page_number = -1, page_count = -1;
    std::size_t scanline = 0;
    Bytes rows;  // scanline bytes each
};
// Every directory of a TIFF held in memory or in a file; false when libtiff fails.
bool DecodeTIFF(const Bytes& file, std::vector<DecodedTIFF>& pages);
bool DecodeTIFFFile(const std::string& path, std::vector<DecodedTIFF>& pages);

// The bytes of a file; empty when it cannot be read.
Bytes ReadFileBytes(const std::string& path);

}  // namespace mvn::test
