// Every image XObject of the shared corpus goes through every image converter and into a
// bitmap, and every shading is asked for its colours or meshed (Support/ImageShadingWork.h),
// each file in a child process with a time limit, so that a crash, a hang or (under the leak
// checker) a leak names the file. Errors of the toolkit on damaged files are expected.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "CorpusRunner.h"
#include "PDF/Image.h"
#include "PDF/PDFDoc.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Corpus.h"
#include "Support/ImageShadingWork.h"

using namespace mvn;
namespace fs = std::filesystem;

namespace {

// Seconds one file may take under the sanitizers.
constexpr unsigned k_file_seconds = 120;
// Bytes drained from each converter, and the largest image turned into a bitmap.
constexpr std::uint64_t k_max_bytes = std::uint64_t(8) << 20;
// 4194304 pixels, for example 2048 x 2048.
constexpr std::uint64_t k_max_bitmap_pixels = std::uint64_t(1) << 22;

// An empty password is a valid one, so has_password, not an empty string, tells whether the table
// had an entry for the file.
struct CorpusFile {
    std::string path;
    std::string name;
    std::string password;
    bool has_password = false;
};

// Reads the password table first, then gathers the .pdf files of the three directories and
// attaches the passwords by file name.
std::vector<CorpusFile> Files()
{
    // Keyed by the bare file name without its directory, so an entry applies to a file of that
    // name in any of the three directories.
    std::map<std::string, std::string> passwords;
    std::ifstream in(test::CorpusDir() / "encrypted" / "PASSWORDS.tsv");
    std::string line;
    // The first line is dropped as a heading. If the table cannot be opened, the reads fail and
    // the map stays empty.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, user;
        // A line that ends right after its first tab has no second field for getline and is
        // skipped, which is why an empty password is spelt (empty).
        if (!std::getline(fields, file, '\t') || !std::getline(fields, user, '\t')) continue;
        // An (unknown) password makes no entry, so such a file is opened like one that is not
        // listed.
        if (user != "(unknown)") passwords[file] = user == "(empty)" ? std::string() : user;
    }
    std::vector<CorpusFile> files;
    for (const char* sub : {"pdfs", "damaged", "encrypted"}) {
        const fs::path dir = test::CorpusDir() / sub;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (!e.is_regular_file() || e.path().extension() != ".pdf") continue;
            CorpusFile f;
            f.path = e.path().string();
            // The directory prefix keeps files of the same name in different directories apart in
            // the results.
            f.name = std::string(sub) + "/" + e.path().filename().string();
            auto it = passwords.find(e.path().filename().string());
            if (it != passwords.end()) {
                f.has_password = true;
                f.password = it->second;
            }
            files.push_back(f);
        }
    }
    // Directory iteration has no specified order; sorting gives each file the same index on every
    // run over the same corpus.
    std::sort(files.begin(), files.end(),
              [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
    return files;
}

// "images I shadings S: <image work>; <shading work>", or the error that stopped the file.
std::string Walk(const CorpusFile& file)
{
    test::WorkCount images;
    test::WorkCount shadings;
    std::size_t image_count = 0;
    std::size_t shading_count = 0;
    try {
        PDF::PDFDoc doc(UString(file.path.c_str(), UString::e_utf8_bytes));
        if (file.has_password) {
            doc.InitStdSecurityHandler(file.password.c_str());
        } else {
            doc.InitSecurityHandler();
        }
        SDF::SDFDoc* sdf = doc.GetSDFDoc();
        const std::size_t size = sdf->XRefSize();
        // Object 0 heads the free list in a PDF cross-reference table and is never a real object,
        // so the walk starts at 1.
        for (std::size_t num = 1; num < size; ++num) {
            // An error in one object ends only that object's work. The outer handler is left with
            // errors from opening the document, setting up its security or reading the table size.
            try {
                SDF::Obj* obj = sdf->GetObj(static_cast<std::uint32_t>(num));
                if (obj == nullptr || obj->IsFree() || !(obj->IsDict() || obj->IsStream()))
                    continue;
                SDF::Obj* subtype = obj->FindObj("Subtype");
                if (obj->IsStream() && subtype != nullptr && subtype->IsName() &&
                    std::string(subtype->GetName()) == "Image") {
                    // Counted before the image is built, so one whose conversion throws is still
                    // in the total.
                    ++image_count;
                    PDF::Image image(obj);
                    test::ConvertImage(image, k_max_bytes, k_max_bitmap_pixels, images);
                } else if (obj->FindObj("ShadingType") != nullptr) {
                    // Plain dictionaries get here as well as streams, as PDF allows both forms for
                    // shadings.
                    ++shading_count;
                    // Caught here rather than by the handler around the object, so that the
                    // failure is counted in the shading work.
                    try {
                        PDF::Shading shading(obj);
                        test::UseShading(shading, shadings);
                    } catch (const Common::Exception&) {
                        ++shadings.failed;
                    }
                }
            } catch (const Common::Exception&) {
            }
        }
    } catch (const Common::Exception& e) {
        // The test recognises a stopped file by this leading word.
        return std::string("error: ") + e.GetMessage();
    }
    // The test searches this text for "images 0 " at the start and for " shadings 0:", so the
    // wording, spaces and colon must change together with those searches.
    return "images " + std::to_string(image_count) + " shadings " + std::to_string(shading_count) +
           ": " + images.ToString() + "; " + shadings.ToString();
}

TEST(ImageShadingCorpus, EveryImageConvertsAndEveryShadingMeshes)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<CorpusFile> files = Files();
    // The second function names a file by index for the runner; results come back paired with the
    // same index, which the loop below uses to find the name again.
    const auto results = test::RunInChildren(
        files.size(), [&](std::size_t i) { return Walk(files[i]); },
        [&](std::size_t i) { return files[i].name; }, k_file_seconds);
    const bool verbose = std::getenv("MVN_IMAGE_CORPUS_VERBOSE") != nullptr;
    std::size_t with_images = 0;
    std::size_t with_shadings = 0;
    for (const auto& [i, result] : results) {
        if (verbose) std::printf("%s\t%s\n", files[i].name.c_str(), result.c_str());
        // rfind with position 0 only matches at the start of the text, so this asks whether the
        // result begins with the given words.
        if (result.rfind("images 0 ", 0) != 0 && result.rfind("error", 0) != 0) ++with_images;
        // An error text has no shading count at all and would pass the first half, hence the
        // second.
        if (result.find(" shadings 0:") == std::string::npos && result.rfind("error", 0) != 0)
            ++with_shadings;
    }
    std::printf("%zu files, %zu with images, %zu with shadings\n", files.size(), with_images,
                with_shadings);
    // An error text is a result too, so damaged files do not fail the test.
    EXPECT_EQ(results.size(), files.size());
}

}  // namespace
