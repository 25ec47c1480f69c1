#pragma once
// The problem log of a document: numeric problem codes, each with a few of the object numbers
// it was seen with. A document keeps it only when it was opened to collect problems.

#include <cstdint>
#include <map>
#include <set>

#include "SDF/DocCore.h"

namespace mvn {
namespace SDF {

class Obj;

class ErrorLog : public ProblemLog {
public:
    struct Record {
        std::set<std::uint32_t> objects;  // at most the log's limit of numbers
        bool seen = false;
    };

    // Records the code.
    void Add(int code) override;
    // Records the code and, while its record holds fewer numbers than the limit, the object
    // number of `obj` (when not null).
    void Add(int code, Obj* obj) override;

    bool Has(int code) const { return m_records.find(code) != m_records.end(); }
    // The record of a code, or null when it was never recorded.
    const Record* Find(int code) const;
    const std::map<int, Record>& GetRecords() const { return m_records; }
    void Clear() { m_records.clear(); }

private:
    std::size_t m_limit = 10;
    std::map<int, Record> m_records;
};

}  // namespace SDF
}  // namespace mvn
