// Fuzz target of the document structure: the input is a PDF file. It is opened, its outline is
// walked, every action and destination of the outline and of the pages' annotations is resolved,
// every object of the table that is an optional-content group or membership dictionary is
// evaluated, every page is imported into a new document and pushed back onto its pages, and the
// new document is saved into memory. Then the actions met are executed, the form is reset, its
// fields are hidden by name and form data naming them is merged, directly and through an
// ImportData action with the data embedded. Errors of the toolkit are expected on damaged input;
// a crash, a hang or a leak is not.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "PDF/PDFDoc.h"
#include "Support/DocStructWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mvn;
    try {
        PDF::PDFDoc doc(new Filters::ExtBufInputFilter(data, size));
        const std::string problems = test::WalkDocStructure(doc);
        if (!problems.empty()) {
            std::fprintf(stderr, "%s\n", problems.c_str());
            std::abort();
        }
    } catch (const Common::Exception&) {
    }
    return 0;
}
