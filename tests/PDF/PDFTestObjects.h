#pragma once
// Building PDF objects for the tests of the document layer: objects written in PDF syntax and
// parsed, and streams whose decoded data is given as bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "SDF/Dict.h"
#include "SDF/DocCore.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/Parser.h"
#include "SDF/Stream.h"
#include "Support/PdfBuilder.h"

namespace mvn {
namespace test {

// The one object written in PDF syntax ("[/Indexed /DeviceRGB 1 <ff0000 0000ff>]").
inline std::unique_ptr<SDF::Obj> ParseObj(const std::string& text)
{
    Filters::ExtBufInputFilter input(reinterpret_cast<const std::uint8_t*>(text.data()),
                                     text.size());
    SDF::Parser parser(&input, nullptr);
    // An array or dictionary that a keyword ends unfinished is no object.
    if (!parser.GetObj() || parser.GetStackSize() != 1) return nullptr;
    return std::unique_ptr<SDF::Obj>(parser.PopObj());
}

// A stream whose decoded data is the bytes given.
class MemStream : public SDF::Stream {
public:
    MemStream(SDF::Dict* dict, std::vector<std::uint8_t> data)
        : SDF::Stream(dict), m_data(std::move(data))
    {
    }

    Obj* Clone() override { return nullptr; }
    void Write(Filters::FilterWriter&) override {}
    std::int32_t GetRawStreamLength() override { return static_cast<std::int32_t>(m_data.size()); }
    Filters::Filter* GetRawStream(bool) override { return NewFilter(); }
    Filters::Filter* GetDecodedStream(bool) override { return NewFilter(); }
    using SDF::Stream::GetDecodedStream;

private:
    Filters::Filter* NewFilter()
    {
        return new Filters::ExtBufInputFilter(m_data.data(), m_data.size());
    }

    std::vector<std::uint8_t> m_data;
};

// A stream with the dictionary written in PDF syntax and the data given.
inline std::unique_ptr<SDF::Obj> MakeStream(const std::string& dict, std::vector<std::uint8_t> data)
{
    auto obj = ParseObj(dict);
    auto* d = dynamic_cast<SDF::Dict*>(obj.get());
    if (d == nullptr) return nullptr;
    obj.release();
    return std::make_unique<MemStream>(d, std::move(data));
}

inline std::unique_ptr<SDF::Obj> MakeStream(const std::string& dict, const std::string& text)
{
    return MakeStream(dict, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A document stand-in for indirect objects built in memory (loaded already): it has no
// public document, so nothing is cached.
class NoDoc : public SDF::DocCore {
public:
    SDF::SDFDoc* GetSDFDoc() override { return nullptr; }
    void LoadObj(SDF::Indirect&) override {}
};

}  // namespace test
}  // namespace mvn
