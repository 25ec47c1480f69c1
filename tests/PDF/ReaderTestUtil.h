#pragma once
// Helpers of the content-reader tests: one-page documents built from content strings and
// resource dictionaries, the elements a reader hands out in a compact form, and an
// optional-content context whose groups the test switches.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/Font/Base14.h"
#include "PDF/OCG/Context.h"
#include "PDF/Page.h"
#include "SDF/ErrorLog.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/PdfBuilder.h"

namespace mvn::test {

// A document with one page: objects 1 catalog, 2 page tree, 3 the page, then what the test
// adds (numbered from 4 in order). The page's entries are given when the document opens.
class ContentDoc {
public:
    ContentDoc()
        : m_objects{"<< /Type /Catalog /Pages 2 0 R >>",
                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""}
    {
        // The widths of the standard fonts that pages may name without Widths.
        PDF::Fnt::InitBase14Metrics();
    }

    // Adds an object; returns its number.
    int Add(const std::string& body)
    {
        m_objects.push_back(body);
        return static_cast<int>(m_objects.size());
    }
    // Adds a stream with the dictionary entries given (Length is added).
    int AddStream(const std::string& entries, const std::string& data)
    {
        return Add("<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                   data + "\nendstream");
    }
    static std::string Ref(int num) { return std::to_string(num) + " 0 R"; }

    // Opens the document, page 3 having `page_entries`; problems are collected.
    SDF::SDFDoc& Open(const std::string& page_entries)
    {
        m_objects[2] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + page_entries + " >>";
        PdfWriter w("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
        for (std::size_t i = 0; i < m_objects.size(); ++i)
            w.Object(static_cast<int>(i + 1), m_objects[i]);
        w.ClassicXRef(
            "/Root 1 0 R /ID [<00112233445566778899aabbccddeeff> "
            "<00112233445566778899aabbccddeeff>]");
        m_file = w.Data();
        m_doc = std::make_unique<SDF::SDFDoc>(
            new Filters::ExtBufInputFilter(reinterpret_cast<const std::uint8_t*>(m_file.data()),
                                           m_file.size()),
            false, 1);
        return *m_doc;
    }
    // A page whose single content stream is `content`, with the Resources given.
    SDF::SDFDoc& OpenPage(const std::string& content, const std::string& resources = "<< >>")
    {
        const int stream = AddStream("", content);
        return Open("/Contents " + Ref(stream) + " /Resources " + resources);
    }

    SDF::SDFDoc& Doc() { return *m_doc; }
    SDF::Obj* Obj(int num) { return m_doc->GetObj(static_cast<std::uint32_t>(num)); }
    PDF::Page GetPage() { return PDF::Page(m_doc->GetObj(3)); }
    SDF::ErrorLog& Log()
    {
        return *dynamic_cast<SDF::ErrorLog*>(SDF::ProblemLogOf(m_doc->GetObj(3)));
    }
    // The codes recorded so far, in ascending order.
    std::vector<int> Codes()
    {
        std::vector<int> codes;
        for (const auto& [code, record] : Log().GetRecords()) codes.push_back(code);
        return codes;
    }

private:
    std::vector<std::string> m_objects;
    std::string m_file;
    std::unique_ptr<SDF::SDFDoc> m_doc;
};

// The types of the elements of the current level up to its end.
inline std::vector<int> ReadTypes(PDF::IElementReader& reader)
{
    std::vector<int> types;
    while (PDF::Element* e = reader.Next()) types.push_back(e->GetType());
    return types;
}

// An optional-content context whose groups are the objects the test switches on or off.
class FakeOCContext : public PDF::OCG::Context {
public:
    SDF::Obj* GetState(SDF::Obj* oc, bool& visible) override
    {
        for (const auto& [obj, on] : groups) {
            if (obj == oc || (obj && oc && obj->IsSameObj(oc))) {
                visible = on;
                return oc;
            }
        }
        return nullptr;
    }
    std::vector<std::pair<SDF::Obj*, bool>> groups;
};

}  // namespace mvn::test
