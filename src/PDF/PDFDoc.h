#pragma once
// mvn::PDF::PDFDoc: the document handle of the PDF layer. It owns one object-layer document
// (always an mvn::SDF::SDFLinarDoc) and forwards most work to it; it adds the catalog
// recovery at open, the page-count rule, page iterators over the Pages tree, the refresh of
// form-field appearances after a successful security check, and the document-wide entry
// points of the page and form code.
//
// The catalog is the trailer's "Root" dictionary, the page tree root its "Pages" dictionary.

#include "Common/UString.h"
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

    // A new page dictionary in `doc` (not put into the tree): "Type" Page, "MediaBox" the four
    // numbers of the rectangle as given, "Resources" with the usual "ProcSet".
    static SDF::Obj* PageCreate(SDF::SDFDoc& doc, const Rect& media_box);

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
    // of every field and clears the flag. Never throws.
    void RefreshFieldAppearances();
    // Regenerates the appearance of every terminal field.
    void RegenerateFieldAppearances();

    // The "OCGs" array of the catalog's "OCProperties", or null.
    SDF::Obj* GetOCGs();
    // True when the document has optional-content groups and a default configuration.
    bool HasOC();

private:
    // Takes over `input` and opens the document on it.
    void Open(Filters::Filter* input);
    // Gives a trailer without "Root" the first catalog found in the object table.
    void EnsureRoot();
    // Erases the appearance of every terminal field.
    void EraseFieldAppearances();

    SDF::SDFDoc* mp_doc = nullptr;
};

}  // namespace PDF
}  // namespace mvn
