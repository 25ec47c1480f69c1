#pragma once
// mvn::PDF::ImageBitmaps: the bitmaps the second rasterizer's drawer (PDFDrawGDI) draws images
// from. An image is converted to a bitmap (premultiplied for drawing) with its soft mask,
// stencil mask or colour key as alpha; an image mask becomes its colour under the mask's alpha.
//
// An image too large to be held whole is read row by row, and only in the part the page and
// the clip show: an image placed mostly off the page, or outside the clip, costs what its shown
// part costs, and one that shows nothing is not read. Converted image XObjects are kept for
// reuse: at most Limits::kMaxCachedBitmaps bitmaps and Limits::kMaxCachedBitmapBytes pixel
// bytes, the oldest dropped first, and for each image those read into pixels of other sizes
// (reduced where it is drawn many times smaller, or row by row into the pixels of a placement)
// side by side; image masks and inline images are never kept.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>

#include "Common/Matrix2D.h"
#include "PDF/Rect.h"

namespace mvn {
namespace Platform {
namespace Gdi {
class Bitmap;
}
}  // namespace Platform
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF

namespace PDF {

class Element;
namespace image_conv {
class Bitmap;
}

class ImageBitmaps {
public:
    using Cancel = std::atomic<std::uint8_t>;

    // The pixels of a bitmap of an image: columns [x1, x2) and rows [y1, y2) (rows from the
    // image's first) of `width` x `height` pixels laid over the image's square. All of them,
    // but for an image read row by row (ReduceImage) of which the drawing shows a part: then
    // only the pixels a drawing of that part reads (GridPart). For an image drawn smaller than
    // the library's smoothing averages, read reduced (ReducedSides), the samples across and
    // down its pixels are blocks of (the image's or its mask's, the finer); else 0. Such pixels
    // are drawn smoothed. For an image read row by row into the pixels its placement shows
    // (ReadPart), the samples across and down those pixels are laid over (the same); else 0.
    struct Part {
        int width;
        int height;
        int x1;
        int y1;
        int x2;
        int y2;
        int reduced_across;
        int reduced_down;
        int rows_across = 0;
        int rows_down = 0;
        bool IsWhole() const { return x1 == 0 && y1 == 0 && x2 == width && y2 == height; }
        bool IsReduced() const { return reduced_across > 0; }
    };

    // The pixels a placement of an image takes in its bitmap: at most `width` x `height` to show
    // a mask at the device's resolution (DeviceSide), and at most `most_width` x `most_height`
    // for the library to draw it there (Graphics::GetMostBitmapSides). Kept with a bitmap, the
    // placements it serves: those taking at most its `width` x `height`, whose bound holds its
    // sides and, where a bound cut it to fewer pixels than the image has, is at most that bound
    // (a larger one would get more pixels).
    // An image that would take more bytes held whole than Limits::kMaxWholeImageBytes is read
    // into at most `device_width` x `device_height` pixels (its sides on the device, in whole
    // pixels), and serves only placements that would read it into the same pixels.
    // `averaged_width` and `averaged_height`: the image's sides on the device as the library's
    // smoothing measures them (Graphics::GetAveragedSides), where it is drawn smoothed, else 0.
    // A bitmap of more than Graphics::kMostAveraged pixels a device pixel along a side is so
    // averaged over only part of each device pixel: the image is read reduced (ReducedSides),
    // and a bitmap serves only placements in which every device pixel averages all it spans;
    // one read reduced serves only those that would read the image into the same pixels.
    struct Placement {
        int width;
        int height;
        int most_width;
        int most_height;
        int device_width;
        int device_height;
        double averaged_width;
        double averaged_height;
    };

    ImageBitmaps();
    ~ImageBitmaps();
    ImageBitmaps(const ImageBitmaps&) = delete;
    ImageBitmaps& operator=(const ImageBitmaps&) = delete;

    // The placement of an image of `width` x `height` samples whose sides are `sx` and `sy`
    // device pixels long, and `ax` and `ay` as the library's smoothing measures them (0 where
    // it is drawn without), but for the library's bound (`most_width`, `most_height`: 0).
    static Placement Place(double sx, double sy, int width, int height, double ax, double ay);

    // The bitmap an image's converted pixels become (premultiplied for drawing).
    // The bitmap of `bitmap`, of at most `most_width` x `most_height` pixels.
    static std::unique_ptr<Platform::Gdi::Bitmap> ToDrawable(const image_conv::Bitmap& bitmap,
                                                             int most_width, int most_height);

    // Off empties the cache.
    void SetCaching(bool on);
    void Clear();
    std::size_t GetCount() const { return m_cache.size(); }
    std::size_t GetBytes() const { return m_cache_bytes; }
    bool IsCached(SDF::Obj* image) const
    {
        for (const CacheKey& k : m_cache_order)
            if (k.image == image) return true;
        return false;
    }

    // The bitmap to draw the image of `e` from for `placement`, of which `shown` (the part of
    // the image's unit square the clip lets be seen, grown by the pixels a drawing reads past
    // it) can be seen, and the pixels it holds (`part`): one kept for an image XObject that
    // serves the placement, or one made (held in `made`, unless the cache took it). An image
    // mask takes the colour `stencil`. Null when the image cannot be converted or `cancel` was
    // set while it was; the mask of a masked image is stretched over its pixels antialiased
    // when `anti_aliasing`. The image's unit square is drawn under `square` (the current
    // transform), its samples laid over that of `placed`.
    Platform::Gdi::Bitmap* Get(Element& e, std::uint32_t stencil, const Placement& placement,
                               const Rect& shown, const Common::Matrix2D& square,
                               const Common::Matrix2D& placed, bool anti_aliasing,
                               const Cancel* cancel, std::unique_ptr<Platform::Gdi::Bitmap>& made,
                               Part& part);

private:
    bool Cancelled() const;
    // The most pixels across and down the bitmap of `part` may have for the library to draw
    // the part `shown` of the image's square from it (Graphics::GetMostBitmapSides).
    void GetMostPartSides(const Part& part, const Rect& shown, int& most_width,
                          int& most_height) const;
    // The pixels of an image read row by row (ReduceImage) of `across` x `down` samples (its
    // own or its mask's, the finer) that a drawing of its part `shown` reads: of as many pixels
    // over the whole square as the library draws whole, or, on a side where it draws those of
    // the part and they are more (`finer` then), of the device's resolution.
    Part ReadPart(const Rect& shown, int across, int down, const Placement& placement,
                  bool& finer) const;
    // The bitmap of an image for `placement`, of which `shown` can be seen; the placements it
    // serves (`serves`) and the pixels it holds (`part`).
    std::unique_ptr<Platform::Gdi::Bitmap> ConvertImage(Element& e, std::uint32_t stencil,
                                                        const Placement& placement,
                                                        const Rect& shown, Placement& serves,
                                                        Part& part);
    // The bitmap of the pixels `part` of an image read row by row into `part.width` x
    // `part.height` pixels, each the average of the samples it stands for: a stencil (ImageMask)
    // in the colour `stencil`; an image with its colour key's opacity (`keyed`), or under the
    // opacity of a mask image of any size (`mask`: a soft mask, or a Mask stream whose samples
    // of 1 hide it when `mask_hides`), read alongside over the same pixels. Only the samples
    // those pixels stand for are converted, and no row after their last is read.
    std::unique_ptr<Platform::Gdi::Bitmap> ReduceImage(Element& e, const Part& part,
                                                       std::uint32_t stencil, SDF::Obj* mask,
                                                       bool mask_hides, bool keyed);
    // The bitmap of an image under a mask image (`stencil`: samples of 1 hide it): the image's
    // samples laid into pixels fine enough for both, under the mask stretched over them, or
    // read row by row (ReduceImage) where those pixels would take too many bytes.
    std::unique_ptr<Platform::Gdi::Bitmap> ConvertMaskedImage(Element& e, SDF::Obj* mask,
                                                              bool stencil,
                                                              const Placement& placement,
                                                              const Rect& shown, Placement& serves,
                                                              Part& part);
    // Keeps a bitmap for `image` that serves the placements `serves` tells, where they show no
    // pixels past its `part`, in place of one kept for others (read reduced, or not, as it is);
    // returns the bitmap to draw (the cache's, or the given one back in `bitmap` when it was not
    // taken).
    Platform::Gdi::Bitmap* CacheBitmap(SDF::Obj* image,
                                       std::unique_ptr<Platform::Gdi::Bitmap>& bitmap,
                                       const Placement& serves, const Part& part);

    bool m_caching = true;
    bool m_anti_aliasing = true;
    const Cancel* mp_cancel = nullptr;
    Common::Matrix2D m_square;
    Common::Matrix2D m_placed;

    // A kept bitmap, the placements it serves and the pixels it holds.
    struct CachedBitmap {
        std::unique_ptr<Platform::Gdi::Bitmap> bitmap;
        Placement serves;
        Part part;
    };
    // An image's bitmaps are kept by the image, whether they were read reduced and their pixels
    // across and down: those read for placements of other sizes are kept side by side.
    struct CacheKey {
        SDF::Obj* image;
        bool reduced;
        int width;
        int height;
        bool operator==(const CacheKey&) const = default;
    };
    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& k) const
        {
            const std::size_t sides =
                static_cast<std::size_t>(k.width) * 31 + static_cast<std::size_t>(k.height);
            return (std::hash<SDF::Obj*>()(k.image) * 2 + (k.reduced ? 1 : 0)) * 131 + sides;
        }
    };
    std::unordered_map<CacheKey, CachedBitmap, CacheKeyHash> m_cache;
    std::deque<CacheKey> m_cache_order;
    std::size_t m_cache_bytes = 0;
    SDF::SDFDoc* mp_cache_doc = nullptr;
};

}  // namespace PDF
}  // namespace mvn
