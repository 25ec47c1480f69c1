// mvntool import-image: a one-page document showing an image file (JPEG, JPEG 2000, TIFF, HD
// Photo) at one pixel per point, for checks of the import readers against other readers.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "Common/UString.h"
#include "Image/Image.h"
#include "PDF/ImageImport.h"
#include "PDF/ImageImportTIFF.h"
#include "PDF/PDFDoc.h"
#include "PDF/Rect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvntool {
namespace {

// Loads the whole image file into memory, makes an image object of it, wraps that as an XObject
// and builds the smallest document around it by hand: one page, a page tree node and a catalog.
// The file is saved last, so an input that cannot be opened returns 1 before any output is made.
int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    std::ifstream file(pos[0], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "Error: cannot read %s\n", pos[0].c_str());
        return 1;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    std::unique_ptr<mvn::Img::Image> image;
    // The type is detected first because both branches move the bytes away; don't use them
    // afterwards.
    if (mvn::Img::Image::DetectType(bytes.data(), bytes.size()) == mvn::Img::Image::e_tiff) {
        image = mvn::PDF::OpenTIFFForImport(std::move(bytes));
    } else {
        image = mvn::Img::Image::Create(std::move(bytes));
    }
    mvn::SDF::SDFDoc doc;
    mvn::SDF::Obj* xobject = mvn::PDF::CreateImageXObject(doc, *image);
    const double w = image->GetWidth();
    const double h = image->GetHeight();
    mvn::SDF::Obj* page = mvn::PDF::PDFDoc::PageCreate(doc, mvn::PDF::Rect(0, 0, w, h));
    page->FindObj("Resources")->PutDict("XObject")->Put("Im0", xobject);
    // PDF draws an image in the unit square, so the matrix stretches it over the page: 640 by 480
    // pixels give "640 0 0 480 0 0 cm /Im0 Do". Im0 must match the resource name above.
    const std::string content = std::to_string(image->GetWidth()) + " 0 0 " +
                                std::to_string(image->GetHeight()) + " 0 0 cm /Im0 Do\n";
    page->Put("Contents",
              doc.CreateIndirectStream(reinterpret_cast<const std::uint8_t*>(content.data()),
                                       content.size()));
    mvn::SDF::Obj* pages = doc.CreateIndirectDict();
    pages->PutName("Type", "Pages");
    // Kids and Parent must point at each other, and Count must equal the number of pages below
    // this node.
    pages->PutArray("Kids")->PushBack(page);
    pages->PutNumber("Count", 1);
    page->Put("Parent", pages);
    mvn::SDF::Obj* catalog = doc.CreateIndirectDict();
    catalog->PutName("Type", "Catalog");
    catalog->Put("Pages", pages);
    doc.GetTrailer()->Put("Root", catalog);
    doc.Save(mvn::UString(pos[1], mvn::UString::e_utf8_bytes), 0, nullptr, "%PDF-1.7");
    return 0;
}

const Command command("import-image", "IMG OUT", "", Run, "");

}  // namespace
}  // namespace mvntool
