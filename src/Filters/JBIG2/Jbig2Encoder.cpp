#include "Filters/JBIG2/Jbig2Encoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Common/Exception.h"
#include "Filters/JBIG2/Jbig2Internal.h"

namespace mvn {
namespace Filters {
namespace JBIG2 {

namespace {

// MQ arithmetic encoder, the counterpart of MqDecoder (same context bytes: state index << 1 |
// MPS, same state table).
class MqEncoder {
public:
    explicit MqEncoder(std::vector<std::uint8_t>& out) : m_out(out) {}

    void Encode(std::uint8_t& cx, int d)
    {
        const MqDecoder::State& s = MqDecoder::kStates[cx];
        const std::uint32_t qe = s.qe;
        m_a -= qe;
        if (d == (cx & 1)) {
            if (m_a & 0x8000) {
                m_c += qe;
                return;
            }
            if (m_a < qe) {
                m_a = qe;
            } else {
                m_c += qe;
            }
            cx = s.nmps;
        } else {
            if (m_a < qe) {
                m_c += qe;
            } else {
                m_a = qe;
            }
            cx = s.nlps;
        }
        do {
            m_a <<= 1;
            m_c <<= 1;
            if (--m_ct == 0) {
                ByteOut();
            }
        } while (!(m_a & 0x8000));
    }

    // Ends the code: the remaining bits, then the marker 0xFF 0xAC.
    void Flush()
    {
        const std::uint32_t temp = m_c + m_a;
        m_c |= 0xFFFF;
        if (m_c >= temp) {
            m_c -= 0x8000;
        }
        m_c <<= m_ct;
        ByteOut();
        m_c <<= m_ct;
        ByteOut();
        Emit();
        if (m_b != 0xFF) {
            m_b = 0xFF;
            Emit();
        }
        m_b = 0xAC;
        Emit();
    }

private:
    void Emit()
    {
        if (m_started) {
            m_out.push_back(m_b);
        }
        m_started = true;
    }
    void ByteOut()
    {
        if (m_b == 0xFF) {
            Emit();
            m_b = std::uint8_t(m_c >> 20);
            m_c &= 0xFFFFF;
            m_ct = 7;
            return;
        }
        if (m_c >= 0x8000000) {
            // Carry into the byte not yet written.
            ++m_b;
            if (m_b == 0xFF) {
                m_c &= 0x7FFFFFF;
                Emit();
                m_b = std::uint8_t(m_c >> 20);
                m_c &= 0xFFFFF;
                m_ct = 7;
                return;
            }
        }
        Emit();
        m_b = std::uint8_t(m_c >> 19);
        m_c &= 0x7FFFF;
        m_ct = 8;
    }

    std::vector<std::uint8_t>& m_out;
    std::uint32_t m_a = 0x8000;
    std::uint32_t m_c = 0;
    int m_ct = 12;
    std::uint8_t m_b = 0;
    // The byte before the first one (m_b at the start) is not part of the code.
    bool m_started = false;
};

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// A segment header with no referred-to segments, associated with page 1.
void PutSegmentHeader(std::vector<std::uint8_t>& out, std::uint32_t number, std::uint8_t type,
                      std::uint32_t data_length)
{
    Put32(out, number);
    out.push_back(type);  // page association in one byte, retained as usual
    out.push_back(0);     // no referred-to segments
    out.push_back(1);     // page 1
    Put32(out, data_length);
}

constexpr std::uint8_t kPageInformation = 48;
constexpr std::uint8_t kImmediateLosslessGeneric = 38;
// The context of the typical-prediction bit for template 0.
constexpr std::uint32_t kTypicalContext = 0x9B25;

inline int Pixel(const std::uint8_t* row, std::uint32_t x)
{
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// The arithmetic-coded data of `page` as a generic region: template 0, adaptive pixels at
// (3,-1), (-3,-1), (2,-2), (-2,-2), typical prediction on.
void EncodeGenericRegion(const Jbig2PageBits& page, std::vector<std::uint8_t>& out)
{
    const std::uint32_t w = page.width;
    const std::size_t row_bytes = (std::size_t(w) + 7) / 8;
    // Each row with room past its end, so that the context window may look 4 pixels beyond
    // the width and read 0 there.
    const std::size_t buf_bytes = row_bytes + 2;
    std::vector<std::uint8_t> rows(buf_bytes * 3, 0);
    std::uint8_t* p2 = rows.data();
    std::uint8_t* p1 = p2 + buf_bytes;
    std::uint8_t* cur = p1 + buf_bytes;
    const std::uint8_t tail_mask = (w & 7) ? std::uint8_t(0xFF << (8 - (w & 7))) : 0xFF;

    std::vector<std::uint8_t> stats(65536, 0);
    MqEncoder mq(out);
    int ltp = 0;
    for (std::uint32_t y = 0; y < page.height; ++y) {
        if (row_bytes) {
            std::memcpy(cur, page.Row(y), row_bytes);
            cur[row_bytes - 1] &= tail_mask;
        }
        const int same = std::memcmp(cur, p1, row_bytes) == 0 ? 1 : 0;
        mq.Encode(stats[kTypicalContext], same ^ ltp);
        ltp = same;
        if (!same) {
            std::uint32_t c0 = 0;
            std::uint32_t w1 =
                (Pixel(p1, 0) << 3) | (Pixel(p1, 1) << 2) | (Pixel(p1, 2) << 1) | Pixel(p1, 3);
            std::uint32_t w2 = (Pixel(p2, 0) << 2) | (Pixel(p2, 1) << 1) | Pixel(p2, 2);
            for (std::uint32_t x = 0; x < w; ++x) {
                const int bit = Pixel(cur, x);
                mq.Encode(stats[c0 | (w1 << 4) | (w2 << 11)], bit);
                c0 = ((c0 << 1) | std::uint32_t(bit)) & 0xF;
                w1 = ((w1 << 1) | std::uint32_t(Pixel(p1, x + 4))) & 0x7F;
                w2 = ((w2 << 1) | std::uint32_t(Pixel(p2, x + 3))) & 0x1F;
            }
        }
        // Rotate: the current row becomes the one above.
        std::uint8_t* old = p2;
        p2 = p1;
        p1 = cur;
        cur = old;
    }
    mq.Flush();
}

class GenericEncoder : public Jbig2Encoder {
public:
    explicit GenericEncoder(const Jbig2EncodeParams& params) : m_params(params) {}

    void AddPage(const Jbig2PageBits& page) override
    {
        MVN_ASSERT(!m_complete, "mvn::Filters::JBIG2::Jbig2Encoder::AddPage",
                   "Pages already completed");
        m_pages.push_back(page);
    }
    std::vector<std::uint8_t> PagesComplete() override
    {
        m_complete = true;
        // Every page is coded on its own: nothing is shared.
        return {};
    }
    std::vector<std::uint8_t> ProducePage(std::size_t index, int x_resolution,
                                          int y_resolution) override
    {
        MVN_ASSERT(m_complete && index < m_pages.size(),
                   "mvn::Filters::JBIG2::Jbig2Encoder::ProducePage", "No such page");
        std::vector<std::uint8_t> data =
            Jbig2EncodeGenericPage(m_pages[index], 0, x_resolution, y_resolution);
        // A page is produced once; its pixels are no longer needed.
        m_pages[index] = Jbig2PageBits();
        return data;
    }

private:
    Jbig2EncodeParams m_params;
    std::vector<Jbig2PageBits> m_pages;
    bool m_complete = false;
};

}  // namespace

Jbig2PageBits Jbig2PageBits::Make(std::uint32_t width, std::uint32_t height)
{
    Jbig2PageBits page;
    page.width = width;
    page.height = height;
    page.stride = std::uint32_t((std::uint64_t(width) + 31) / 32 * 4);
    page.bits.assign(std::size_t(page.stride) * height, 0);
    return page;
}

Jbig2Encoder::~Jbig2Encoder() = default;

namespace {
std::atomic<Jbig2Encoder::Factory> g_factory{nullptr};
}

void Jbig2Encoder::SetFactory(Factory factory) { g_factory.store(factory); }

std::unique_ptr<Jbig2Encoder> Jbig2Encoder::Create(const Jbig2EncodeParams& params)
{
    if (const Factory factory = g_factory.load()) {
        return factory(params);
    }
    return std::make_unique<GenericEncoder>(params);
}

std::vector<std::uint8_t> Jbig2EncodeGenericPage(const Jbig2PageBits& page,
                                                 std::uint32_t first_segment, int x_resolution,
                                                 int y_resolution)
{
    std::vector<std::uint8_t> coded;
    EncodeGenericRegion(page, coded);

    std::vector<std::uint8_t> out;
    out.reserve(coded.size() + 64);
    // Page information: size, resolution, flags (eventually lossless, default pixel 0, OR),
    // no striping.
    PutSegmentHeader(out, first_segment, kPageInformation, 19);
    Put32(out, page.width);
    Put32(out, page.height);
    Put32(out, std::uint32_t(std::max(x_resolution, 0)));
    Put32(out, std::uint32_t(std::max(y_resolution, 0)));
    out.push_back(1);
    out.push_back(0);
    out.push_back(0);
    // The generic region covering the page: region information (size, origin, OR), the
    // region flags (arithmetic, template 0, typical prediction) and the adaptive pixels.
    PutSegmentHeader(out, first_segment + 1, kImmediateLosslessGeneric,
                     std::uint32_t(17 + 1 + 8 + coded.size()));
    Put32(out, page.width);
    Put32(out, page.height);
    Put32(out, 0);
    Put32(out, 0);
    out.push_back(0);
    out.push_back(0x08);
    static constexpr std::int8_t kAdaptive[8] = {3, -1, -3, -1, 2, -2, -2, -2};
    for (std::int8_t v : kAdaptive) {
        out.push_back(std::uint8_t(v));
    }
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

}  // namespace JBIG2
}  // namespace Filters
}  // namespace mvn
