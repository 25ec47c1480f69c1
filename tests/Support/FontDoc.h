#pragma once
// Fonts for the tests of the font layer: documents built around one font dictionary, and the
// programs of the URW standard fonts that the build already depends on.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "PDF/Font.h"
#include "PDF/PDFTestObjects.h"
#include "SDF/DocImpl.h"
#include "SDF/ErrorLog.h"
#include "SDF/SDFDoc.h"

namespace mvn::test {

inline std::string ReadBinaryFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A Type 1 program: URW's Helvetica clone as a PFB file.
inline std::string SansProgram()
{
    return ReadBinaryFile("/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb");
}

// A document whose object 2 is the font dictionary `font` (PDF syntax; "%D" stands for a
// reference to the FontDescriptor `descriptor`, and "%P" in the descriptor for a reference to a
// program stream with the dictionary `program_dict` and the bytes `program`). The objects of
// `extra` follow: number 3 without program and descriptor, 4 with one of them, 5 with both.
class FontDoc {
public:
    explicit FontDoc(const std::string& font, const std::string& descriptor = "",
                     const std::string& program_dict = "", const std::string& program = "",
                     const std::vector<std::string>& extra = {})
    {
        // Objects: 1 catalog, 2 font, then the program, the descriptor and the extras.
        const int program_num = program_dict.empty() ? 0 : 3;
        const int descriptor_num = descriptor.empty() ? 0 : (program_num ? 4 : 3);
        std::string body = font;
        Replace(body, "%D", std::to_string(descriptor_num) + " 0 R");
        std::string desc = descriptor;
        Replace(desc, "%P", std::to_string(program_num) + " 0 R");
        m_pdf.Add("<< /Type /Catalog >>");
        m_pdf.Add(body);
        if (program_num) m_pdf.AddStream(program_dict, program);
        if (descriptor_num) m_pdf.Add(desc);
        for (const std::string& e : extra) m_pdf.Add(e);
    }

    // Opens the document (collecting problems) and returns the font dictionary.
    SDF::Obj* Open()
    {
        m_doc = m_pdf.Open(1);
        return m_doc->GetObj(2);
    }
    PDF::Font OpenFont() { return PDF::Font(Open()); }
    SDF::SDFDoc& Doc() { return *m_doc; }
    bool HasProblem(int code) const { return m_doc->GetImpl()->GetErrorLog().Has(code); }
    // An object of the document by number.
    SDF::Obj* Obj(int num) { return m_doc->GetObj(static_cast<std::uint32_t>(num)); }

private:
    static void Replace(std::string& text, const std::string& from, const std::string& to)
    {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from))
            text.replace(at, from.size(), to);
    }

    TestPDF m_pdf;
    std::unique_ptr<SDF::SDFDoc> m_doc;
};

}  // namespace mvn::test
