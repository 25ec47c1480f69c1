// mvntool annots: the annotations of every page handled in one of three ways, for checking the
// generated appearances against other renderers:
//   --regenerate  every appearance generated anew by the annotation's kind, the old one erased
//                 (Annot::RegenerateAppearance: check boxes and radio buttons keep their states'
//                 names); an annotation whose generation fails keeps its old appearance and is
//                 named by page and annotation, both counted from 1, and the run exits with 1
//                 after writing OUT
//   --strip       every "AP" erased only (renderers that generate appearances draw their own)
//   --drop        the annotations removed from the pages
// OUT is the document saved whole, without object streams. Encrypted input is refused: the
// fixed form of the command takes no password.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "Command.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/Annots/Annot.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Quintrel.h"
#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvntool {
namespace {

int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    const bool regenerate = Flag(args, "regenerate");
    const bool strip = Flag(args, "strip");
    const bool drop = Flag(args, "drop");
    if (regenerate + strip + drop != 1)
        throw UsageError{"give exactly one of --regenerate, --strip and --drop"};

    mvn::PDF::PDFDoc doc(mvn::UString(pos[0], mvn::UString::e_utf8_bytes));
    mvn::SDF::SDFDoc& sdf = *doc.GetSDFDoc();
    if (sdf.GetTrailer()->FindObj("Encrypt"))
        throw std::runtime_error("encrypted input is not supported");
    // Captions and stamps are measured with the standard fonts' metrics.
    mvn::Quintrel::LoadResourceDoc();
    mvn::PDF::Fnt::InitBase14Metrics();

    int annots = 0;
    int failed = 0;
    int page_number = 0;
    for (auto it = doc.PageBegin(), end = doc.PageEnd(); it != end; ++it) {
        ++page_number;
        mvn::SDF::Obj* page = it->GetSDFObj();
        if (drop) {
            if (page->FindObj("Annots")) {
                page->Erase("Annots");
                ++annots;
            }
            continue;
        }
        mvn::SDF::Obj* list = it->GetAnnots();
        if (!list || !list->IsArray()) continue;
        for (std::size_t i = 0; i < list->Size(); ++i) {
            const mvn::PDF::Annot annot(list->GetAt(i));
            if (!annot.IsValid()) continue;
            ++annots;
            if (!regenerate) {
                annot.GetSDFObj()->Erase("AP");
                continue;
            }
            try {
                mvn::PDF::Annot::RegenerateAppearance(annot);
            } catch (const mvn::Common::Exception& e) {
                ++failed;
                std::fprintf(stderr, "Error: page %d, annotation %zu: %s\n", page_number, i + 1,
                             e.GetMessage());
            }
        }
    }

    std::string header = sdf.GetImpl()->GetHeader();
    if (header.compare(0, 5, "%PDF-") != 0) header = "%PDF-1.7";
    sdf.Save(mvn::UString(pos[1], mvn::UString::e_utf8_bytes), mvn::SDF::e_no_object_streams,
             nullptr, header.c_str());
    if (drop)
        std::printf("annotations dropped from %d pages\n", annots);
    else
        std::printf("%d annotations %s, %d failed\n", annots - failed,
                    regenerate ? "regenerated" : "stripped", failed);
    return failed == 0 ? 0 : 1;
}

const Command kAnnots{"annots", "IN OUT --regenerate|--strip|--drop",
                      "--regenerate  erases every appearance and generates it anew; one\n"
                      "              that fails stays as it was and is named by page and\n"
                      "              annotation (from 1), and the run exits with 1\n"
                      "--strip       only erases every appearance\n"
                      "--drop        removes the annotations from the pages\n"
                      "OUT is the document saved whole (unencrypted input only).\n",
                      Run, "--regenerate --strip --drop"};

}  // namespace
}  // namespace mvntool
