#pragma once
// Rewriting a page's content through the element writer: every element the content reader
// hands out for the page is written again, in order, into one new content stream, which
// becomes the page's Contents. Forms, images and patterns stay the objects they were; only the
// page's own content is read and written.
//
// The new stream's resource dictionary starts as a copy of the page's resources (each category
// a new dictionary whose entries refer to the same objects), so that indirect resources keep
// their names and a form without resources of its own still finds the names it looks up in the
// page's. It becomes the page's Resources.

#include <functional>

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class Element;
class ElementReader;
class ElementWriter;
class Page;

// Rewrites the content of `page` with `reader` and `writer` (both reused from page to page).
// `observe`, when given, sees each element once it is written. An operator the reader cannot
// use, or an element the writer cannot take, is left out, as drawing leaves it out. Returns
// the new content stream.
SDF::Obj* RewritePageContent(const Page& page, ElementReader& reader, ElementWriter& writer,
                             const std::function<void(Element&)>& observe = nullptr);

}  // namespace PDF
}  // namespace mvn
