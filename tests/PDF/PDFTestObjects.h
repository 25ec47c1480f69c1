#pragma once
// Building PDF objects for the tests of the document layer: objects written in PDF syntax and
// parsed, and streams whose decoded data is given as bytes.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Dict.h"
#include "SDF/DocCore.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/Parser.h"
#include "SDF/SDFDoc.h"
#include "SDF/Stream.h"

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

// A PDF file in memory, opened as a document: objects 1..n are given as their bodies in PDF
// syntax; a stream is its dictionary (without Length) and its data. Object 1 should be the
// catalog.
class TestPDF {
public:
    // Adds the next object; returns its number.
    int Add(const std::string& body)
    {
        m_objects.push_back(body);
        return static_cast<int>(m_objects.size());
    }
    int AddStream(const std::string& dict, const std::string& data)
    {
        // The dictionary's closing ">>" gets the Length in front of it.
        const std::size_t end = dict.rfind(">>");
        std::string body = dict.substr(0, end) + " /Length " + std::to_string(data.size()) +
                           " >>\nstream\n" + data + "\nendstream";
        return Add(body);
    }
    int AddStream(const std::string& dict, const std::vector<std::uint8_t>& data)
    {
        return AddStream(dict, std::string(data.begin(), data.end()));
    }

    // The file's bytes.
    std::string Bytes() const
    {
        std::string out = "%PDF-1.7\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
        }
        const std::size_t xref = out.size();
        out += "xref\n0 " + std::to_string(m_objects.size() + 1) + "\n0000000000 65535 f\r\n";
        for (std::size_t offset : offsets) {
            char line[24];
            std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offset);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(m_objects.size() + 1) +
               " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

    // The document over a copy of the bytes; `collect_level` above 0 collects problems.
    std::unique_ptr<SDF::SDFDoc> Open(int collect_level = 0)
    {
        m_file = Bytes();
        auto* input = new Filters::ExtBufInputFilter(
            reinterpret_cast<const std::uint8_t*>(m_file.data()), m_file.size());
        return std::make_unique<SDF::SDFDoc>(input, false, collect_level);
    }

private:
    std::vector<std::string> m_objects;
    std::string m_file;
};

// A document stand-in for indirect objects built in memory (loaded already): it has no
// public document, so nothing is cached.
class NoDoc : public SDF::DocCore {
public:
    SDF::SDFDoc* GetSDFDoc() override { return nullptr; }
    void LoadObj(SDF::Indirect&) override {}
};

}  // namespace test
}  // namespace mvn
