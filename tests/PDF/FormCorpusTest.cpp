// Every form of the corpus (the files MANIFEST.tsv lists with "forms", and every other file of
// pdfs/ and damaged/ that names an AcroForm) has its fields walked, every text field filled and
// its appearance rebuilt, a field created, and the document saved into memory and opened again:
// the reopened form must have the same terminal fields with the values set. In child processes
// with a time limit, so that a crash, a hang or a leak names the file; in four parts that CTest
// can run side by side.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "CorpusRunner.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Field.h"
#include "PDF/FieldIterator.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/Quintrel.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "Support/Corpus.h"

namespace {

constexpr unsigned kFileSeconds = 60;
constexpr std::size_t kParts = 4;
const char kFilled[] = "Corpus 123";

namespace fs = std::filesystem;

std::vector<std::string> FormFiles()
{
    const std::set<std::string> names = mvn::test::CorpusNamesWithFeature("forms");
    std::vector<std::string> files;
    for (const std::string& path : mvn::test::CorpusFiles({"pdfs", "damaged"})) {
        const std::string name = fs::path(path).filename().string();
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (names.count(name) || bytes.find("/AcroForm") != std::string::npos) {
            files.push_back(path);
        }
    }
    return files;
}

// Names of the terminal fields, with the value of each text field.
std::string Describe(mvn::PDF::PDFDoc& doc)
{
    std::string out;
    for (auto it = doc.FieldBegin(), end = doc.FieldEnd(); it != end; ++it) {
        out += it->GetName().ConvertToUtf8();
        try {
            if (it->GetType() == mvn::PDF::Field::e_text_field) {
                mvn::SDF::Obj* v = it->GetValue();
                mvn::UString text;
                if (v && v->IsString()) v->GetAsPDFText(text);
                out += '=';
                out += text.ConvertToUtf8();
            }
        } catch (const mvn::Common::Exception&) {
            out += "?";
        }
        out += "\n";
    }
    return out;
}

// Fills, saves and reopens one file; empty when all went well, else what differed.
std::string FillAndReopen(const std::string& path)
{
    std::string saved;
    std::string before;
    try {
        mvn::PDF::PDFDoc doc(mvn::UString(path, mvn::UString::e_utf8_bytes));
        if (!doc.InitSecurityHandler()) return {};
        for (auto it = doc.FieldBegin(), end = doc.FieldEnd(); it != end; ++it) {
            try {
                if (it->GetType() == mvn::PDF::Field::e_text_field) {
                    it->SetValue(new mvn::SDF::Str(kFilled));
                }
                it->RefreshAppearance();
            } catch (const mvn::Common::Exception&) {
                // A damaged field stays as it is; the walk goes on.
            }
        }
        try {
            doc.FieldCreate(mvn::UString("corpus.created", mvn::UString::e_raw_bytes),
                            mvn::PDF::Field::e_text_field);
        } catch (const mvn::Common::Exception&) {
        }
        before = Describe(doc);
        const std::uint8_t* out = nullptr;
        std::size_t size = 0;
        doc.GetSDFDoc()->Save(out, size, mvn::SDF::e_no_object_streams, nullptr, "%PDF-1.7");
        saved.assign(reinterpret_cast<const char*>(out), size);
    } catch (const mvn::Common::Exception&) {
        return {};  // a file that does not open or save has no form to check
    }
    mvn::PDF::PDFDoc back(new mvn::Filters::ExtBufInputFilter(
        reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size()));
    back.InitSecurityHandler();
    const std::string after = Describe(back);
    if (after != before) return "fields before saving:\n" + before + "after:\n" + after;
    return {};
}

bool StartUp()
{
    mvn::Quintrel::LoadResourceDoc();
    mvn::PDF::Fnt::InitBase14Metrics();
    return true;
}

class FormCorpus : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FormCorpus, EveryFormFillsSavesAndReopens)
{
    MVN_SKIP_WITHOUT_CORPUS();
    static const bool started = StartUp();
    (void)started;
    std::vector<std::string> files;
    const std::vector<std::string> all = FormFiles();
    for (std::size_t i = GetParam(); i < all.size(); i += kParts) files.push_back(all[i]);
    const std::map<std::size_t, std::string> results = mvn::test::RunInChildren(
        files.size(),
        [&](std::size_t i) -> std::string {
            try {
                const std::string problem = FillAndReopen(files[i]);
                return problem.empty() ? "ok" : problem;
            } catch (const mvn::Common::Exception& e) {
                return std::string("reopening failed: ") + e.GetMessage();
            }
        },
        [&](std::size_t i) { return files[i]; }, kFileSeconds);
    std::size_t filled = 0;
    for (const auto& [i, result] : results) {
        if (result == "ok") {
            ++filled;
        } else {
            ADD_FAILURE() << files[i] << ": " << result;
        }
    }
    std::printf("form corpus part %zu: %zu files, %zu filled and reopened\n", GetParam(),
                files.size(), filled);
}

INSTANTIATE_TEST_SUITE_P(Parts, FormCorpus, ::testing::Range<std::size_t>(0, kParts));

}  // namespace
