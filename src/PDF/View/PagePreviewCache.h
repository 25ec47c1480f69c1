#pragma once
// mvn::PDF::PagePreviewCache: small whole-page pictures of a tiled view (B, G, R, A, rows top
// first, packed), shown scaled where tiles are missing. The array of the last removed or
// replaced preview is kept as a spare, so a page whose preview is rendered again at the same
// size does not allocate.
//
// Not thread-safe: the tiled view guards it with its store mutex.

#include <cstdint>
#include <map>
#include <memory>

namespace mvn {
namespace PDF {

class PagePreviewCache {
public:
    struct Entry {
        std::unique_ptr<std::uint8_t[]> pixels;
        std::int32_t height = 0;
        std::int32_t width = 0;
        std::int32_t page = 0;  // below 1: no preview (an empty spare)
    };
    struct View {
        const std::uint8_t* pixels = nullptr;
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool found = false;
    };

    // Stores a copy of width x height pixels as the preview of `page`.
    void Put(std::int32_t page, const std::uint8_t* pixels, std::int32_t width,
             std::int32_t height);
    // The page's preview becomes the spare.
    void Remove(std::int32_t page);
    View Get(std::int32_t page) const;
    bool Has(std::int32_t page) const { return m_previews.count(page) != 0; }
    void Clear();

    std::size_t GetCount() const { return m_previews.size(); }
    const Entry& GetSpare() const { return m_spare; }

private:
    // The spare's array when it has width x height pixels (the spare becoming empty), else a
    // new array.
    std::unique_ptr<std::uint8_t[]> TakeArray(std::int32_t width, std::int32_t height);

    std::map<std::int32_t, Entry> m_previews;
    Entry m_spare;
};

}  // namespace PDF
}  // namespace mvn
