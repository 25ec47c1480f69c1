/*
 * Turns a table of packed samples into a function that interpolates between them. The constructor
 * validates the dictionary entries, unpacks the stream into doubles from 0 to 1 and works out the
 * strides and scratch sizes that evaluation relies on. Eval then maps each input to a grid
 * position, gathers the values at the surrounding corners and blends them down to one value per
 * output. It writes to scratch vectors held by the object, so one object can serve only one
 * evaluation at a time.
 */
#include "PDF/Function/Sampled.h"

#include <cmath>
#include <limits>

#include "Common/Exception.h"
#include "PDF/StreamData.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Funct {

namespace {

constexpr const char* k_function = "mvn::PDF::Funct::Sampled::Sampled";

// The line comes from the caller because __LINE__ used in here would name this function instead of
// the check that failed.
[[noreturn]] void Fail(const char* message, const char* condition, int line)
{
    throw Common::Exception(message, condition, line, __FILE__, k_function);
}

bool IsValidBitsPerSample(double bps)
{
    return bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 12 || bps == 16 || bps == 24 ||
           bps == 32;
}

}  // namespace

Sampled::Sampled(SDF::Obj* funct_obj) : FunctionImpl(funct_obj)
{
    SDF::Obj* obj = funct_obj;
    if (!m_clip_to_range)
        Fail("Sampled function is missing the range", "m_clip_to_range", __LINE__);
    const int m = m_input_sz;
    const int n = m_output_sz;
    // This bounds the shift and the 2^m scratch entries allocated at the end of the constructor.
    if (m > k_max_inputs)
        Fail("Function has invalid number of inputs.", "m_input_sz<=16", __LINE__);

    // Size: one positive whole count per input; the table size is bounded before anything is
    // allocated for it.
    SDF::Obj* size_arr = obj->Get("Size").Value();
    if (size_arr->Size() != static_cast<std::size_t>(m))
        Fail("The function has invalid sample size.", "arr->Size() == m_input_sz", __LINE__);
    m_size.resize(m);
    std::uint64_t grid = 1;
    for (int i = 0; i < m; ++i) {
        const double s = std::trunc(size_arr->GetAt(i)->GetNumber());
        // The negated form also rejects NaN, for which both comparisons are false. A fractional
        // size has been cut by then, so 2.7 counts as 2 and 0.5 fails as 0.
        if (!(s >= 1 && s <= static_cast<double>(k_max_samples)))
            Fail("The function has invalid sample size.", "size>=1", __LINE__);
        m_size[i] = static_cast<std::int32_t>(s);
        grid *= static_cast<std::uint64_t>(m_size[i]);
        // Testing on each pass keeps grid within the limit before the next multiplication, so the
        // product cannot wrap. Taking n as at least 1 bounds the grid even without outputs.
        if (grid * static_cast<std::uint64_t>(n > 0 ? n : 1) > k_max_samples)
            Fail("The function has invalid sample size.", "samples<=16777216", __LINE__);
    }

    if (SDF::Obj* arr = obj->FindObj("Encode")) {
        const std::size_t arr_sz = arr->Size();
        if (arr_sz != static_cast<std::size_t>(2 * m))
            Fail("The function has invalid Encode array.", "arr_sz == 2*m_input_sz", __LINE__);
        m_encode.resize(arr_sz);
        for (std::size_t i = 0; i < arr_sz; ++i) m_encode[i] = arr->GetAt(i)->GetNumber();
    } else {
        // The default spans the whole grid: a size of 5 gives the pair 0 and 4.
        m_encode.resize(2 * m);
        for (int i = 0; i < m; ++i) {
            m_encode[2 * i] = 0;
            m_encode[2 * i + 1] = m_size[i] - 1;
        }
    }

    m_encode_scale.resize(m);
    for (int i = 0; i < m; ++i)
        m_encode_scale[i] =
            (m_encode[2 * i + 1] - m_encode[2 * i]) / (m_domain[2 * i + 1] - m_domain[2 * i]);

    if (SDF::Obj* arr = obj->FindObj("Decode")) {
        if (arr->Size() != static_cast<std::size_t>(2 * n))
            Fail("The function has invalid Decode array.", "arr->Size() == 2*m_output_sz",
                 __LINE__);
        m_decode.resize(2 * n);
        for (int i = 0; i < 2 * n; ++i) m_decode[i] = arr->GetAt(i)->GetNumber();
    } else {
        // Without Decode, a sample of 0 maps to the low end of the output's Range and 1 to the
        // high end.
        m_decode.assign(m_range.begin(), m_range.begin() + 2 * n);
    }

    const double bps = std::trunc(obj->Get("BitsPerSample").Value()->GetNumber());
    if (!IsValidBitsPerSample(bps))
        Fail("The function has invalid BitsPerSample.", "bps is 1, 2, 4, 8, 12, 16, 24 or 32",
             __LINE__);
    const unsigned bits = static_cast<unsigned>(bps);

    // The samples: n per grid point, most significant bit first; data after the last sample
    // is ignored. The data must hold them all.
    const std::uint64_t count = grid * static_cast<std::uint64_t>(n);
    // Samples are packed without padding between them and only the total is rounded up to whole
    // bytes: 3 samples of 12 bits take 36 bits, hence 5 bytes.
    const std::uint64_t bytes_needed = (count * bits + 7) / 8;
    std::vector<std::uint8_t> stream_data;
    ReadStreamData(obj, stream_data, static_cast<std::size_t>(bytes_needed));
    const std::uint8_t* data = stream_data.data();
    // The loops below read through a raw pointer with no check of their own, so a short stream has
    // to stop here.
    if (stream_data.size() < bytes_needed)
        Fail("BitsPerSample per sample is not valid.", "false", __LINE__);

    // The largest code, 255 for 8 bits, becomes exactly 1. Computing in double also covers 32
    // bits, where shifting a 32-bit integer would be undefined.
    const double max_value = std::ldexp(1.0, static_cast<int>(bits)) - 1.0;
    m_samples.resize(static_cast<std::size_t>(count));
    if (bits % 8 == 0) {
        const unsigned width = bits / 8;
        const std::uint8_t* p = data;
        for (double& sample : m_samples) {
            std::uint32_t v = 0;
            for (unsigned b = 0; b < width; ++b) v = (v << 8) | *p++;
            sample = v / max_value;
        }
    } else {
        // Here `at` counts bits across the whole table, so a sample may straddle bytes: at 12
        // bits, the bytes AB CD EF hold ABC and DEF.
        std::uint64_t at = 0;
        for (double& sample : m_samples) {
            std::uint32_t v = 0;
            for (unsigned b = 0; b < bits; ++b, ++at)
                v = (v << 1) | ((data[at / 8] >> (7 - at % 8)) & 1u);
            sample = v / max_value;
        }
    }

    m_strides.resize(m);
    // The first input varies fastest, and the outputs of one grid point lie side by side. With 3
    // outputs and sizes 4 and 5 the strides are 3 and 12.
    for (int k = 0; k < m; ++k) m_strides[k] = k == 0 ? n : m_size[k - 1] * m_strides[k - 1];

    const std::size_t corners = std::size_t(1) << m;
    m_cell.resize(2 * m);
    m_corners.resize(corners);
    m_weights_low.resize(m);
    m_weights_high.resize(m);
    m_corner_offset.resize(corners);
}

int Sampled::GetType() { return e_sampled; }

void Sampled::Eval(const double* in, double* out)
{
    const int m = m_input_sz;
    const int n = m_output_sz;
    for (int i = 0; i < m; ++i) {
        const double x = ClipToDomain(i, in[i]);
        // With Domain 0 to 1, Encode 0 to 4 and x = 0.3, e is 1.2: lower is 1, upper is 2 and the
        // fraction is 0.2.
        double e = (x - m_domain[2 * i]) * m_encode_scale[i] + m_encode[2 * i];
        const double top = m_size[i] - 1;
        if (!(e > 0)) e = 0;  // NaN too
        if (e > top) e = top;
        const std::int32_t lower = static_cast<std::int32_t>(e);
        // On the last grid point both indices coincide, which keeps the lookup inside the table.
        const std::int32_t upper = lower + 1 < m_size[i] ? lower + 1 : lower;
        const double f = e - lower;
        m_weights_high[i] = f;
        m_weights_low[i] = 1 - f;
        m_cell[2 * i] = lower * m_strides[i];
        m_cell[2 * i + 1] = upper * m_strides[i];
    }

    // Table offsets of the corners: bit k of the corner index picks the upper index of input k.
    const std::size_t corners = m_corners.size();
    std::int32_t* offset = m_corner_offset.data();
    offset[0] = 0;
    for (int k = 0; k < m; ++k) offset[0] += m_cell[2 * k];
    for (std::size_t c = 1; c < corners; ++c) {
        // Clearing the lowest set bit gives a smaller index whose offset is already known, so one
        // input moves from lower to upper. Corner 6 derives from corner 4 by switching input 1.
        // Starting at 1 matters because the bit count is undefined for 0.
        const int k = __builtin_ctzll(c);
        offset[c] = offset[c & (c - 1)] - m_cell[2 * k] + m_cell[2 * k + 1];
    }

    double* corner = m_corners.data();
    const double* samples = m_samples.data();
    for (int j = 0; j < n; ++j) {
        for (std::size_t c = 0; c < corners; ++c) corner[c] = samples[offset[c] + j];
        std::size_t count = corners;
        // Each pass blends neighbours that differ only in input k and halves the list, so two
        // inputs go from 4 values to 2 to 1. Working in place is sound because slot p is written
        // only after slots 2p and 2p + 1 are read.
        for (int k = 0; k < m; ++k) {
            const double f = m_weights_high[k];
            const double g = m_weights_low[k];
            count /= 2;
            for (std::size_t p = 0; p < count; ++p)
                corner[p] = corner[2 * p + 1] * f + corner[2 * p] * g;
        }
        const double v = corner[0];
        // A blended 0.25 with Decode -1 to 1 gives -0.5 before clipping.
        out[j] = ClipToRange(j, m_decode[2 * j] + v * (m_decode[2 * j + 1] - m_decode[2 * j]));
    }
}

}  // namespace Funct
}  // namespace PDF
}  // namespace mvn
