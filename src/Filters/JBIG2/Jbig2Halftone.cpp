// Pattern dictionaries (T.88 7.4.4 and 6.7) and halftone regions (T.88 7.4.5 and 6.6) with
// their gray-scale images (T.88 C.5).

#include <algorithm>

#include "Common/Limits.h"
#include "Filters/JBIG2/Jbig2Internal.h"

namespace mvn {
namespace Filters {
namespace JBIG2 {

void Jbig2Context::ReadPatternDictionary(Jbig2Segment& seg)
{
    const std::uint8_t flags = ReadByte();
    const bool mmr = flags & 1;
    const int tmpl = (flags >> 1) & 3;
    const int hdpw = ReadByte();
    const int hdph = ReadByte();
    const std::uint32_t graymax = ReadU32();
    const std::uint64_t count = std::uint64_t(graymax) + 1;
    if (count > Limits::kMaxJbig2Patterns) throw Jbig2Error("JBIG2 pattern dictionary too large");

    if (!mmr) {
        ClearContexts();
        MqInitDecoder();
    }
    std::unique_ptr<Jbig2Bitmap> coll = AllocBitmap(std::int64_t(count) * hdpw, hdph, 0);
    GenericParams g;
    g.mmr = mmr;
    g.gb_template = tmpl;
    const int at[8] = {-hdpw, 0, -3, -1, 2, -2, -2, -2};
    std::copy(at, at + 8, g.at);
    // MMR data that ends early leaves the patterns the rows decoded, white below.
    DecodeGenericRegion(*coll, g);

    seg.patterns.clear();
    seg.patterns.reserve(std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        BitmapPtr pattern = AllocBitmap(hdpw, hdph, 0);
        Jbig2CombineBitmap(*pattern, *coll, -std::int64_t(i) * hdpw, 0, kOpReplace);
        seg.patterns.push_back(std::move(pattern));
    }
}

void Jbig2Context::ReadHalftoneRegion(const Jbig2Segment& seg, Jbig2Bitmap& region)
{
    const std::uint8_t flags = ReadByte();
    const bool mmr = flags & 1;
    const int tmpl = (flags >> 1) & 3;
    const bool enable_skip = flags & 8;
    const int op = (flags >> 4) & 7;
    const int default_pixel = (flags >> 7) & 1;
    const std::uint32_t hgw = ReadU32();
    const std::uint32_t hgh = ReadU32();
    const std::int64_t hgx = ReadI32();
    const std::int64_t hgy = ReadI32();
    const std::int64_t hrx = ReadU16();
    const std::int64_t hry = ReadU16();

    // Without a pattern dictionary the region stays as it is.
    if (seg.ref_pattern < 0) return;
    const std::vector<BitmapPtr>& patterns = m_segments[std::size_t(seg.ref_pattern)]->patterns;
    if (patterns.empty()) return;
    ClearContexts();
    const std::uint64_t hnumpats = patterns.size();
    const std::int64_t hpw = patterns[0]->width;
    const std::int64_t hph = patterns[0]->height;

    const std::uint64_t cells = std::uint64_t(hgw) * hgh;
    if (cells > m_limits.max_bitmap_pixels) throw Jbig2Error("JBIG2 halftone grid too large");
    Spend(cells * (std::uint64_t(hpw) * std::uint64_t(hph) / 8 + 16));

    if (default_pixel) region.Fill(1);

    auto cell_x = [&](std::int64_t mg, std::int64_t ng) {
        return (hgx + mg * hry + ng * hrx) >> 8;
    };
    auto cell_y = [&](std::int64_t mg, std::int64_t ng) {
        return (hgy + mg * hrx - ng * hry) >> 8;
    };

    std::unique_ptr<Jbig2Bitmap> skip;
    if (enable_skip) {
        skip = AllocBitmap(hgw, hgh, 0);
        for (std::uint32_t mg = 0; mg < hgh; ++mg) {
            for (std::uint32_t ng = 0; ng < hgw; ++ng) {
                const std::int64_t x = cell_x(mg, ng);
                const std::int64_t y = cell_y(mg, ng);
                if (x + hpw <= 0 || x >= std::int64_t(region.width) || y + hph <= 0 ||
                    y >= std::int64_t(region.height))
                    skip->SetPixel(ng, mg, 1);
            }
        }
    }

    // The gray-scale image, bit plane by bit plane from the most significant, Gray-coded. MMR
    // data that ends early leaves the rest of its plane and the planes after it white: the
    // cells keep the high bits decoded.
    const int hbpp = Jbig2BitLength(hnumpats - 1);
    std::vector<std::unique_ptr<Jbig2Bitmap>> planes(static_cast<std::size_t>(hbpp));
    if (hbpp > 0) {
        GenericParams g;
        g.mmr = mmr;
        g.gb_template = tmpl;
        g.skip = skip.get();
        const int at[8] = {tmpl <= 1 ? 3 : 2, -1, -3, -1, 2, -2, -2, -2};
        std::copy(at, at + 8, g.at);
        if (!mmr) MqInitDecoder();
        for (int j = hbpp - 1; j >= 0; --j) {
            std::unique_ptr<Jbig2Bitmap> plane = AllocBitmap(hgw, hgh, 0);
            DecodeGenericRegion(*plane, g);
            if (j < hbpp - 1) {
                const Jbig2Bitmap& above = *planes[std::size_t(j + 1)];
                for (std::size_t i = 0; i < plane->data.size(); ++i)
                    plane->data[i] ^= above.data[i];
            }
            planes[std::size_t(j)] = std::move(plane);
        }
    }

    // One pattern per cell, row by row.
    for (std::uint32_t mg = 0; mg < hgh; ++mg) {
        for (std::uint32_t ng = 0; ng < hgw; ++ng) {
            std::uint64_t v = 0;
            for (int j = hbpp - 1; j >= 0; --j)
                v = (v << 1) | unsigned(planes[std::size_t(j)]->GetPixel(ng, mg));
            // Gray values beyond the dictionary take its last pattern.
            if (v >= hnumpats) v = hnumpats - 1;
            Jbig2CombineBitmap(region, *patterns[std::size_t(v)], cell_x(mg, ng), cell_y(mg, ng),
                               op);
        }
    }
}

}  // namespace JBIG2
}  // namespace Filters
}  // namespace mvn
