// Opening speed: every PDF file of a folder is opened and every object of its cross-reference
// table loaded, by the toolkit and by libqpdf in this process, the two sides alternating round
// by round (the side that goes first changes each round). Prints the median round of each side
// and the median over the rounds of qpdf's time / ours ("speed": above 1 the toolkit is faster),
// once reading the files and once from memory (qpdf reads files in small seeks and reads, so the
// first figure also weighs the cost of system calls on the machine). Without libqpdf only the
// toolkit's side runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef MVN_BENCH_QPDF
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#endif

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/StdFile.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "Support/Alternate.h"
#include "Support/Corpus.h"

namespace {

using namespace mvn;
namespace fs = std::filesystem;

void PrintUsage(std::FILE* out)
{
    std::fprintf(
        out,
        "Usage: bench_open FOLDER [ROUNDS]\n"
        "Opens every PDF file in FOLDER/pdfs, FOLDER/damaged and FOLDER/encrypted (or, when\n"
        "none of them exists, in FOLDER itself) and loads every object of its cross-reference\n"
        "table, with the toolkit and with libqpdf in this process, the two sides alternating for\n"
        "ROUNDS rounds (default 9), once reading the files and once from memory. Prints the\n"
        "median time of a round of each side and the median of their ratio. User passwords\n"
        "are read from FOLDER/encrypted/PASSWORDS.tsv.\n"
        "The project's corpus:\n"
        "  bench_open %s\n",
        fs::weakly_canonical(fs::path(MVN_CORPUS_DIR)).string().c_str());
}

using mvn::bench::PdfFiles;
using mvn::bench::UserPasswords;

struct Job {
    std::string path;
    std::string password;             // empty: none needed
    std::vector<std::uint8_t> bytes;  // the file, read beforehand for the in-memory walks
};

// Where the walks read the files from.
enum class Source { kFile, kMemory };

// What one side did over all files.
struct Tally {
    std::size_t files = 0;    // opened
    std::size_t objects = 0;  // loaded
};

// Opens the file and loads every object.
void OursWalk(const Job& job, Source source, Tally& tally)
{
    try {
        Filters::Filter* input = nullptr;
        if (source == Source::kFile) {
            input = new Filters::StdFile(job.path.c_str());
        } else {
            input = new Filters::ExtBufInputFilter(job.bytes.data(), job.bytes.size());
        }
        SDF::SDFDoc doc(input);
        if (!job.password.empty()) doc.InitStdSecurityHandler(job.password.c_str());
        ++tally.files;
        SDF::DocImpl* impl = doc.GetImpl();
        for (std::size_t n = 0; n < impl->XRefSize(); ++n) {
            SDF::Indirect* e = impl->FindEntry(static_cast<std::uint32_t>(n));
            if (!e || e->IsFree()) continue;
            try {
                e->Load();
                ++tally.objects;
            } catch (const Common::Exception&) {
            }
        }
    } catch (const Common::Exception&) {
    }
}

#ifdef MVN_BENCH_QPDF
// The same with libqpdf: open (warnings kept quiet), then resolve every object of the
// cross-reference table (its entries in use; free ones are not listed).
void QpdfWalk(const Job& job, Source source, Tally& tally)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        const char* password = job.password.empty() ? nullptr : job.password.c_str();
        if (source == Source::kFile) {
            pdf.processFile(job.path.c_str(), password);
        } else {
            pdf.processMemoryFile(job.path.c_str(), reinterpret_cast<const char*>(job.bytes.data()),
                                  job.bytes.size(), password);
        }
        ++tally.files;
        for (const auto& entry : pdf.getXRefTable()) {
            try {
                pdf.getObject(entry.first).getTypeCode();
                ++tally.objects;
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
}
#endif

template <class Walk>
double TimeAll(const std::vector<Job>& jobs, Source source, Walk walk, Tally& tally)
{
    tally = {};
    const auto t0 = std::chrono::steady_clock::now();
    for (const Job& job : jobs) walk(job, source, tally);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The rounds of one source, the side that goes first changing each round; prints the medians.
void Compare(const std::vector<Job>& jobs, Source source, int rounds)
{
    std::vector<double> ours, theirs, speed;
    Tally ours_tally, theirs_tally;
    for (int r = 0; r < rounds; ++r) {
        double a = 0, b = 0;
        auto run_ours = [&] { a = TimeAll(jobs, source, OursWalk, ours_tally); };
#ifdef MVN_BENCH_QPDF
        auto run_theirs = [&] { b = TimeAll(jobs, source, QpdfWalk, theirs_tally); };
        if (r % 2 == 0) {
            run_ours();
            run_theirs();
        } else {
            run_theirs();
            run_ours();
        }
        theirs.push_back(b);
        speed.push_back(b / a);
#else
        run_ours();
#endif
        ours.push_back(a);
    }
    std::printf("%s\n", source == Source::kFile ? "Reading the files:"
                                                : "From memory (the files read beforehand):");
    std::printf("  toolkit: %.3f s  (files opened: %zu, objects loaded: %zu)\n",
                mvn::bench::Median(ours), ours_tally.files, ours_tally.objects);
#ifdef MVN_BENCH_QPDF
    std::printf("  libqpdf: %.3f s  (files opened: %zu, objects loaded: %zu)\n",
                mvn::bench::Median(theirs), theirs_tally.files, theirs_tally.objects);
    std::printf("  speed (libqpdf time / toolkit time, median of the rounds): %.2f\n",
                mvn::bench::Median(speed));
#else
    std::printf("  libqpdf: not built in (libqpdf-dev missing)\n");
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || std::string(argv[1]) == "--help") {
        PrintUsage(argc < 2 || argc > 3 ? stderr : stdout);
        return argc == 2 ? 0 : 2;
    }
    const fs::path root = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::map<std::string, std::string> passwords = UserPasswords(root);
    std::vector<Job> jobs;
    for (const std::string& f : PdfFiles(root)) {
        const auto pw = passwords.find(fs::path(f).filename().string());
        std::ifstream in(f, std::ios::binary);
        jobs.push_back({f, pw == passwords.end() ? std::string() : pw->second,
                        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                                  std::istreambuf_iterator<char>())});
    }
    if (jobs.empty()) {
        std::fprintf(stderr, "No PDF files in %s\n\n", root.string().c_str());
        PrintUsage(stderr);
        return 1;
    }
    std::printf("files: %zu, rounds: %d\n", jobs.size(), rounds);
    Compare(jobs, Source::kFile, rounds);
    Compare(jobs, Source::kMemory, rounds);
    return 0;
}
