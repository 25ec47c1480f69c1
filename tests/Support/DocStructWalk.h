#pragma once
// The walk of a document's structure shared by the fuzz target and the corpus test: the outline
// is walked, every action and destination of the outline and of the pages' annotations is
// resolved, every dictionary of the object table is evaluated as optional content, every page
// is imported into a new document and pushed back onto its pages, and the new document is
// saved into memory and read back. Errors of the toolkit on damaged input are expected and
// passed over; what the walk finds wrong is returned as text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Action.h"
#include "PDF/Bookmark.h"
#include "PDF/Destination.h"
#include "PDF/OCG/Context.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn::test {

namespace docstruct_detail {

// The bytes of a document with a catalog and an empty page tree.
inline const std::string& EmptyPdf()
{
    static const std::string bytes = [] {
        std::string out = "%PDF-1.7\n";
        const std::size_t first = out.size();
        out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
        const std::size_t second = out.size();
        out += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
        const std::size_t xref = out.size();
        char entries[80];
        std::snprintf(entries, sizeof entries, "%010zu 00000 n \n%010zu 00000 n \n", first, second);
        out += "xref\n0 3\n0000000000 65535 f \n";
        out += entries;
        out +=
            "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }();
    return bytes;
}

inline void Resolve(SDF::Obj* target)
{
    if (!target) return;
    try {
        PDF::Destination dest = target->IsDict()
                                    ? PDF::Action(target).GetDest()
                                    : PDF::Destination(PDF::Destination::ResolveNamed(target));
        if (target->IsDict()) PDF::Action(target).GetType();
        if (dest.IsValid()) {
            dest.GetFitType();
            dest.GetPage();
        }
    } catch (const Common::Exception&) {
    }
}

inline void WalkOutline(PDF::PDFDoc& doc)
{
    std::vector<PDF::Bookmark> stack;
    if (PDF::Bookmark first = doc.GetFirstBookmark(); first.IsValid()) stack.push_back(first);
    while (!stack.empty()) {
        PDF::Bookmark item = stack.back();
        stack.pop_back();
        try {
            item.GetTitle();
            Resolve(item.GetAction());
            if (PDF::Bookmark next = item.GetNext(); next.IsValid()) stack.push_back(next);
            if (PDF::Bookmark child = item.GetFirstChild(); child.IsValid()) stack.push_back(child);
        } catch (const Common::Exception&) {
        }
    }
}

inline void EvaluateOptionalContent(PDF::PDFDoc& doc)
{
    try {
        PDF::OCG::Context context(doc.GetOCGConfig());
        SDF::SDFDoc& sdf = *doc.GetSDFDoc();
        for (std::size_t n = 1; n < sdf.XRefSize(); ++n) {
            try {
                SDF::Obj* obj = sdf.GetObj(static_cast<std::uint32_t>(n));
                if (!obj || obj->IsFree() || !obj->IsDict()) continue;
                bool visible = true;
                context.GetState(obj, visible);
            } catch (const Common::Exception&) {
            }
        }
    } catch (const Common::Exception&) {
        // No default configuration.
    }
}

}  // namespace docstruct_detail

// Walks `doc` (pages up to `max_pages`); an empty result when nothing was found wrong.
inline std::string WalkDocStructure(PDF::PDFDoc& doc, std::size_t max_pages = 1000)
{
    using namespace docstruct_detail;
    std::string problems;
    try {
        WalkOutline(doc);
        EvaluateOptionalContent(doc);
        std::vector<SDF::Obj*> pages;
        for (PDF::PageIterator it = doc.PageBegin(); it != doc.PageEnd(); ++it) {
            SDF::Obj* page = it->GetSDFObj();
            pages.push_back(page);
            PDF::Page handle(page);
            for (std::uint32_t i = 0; i < handle.GetNumAnnots(); ++i) {
                SDF::Obj* annot = handle.GetAnnot(i);
                if (!annot || !annot->IsDict()) continue;
                Resolve(annot->FindObj("A"));
                Resolve(annot->FindObj("Dest"));
            }
            if (pages.size() >= max_pages) break;
        }
        const std::string& empty = EmptyPdf();
        PDF::PDFDoc target(new Filters::ExtBufInputFilter(
            reinterpret_cast<const std::uint8_t*>(empty.data()), empty.size()));
        std::vector<SDF::Obj*> copies;
        const bool modified = doc.GetSDFDoc()->IsModified();
        try {
            copies = target.ImportPages(pages, true);
        } catch (const Common::Exception&) {
        }
        if (doc.GetSDFDoc()->IsModified() != modified)
            problems += "the import changed the source; ";
        std::size_t pushed = 0;
        for (SDF::Obj* copy : copies) {
            try {
                target.PagePushBack(copy);
                ++pushed;
            } catch (const Common::Exception&) {
            }
        }
        if (target.GetPageCount() != static_cast<int>(pushed))
            problems += "page count after push-back; ";
        const std::uint8_t* out = nullptr;
        std::size_t out_size = 0;
        target.GetSDFDoc()->Save(out, out_size, SDF::e_drop_unreferenced, nullptr, "%PDF-1.7");
        PDF::PDFDoc back(new Filters::ExtBufInputFilter(out, out_size));
        std::size_t walked = 0;
        for (PDF::PageIterator it = back.PageBegin(); it != back.PageEnd(); ++it) ++walked;
        if (walked != pushed) {
            problems += "the saved copy has " + std::to_string(walked) + " pages, not " +
                        std::to_string(pushed) + "; ";
        }
    } catch (const Common::Exception&) {
    }
    return problems;
}

}  // namespace mvn::test
