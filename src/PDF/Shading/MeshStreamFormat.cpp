/*
 * Checks the entries that describe a mesh stream, then decodes points and colours with the result.
 * Read must succeed first: it turns the Decode array into a minimum and a scale per value, so that
 * ReadPoint and ReadColor only multiply and add. It also fills the caller's functions, and
 * ReadColor must get those same functions and the same colour space, because the count of values
 * was checked against them.
 */
#include "PDF/Shading/MeshStreamFormat.h"

#include <cmath>

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "Filters/BitStreamReader.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Shd {

namespace {

constexpr const char* k_function = "mvn::PDF::Shd::MeshStreamFormat::Read";

const char* InvalidParameter(int shading_type)
{
    switch (shading_type) {
    case 4: return "Invalid parameter in type 4 shading";
    case 5: return "Invalid parameter in type 5 shading";
    case 6: return "Invalid parameter in type 6 shading";
    default: return "Invalid parameter in type 7 shading";
    }
}

std::int32_t RequiredInt(SDF::Obj* dict, const char* key)
{
    // A fractional entry loses its fraction before the range checks: 8.9 counts as 8.
    return Common::TruncToInt32(dict->Get(key).Value()->GetNumber());
}

// The largest value of n bits, as the divisor that maps samples onto Decode ranges.
double MaxSample(int bits) { return std::ldexp(1.0, bits) - 1.0; }

}  // namespace

void MeshStreamFormat::Read(SDF::Obj* shading_obj, const ColorSpace& cs, int shading_type,
                            ShadingFunctions& functions, int* per_row_out)
{
    const char* invalid = InvalidParameter(shading_type);
    const std::int32_t bits_per_coord = RequiredInt(shading_obj, "BitsPerCoordinate");
    const std::int32_t bits_per_comp = RequiredInt(shading_obj, "BitsPerComponent");
    std::int32_t bits_per_flag = 0;
    if (shading_type == 5) {
        const std::int32_t vertices_per_row = RequiredInt(shading_obj, "VerticesPerRow");
        // clang-format off
        MVN_ASSERT(vertices_per_row>=2, k_function, "VerticesPerRow must be greater than 2");
        // clang-format on
        if (per_row_out != nullptr) *per_row_out = vertices_per_row;
    } else {
        bits_per_flag = RequiredInt(shading_obj, "BitsPerFlag");
    }
    // Sample widths a reader can take and a Decode mapping can divide by.
    // clang-format off
    MVN_ASSERT(bits_per_coord>=1 && bits_per_coord<=32, k_function, invalid);
    // At least one bit makes the largest sample 1 or more, so the scales below never divide by
    // zero.
    MVN_ASSERT(bits_per_comp>=1 && bits_per_comp<=16, k_function, invalid);
    if (shading_type != 5) {
        MVN_ASSERT(bits_per_flag==2 || bits_per_flag==4 || bits_per_flag==8, k_function, invalid);
    }
    // clang-format on
    m_bits_per_coord = bits_per_coord;
    m_bits_per_comp = bits_per_comp;
    // Stays 0 for type 5, whose vertices carry no flag.
    m_bits_per_flag = bits_per_flag;

    SDF::Obj* dec = shading_obj->Get("Decode").Value();
    const std::size_t dec_sz = dec->IsArray() ? dec->Size() : 0;
    // clang-format off
    MVN_ASSERT(dec->IsArray() && dec_sz>=6, k_function,
               shading_type == 6 ? "Bad Decode Array" : "Bad Decode array");
    // clang-format on
    const double coord_max = MaxSample(bits_per_coord);
    m_x_min = dec->GetAt(0)->GetNumber();
    // With 8 bits and a Decode range of 0 to 510 the scale is 510 / 255 = 2, so sample 128 becomes
    // 256.
    m_x_scale = (dec->GetAt(1)->GetNumber() - m_x_min) / coord_max;
    m_y_min = dec->GetAt(2)->GetNumber();
    m_y_scale = (dec->GetAt(3)->GetNumber() - m_y_min) / coord_max;
    const double comp_max = MaxSample(bits_per_comp);
    // The first four numbers map x and y, and the rest are pairs for colour values. Ten numbers
    // give 3 pairs, and an eleventh would be ignored. The size check above keeps the subtraction
    // from wrapping, and the cap keeps the loop inside the member arrays.
    std::size_t pairs = (dec_sz - 4) / 2;
    if (pairs > static_cast<std::size_t>(k_max_values)) pairs = k_max_values;
    m_values = static_cast<int>(pairs);
    for (int i = 0; i < m_values; ++i) {
        m_value_min[i] = dec->GetAt(4 + 2 * i)->GetNumber();
        m_value_scale[i] = (dec->GetAt(5 + 2 * i)->GetNumber() - m_value_min[i]) / comp_max;
    }

    m_indexed = cs.GetType() == ColorSpace::e_indexed;
    m_hival = m_indexed ? cs.GetHighVal() : 0;
    m_color_comps = m_indexed ? cs.GetBaseColorSpace().GetComponentNum() : cs.GetComponentNum();
    // Must come before the checks below, which depend on whether there are functions.
    functions.ReadOptional(shading_obj, cs.GetComponentNum(), m_indexed, shading_type);

    // Every value read must land inside the colour: one index, one function input (patches
    // take exactly one), or one value per component.
    const int comps = m_values;
    // clang-format off
    if (m_indexed) {
        MVN_ASSERT(comps==1, k_function, invalid);
    } else if (!functions.IsEmpty()) {
        if (shading_type >= 6) {
            MVN_ASSERT(comps==1, k_function, invalid);
        } else {
            MVN_ASSERT(comps>=1, k_function, invalid);
        }
    } else {
        // ReadColor copies m_color_comps values in this case, so equality ensures that it has read
        // each one it copies.
        MVN_ASSERT(comps==cs.GetComponentNum(), k_function, invalid);
    }
    // clang-format on
}

void MeshStreamFormat::ReadPoint(Filters::BitStreamReader& reader, double& x, double& y) const
{
    // x and y are read in separate statements because the stream holds x first and each read moves
    // the reader on.
    x = m_x_min + reader.ReadBits(m_bits_per_coord) * m_x_scale;
    y = m_y_min + reader.ReadBits(m_bits_per_coord) * m_y_scale;
}

void MeshStreamFormat::ReadColor(Filters::BitStreamReader& reader, const ColorSpace& cs,
                                 const ShadingFunctions& functions, Common::ColorValue& out) const
{
    double values[k_max_values];
    // Reads every value, even those the colour does not use, so that the reader ends up behind
    // this colour.
    for (int i = 0; i < m_values; ++i)
        values[i] = m_value_min[i] + reader.ReadBits(m_bits_per_comp) * m_value_scale[i];
    if (m_indexed) {
        const double v = std::trunc(values[0]);
        // The negated test sends NaN as well as negative values to 0, and the upper bound is
        // applied before the cast, so the cast stays in range. With m_hival 15, 3.7 gives 3 and 20
        // gives 15.
        const int index = !(v > 0) ? 0 : (v >= m_hival ? m_hival : static_cast<int>(v));
        cs.GetBaseColor(static_cast<std::uint8_t>(index), out);
    } else if (!functions.IsEmpty()) {
        // The function runs here, once per vertex, so the mesh stores finished colours and not the
        // function's input.
        functions.Eval(values, out);
    } else {
        out.SetColorantCount(m_color_comps);
        for (int i = 0; i < m_color_comps; ++i) out.Set(i, values[i]);
    }
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn
