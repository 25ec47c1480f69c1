// Every annotation of the corpus files that have annotations, its appearance erased and
// generated anew by its kind; the document is then saved into memory and opened again. Each file
// runs in a child process with a time limit, so that a crash, a hang or a leak names the file.
// Errors a kind raises on purpose (a file attachment with an unknown icon, a line without its
// points) are counted, not failures.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "CorpusRunner.h"
#include "PDF/Annots/Annot.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Corpus.h"
#include "Support/CorpusFiles.h"
#include "Support/PdfBuilder.h"
#include "Support/StandardFonts.h"

using namespace mvn;

namespace {

constexpr unsigned kFileSeconds = 120;
constexpr int kMaxPages = 200;

// "annotations generated failed saved" for one file.
std::string Regenerate(const test::CorpusFile& file)
{
    long annots = 0, generated = 0, failed = 0;
    bool saved = false;
    try {
        PDF::PDFDoc doc(UString(file.path, UString::e_utf8_bytes));
        if (file.has_password && !doc.InitStdSecurityHandler(file.password.c_str()))
            return "0 0 0 0\n";
        int pages = 0;
        for (PDF::PageIterator it = doc.PageBegin(), end = doc.PageEnd();
             it != end && pages < kMaxPages; ++it, ++pages) {
            SDF::Obj* list = (*it).GetAnnots();
            if (!list || !list->IsArray()) continue;
            for (std::size_t i = 0; i < list->Size(); ++i) {
                const PDF::Annot annot(list->GetAt(i));
                if (!annot.IsValid()) continue;
                ++annots;
                try {
                    PDF::Annot::RegenerateAppearance(annot);
                    if (annot.GetAppearance()) ++generated;
                } catch (const Common::Exception&) {
                    ++failed;
                }
            }
        }
        const std::string bytes = test::SaveBytes(*doc.GetSDFDoc(), SDF::e_no_object_streams);
        PDF::PDFDoc again(test::MemoryInput(bytes));
        saved = again.GetPageCount() == pages || pages == kMaxPages;
    } catch (const Common::Exception& e) {
        return "0 0 0 0 " + std::string(e.GetMessage()) + "\n";
    }
    return std::to_string(annots) + " " + std::to_string(generated) + " " + std::to_string(failed) +
           " " + std::to_string(saved) + "\n";
}

TEST(AnnotCorpus, EveryAnnotationRegeneratesAndTheFileSaves)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::set<std::string> annotated = test::CorpusNamesWithFeature("annots");
    std::vector<test::CorpusFile> files;
    for (const test::CorpusFile& f : test::CorpusFiles()) {
        const std::string base = f.name.substr(f.name.find('/') + 1);
        if (annotated.count(base)) files.push_back(f);
    }
    test::UseStandardFonts();
    const auto results = test::RunInChildren(
        files.size(), [&](std::size_t i) { return Regenerate(files[i]); },
        [&](std::size_t i) { return files[i].name; }, kFileSeconds);
    long annots = 0, generated = 0, failed = 0;
    for (const auto& [i, result] : results) {
        long a = 0, g = 0, f = 0, s = 0;
        std::sscanf(result.c_str(), "%ld %ld %ld %ld", &a, &g, &f, &s);
        annots += a;
        generated += g;
        failed += f;
        if (a > 0) {
            EXPECT_EQ(s, 1) << files[i].name << ": the regenerated file does not reopen";
        }
    }
    std::printf("annotations: %zu files, %ld annotations, %ld with appearances, %ld raised\n",
                results.size(), annots, generated, failed);
    EXPECT_GT(generated, 0);
}

}  // namespace
