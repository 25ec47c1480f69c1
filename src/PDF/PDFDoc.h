#pragma once
// mvn::PDF::PDFDoc: the document handle of the PDF layer. It owns one object-layer document
// (always an mvn::SDF::SDFLinarDoc) and forwards most work to it; it adds the catalog
// recovery at open, the page-count rule, page iterators over the Pages tree, the refresh of
// form-field appearances after a successful security check, and the document-wide entry
// points of the page and form code.
//
// The catalog is the trailer's "Root" dictionary, the page tree root its "Pages" dictionary.

#include <map>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "PDF/Bookmark.h"
#include "PDF/Field.h"
#include "PDF/FieldIterator.h"
#include "PDF/OCG/Config.h"
#include "PDF/PageIterator.h"
#include "PDF/Rect.h"

namespace mvn {
namespace Filters {
class Filter;
}
namespace SDF {
class Obj;
class SDFDoc;
class SecurityHandler;
}  // namespace SDF

namespace PDF {

class PDFDoc {
public:
    // Opens the file at `path` for reading. Errors of the file and of the opening pass through.
    explicit PDFDoc(const UString& path);
    // Opens a document on `input`, which the document takes over in every case.
    explicit PDFDoc(Filters::Filter* input);
    ~PDFDoc();
    PDFDoc(const PDFDoc&) = delete;
    PDFDoc& operator=(const PDFDoc&) = delete;

    SDF::SDFDoc* GetSDFDoc() const { return mp_doc; }

    // The catalog; throws "Doc root not found" when the trailer has none.
    SDF::Obj* GetRoot();
    // The catalog's "Pages" (a required key).
    SDF::Obj* GetPages();
    // The Pages root's "Count" truncated toward zero, as stored (not checked against the
    // tree); 1 when there is no "Count" or it is not a number.
    int GetPageCount();
    // The same count for an object-layer document.
    static int GetPageCount(SDF::SDFDoc& doc);

    // At page 1, or at the end position when the page count is 0.
    PageIterator PageBegin();
    // The end position: page number 0, current page the Pages root.
    PageIterator PageEnd();
    // At that page, or at the end position when the tree has no such page.
    PageIterator GetPageIterator(int page_number);
    // At that page; where the tree has no such page (it holds fewer pages than it counts), at
    // the last page it holds before it that stepping from page 1 reaches (not past the root's
    // Count); at the end position when there is none.
    PageIterator GetLastPageIterator(int page_number);

    // A new page dictionary in `doc` (not put into the tree): "Type" Page, "MediaBox" the four
    // numbers of the rectangle as given, "Resources" with the usual "ProcSet".
    static SDF::Obj* PageCreate(SDF::SDFDoc& doc, const Rect& media_box);

    // Inserts `page` before the iterator's page, or after the last page when the iterator is
    // at the end position (the iterator is then moved to the last page when there is one).
    // Inherited attributes of the nodes above the insertion point are pushed down to their
    // pages first, so that no existing page changes and the new page inherits nothing it did
    // not bring. A page of another document is imported; a page of this document already in
    // the tree is copied (with its own copies of its annotations). A Kids array that grows
    // above 10 entries is split, keeping 5.
    void PageInsert(PageIterator& where, SDF::Obj* page);
    // PageInsert at PageEnd.
    void PagePushBack(SDF::Obj* page);

    // Copies pages of one other document into this one (not into its tree): the page keys
    // that belong to a page, inherited attributes, annotations with links retargeted at the
    // copies of imported pages, optional content, the form's default resources and the
    // document JavaScript; with `import_bookmarks` also the outline items that lead to
    // imported pages. The source document is left as it was, its change marks included.
    std::vector<SDF::Obj*> ImportPages(const std::vector<SDF::Obj*>& pages,
                                       bool import_bookmarks = false);

    // From source page to imported page.
    using PageMap = std::map<SDF::Obj*, SDF::Obj*>;
    // After `new_page` was made from `src_page`: points the new page's annotations at it and,
    // with a page map, retargets links and additional actions at imported pages. An
    // annotation the new page shares with the source page is left alone.
    static void FixAnnotsAndFields(SDF::Obj* src_page, SDF::Obj* new_page, SDF::SDFDoc& doc,
                                   const PageMap* page_map);
    // Gives `copy` a "Dest" at the mapped page when `src` (of the same annotation type) leads
    // through a GoTo action or a destination to a page of the map.
    static void FixLinkDest(SDF::Obj* src, SDF::Obj* copy, SDF::SDFDoc& doc,
                            const PageMap& page_map);
    // Re-creates in `copy`'s "AA" the GoTo entries of `src`'s "AA" that lead to mapped pages,
    // in key order, up to the first entry that does not.
    static void FixAdditionalActions(SDF::Obj* src, SDF::Obj* copy, SDF::SDFDoc& doc,
                                     const PageMap& page_map);

    // A new indirect empty array.
    SDF::Obj* CreateIndirectArray();

    // The document's recursive lock.
    void Lock();
    void Unlock();

    // The security handler, null when the document is not encrypted.
    SDF::SecurityHandler* GetSecurityHandler();
    // Applies a password with the standard security handler. False, without an error, when the
    // password is refused. After success the form-field appearances are refreshed.
    bool InitStdSecurityHandler(const char* password);
    // Applies the security handler registered for the document's encryption without
    // credentials; true for a document that is not encrypted. After success the form-field
    // appearances are refreshed.
    bool InitSecurityHandler();

    // The catalog's "AcroForm", or null.
    SDF::Obj* GetAcroForm();
    // When the form asks for appearances ("NeedAppearances" true), regenerates the appearances
    // of every field and clears the flag. A text or choice field whose regeneration fails is
    // regenerated once more from a new appearance, as if it had none; the appearances of other
    // fields are never erased. A field that still fails keeps the appearance it had (none when
    // it had none), is recorded (GetFieldAppearanceFailures), and the flag stays set, as for an
    // entry without a field type (no appearance to generate, not recorded). Never throws.
    void RefreshFieldAppearances();
    // A widget whose field's appearance RefreshFieldAppearances could not generate, and why
    // (the error, which names the field).
    struct FieldAppearanceFailure {
        SDF::Obj* widget;
        std::string message;
    };
    // The failures of the last RefreshFieldAppearances that regenerated appearances, in the
    // order of the fields; empty when it had none to regenerate or none failed.
    const std::vector<FieldAppearanceFailure>& GetFieldAppearanceFailures() const
    {
        return m_field_failures;
    }
    // Regenerates the appearance of every terminal field; the first error passes through.
    void RegenerateFieldAppearances();
    static void RegenerateFieldAppearances(SDF::SDFDoc& doc);

    // At the first terminal field of the form; the end iterator without "AcroForm" or "Fields".
    FieldIterator FieldBegin();
    FieldIterator FieldEnd();
    // At the first terminal field whose full name is `name`, else FieldEnd.
    FieldIterator GetField(const UString& name);
    static FieldIterator GetField(SDF::SDFDoc& doc, const UString& name);
    // Sets each field named by a field of the FDF document `fdf` to a clone of the FDF field's
    // value (a field without value gets a Null; stream values are skipped), then regenerates
    // the appearances of the fields set, every widget of each; the other fields keep theirs.
    // FDF fields that name no field are skipped. A field whose appearance cannot be generated
    // keeps the one it had and is returned, with the error that names it; the fields after it
    // are still regenerated.
    std::vector<FieldAppearanceFailure> FDFMerge(SDF::SDFDoc& fdf);
    // The same into the form of `doc` (the ImportData action has no document handle).
    static std::vector<FieldAppearanceFailure> FDFMerge(SDF::SDFDoc& doc, SDF::SDFDoc& fdf);
    // The same for XFDF data read from `input` (taken over): each value goes to the field of
    // its path, as a name for buttons and as a text string for every other field.
    std::vector<FieldAppearanceFailure> XFDFMerge(Filters::Filter* input);

    // The field `name` of `type`, created with its missing nodes, or a new widget of the
    // existing field of that name (see acroforms::InteractiveFieldCreate).
    Field FieldCreate(const UString& name, Field::Type type);

    // The "OCGs" array of the catalog's "OCProperties", or null.
    SDF::Obj* GetOCGs();
    // The default configuration: the "D" dictionary of the catalog's "OCProperties"; a handle
    // over null when there is none.
    OCG::Config GetOCGConfig();
    // True when the document has optional-content groups and a default configuration.
    bool HasOC();

    // The first top-level item of the outline; an invalid item when there is no outline or
    // the outline has a loop.
    Bookmark GetFirstBookmark();
    // Appends a top-level item (making the outline when there is none).
    void AddRootBookmark(const Bookmark& item);

private:
    // Takes over `input` and opens the document on it.
    void Open(Filters::Filter* input);
    // Gives a trailer without "Root" the first catalog found in the object table.
    void EnsureRoot();

    SDF::SDFDoc* mp_doc = nullptr;
    std::vector<FieldAppearanceFailure> m_field_failures;
};

}  // namespace PDF
}  // namespace mvn
