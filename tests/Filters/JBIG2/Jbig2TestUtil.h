#pragma once
// Decoding helpers of the JBIG2 tests: run a stream through the JBIG2Decode filter, and through
// jbig2dec (an independent decoder) when it is installed; MMR data made by libtiff.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/JBIG2/Jbig2TestEncoder.h"
#include "Filters/JBIG2Decode.h"
#include "Filters/TiffFixtureUtil.h"

namespace mvn::test::jbig2 {

inline Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const Bytes& b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The filter's output (a set bit is white) turned back into an image of the given width.
inline Image FromFilterRows(const Bytes& rows, int width)
{
    Image img;
    img.w = width;
    img.stride = (width + 7) / 8;
    img.h = img.stride ? int(rows.size() / std::size_t(img.stride)) : 0;
    img.data.assign(rows.begin(), rows.begin() + std::ptrdiff_t(std::size_t(img.stride) * img.h));
    const std::uint8_t mask = width % 8 ? std::uint8_t(0xFF << (8 - width % 8)) : 0xFF;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.stride; ++x) {
            std::uint8_t& b = img.data[std::size_t(y) * img.stride + x];
            b = std::uint8_t(~b);
            if (x == img.stride - 1) b &= mask;
        }
    return img;
}

// MMR data of `img` as libtiff's Group 4 coder makes it, ended by an end-of-block code.
inline Bytes MmrData(const Image& img)
{
    mvn::test::TiffImage t;
    t.width = std::uint32_t(img.w);
    t.height = std::uint32_t(img.h);
    t.bits_per_sample = 1;
    t.pixels = img.data;
    return mvn::test::TiffStrip(t, COMPRESSION_CCITTFAX4);
}

// The top `rows` rows of `img`.
inline Image TopRows(const Image& img, int rows)
{
    Image top(img.w, rows);
    std::copy_n(img.data.begin(), top.data.size(), top.data.begin());
    return top;
}

// How many top rows of `img` the first `bytes` bytes of its MMR data code in whole, at least:
// the codes of a row depend only on the rows above, so the data of the top r rows (with its
// end-of-block code) starts as the data of the whole image does.
inline int MmrRowsWithin(const Image& img, std::size_t bytes)
{
    int lo = 0, hi = img.h;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (MmrData(TopRows(img, mid)).size() <= bytes)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Where the codes of row `row` of `img` start in its MMR data, in bits: the codes of the rows
// above, as the data of those rows alone has them before its end-of-block code (24 bits ending
// in a 1) and the 0 bits that fill its last byte.
inline std::size_t MmrRowBits(const Image& img, int row)
{
    if (row == 0) return 0;
    const Bytes d = MmrData(TopRows(img, row));
    std::size_t bits = d.size() * 8;
    while (bits > 0 && !((d[(bits - 1) / 8] >> (7 - (bits - 1) % 8)) & 1)) --bits;
    return bits - 24;
}

// With MVN_JBIG2_SEED_DIR set, every stream decoded by the tests is also written there in the
// input format of the JBIG2 fuzz target, as seeds for fuzzing.
inline void SaveSeed(const Bytes& data, const Bytes* globals, std::uint32_t rows = 0)
{
    const char* dir = std::getenv("MVN_JBIG2_SEED_DIR");
    if (!dir) return;
    static int counter = 0;
    const bool with_rows = rows != 0 && rows <= 0xFFFF;
    Bytes seed{std::uint8_t((globals ? 1 : 0) | (with_rows ? 2 : 0))};
    if (globals) {
        seed.push_back(std::uint8_t(globals->size() >> 8));
        seed.push_back(std::uint8_t(globals->size()));
    }
    if (with_rows) {
        seed.push_back(std::uint8_t(rows >> 8));
        seed.push_back(std::uint8_t(rows));
    }
    seed.push_back(0xFF);
    if (globals) Append(seed, *globals);
    Append(seed, data);
    WriteFileBytes(
        std::string(dir) + "/test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++),
        seed);
}

// Decodes `data` (and `globals`) with the JBIG2Decode filter, for an image of `rows` rows (0
// when not known). Throws what the filter throws.
inline Bytes DecodeRows(const Bytes& data, const Bytes* globals = nullptr, std::uint32_t rows = 0)
{
    using namespace mvn::Filters;
    SaveSeed(data, globals, rows);
    JBIG2Decode f(new ExtBufInputFilter(data.data(), data.size()),
                  globals ? new ExtBufInputFilter(globals->data(), globals->size()) : nullptr,
                  rows);
    FilterReader r(f);
    Bytes out;
    r.ReadAll(out);
    return out;
}

inline Image Decode(const Bytes& data, int width, const Bytes* globals = nullptr,
                    std::uint32_t rows = 0)
{
    return FromFilterRows(DecodeRows(data, globals, rows), width);
}

// FNV-1a over the packed rows.
inline std::uint64_t Hash(const Image& img)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::uint8_t b : img.data) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

inline bool HaveProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p(path);
    std::size_t start = 0;
    while (start <= p.size()) {
        const std::size_t end = p.find(':', start);
        const std::string dir =
            p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

inline std::optional<Image> ReadPbm(const std::string& path)
{
    Bytes d = ReadFileBytes(path);
    std::size_t i = 0;
    auto token = [&]() {
        while (i < d.size() && (std::isspace(d[i]) || d[i] == '#')) {
            if (d[i] == '#')
                while (i < d.size() && d[i] != '\n') ++i;
            else
                ++i;
        }
        std::string t;
        while (i < d.size() && !std::isspace(d[i])) t += char(d[i++]);
        return t;
    };
    if (token() != "P4") return std::nullopt;
    const int w = std::atoi(token().c_str());
    const int h = std::atoi(token().c_str());
    ++i;
    Image img(w, h);
    if (d.size() < i + img.data.size()) return std::nullopt;
    std::copy(d.begin() + std::ptrdiff_t(i), d.begin() + std::ptrdiff_t(i + img.data.size()),
              img.data.begin());
    if (w % 8)
        for (int y = 0; y < h; ++y)
            img.data[std::size_t(y) * img.stride + img.stride - 1] &=
                std::uint8_t(0xFF << (8 - w % 8));
    return img;
}

// Decodes an embedded stream (with its globals) with jbig2dec: nullopt when jbig2dec is not
// installed, an empty image when it produced no page.
inline std::optional<Image> DecodeWithJbig2dec(const Bytes& data, const Bytes* globals = nullptr,
                                               bool embedded = true)
{
    if (!HaveProgram("jbig2dec")) return std::nullopt;
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("mvn_jbig2_" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(dir);
    const std::string in = dir + "/page.jb2", glob = dir + "/glob.jb2", out = dir + "/out.pbm";
    std::filesystem::remove(out);
    WriteFileBytes(in, data);
    std::string cmd =
        "jbig2dec -q " + std::string(embedded ? "-e " : "") + "-t pbm -o " + out + " ";
    if (globals) {
        WriteFileBytes(glob, *globals);
        cmd += glob + " ";
    }
    cmd += in + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    (void)rc;
    std::optional<Image> img = Image();
    if (std::filesystem::exists(out)) {
        if (auto pbm = ReadPbm(out)) img = *pbm;
    }
    std::filesystem::remove_all(dir);
    return img;
}

}  // namespace mvn::test::jbig2
