#include "Filters/JBIG2/Jbig2Encoder.h"

#include <algorithm>
#include <atomic>
#include <bit>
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
        // Renormalise: shift A up to at least 0x8000, a byte leaving C each time the count
        // of free bits runs out; the shifts go in as few steps as those byte moments allow.
        int shift = std::countl_zero(m_a) - 16;
        while (shift > 0) {
            const int step = std::min(shift, m_ct);
            m_a <<= step;
            m_c <<= step;
            m_ct -= step;
            shift -= step;
            if (m_ct == 0) {
                ByteOut();
            }
        }
    }

    // Encodes `count` zeros in context `cx`, as `count` calls of Encode would. While 0 is
    // the context's more probable symbol, the codings that leave A at 0x8000 or above only
    // move A and C by Qe: those are done together, one step per renormalisation.
    void EncodeZeros(std::uint8_t& cx, std::uint32_t count)
    {
        while (count > 0) {
            if (cx & 1) {
                Encode(cx, 0);
                --count;
                continue;
            }
            const std::uint32_t qe = MqDecoder::kStates[cx].qe;
            const std::uint32_t quick = std::min(count, (m_a - 0x8000) / qe);
            m_a -= quick * qe;
            m_c += quick * qe;
            count -= quick;
            if (count > 0) {
                Encode(cx, 0);
                --count;
            }
        }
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

// The arithmetic-coded data of `page` as a generic region: template 0, adaptive pixels at
// (3,-1), (-3,-1), (2,-2), (-2,-2), typical prediction on.
//
// The context of pixel x is, from its high bit down: row y-2 at x-2..x+2, row y-1 at x-3..x+3,
// row y at x-4..x-1. The rows are walked a byte (8 pixels) at a time: 24-bit windows over the
// two rows above hold the byte before, the byte itself and the byte after, so that each
// pixel's bits of those rows are one shift and mask away.
void EncodeGenericRegion(const Jbig2PageBits& page, std::vector<std::uint8_t>& out)
{
    const std::uint32_t w = page.width;
    const std::size_t row_bytes = (std::size_t(w) + 7) / 8;
    // Each row with a zero byte before it and two after, so that the windows may look past
    // both ends of the row and read 0 there.
    const std::size_t buf_bytes = row_bytes + 3;
    std::vector<std::uint8_t> rows(buf_bytes * 3, 0);
    std::uint8_t* p2 = rows.data() + 1;
    std::uint8_t* p1 = p2 + buf_bytes;
    std::uint8_t* cur = p1 + buf_bytes;
    const std::uint8_t tail_mask = (w & 7) ? std::uint8_t(0xFF << (8 - (w & 7))) : 0xFF;

    std::vector<std::uint8_t> stats(65536, 0);
    std::uint8_t* const cx = stats.data();
    MqEncoder mq(out);
    int ltp = 0;
    for (std::uint32_t y = 0; y < page.height; ++y) {
        if (row_bytes) {
            std::memcpy(cur, page.Row(y), row_bytes);
            cur[row_bytes - 1] &= tail_mask;
        }
        const int same = std::memcmp(cur, p1, row_bytes) == 0 ? 1 : 0;
        mq.Encode(cx[kTypicalContext], same ^ ltp);
        ltp = same;
        if (!same) {
            std::uint32_t c0 = 0;
            // White pixels in context 0 not yet coded: a white byte with white around it
            // (all its pixels' context bits 0) joins the run instead of being coded alone.
            std::uint32_t zeros = 0;
            // The rows above from the zero byte before each: window i is bytes i-1, i, i+1.
            const std::uint8_t* const a1 = p1 - 1;
            const std::uint8_t* const a2 = p2 - 1;
            for (std::size_t i = 0; i < row_bytes; ++i) {
                const std::uint32_t win1 =
                    (std::uint32_t(a1[i]) << 16) | (std::uint32_t(a1[i + 1]) << 8) | a1[i + 2];
                const std::uint32_t win2 =
                    (std::uint32_t(a2[i]) << 16) | (std::uint32_t(a2[i + 1]) << 8) | a2[i + 2];
                const std::uint32_t byte = cur[i];
                const std::uint32_t n = std::min<std::uint32_t>(8, w - std::uint32_t(i) * 8);
                if (byte == 0 && c0 == 0 && (win1 & 0x7FFE0) == 0 && (win2 & 0x3FFC0) == 0) {
                    zeros += n;
                    continue;
                }
                if (zeros) {
                    mq.EncodeZeros(cx[0], zeros);
                    zeros = 0;
                }
                for (std::uint32_t k = 0; k < n; ++k) {
                    // Bit 15 - k of a window is pixel 8i + k; x + d is 15 - k - d.
                    const std::uint32_t above1 = (win1 >> (12 - k)) & 0x7F;
                    const std::uint32_t above2 = (win2 >> (13 - k)) & 0x1F;
                    const int bit = int((byte >> (7 - k)) & 1);
                    mq.Encode(cx[c0 | (above1 << 4) | (above2 << 11)], bit);
                    c0 = ((c0 << 1) | std::uint32_t(bit)) & 0xF;
                }
            }
            if (zeros) {
                mq.EncodeZeros(cx[0], zeros);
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
