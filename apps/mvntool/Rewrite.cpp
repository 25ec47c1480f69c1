// mvntool rewrite: every page's content read and written again through the element writer into
// a new Contents stream (PDF/ContentRewrite.h), for checking the writer against the original
// pages with other renderers. OUT is the document saved whole, without object streams.
// Encrypted input is refused: the fixed form of the command takes no password.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "Command.h"
#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/ContentRewrite.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementWriter.h"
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
    mvn::PDF::PDFDoc doc(mvn::UString(pos[0], mvn::UString::e_utf8_bytes));
    mvn::SDF::SDFDoc& sdf = *doc.GetSDFDoc();
    if (sdf.GetTrailer()->FindObj("Encrypt"))
        throw std::runtime_error("encrypted input is not supported");

    // Text is laid out with the standard fonts' metrics, as when drawing.
    mvn::Quintrel::LoadResourceDoc();
    mvn::PDF::Fnt::InitBase14Metrics();
    mvn::PDF::ElementReader reader;
    mvn::PDF::ElementWriter writer;
    int pages = 0;
    for (auto it = doc.PageBegin(), end = doc.PageEnd(); it != end; ++it) {
        mvn::PDF::RewritePageContent(*it, reader, writer);
        ++pages;
    }

    // A full save without object streams, under the document's own header.
    std::string header = sdf.GetImpl()->GetHeader();
    if (header.compare(0, 5, "%PDF-") != 0) header = "%PDF-1.7";
    sdf.Save(mvn::UString(pos[1], mvn::UString::e_utf8_bytes), mvn::SDF::e_no_object_streams,
             nullptr, header.c_str());
    std::printf("%d pages rewritten\n", pages);
    return 0;
}

const Command kRewrite{"rewrite", "IN OUT",
                       "Reads every page's content and writes it again through the element "
                       "writer;\nOUT is the document saved whole (unencrypted input only).\n",
                       Run, ""};

}  // namespace
}  // namespace mvntool
