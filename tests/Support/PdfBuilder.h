#pragma once
// Small PDF files built as byte strings for the tests, with the offsets computed as the bytes
// are laid out:
// - PdfWriter: pieces appended in order; classic tables, cross-reference streams and object
//   streams over the objects written so far.
// - PdfBuilder: numbered objects written in ascending order under one classic table, with
//   free numbers and entries that point where no object is.
// - TestPDF: objects numbered 1, 2, ... in the order given, streams given as dictionary and
//   data, opened as a document.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/SDFDoc.h"

namespace mvn::test {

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

inline std::unique_ptr<SDF::SDFDoc> OpenBytes(const std::string& bytes, bool check_root = false,
                                              int collect_level = 0)
{
    return std::make_unique<SDF::SDFDoc>(MemoryInput(bytes), check_root, collect_level);
}

// The bytes of a save of `doc` into memory (save flags as SDF::SaveFlag).
inline std::string SaveBytes(SDF::SDFDoc& doc, std::uint32_t flags, const char* header = "%PDF-1.7")
{
    const std::uint8_t* buf = nullptr;
    std::size_t size = 0;
    doc.Save(buf, size, flags, nullptr, header);
    return std::string(reinterpret_cast<const char*>(buf), size);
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
    // Text that begins with the header of object `num` ("num gen obj"), which the tables list
    // at its place, taken as it is (a damaged object, without "endobj"); returns the offset.
    std::size_t RawObject(int num, const std::string& text, int gen = 0)
    {
        const std::size_t off = m_data.size();
        m_offsets[num] = {off, gen};
        m_data += text;
        return off;
    }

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

class PdfBuilder {
public:
    // Object `num` (generation 0) with the given body. Numbers may be left out: the table
    // marks them free.
    PdfBuilder& Obj(int num, const std::string& body)
    {
        m_objects[num] = body;
        return *this;
    }
    // Text written after the objects, before the table (not listed in it).
    PdfBuilder& Raw(const std::string& text)
    {
        m_raw += text;
        return *this;
    }
    // An entry of the table that points at `offset` although no object is there.
    PdfBuilder& BadOffset(int num, std::size_t offset)
    {
        m_bad[num] = offset;
        return *this;
    }

    // The file: header, objects in ascending order, the table over 0 .. the highest number,
    // and a trailer with "Size" and `trailer_entries`.
    std::string Build(const std::string& trailer_entries = "/Root 1 0 R") const
    {
        std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        std::map<int, std::size_t> offsets = m_bad;
        int max = 0;
        for (const auto& [num, body] : m_objects) {
            offsets[num] = out.size();
            out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
            if (num > max) max = num;
        }
        for (const auto& [num, off] : m_bad)
            if (num > max) max = num;
        out += m_raw;
        const std::size_t xref = out.size();
        out += "xref\n0 " + std::to_string(max + 1) + "\n";
        out += "0000000000 65535 f\r\n";
        for (int n = 1; n <= max; ++n) {
            auto it = offsets.find(n);
            char line[32];
            if (it == offsets.end()) {
                std::snprintf(line, sizeof line, "0000000000 00001 f\r\n");
            } else {
                std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", it->second);
            }
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(max + 1) + " " + trailer_entries +
               " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::map<int, std::string> m_objects;
    std::map<int, std::size_t> m_bad;
    std::string m_raw;
};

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

    // The file's bytes: the objects under one classic table, object 1 as the Root.
    std::string Bytes() const
    {
        PdfWriter w("%PDF-1.7\n");
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            w.Object(static_cast<int>(i + 1), m_objects[i]);
        }
        w.ClassicXRef("/Root 1 0 R");
        return w.Data();
    }

    // The document over a copy of the bytes (kept by this object, which must outlive the
    // document); `collect_level` above 0 collects problems.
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

}  // namespace mvn::test
