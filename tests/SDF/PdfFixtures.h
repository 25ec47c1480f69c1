#pragma once
// Small PDF files built as byte strings for the document tests: classic tables, cross-reference
// streams and object streams, with the offsets computed as the bytes are laid out.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace SDF {
namespace testing {

inline std::string Deflate(const std::string& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

// An input filter over a copy of the bytes.
inline Filters::Filter* MemoryInput(const std::string& bytes)
{
    auto* mem = new Filters::MemoryFilter(bytes.size(), false);
    {
        Filters::FilterWriter writer(*mem);
        writer.WriteBuffer(bytes.data(), bytes.size());
        writer.Flush();
    }
    mem->SetAsInputFilter();
    return mem;
}

inline std::unique_ptr<SDFDoc> OpenBytes(const std::string& bytes, bool check_root = false,
                                         int collect_level = 0)
{
    return std::make_unique<SDFDoc>(MemoryInput(bytes), check_root, collect_level);
}

// Lays out a file: the header, then pieces of text appended in order; objects record their
// offsets so that tables and cross-reference streams can be written after them.
class PdfWriter {
public:
    explicit PdfWriter(const std::string& header = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n") : m_data(header)
    {
    }

    // "num gen obj\n" body "\nendobj\n"; returns the header's offset.
    std::size_t Object(int num, const std::string& body, int gen = 0)
    {
        const std::size_t off = m_data.size();
        m_offsets[num] = {off, gen};
        m_data += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
        return off;
    }
    // A stream object with the given dictionary entries (Length is added).
    std::size_t Stream(int num, const std::string& dict_entries, const std::string& data)
    {
        return Object(num, "<<" + dict_entries + " /Length " + std::to_string(data.size()) +
                               ">>\nstream\n" + data + "\nendstream");
    }
    void Raw(const std::string& text) { m_data += text; }

    // A classic table over the objects written so far (one subsection 0..max, unknown numbers
    // free), the trailer with the given entries and the startxref; returns the table's offset.
    std::size_t ClassicXRef(const std::string& trailer_entries, int size = -1)
    {
        int max = 0;
        for (const auto& [num, loc] : m_offsets) {
            max = std::max(max, num);
        }
        if (size < 0) {
            size = max + 1;
        }
        const std::size_t xref = m_data.size();
        m_data += "xref\n0 " + std::to_string(max + 1) + "\n";
        for (int n = 0; n <= max; ++n) {
            auto it = m_offsets.find(n);
            char line[32];
            if (it == m_offsets.end()) {
                std::snprintf(line, sizeof line, "%010d %05d f\r\n", 0, n == 0 ? 65535 : 0);
            } else {
                std::snprintf(line, sizeof line, "%010zu %05d n\r\n", it->second.first,
                              it->second.second);
            }
            m_data += line;
        }
        m_data += "trailer\n<< /Size " + std::to_string(size) + " " + trailer_entries +
                  " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return xref;
    }

    // A cross-reference stream object `num` with W [1 4 2], Flate-compressed. `index` gives the
    // Index array (empty: none, the rows 0 to size - 1); numbers without a row are free.
    struct Row {
        int type;
        std::uint32_t f2;
        std::uint32_t f3;
    };
    std::size_t XRefStream(int num, const std::map<int, Row>& rows, const std::string& extra,
                           int size, const std::string& index = "", bool with_startxref = true)
    {
        std::vector<std::pair<long, long>> ranges;
        if (index.empty()) {
            ranges.push_back({0, size});
        } else {
            std::istringstream in(index);
            long first = 0;
            long count = 0;
            while (in >> first >> count) {
                ranges.push_back({first, count});
            }
        }
        std::string data;
        for (const auto& [first, count] : ranges) {
            // Rows are written only as far as the map reaches, so that huge counts stay small.
            const long last =
                rows.empty() ? first : std::min(first + count, (long)rows.rbegin()->first + 1);
            for (long n = first; n < last; ++n) {
                auto it = rows.find(static_cast<int>(n));
                const Row row = it == rows.end() ? Row{0, 0, 0} : it->second;
                data.push_back(static_cast<char>(row.type));
                for (int s = 24; s >= 0; s -= 8) {
                    data.push_back(static_cast<char>((row.f2 >> s) & 0xFF));
                }
                data.push_back(static_cast<char>((row.f3 >> 8) & 0xFF));
                data.push_back(static_cast<char>(row.f3 & 0xFF));
            }
        }
        const std::string z = Deflate(data);
        const std::size_t off = Object(
            num, "<< /Type /XRef /Size " + std::to_string(size) +
                     " /W [1 4 2] /Filter /FlateDecode" +
                     (index.empty() ? "" : " /Index [" + index + "]") + " " + extra + " /Length " +
                     std::to_string(z.size()) + " >>\nstream\n" + z + "\nendstream");
        if (with_startxref) {
            m_data += "startxref\n" + std::to_string(off) + "\n%%EOF\n";
        }
        return off;
    }

    // The rows of every object written so far, as in-file entries.
    std::map<int, Row> FileRows() const
    {
        std::map<int, Row> rows;
        rows[0] = {0, 0, 65535};
        for (const auto& [num, loc] : m_offsets) {
            rows[num] = {1, static_cast<std::uint32_t>(loc.first),
                         static_cast<std::uint32_t>(loc.second)};
        }
        return rows;
    }

    std::size_t OffsetOf(int num) const { return m_offsets.at(num).first; }
    const std::string& Data() const { return m_data; }
    std::size_t Size() const { return m_data.size(); }

private:
    std::string m_data;
    std::map<int, std::pair<std::size_t, int>> m_offsets;
};

// The body of an object stream holding the given objects (number -> text), as
// "<< /Type /ObjStm /N .. /First .. >> stream ...".
inline std::string ObjStmBody(const std::vector<std::pair<int, std::string>>& objects,
                              bool compress = true, const std::string& extra = "")
{
    std::string header;
    std::string bodies;
    for (const auto& [num, text] : objects) {
        header += std::to_string(num) + " " + std::to_string(bodies.size()) + " ";
        bodies += text + "\n";
    }
    const std::string data = header + bodies;
    const std::string stored = compress ? Deflate(data) : data;
    return "<< /Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
           std::to_string(header.size()) + (compress ? " /Filter /FlateDecode" : "") + " " + extra +
           " /Length " + std::to_string(stored.size()) + " >>\nstream\n" + stored + "\nendstream";
}

}  // namespace testing
}  // namespace SDF
}  // namespace mvn
