#pragma once
// A one-page document holding one annotation (object 4), and its generated appearance read
// back as text, for the tests of the annotation kinds.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PDF/Annots/Annot.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Bytes.h"
#include "Support/PdfBuilder.h"

namespace mvn::test {

struct AnnotDoc {
    // The annotation dictionary `annot` (with /Type /Annot added) on a page 612 by 792; more
    // objects (5, 6, ...) may follow it.
    explicit AnnotDoc(const std::string& annot, const std::vector<std::string>& more = {})
    {
        pdf.Add("<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>");
        pdf.Add(annot);
        for (const std::string& o : more) pdf.Add(o);
        doc = pdf.Open();
        dict = doc->GetObj(4);
    }

    PDF::Annot annot() const { return PDF::Annot(dict); }

    // The normal appearance's content with CR line ends as LF; empty without one.
    std::string Content() const
    {
        SDF::Obj* ap = PDF::Annot(dict).GetAppearance();
        if (!ap || !ap->IsStream()) return std::string();
        std::string text = StreamText(ap);
        std::replace(text.begin(), text.end(), '\r', '\n');
        return text;
    }

    // The numbers of an array entry of the annotation (or of `obj` when given).
    std::vector<double> Numbers(const char* key, SDF::Obj* obj = nullptr) const
    {
        return Numbers(obj ? obj : dict, key);
    }
    static std::vector<double> Numbers(SDF::Obj* obj, const char* key)
    {
        SDF::Obj* a = obj->FindObj(key);
        std::vector<double> out;
        if (a && a->IsArray())
            for (std::size_t i = 0; i < a->Size(); ++i) out.push_back(a->GetAt(i)->GetNumber());
        return out;
    }

    TestPDF pdf;
    std::unique_ptr<SDF::SDFDoc> doc;
    SDF::Obj* dict = nullptr;
};

}  // namespace mvn::test
