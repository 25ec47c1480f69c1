/*
 * Opens a document, finds the page asked for and walks its elements depth first, calling back for
 * a form before its contents. The tables are loaded before the document is opened. A failed read
 * is reported and skipped, so one bad element does not end the walk. The reader and a stack of
 * open forms are shared by every level of the recursion.
 */
#include "ContentTools.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/Font/Base14.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "SDF/Obj.h"
#include "Security.h"

namespace mvntool {

using namespace mvn;

void InitContentTables()
{
    // The static's initializer runs on the first call only; if it throws, the next call tries
    // again.
    static const bool done = [] {
        Quintrel::LoadResourceDoc();
        PDF::Fnt::InitBase14Metrics();
        return true;
    }();
    (void)done;
}

std::unique_ptr<PDF::PDFDoc> OpenDocument(const std::string& path, const std::string& password)
{
    InitContentTables();
    auto doc = std::make_unique<PDF::PDFDoc>(UString(path.c_str(), UString::e_utf8_bytes));
    if (!OpenSecurity(*doc, password)) throw std::runtime_error("the password is not correct");
    return doc;
}

PDF::Page PageOf(PDF::PDFDoc& doc, const std::string& number)
{
    const long n = ToLong(number, "PAGE");
    // Numbers below 1 become the end iterator, so "0" and "-3" fail like a page past the last. The
    // end test below must come before the iterator is dereferenced.
    PDF::PageIterator it = n >= 1 ? doc.GetPageIterator(static_cast<int>(n)) : doc.PageEnd();
    if (it == doc.PageEnd() || it->IsStandIn())
        throw UsageError{"the document has no page " + number};
    return *it;
}

namespace {

// Consecutive errors after which a level is given up (Next always moves on, so this only
// guards against a stream that fails at every step).
constexpr int kMaxErrors = 100000;

// Returns null at the end of the level or once `errors` reaches the limit; a successful read
// resets the count.
PDF::Element* NextElement(PDF::ElementReaderImpl& reader, int& errors)
{
    while (errors < kMaxErrors) {
        try {
            PDF::Element* e = reader.Next();
            errors = 0;
            return e;
        } catch (const Common::Exception& e) {
            std::fprintf(stderr, "warning: %s\n", e.GetMessage());
            ++errors;
        }
    }
    return nullptr;
}

void WalkLevel(PDF::ElementReaderImpl& reader, int depth, std::vector<SDF::Obj*>& open_forms,
               const std::function<void(PDF::Element&, int)>& visit)
{
    int errors = 0;
    while (PDF::Element* e = NextElement(reader, errors)) {
        visit(*e, depth);
        if (e->GetType() != PDF::Element::e_form) continue;
        SDF::Obj* form = e->GetXObject();
        bool open = false;
        for (SDF::Obj* f : open_forms) open = open || f == form;
        if (open) continue;
        try {
            reader.FormBegin();
        } catch (const Common::Exception& ex) {
            std::fprintf(stderr, "warning: %s\n", ex.GetMessage());
            // Nothing was begun, so neither the push nor End may run.
            continue;
        }
        open_forms.push_back(form);
        WalkLevel(reader, depth + 1, open_forms, visit);
        // Popping lets a form painted twice in a row be entered both times; only nesting inside
        // itself is cut off.
        open_forms.pop_back();
        reader.End();
    }
}

}  // namespace

void WalkElements(PDF::ElementReaderImpl& reader, const PDF::Page& page,
                  const std::function<void(PDF::Element&, int)>& visit)
{
    reader.Begin(page);
    std::vector<SDF::Obj*> open_forms;
    WalkLevel(reader, 0, open_forms, visit);
    reader.End();
}

std::string FormatNumber(double value)
{
    double r = std::round(value * 1000) / 1000;
    // -0.0004 rounds to -0, which compares equal to 0 and is replaced.
    if (r == 0) r = 0;  // no "-0"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", r);
    // The three decimals guarantee a point that stops the stripping: 100 goes from "100.000" to
    // "100." to "100".
    std::string s(buf);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace mvntool
