#pragma once
// TIFF files in memory for libtiff, for the benchmarks that write or read TIFF on the reference
// side: a growing byte vector and the client procedures over it.

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mvn::bench {

// A growing in-memory file for libtiff's writer.
struct TiffMemoryFile {
    std::vector<std::uint8_t> data;
    std::uint64_t pos = 0;
};

inline tmsize_t TiffMemRead(thandle_t h, void* buf, tmsize_t size)
{
    auto* f = static_cast<TiffMemoryFile*>(h);
    const std::uint64_t n = std::min<std::uint64_t>(
        std::uint64_t(size), f->data.size() - std::min(f->pos, std::uint64_t(f->data.size())));
    std::memcpy(buf, f->data.data() + f->pos, n);
    f->pos += n;
    return tmsize_t(n);
}

inline tmsize_t TiffMemWrite(thandle_t h, void* buf, tmsize_t size)
{
    auto* f = static_cast<TiffMemoryFile*>(h);
    const auto* bytes = static_cast<const std::uint8_t*>(buf);
    if (f->pos == f->data.size()) {
        f->data.insert(f->data.end(), bytes, bytes + size);
    } else {
        if (f->pos + std::uint64_t(size) > f->data.size())
            f->data.resize(f->pos + std::uint64_t(size));
        std::memcpy(f->data.data() + f->pos, bytes, std::size_t(size));
    }
    f->pos += std::uint64_t(size);
    return size;
}

inline toff_t TiffMemSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<TiffMemoryFile*>(h);
    const std::uint64_t base = whence == SEEK_SET   ? 0
                               : whence == SEEK_CUR ? f->pos
                                                    : f->data.size();
    f->pos = base + off;
    return f->pos;
}

inline int TiffMemClose(thandle_t) { return 0; }
inline toff_t TiffMemSize(thandle_t h) { return static_cast<TiffMemoryFile*>(h)->data.size(); }

// libtiff over `file`, in mode "w" (write) or "r" (read); null when libtiff refuses.
inline TIFF* OpenTiffMemory(TiffMemoryFile& file, const char* mode)
{
    file.pos = 0;
    return TIFFClientOpen("bench.tif", mode, &file, TiffMemRead, TiffMemWrite, TiffMemSeek,
                          TiffMemClose, TiffMemSize, nullptr, nullptr);
}

}  // namespace mvn::bench
