#include "PDF/PDFDoc.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>

#include "Common/Exception.h"
#include "FDF/FDFDoc.h"
#include "FDF/XFDFReader.h"
#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "PDF/Image.h"
#include "PDF/OCG/Group.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PageTreeUtil.h"
#include "SDF/AppearanceAttempt.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Obj.h"
#include "SDF/SDFLinarDoc.h"
#include "SDF/Str.h"
#include "TType/SaveSubsetter.h"

namespace mvn {
namespace PDF {

PDFDoc::PDFDoc(const UString& path)
{
    Open(new Filters::StdFile(path, Filters::StdFile::e_open_read));
}

PDFDoc::PDFDoc(Filters::Filter* input) { Open(input); }

PDFDoc::~PDFDoc() { delete mp_doc; }

void PDFDoc::Open(Filters::Filter* input)
{
    // Saves of documents of this layer subset the TrueType fonts listed for it.
    TType::SaveSubsetter::Install();
    // JPEG 2000 images decode by the component count of their colour space.
    Image::InstallComponentCounter();
    std::unique_ptr<Filters::Filter> owned(input);
    // The document is allocated before it takes the filter over; until then the filter is
    // ours to delete.
    std::unique_ptr<SDF::SDFDoc> doc(new SDF::SDFLinarDoc(owned.release()));
    mp_doc = doc.get();
    EnsureRoot();
    doc.release();
}

void PDFDoc::EnsureRoot() { mp_doc->GetImpl()->RecoverRoot(); }

SDF::Obj* PDFDoc::GetRoot() { return mp_doc->GetRoot(); }

SDF::Obj* PDFDoc::GetPages() { return GetRoot()->Get("Pages").Value(); }

int PDFDoc::GetPageCount() { return detail::PageCountOf(GetPages()); }

int PDFDoc::GetPageCount(SDF::SDFDoc& doc)
{
    return detail::PageCountOf(doc.GetRoot()->Get("Pages").Value());
}

PageIterator PDFDoc::PageBegin()
{
    SDF::Obj* pages = GetPages();
    return PageIterator(pages, detail::PageCountOf(pages) != 0 ? 1 : 0);
}

PageIterator PDFDoc::PageEnd() { return PageIterator(GetPages(), 0); }

PageIterator PDFDoc::GetPageIterator(int page_number)
{
    return PageIterator(GetPages(), page_number);
}

PageIterator PDFDoc::GetLastPageIterator(int page_number)
{
    PageIterator last = GetPageIterator(page_number);
    const PageIterator end = PageEnd();
    if (last == end) {
        // The tree holds pages 1 to its last page without a gap, and stepping from page 1
        // (which a Count of 0 leaves out) goes no further than that page or the root's Count:
        // the page wanted is the last one held up to `top`, found by its number. The searches
        // go down from the page number by doubling steps, then halve the gap; each goes by
        // what those before counted of the tree, so that pushing pages one after another onto
        // a tree that counts more pages than it holds takes a time growing with their number,
        // where stepping to the page from page 1 made it grow with its square.
        const int count = GetPageCount();
        const int top = count == 0 ? 0 : std::min(page_number, std::max(count, 1));
        // Page `held` is held (none when 0); no page numbered `missing` or more is looked for.
        int held = 0;
        int missing = top < page_number ? top + 1 : page_number;
        for (std::int64_t step = 1; step < missing; step *= 2) {
            PageIterator it = GetPageIterator(missing - static_cast<int>(step));
            if (it != end) {
                held = missing - static_cast<int>(step);
                last = it;
                break;
            }
            missing -= static_cast<int>(step);
        }
        while (missing - held > 1) {
            const int mid = held + (missing - held) / 2;
            PageIterator it = GetPageIterator(mid);
            if (it != end) {
                held = mid;
                last = it;
            } else {
                missing = mid;
            }
        }
    }
    return last;
}

namespace {

// The root of the page tree of `doc`; null where the catalog or its "Pages" cannot be read.
SDF::Obj* PagesRootOf(SDF::SDFDoc& doc)
{
    try {
        SDF::Obj* catalog = doc.GetTrailer()->FindObj("Root");
        SDF::Obj* pages = catalog && catalog->IsDict() ? catalog->FindObj("Pages") : nullptr;
        return pages ? pages->Resolve() : nullptr;
    } catch (const Common::Exception&) {
        return nullptr;
    }
}

}  // namespace

SDF::Obj* PDFDoc::PageCreate(SDF::SDFDoc& doc, const Rect& media_box)
{
    // The new page is outside the page tree until it is inserted: pages made and pushed one
    // after another are found without counting every page before each anew.
    PageTreeUnchanged unchanged(PagesRootOf(doc));
    SDF::Obj* page = doc.CreateIndirectDict();
    page->PutName("Type", "Page");
    page->PutRect("MediaBox", media_box);
    SDF::Obj* proc_set = page->PutDict("Resources")->PutArray("ProcSet");
    for (const char* name : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) {
        proc_set->PushBackName(name);
    }
    return page;
}

SDF::Obj* PDFDoc::CreateIndirectArray() { return mp_doc->CreateIndirectArray(); }

void PDFDoc::Lock() { mp_doc->Lock(); }

void PDFDoc::Unlock() { mp_doc->Unlock(); }

SDF::SecurityHandler* PDFDoc::GetSecurityHandler() { return mp_doc->GetSecurityHandler(); }

bool PDFDoc::InitStdSecurityHandler(const char* password)
{
    const bool ok = mp_doc->InitStdSecurityHandler(password);
    if (ok) RefreshFieldAppearances();
    return ok;
}

bool PDFDoc::InitSecurityHandler()
{
    const bool ok = mp_doc->InitSecurityHandler();
    if (ok) RefreshFieldAppearances();
    return ok;
}

SDF::Obj* PDFDoc::GetAcroForm() { return GetRoot()->FindObj("AcroForm"); }

void PDFDoc::RefreshFieldAppearances()
{
    if (mp_doc->IsCollectingIssues()) return;
    SDF::Obj* need = nullptr;
    try {
        SDF::Obj* form = GetAcroForm();
        if (!form || !form->IsDict()) return;
        need = form->FindObj("NeedAppearances");
        if (!need || !need->IsBool() || !need->GetBool()) return;
    } catch (const Common::Exception&) {
        // No readable form: nothing asks for appearances.
        return;
    }
    // Only the text and choice fields whose regeneration failed are tried again, from a new
    // appearance: check boxes, radio buttons, push buttons and signatures keep the appearances
    // they have. A field that fails keeps its appearance (Field::RefreshAppearance).
    m_field_failures.clear();
    auto failed = [this](SDF::Obj* widget) {
        std::string message = "unknown error";
        try {
            throw;
        } catch (const Common::Exception& e) {
            message = e.GetMessage();
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        m_field_failures.push_back(FieldAppearanceFailure{widget, message});
    };
    bool complete = true;
    std::vector<SDF::Obj*> retry;
    try {
        for (FieldIterator it = FieldBegin(), end = FieldEnd(); it != end; ++it) {
            try {
                it->RefreshAppearance();
            } catch (...) {
                Field::Type type = Field::e_unknown;
                try {
                    type = it->GetType();
                } catch (...) {
                    // An entry without a type (an annotation listed among the fields) has no
                    // appearance of a field to generate: it is not rebuilt, nor told.
                    complete = false;
                    continue;
                }
                if (type == Field::e_text_field || type == Field::e_choice) {
                    retry.push_back(it->GetSDFObj());
                } else {
                    complete = false;
                    failed(it->GetSDFObj());
                }
            }
        }
        for (SDF::Obj* node : retry) {
            Field field(node);
            try {
                SDF::AppearanceAttempt attempt(node);
                field.EraseAppearance();
                field.RefreshAppearance();
                attempt.Succeeded();
            } catch (...) {
                complete = false;
                failed(node);
            }
        }
        if (complete) need->SetBool(false);
    } catch (...) {
        // The walk itself failed (an unreadable field tree): the flag stays set.
    }
}

void PDFDoc::RegenerateFieldAppearances() { RegenerateFieldAppearances(*mp_doc); }

void PDFDoc::RegenerateFieldAppearances(SDF::SDFDoc& doc)
{
    for (FieldIterator it = FieldIterator::Begin(doc), end; it != end; ++it) {
        it->RefreshAppearance();
    }
}

FieldIterator PDFDoc::FieldBegin() { return FieldIterator::Begin(*mp_doc); }

FieldIterator PDFDoc::FieldEnd() { return FieldIterator(); }

FieldIterator PDFDoc::GetField(const UString& name) { return GetField(*mp_doc, name); }

FieldIterator PDFDoc::GetField(SDF::SDFDoc& doc, const UString& name)
{
    FieldIterator it = FieldIterator::Begin(doc);
    for (const FieldIterator end; it != end; ++it) {
        if (it->GetName() == name) break;
    }
    return it;
}

namespace {

// Regenerates the appearance of every terminal field (every widget) whose full name is among
// `names`, the fields just filled; a field whose appearance cannot be generated keeps the one
// it had and is returned with the error, which names it, and the others are still regenerated.
std::vector<PDFDoc::FieldAppearanceFailure> RefreshFilledFields(SDF::SDFDoc& doc,
                                                                const std::set<UString>& names)
{
    std::vector<PDFDoc::FieldAppearanceFailure> failures;
    if (names.empty()) return failures;
    for (FieldIterator it = FieldIterator::Begin(doc), end; it != end; ++it) {
        if (names.count(it->GetName()) == 0) continue;
        try {
            it->RefreshAppearance();
        } catch (const Common::Exception& e) {
            failures.push_back({it->GetSDFObj(), e.GetMessage()});
        }
    }
    return failures;
}

}  // namespace

std::vector<PDFDoc::FieldAppearanceFailure> PDFDoc::FDFMerge(SDF::SDFDoc& fdf)
{
    return FDFMerge(*mp_doc, fdf);
}

std::vector<PDFDoc::FieldAppearanceFailure> PDFDoc::FDFMerge(SDF::SDFDoc& doc, SDF::SDFDoc& fdf)
{
    std::set<UString> filled;
    for (FDF::FDFFieldIterator it = FDF::FDFDoc::FieldBegin(fdf), end; it != end; ++it) {
        FieldIterator target = GetField(doc, it->GetName());
        if (target == FieldIterator()) continue;
        SDF::Obj* value = it->GetValue();
        if (value) value = value->Resolve();
        if (value && value->IsStream()) continue;
        target->SetValue(value ? value->Clone() : new SDF::Null());
        filled.insert(target->GetName());
    }
    return RefreshFilledFields(doc, filled);
}

std::vector<PDFDoc::FieldAppearanceFailure> PDFDoc::XFDFMerge(Filters::Filter* input)
{
    std::unique_ptr<Filters::Filter> owned(input);
    Filters::FilterReader reader(*owned);
    FDF::XFDFReader xfdf(reader);
    xfdf.ReadAll();
    std::set<UString> filled;
    for (const auto& [path, text] : xfdf.m_values) {
        FieldIterator target = GetField(UString(path, UString::e_utf8_bytes));
        if (target == FieldEnd()) continue;
        const Field::Type type = target->GetType();
        if (type == Field::e_check_box || type == Field::e_radio_button ||
            type == Field::e_button) {
            target->SetValue(new SDF::Name(text));
        } else {
            target->SetValue(new SDF::Str(UString(text, UString::e_utf8_bytes)));
        }
        filled.insert(target->GetName());
    }
    return RefreshFilledFields(*mp_doc, filled);
}

Field PDFDoc::FieldCreate(const UString& name, Field::Type type)
{
    return acroforms::InteractiveFieldCreate(*mp_doc, name, type);
}

SDF::Obj* PDFDoc::GetOCGs() { return OCG::GetGroupsOfCatalog(GetRoot()); }

OCG::Config PDFDoc::GetOCGConfig()
{
    SDF::Obj* properties = GetRoot()->FindObj("OCProperties");
    if (!properties || !properties->IsDict()) return OCG::Config();
    SDF::Obj* config = properties->FindObj("D");
    return OCG::Config(config && config->IsDict() ? config : nullptr);
}

bool PDFDoc::HasOC()
{
    SDF::Obj* groups = GetOCGs();
    if (!groups || groups->Size() == 0) return false;
    return GetOCGConfig().GetSDFObj() != nullptr;
}

Bookmark PDFDoc::GetFirstBookmark()
{
    SDF::Obj* outlines = GetRoot()->FindObj("Outlines");
    if (!outlines || !outlines->IsDict()) return Bookmark();
    Bookmark first(outlines->FindObj("First"));
    if (!first.IsValid() || !Bookmark::CheckNoLoop(first.GetSDFObj())) return Bookmark();
    return first;
}

void PDFDoc::AddRootBookmark(const Bookmark& item)
{
    SDF::Obj* node = item.GetSDFObj();
    SDF::Obj* root = GetRoot();
    SDF::Obj* outlines = root->FindObj("Outlines");
    if (!outlines) {
        outlines = mp_doc->CreateIndirectDict();
        outlines->Put("First", node);
        outlines->PutNumber("Count", 1);
        root->Put("Outlines", outlines);
    } else if (SDF::Obj* last = outlines->FindObj("Last")) {
        last->Put("Next", node);
        node->Put("Prev", last);
        if (SDF::Obj* count = outlines->FindObj("Count")) {
            outlines->PutNumber("Count", count->GetNumber() + 1);
        }
    } else {
        outlines->Put("First", node);
        outlines->PutNumber("Count", 1);
    }
    outlines->Put("Last", node);
    node->Put("Parent", outlines);
}

}  // namespace PDF
}  // namespace mvn
