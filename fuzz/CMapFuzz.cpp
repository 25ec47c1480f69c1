// Fuzz target of the CMap parser: the input is parsed as the text of a CMap stream, and the
// result is asked every lookup: codes of every length read from the input itself; a code read
// must never be longer than the bytes given.

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Font/CMap.h"
#include "SDF/Dict.h"
#include "SDF/Stream.h"

namespace {

using namespace mvn;

// A stream over the input with an empty dictionary.
class InputStream : public SDF::Stream {
public:
    InputStream(const std::uint8_t* data, std::size_t size)
        : SDF::Stream(new SDF::Dict), mp_data(data), m_size(size)
    {
    }
    SDF::Obj* Clone() override { return nullptr; }
    void Write(Filters::FilterWriter&) override {}
    std::int32_t GetRawStreamLength() override { return static_cast<std::int32_t>(m_size); }
    Filters::Filter* GetRawStream(bool) override { return NewFilter(); }
    Filters::Filter* GetDecodedStream(bool) override { return NewFilter(); }
    using SDF::Stream::GetDecodedStream;

private:
    Filters::Filter* NewFilter() { return new Filters::ExtBufInputFilter(mp_data, m_size); }

    const std::uint8_t* mp_data;
    std::size_t m_size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InputStream stream(data, size);
    std::unique_ptr<PDF::Fnt::CMap> cmap;
    try {
        cmap = PDF::Fnt::CMap::Create(&stream);
    } catch (const Common::Exception&) {
        return 0;
    }
    if (!cmap) return 0;
    std::uint16_t units[4];
    int count = 0;
    std::uint32_t code = 0;
    std::uint32_t value = 0;
    for (std::size_t at = 0; at < size; at += 1 + data[at] % 4) {
        const int used = cmap->ReadCharCode(data + at, size - at, code, value);
        if (used < 1 || static_cast<std::size_t>(used) > size - at) __builtin_trap();
        cmap->MapToCID(code);
        cmap->MapToUnicode(code, units, 4, count);
        cmap->MapToUnicode(value, units, 4, count);
    }
    cmap->IsHorizontal();
    return 0;
}
