// mvntool merge: appends the pages of documents to the first one and saves the result, for
// checks of page import against other PDF readers.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "Common/UString.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvntool {
namespace {

std::unique_ptr<mvn::PDF::PDFDoc> Open(const std::string& path)
{
    auto doc = std::make_unique<mvn::PDF::PDFDoc>(mvn::UString(path, mvn::UString::e_utf8_bytes));
    doc->InitSecurityHandler();
    return doc;
}

int Run(const Args& args)
{
    Args pos;
    for (const std::string& arg : args) {
        if (arg.compare(0, 2, "--") == 0) break;
        pos.push_back(arg);
    }
    if (pos.size() < 2) throw UsageError{"merge takes OUT and at least one IN"};
    auto target = Open(pos[1]);
    std::vector<std::unique_ptr<mvn::PDF::PDFDoc>> sources;
    for (std::size_t i = 2; i < pos.size(); ++i) {
        sources.push_back(Open(pos[i]));
        mvn::PDF::PDFDoc& source = *sources.back();
        std::vector<mvn::SDF::Obj*> pages;
        for (auto it = source.PageBegin(); it != source.PageEnd(); ++it) {
            pages.push_back(it->GetSDFObj());
        }
        // All pages of one input in one import, so that a link from one of them to another
        // leads to the copy of that page (a page imported alone loses such destinations).
        for (mvn::SDF::Obj* page : target->ImportPages(pages)) target->PagePushBack(page);
    }
    target->GetSDFDoc()->Save(mvn::UString(pos[0], mvn::UString::e_utf8_bytes),
                              mvn::SDF::e_drop_unreferenced, nullptr, "%PDF-1.7");
    return 0;
}

const Command command("merge", "OUT IN...",
                      "  Every page of the second and later inputs is pushed back onto the\n"
                      "  first input's pages, each input's pages imported together (links\n"
                      "  between them lead to the copies); the result is saved in full to OUT.\n",
                      Run, "");

}  // namespace
}  // namespace mvntool
