// Fuzz target of the PDF lexer and object parser: the input is read as a content stream
// (objects and keywords), with "num gen R" inside arrays and dictionaries read as references to
// a small object table. Every object read is written back; the written text must read back as
// one object of the same value. The same input is also searched for a file header.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/ContainerVisitor.h"
#include "SDF/DocCore.h"
#include "SDF/Indirect.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/Parser.h"

namespace {

using namespace mvn;
using namespace mvn::SDF;

class Table : public DocCore {
public:
    static constexpr std::uint32_t kSize = 16;
    Table()
    {
        for (std::uint32_t i = 0; i < kSize; ++i)
            m_entries.push_back(
                std::make_unique<Indirect>(i % 3 ? new Number(i) : nullptr, this, 0, i, 0,
                                           i % 5 ? Indirect::e_in_file : Indirect::e_free, false));
    }
    ~Table() override
    {
        for (auto& e : m_entries) delete e->Resolve(false);
    }
    SDFDoc* GetSDFDoc() override { return reinterpret_cast<SDFDoc*>(this); }
    void LoadObj(Indirect& entry) override
    {
        if (entry.IsFree()) throw Common::Exception("free", "false", 0, "", "load");
        entry.SetObj(new Null(), true);
    }
    ProblemLog* GetProblemLog() override { return &m_log; }
    Indirect* Entry(std::uint32_t n) { return m_entries[n % kSize].get(); }

private:
    class Log : public ProblemLog {
    public:
        void Add(int) override {}
        void Add(int, Obj*) override {}
    } m_log;
    std::vector<std::unique_ptr<Indirect>> m_entries;
};

class FuzzParser : public Parser {
public:
    FuzzParser(Filters::Filter* in, Table* table) : Parser(in, table), mp_table(table) {}
    bool ContainerOperator(const char* keyword) override
    {
        // Two direct numbers of this container, as the document parsers require.
        if (keyword[0] != 'R' || keyword[1] != 0 || GetStackSize() < GetContainerBase() + 2)
            return false;
        Obj* gen = GetStackItem(GetStackSize() - 1);
        Obj* num = GetStackItem(GetStackSize() - 2);
        if (gen->IsIndirect() || num->IsIndirect() || !gen->IsNumber() || !num->IsNumber())
            return false;
        const double n = num->GetNumber();
        delete PopObj();
        delete PopObj();
        Push(mp_table->Entry(n >= 0 && n < 1e9 ? static_cast<std::uint32_t>(n) : 0));
        return true;
    }

private:
    Table* mp_table;
};

// Numbers whose written form may not read back as the same number (very large magnitudes).
class HugeNumbers : public ContainerVisitor {
public:
    void VisitNumber(Number& n) override { found |= std::fabs(n.GetNumber()) >= 1e30; }
    void VisitIndirect(Indirect&) override {}
    bool found = false;
};

std::string Write(Obj& obj)
{
    Filters::MemoryFilter out(256, false);
    Filters::FilterWriter writer(out);
    obj.Write(writer);
    writer.Flush();
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()),
                       static_cast<std::size_t>(out.Count()));
}

// The same value, numbers within the six significant digits of their written form.
bool Same(Obj* a, Obj* b)
{
    if (a->IsIndirect() || b->IsIndirect()) return a == b;
    if (a->GetType() != b->GetType()) return false;
    switch (a->GetType()) {
    case Obj::e_number: {
        const double x = a->GetNumber(), y = b->GetNumber();
        return std::fabs(x - y) <= 1e-5 * std::fabs(x) + 1e-30;
    }
    case Obj::e_array:
        if (a->Size() != b->Size()) return false;
        for (std::size_t i = 0; i < a->Size(); ++i)
            if (!Same(a->GetAt(i), b->GetAt(i))) return false;
        return true;
    case Obj::e_dict: {
        if (a->Size() != b->Size()) return false;
        for (DictIterator i = a->DictBegin(), j = b->DictBegin(); i != a->DictEnd(); ++i, ++j)
            if (!i.Key()->IsEqual(j.Key()) || !Same(i.Value(), j.Value())) return false;
        return true;
    }
    default: return a->IsEqual(b);
    }
}

// The written text reads back as one object of the same value.
void CheckRoundTrip(Obj& obj, Table& table)
{
    if (obj.IsIndirect()) return;  // a reference is three tokens, not one object
    HugeNumbers huge;
    obj.Accept(huge);
    if (huge.found) return;
    const std::string text = Write(obj);
    Filters::ExtBufInputFilter in(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    FuzzParser again(&in, &table);
    if (!again.GetObj() || again.GetStackSize() != 1) std::abort();
    if (!Same(&obj, again.GetStackItem(0))) std::abort();
    again.NextToken();
    if (*again.GetToken()) std::abort();  // nothing left over
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Table table;
    {
        Filters::ExtBufInputFilter in(data, size);
        FuzzParser parser(&in, &table);
        try {
            for (;;) {
                const char* op = parser.GetNextOperator(true);
                for (std::size_t i = 0; i < parser.GetStackSize(); ++i)
                    CheckRoundTrip(*parser.GetStackItem(i), table);
                if (!*op) break;
            }
        } catch (const Common::Exception&) {
        }
    }
    {
        Filters::ExtBufInputFilter in(data, size);
        Parser parser(&in, &table);
        try {
            parser.SkipHeader();
            parser.PeekAfterEOL();
            parser.GetNextOperator(true);
        } catch (const Common::Exception&) {
        }
    }
    return 0;
}
