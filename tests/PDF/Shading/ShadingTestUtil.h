#pragma once
// Helpers of the shading tests: shadings over free-standing objects written in PDF syntax,
// calculator functions as streams, and bit-packed mesh data.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PDF/PDFTestObjects.h"
#include "PDF/Shading.h"
#include "SDF/Obj.h"
#include "Support/Errors.h"

namespace mvn {
namespace test {

// A PostScript calculator function stream.
inline std::unique_ptr<SDF::Obj> CalcFunction(const std::string& domain, const std::string& range,
                                              const std::string& code)
{
    return MakeStream("<< /FunctionType 4 /Domain [" + domain + "] /Range [" + range + "] >>",
                      code);
}

// A shading over a free-standing object; keeps the object.
struct TestShading {
    explicit TestShading(std::unique_ptr<SDF::Obj> o) : obj(std::move(o)) {}
    // The handle, built on request so that a test can finish the object first.
    PDF::Shading& Get()
    {
        if (sh.IsNull()) sh = PDF::Shading(obj.get());
        return sh;
    }
    std::unique_ptr<SDF::Obj> obj;
    PDF::Shading sh;
};

// Bits packed most significant bit first; Align pads to the next byte with zeros.
class BitWriter {
public:
    BitWriter& Put(std::uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_used == 0) m_bytes.push_back(0);
            if ((value >> i) & 1) m_bytes.back() |= static_cast<std::uint8_t>(0x80 >> m_used);
            m_used = (m_used + 1) % 8;
        }
        return *this;
    }
    BitWriter& Align()
    {
        m_used = 0;
        return *this;
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    int m_used = 0;
};

}  // namespace test
}  // namespace mvn
