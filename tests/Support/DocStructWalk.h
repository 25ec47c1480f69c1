#pragma once
// The walk of a document's structure shared by the fuzz target and the corpus test: the outline
// is walked, every action and destination of the outline and of the pages' annotations is
// resolved, every dictionary of the object table is evaluated as optional content, every page
// is imported into a new document and pushed back onto its pages, and the new document is
// saved into memory and read back. Then the actions that change a document run on it: every
// action met on the way, resets of its form, Hide of each field by name, and form data naming its
// fields merged directly and through an ImportData action with the data embedded. Errors of the
// toolkit on damaged input are expected and passed over; what the walk finds wrong is returned
// as text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Action.h"
#include "PDF/Bookmark.h"
#include "PDF/Destination.h"
#include "PDF/FieldIterator.h"
#include "PDF/OCG/Context.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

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

// Walks the outline; each item is added to `items` when given.
inline void WalkOutline(PDF::PDFDoc& doc, std::vector<SDF::Obj*>* items = nullptr)
{
    std::vector<PDF::Bookmark> stack;
    if (PDF::Bookmark first = doc.GetFirstBookmark(); first.IsValid()) stack.push_back(first);
    while (!stack.empty()) {
        PDF::Bookmark item = stack.back();
        stack.pop_back();
        try {
            item.GetTitle();
            if (items) items->push_back(item.GetSDFObj());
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

// At most this many fields are named by the form data and hidden by name.
constexpr std::size_t kMaxNamedFields = 64;

template <typename F>
void Try(F&& step)
{
    try {
        step();
    } catch (const Common::Exception&) {
    }
}

// Runs the actions of the outline items and of the pages' annotations, then the form's own
// resets, Hide by field name and FDF merges. Each action is looked up just before it runs: an
// action run before may have replaced a direct action dictionary.
inline void RunFormActions(PDF::PDFDoc& doc, std::size_t max_pages)
{
    SDF::SDFDoc& sdf = *doc.GetSDFDoc();
    std::vector<SDF::Obj*> holders;
    Try([&] { WalkOutline(doc, &holders); });
    Try([&] {
        std::size_t pages = 0;
        for (PDF::PageIterator it = doc.PageBegin(); it != doc.PageEnd() && pages < max_pages;
             ++it, ++pages) {
            PDF::Page page(it->GetSDFObj());
            for (std::uint32_t i = 0; i < page.GetNumAnnots(); ++i) {
                SDF::Obj* annot = page.GetAnnot(i);
                if (annot && annot->IsDict()) holders.push_back(annot);
            }
        }
    });
    for (SDF::Obj* holder : holders) {
        Try([&] {
            SDF::Obj* action = holder->FindObj("A");
            if (action && action->IsDict()) PDF::Action(action).Execute();
        });
    }

    std::vector<UString> names;
    Try([&] {
        for (PDF::FieldIterator it = doc.FieldBegin(), end = doc.FieldEnd();
             it != end && names.size() < kMaxNamedFields; ++it) {
            names.push_back(it->GetName());
        }
    });
    auto run = [&](const std::function<void(SDF::Obj*)>& fill) {
        Try([&] {
            SDF::Obj* action = sdf.CreateIndirectDict();
            fill(action);
            PDF::Action(action).Execute();
        });
    };
    run([&](SDF::Obj* a) {
        a->PutName("S", "Hide");
        SDF::Obj* targets = a->PutArray("T");
        for (const UString& name : names) targets->PushBack(new SDF::Str(name));
    });
    run([](SDF::Obj* a) { a->PutName("S", "ResetForm"); });
    run([&](SDF::Obj* a) {
        a->PutName("S", "ResetForm");
        a->PutNumber("Flags", 1);
        if (!names.empty()) a->PutArray("Fields")->PushBack(new SDF::Str(names.front()));
    });

    // Form data naming the fields: text values, check-box states and fields without value.
    Try([&] {
        const std::string& empty = EmptyPdf();
        SDF::SDFDoc fdf(new Filters::ExtBufInputFilter(
            reinterpret_cast<const std::uint8_t*>(empty.data()), empty.size()));
        SDF::Obj* fields = fdf.GetRoot()->PutDict("FDF")->PutArray("Fields");
        for (std::size_t i = 0; i < names.size(); ++i) {
            SDF::Obj* field = fields->PushBackDict();
            field->Put("T", new SDF::Str(names[i]));
            if (i % 3 == 0) field->Put("V", new SDF::Str("fuzz"));
            if (i % 3 == 1) field->Put("V", new SDF::Name("On"));
        }
        Try([&] { PDF::PDFDoc::FDFMerge(sdf, fdf); });
        const std::uint8_t* out = nullptr;
        std::size_t out_size = 0;
        fdf.Save(out, out_size, 0, nullptr, "%FDF-1.2");
        SDF::Obj* data = sdf.CreateIndirectStream(out, out_size);
        run([&](SDF::Obj* a) {
            a->PutName("S", "ImportData");
            a->PutDict("F")->PutDict("EF")->Put("F", data);
        });
    });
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
        RunFormActions(doc, max_pages);
    } catch (const Common::Exception&) {
    }
    return problems;
}

}  // namespace mvn::test
