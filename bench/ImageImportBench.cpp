// Image import readers against the libraries' own read loops, on the same bytes in memory:
// - a 4000 x 3000 RGB TIFF with LZW strips: Img::TIFFImage's decoded data against
//   TIFFReadEncodedStrip over every strip;
// - a 2000 x 1500 RGB JPEG XR file (made by JxrEncApp, when installed): Img::HDPhotoImage's
//   decoded data against jxrlib's decoder and format converter copying the whole image.
// The two sides alternate iteration by iteration (Support/Alternate.h).

#include <benchmark/benchmark.h>

#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Image/HDPhotoImage.h"
#include "Image/TIFFImage.h"
#include "Support/Alternate.h"
#include "Support/TiffMemory.h"

// Last: jxrlib's header defines min and max as macros.
#include <JXRGlue.h>
#undef min
#undef max

namespace {

using namespace mvn;
using Bytes = std::vector<std::uint8_t>;

// RGB pixels with smooth gradients and some texture, which LZW and JPEG XR compress as they
// would a photograph or a scan, neither trivially nor not at all.
Bytes Pixels(std::uint32_t w, std::uint32_t h)
{
    Bytes rgb(std::size_t(w) * h * 3);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
            p[0] = std::uint8_t(x * 255 / w);
            p[1] = std::uint8_t(y * 255 / h + ((noise >> 28) & 3));
            p[2] = std::uint8_t(((x / 64 + y / 64) & 1) ? 200 : 40);
        }
    }
    return rgb;
}

Bytes LzwTiff(std::uint32_t w, std::uint32_t h)
{
    const Bytes rgb = Pixels(w, h);
    bench::TiffMemoryFile file;
    TIFF* tif = bench::OpenTiffMemory(file, "w");
    if (!tif) throw std::runtime_error("TIFFClientOpen failed");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    for (std::uint32_t y = 0; y < h; ++y) {
        TIFFWriteScanline(tif, const_cast<std::uint8_t*>(&rgb[std::size_t(y) * w * 3]), y, 0);
    }
    TIFFClose(tif);
    return file.data;
}

// All the bytes of the reader's decoded data, read into `out` (kept between runs, sized once)
// as a consumer such as the image import's compression reads them.
void ReadDecoded(Img::Image& img, Bytes& out)
{
    std::unique_ptr<Filters::Filter> data(img.GetDecodedData());
    Filters::FilterReader reader(*data);
    out.resize(img.GetRowBytes() * img.GetHeight());
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t got = reader.Read(out.data() + done, out.size() - done);
        if (got == 0) break;
        done += got;
    }
}

void TiffImport_vs_ReadEncodedStrip(benchmark::State& state)
{
    static const Bytes file = LzwTiff(4000, 3000);
    Bytes ours_out;
    auto ours = [&] {
        Img::TIFFImage img(file);
        ReadDecoded(img, ours_out);
    };
    // The reference decodes into a new image buffer each time, as a reader handing out
    // pixels does, left uninitialised as libtiff's tools leave theirs.
    std::unique_ptr<std::uint8_t[]> ref_out;
    const std::size_t ref_size = std::size_t(4000) * 3000 * 3;
    auto ref = [&] {
        bench::TiffMemoryFile in;
        in.data = file;
        TIFF* tif = bench::OpenTiffMemory(in, "r");
        if (!tif) throw std::runtime_error("TIFFClientOpen failed");
        ref_out.reset(new std::uint8_t[ref_size]);
        const tmsize_t strip_size = TIFFStripSize(tif);
        std::size_t done = 0;
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
            const tmsize_t got =
                TIFFReadEncodedStrip(tif, s, ref_out.get() + done,
                                     std::min<tmsize_t>(strip_size, tmsize_t(ref_size - done)));
            if (got < 0) throw std::runtime_error("TIFFReadEncodedStrip failed");
            done += std::size_t(got);
        }
        TIFFClose(tif);
    };
    bench::Alternate(state, ours, ref);
    if (ours_out.size() != ref_size || std::memcmp(ours_out.data(), ref_out.get(), ref_size) != 0) {
        state.SkipWithError("the two sides decoded different pixels");
    }
}
BENCHMARK(TiffImport_vs_ReadEncodedStrip)->Iterations(15)->Unit(benchmark::kMillisecond);

// The JPEG XR file JxrEncApp makes from the pixels, lossless; empty when the tool is missing.
Bytes JxrFile(std::uint32_t w, std::uint32_t h)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "mvn-bench-jxr";
    fs::create_directories(dir);
    const Bytes rgb = Pixels(w, h);
    {
        std::ofstream pnm(dir / "in.pnm", std::ios::binary);
        pnm << "P6\n" << w << " " << h << "\n255\n";
        pnm.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    }
    const std::string cmd = "JxrEncApp -i '" + (dir / "in.pnm").string() + "' -o '" +
                            (dir / "out.jxr").string() + "' -q 1 >/dev/null 2>&1";
    Bytes out;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(dir / "out.jxr", std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove_all(dir);
    return out;
}

// jxrlib's own decode of the whole file into 24-bit RGB rows of `stride` bytes.
void JxrlibDecode(Bytes& file, Bytes& out)
{
    PKFactory* factory = nullptr;
    PKCodecFactory* codecs = nullptr;
    PKImageDecode* decode = nullptr;
    PKFormatConverter* convert = nullptr;
    WMPStream* stream = nullptr;
    I32 w = 0;
    I32 h = 0;
    bool ok = !Failed(PKCreateFactory(&factory, PK_SDK_VERSION)) &&
              !Failed(PKCreateCodecFactory(&codecs, WMP_SDK_VERSION)) &&
              !Failed(factory->CreateStreamFromMemory(&stream, file.data(), file.size())) &&
              !Failed(PKImageDecode_Create_WMP(&decode)) &&
              !Failed(decode->Initialize(decode, stream));
    if (ok) {
        decode->fStreamOwner = TRUE;
        ok = !Failed(decode->GetSize(decode, &w, &h)) &&
             !Failed(codecs->CreateFormatConverter(&convert)) &&
             !Failed(convert->Initialize(convert, decode, nullptr, GUID_PKPixelFormat24bppRGB));
    }
    if (ok) {
        const std::size_t stride = (std::size_t(w) * 3 + 15) / 16 * 16;
        out.resize(stride * ((std::size_t(h) + 15) / 16 * 16));
        PKRect rect = {0, 0, w, h};
        ok = !Failed(convert->Copy(convert, &rect, out.data(), U32(stride)));
    }
    if (convert) convert->Release(&convert);
    if (decode) decode->Release(&decode);
    if (codecs) codecs->Release(&codecs);
    if (factory) factory->Release(&factory);
    if (!ok) throw std::runtime_error("jxrlib could not decode the file");
}

void HDPhotoImport_vs_Jxrlib(benchmark::State& state)
{
    static Bytes file = JxrFile(2000, 1500);
    if (file.empty()) {
        state.SkipWithError("JxrEncApp is not installed");
        return;
    }
    Bytes ours_out;
    Bytes ref_out;
    auto ours = [&] {
        Img::HDPhotoImage img(file);
        ReadDecoded(img, ours_out);
    };
    auto ref = [&] { JxrlibDecode(file, ref_out); };
    bench::Alternate(state, ours, ref);
}
BENCHMARK(HDPhotoImport_vs_Jxrlib)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
