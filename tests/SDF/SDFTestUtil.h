#pragma once
// Helpers of the object-layer tests: writing objects to text, a small document with an object
// table and a problem log, input filters over text (whole or in small windows), and a parser
// that reads references ("num gen R") like the document parsers do.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Filters/BufFilter.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/DocCore.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/Parser.h"

namespace mvn::test {

// The PDF text of an object.
inline std::string WriteText(SDF::Obj& obj)
{
    Filters::MemoryFilter out(64, false);
    Filters::FilterWriter writer(out);
    obj.Write(writer);
    writer.Flush();
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()),
                       static_cast<std::size_t>(out.Count()));
}

// An input filter that hands out its text `chunk` bytes at a time, so that tokens cross
// window borders.
class DribbleFilter : public Filters::BufFilter {
public:
    DribbleFilter(std::string text, std::size_t chunk)
        : BufFilter(nullptr, true, chunk), m_text(std::move(text)), m_chunk(chunk)
    {
    }
    const char* GetName() const override { return "DribbleFilter"; }
    void Flush() override {}
    std::size_t Process() override
    {
        const std::size_t n = std::min(m_chunk, m_text.size() - m_next);
        std::copy(m_text.begin() + static_cast<std::ptrdiff_t>(m_next),
                  m_text.begin() + static_cast<std::ptrdiff_t>(m_next + n), mp_buf_begin);
        m_next += n;
        return n;
    }

private:
    std::string m_text;
    std::size_t m_chunk;
    std::size_t m_next = 0;
};

class RecordingLog : public SDF::ProblemLog {
public:
    void Add(int code) override { codes.push_back(code); }
    void Add(int code, SDF::Obj*) override { codes.push_back(code); }
    bool Has(int code) const
    {
        for (int c : codes)
            if (c == code) return true;
        return false;
    }
    std::vector<int> codes;
};

// A document core with an object table. Entries are added with AddEntry; their targets are
// given up front (loaded at once) or made on first use by a loader function.
class FakeDoc : public SDF::DocCore {
public:
    using Loader = std::function<SDF::Obj*()>;

    ~FakeDoc() override
    {
        for (auto& e : m_entries) delete e->Resolve(false);
    }

    SDF::SDFDoc* GetSDFDoc() override { return reinterpret_cast<SDF::SDFDoc*>(this); }

    void LoadObj(SDF::Indirect& entry) override
    {
        ++loads;
        auto it = m_loaders.find(entry.GetObjNum());
        if (it == m_loaders.end()) throw std::runtime_error("no such object");
        entry.SetObj(it->second(), true);
    }

    SDF::ProblemLog* GetProblemLog() override { return collect ? &log : nullptr; }
    void SetHeader(const char* text, std::size_t length) override { header.assign(text, length); }
    bool IsHexStrings() override { return hex_strings; }

    // A new entry holding `target` (may be null: loaded later through `loader`).
    SDF::Indirect* AddEntry(SDF::Obj* target, Loader loader = nullptr, std::uint8_t type = 1,
                            std::uint32_t gen = 0)
    {
        const auto num = static_cast<std::uint32_t>(m_entries.size());
        m_entries.push_back(
            std::make_unique<SDF::Indirect>(target, this, 0, num, gen, type, false));
        if (loader) m_loaders[num] = std::move(loader);
        return m_entries.back().get();
    }
    SDF::Indirect* Entry(std::size_t num) { return m_entries.at(num).get(); }

    RecordingLog log;
    bool collect = true;
    bool hex_strings = false;
    std::string header;
    int loads = 0;

private:
    std::vector<std::unique_ptr<SDF::Indirect>> m_entries;
    std::map<std::uint32_t, Loader> m_loaders;
};

// A parser that turns "num gen R" inside arrays and dictionaries into entries of a FakeDoc
// (entry `num`), as the document parsers do.
class RefParser : public SDF::Parser {
public:
    RefParser(Filters::Filter* input, FakeDoc* doc) : SDF::Parser(input, doc), mp_fake(doc) {}
    bool ContainerOperator(const char* keyword) override
    {
        if (!mp_fake || keyword[0] != 'R' || keyword[1] != 0 ||
            GetStackSize() < GetContainerBase() + 2)
            return false;
        SDF::Obj* gen = PopObj();
        SDF::Obj* num = PopObj();
        const auto n = static_cast<std::size_t>(num->GetNumber());
        delete gen;
        delete num;
        Push(mp_fake->Entry(n));
        return true;
    }

private:
    FakeDoc* mp_fake;
};

// Parses the whole text with GetObj and returns the first object (the parser keeps the
// others); null when the text starts with a keyword.
struct Parsed {
    explicit Parsed(const std::string& text, FakeDoc* doc = nullptr, std::size_t chunk = 0)
        : data(text),
          input(chunk ? static_cast<Filters::Filter*>(new DribbleFilter(text, chunk))
                      : new Filters::ExtBufInputFilter(
                            reinterpret_cast<const std::uint8_t*>(data.data()), data.size())),
          parser(input.get(), doc)
    {
    }
    // Runs GetObj once; the object read, or null.
    SDF::Obj* Next()
    {
        const std::size_t before = parser.GetStackSize();
        if (!parser.GetObj() || parser.GetStackSize() <= before) return nullptr;
        return parser.GetStackItem(parser.GetStackSize() - 1);
    }
    std::string data;
    std::unique_ptr<Filters::Filter> input;
    RefParser parser;
};

}  // namespace mvn::test
