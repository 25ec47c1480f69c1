#pragma once
// Helpers of the content-element tests: a font double whose metrics the test chooses, string
// operands and the change list of a state.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/GStateImpl.h"
#include "PDF/PDFTestObjects.h"
#include "PDF/Rect.h"
#include "SDF/Str.h"

namespace mvn {
namespace test {

// A font whose type, widths and metrics are set by the test. Simple fonts read one byte per
// code. As a Type0 font it reads codes from 0x80 up (or every code, with all_two_bytes) as two
// bytes (a code beyond the string's end takes what is there and still claims two bytes),
// codes below as one byte, and maps a code to the CID code + 1000; its descendant (another
// FakeFont) answers widths and vertical metrics by CID.
class FakeFont : public PDF::FontImpl {
public:
    explicit FakeFont(PDF::Font::Type type, bool horizontal = true)
        : FakeFont(ParseObj("<< /Type /Font /Subtype /Type1 >>"), type, horizontal)
    {
    }

    PDF::Font::Type GetType() override { return m_type; }
    bool IsHorizontalMode() override { return m_horizontal; }
    double GetWidth(std::uint32_t code) override
    {
        auto it = widths.find(code);
        return it == widths.end() ? default_width : it->second;
    }
    double GetMaxWidth() override { return 1000; }
    double GetVerticalAdvance(std::uint32_t cid, double& vx, double& vy) override
    {
        vx = GetWidth(cid) / 2;
        vy = 880;
        return -1000;
    }
    bool MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count) override
    {
        // Codes map to themselves; code 0xfb01 (an 'fi' ligature) to "fi".
        count = 0;
        if (code == 0xfb01 && capacity >= 2) {
            out[count++] = 'f';
            out[count++] = 'i';
            return true;
        }
        if (capacity >= 1) out[count++] = static_cast<std::uint16_t>(code);
        return true;
    }
    const char* const* GetEncoding() override { return nullptr; }
    double GetAscent() override { return ascent; }
    double GetDescent() override { return descent; }
    PDF::Rect GetBBox() override { return bbox; }
    Common::Matrix2D GetMatrix() override { return matrix; }
    PDF::Font GetDescendant() override { return descendant; }
    int MapToCID(const std::uint8_t* bytes, std::size_t length, std::uint32_t& code,
                 std::uint32_t& cid) override
    {
        if (bytes[0] < 0x80 && !all_two_bytes) {
            code = bytes[0];
            cid = code + 1000;
            return 1;
        }
        code = (std::uint32_t(bytes[0]) << 8) | (length > 1 ? bytes[1] : 0);
        cid = code + 1000;
        return 2;
    }

    std::map<std::uint32_t, double> widths;
    double default_width = 500;
    double ascent = 800;
    double descent = -200;
    PDF::Rect bbox{0, -100, 600, 900};
    Common::Matrix2D matrix;
    PDF::Font descendant;
    bool all_two_bytes = false;  // Type0: every code two bytes long

private:
    FakeFont(std::unique_ptr<SDF::Obj> dict, PDF::Font::Type type, bool horizontal)
        : PDF::FontImpl(dict.get()), m_dict(std::move(dict)), m_type(type), m_horizontal(horizontal)
    {
    }

    std::unique_ptr<SDF::Obj> m_dict;
    PDF::Font::Type m_type;
    bool m_horizontal;
};

// A handle over a new FakeFont; `impl` receives the font to set up.
inline PDF::Font MakeFakeFont(PDF::Font::Type type, FakeFont** impl, bool horizontal = true)
{
    auto* font = new FakeFont(type, horizontal);
    if (impl) *impl = font;
    return PDF::Font(font);
}

// A string object of the bytes given (they may hold zeros).
inline std::unique_ptr<SDF::Obj> MakeString(const std::string& bytes)
{
    return std::make_unique<SDF::Str>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      bytes.size());
}

// The ids of a state's change list from its head to its end (at most 40: a broken list must
// not loop forever).
inline std::vector<int> ChangeList(const PDF::GStateImpl& gs)
{
    std::vector<int> ids;
    for (auto it = gs.ChangesBegin(); it != gs.ChangesEnd() && ids.size() <= 40; ++it)
        ids.push_back(*it);
    return ids;
}

}  // namespace test
}  // namespace mvn
