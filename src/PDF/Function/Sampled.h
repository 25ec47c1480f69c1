#pragma once
// mvn::PDF::Funct::Sampled: a type 0 (sampled) function. The sample table is decoded once and
// scaled to 0..1; evaluation interpolates multilinearly between the 2^m grid points around the
// input (the Order entry is not read) without allocating.

#include <cstdint>
#include <vector>

#include "Common/Limits.h"
#include "PDF/Function/FunctionImpl.h"

namespace mvn {
namespace PDF {
namespace Funct {

class Sampled : public FunctionImpl {
public:
    // The most inputs of a sampled function (2^m corners are visited per evaluation).
    static constexpr int k_max_inputs = Limits::kMaxSampledInputs;
    // The most samples (grid points × outputs) of one sampled function.
    static constexpr std::uint64_t k_max_samples = Limits::kMaxSampledValues;

    // Reads Size, Encode, Decode and BitsPerSample, then the samples from the stream's data.
    explicit Sampled(SDF::Obj* funct_obj);

    int GetType() override;
    void Eval(const double* in, double* out) override;

    const std::vector<double>& GetSamples() const { return m_samples; }

private:
    std::vector<std::int32_t> m_size;
    std::vector<double> m_encode;
    std::vector<double> m_decode;
    std::vector<double> m_encode_scale;
    std::vector<std::int32_t> m_strides;
    std::vector<double> m_samples;
    // Scratch of Eval.
    std::vector<std::int32_t> m_cell;           // per input: lower, upper offset in the table
    std::vector<double> m_corners;              // 2^m corner values
    std::vector<double> m_weights_low;          // per input: 1 - fraction
    std::vector<double> m_weights_high;         // per input: fraction
    std::vector<std::int32_t> m_corner_offset;  // 2^m table offsets of the corners
};

}  // namespace Funct
}  // namespace PDF
}  // namespace mvn
