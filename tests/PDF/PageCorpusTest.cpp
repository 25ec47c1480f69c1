// Every file of the shared corpus is opened as a PDF document (encrypted ones with their
// passwords) and all its pages are walked: the page count, the boxes and the rotation of each
// page are printed. Each file runs in a child process with a time limit, so that a crash, a
// hang or (under the leak checker) a leak names the file.
//
// When an independent reader (mutool) is installed, every file it reads without a warning is
// compared with it: the number of pages reached by walking, and for each page the page object,
// its media box (inherited, as stored) and its rotation must agree. mutool runs a small script
// that prints its own page count, and for each page it finds, the page object, the rotation
// of its page transform and the "MediaBox" reached through "Parent".

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "CorpusRunner.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "SDF/Obj.h"
#include "Support/CorpusFiles.h"

using namespace mvn;
namespace fs = std::filesystem;

namespace {

// Seconds one file may take (the sanitizers slow everything down).
constexpr unsigned kFileSeconds = 60;
// Pages walked at most per file.
constexpr int kMaxPages = 20000;

using test::CorpusFile;

std::vector<CorpusFile> Files() { return test::CorpusFiles(); }

// What a walk found.
struct PageInfo {
    bool ok = false;
    long long obj_num = -1;          // the page object's number; -1 for a direct object
    double media[4] = {0, 0, 0, 0};  // normalised
    double crop[4] = {0, 0, 0, 0};   // normalised
    int rotate = 0;                  // degrees
    std::string error;
};

struct WalkResult {
    bool opened = false;
    std::string error;  // of the opening, or of the walk when it stopped early
    bool walk_complete = false;
    int count = 0;  // the document's page count
    std::vector<PageInfo> pages;
};

std::string FormatBox(const double b[4])
{
    char text[128];
    std::snprintf(text, sizeof text, "%g %g %g %g", b[0], b[1], b[2], b[3]);
    return text;
}

// The report a child sends for a file: one line per fact.
std::string Serialize(const WalkResult& r)
{
    std::string out;
    out += "opened " + std::to_string(r.opened) + "\n";
    out += "complete " + std::to_string(r.walk_complete) + "\n";
    out += "count " + std::to_string(r.count) + "\n";
    for (const PageInfo& p : r.pages) {
        char line[512];
        if (p.ok) {
            std::snprintf(line, sizeof line,
                          "page %lld %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %d\n",
                          p.obj_num, p.media[0], p.media[1], p.media[2], p.media[3], p.crop[0],
                          p.crop[1], p.crop[2], p.crop[3], p.rotate);
        } else {
            std::snprintf(line, sizeof line, "pageerror %s\n", p.error.c_str());
        }
        out += line;
    }
    std::string error = r.error;
    std::replace(error.begin(), error.end(), '\n', ' ');
    out += "error " + error + "\n";
    return out;
}

WalkResult Deserialize(const std::string& text)
{
    WalkResult r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string key;
        f >> key;
        if (key == "opened") {
            f >> r.opened;
        } else if (key == "complete") {
            f >> r.walk_complete;
        } else if (key == "count") {
            f >> r.count;
        } else if (key == "page") {
            PageInfo p;
            p.ok = true;
            f >> p.obj_num;
            for (double& v : p.media) f >> v;
            for (double& v : p.crop) f >> v;
            f >> p.rotate;
            r.pages.push_back(p);
        } else if (key == "pageerror") {
            PageInfo p;
            std::getline(f, p.error);
            r.pages.push_back(p);
        } else if (key == "error") {
            std::getline(f, r.error);
        }
    }
    return r;
}

void Normalized(PDF::Rect r, double out[4])
{
    r.Normalize();
    out[0] = r.x1;
    out[1] = r.y1;
    out[2] = r.x2;
    out[3] = r.y2;
}

WalkResult Walk(const CorpusFile& file)
{
    WalkResult r;
    try {
        PDF::PDFDoc doc(UString(file.path, UString::e_utf8_bytes));
        r.opened = true;
        if (file.has_password ? !doc.InitStdSecurityHandler(file.password.c_str())
                              : !doc.InitSecurityHandler()) {
            r.error = "password refused";
        }
        r.count = doc.GetPageCount();
        PDF::PageIterator end = doc.PageEnd();
        for (PDF::PageIterator it = doc.PageBegin(); it != end; it.increment()) {
            if (static_cast<int>(r.pages.size()) >= kMaxPages) {
                r.error = "page limit";
                return r;
            }
            PageInfo p;
            try {
                SDF::Obj* page = it->GetSDFObj();
                if (page->IsIndirect()) p.obj_num = page->GetObjNum();
                Normalized(it->GetMediaBox(), p.media);
                Normalized(it->GetCropBox(), p.crop);
                p.rotate = it->GetRotation() * 90;
                p.ok = true;
            } catch (const Common::Exception& e) {
                p.error = e.GetMessage();
            }
            r.pages.push_back(p);
        }
        r.walk_complete = true;
    } catch (const Common::Exception& e) {
        r.error = e.GetMessage();
    }
    return r;
}

// The independent reader -------------------------------------------------------------------

std::string FindMutool()
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir) / "mutool";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

struct ReferencePage {
    long long obj_num = -1;
    int rotate = 0;
    bool has_media = false;
    double media[4] = {0, 0, 0, 0};  // normalised
};

struct Reference {
    bool clean = false;  // read without a warning or an error
    int count = 0;
    std::vector<ReferencePage> pages;
};

// Prints "count N", then per page "page <object number> <rotation> <l b r t | none>".
const char* const kReferenceScript = R"(
var doc = new PDFDocument(scriptArgs[0]);
if (scriptArgs.length > 1 && doc.needsPassword()) doc.authenticatePassword(scriptArgs[1]);
var n = doc.countPages();
print("count " + n);
function present(v) { return v !== undefined && v !== null && !v.isNull(); }
function inherited(p, key) {
  for (var depth = 0; depth < 4096 && present(p) && p.isDictionary(); ++depth) {
    var v = p.get(key);
    if (present(v)) return v;
    p = p.get("Parent");
  }
  return null;
}
for (var i = 0; i < n; ++i) {
  var p = doc.findPage(i);
  var num = p.isIndirect() ? p.asIndirect() : -1;
  var m = inherited(p, "MediaBox");
  var media = "none";
  if (m && m.isArray() && m.length >= 4)
    media = [0, 1, 2, 3].map(function (k) { return m.get(k).valueOf(); }).join(" ");
  var t = doc.loadPage(i).getTransform();
  var rot = t[1] > 0.5 ? 90 : t[1] < -0.5 ? 270 : t[0] < -0.5 ? 180 : 0;
  print("page " + num + " " + rot + " " + media);
}
)";

Reference RunMutool(const std::string& mutool, const CorpusFile& file, const fs::path& scratch)
{
    Reference ref;
    const fs::path script = scratch / "pages.js";
    if (!fs::exists(script)) std::ofstream(script) << kReferenceScript;
    const fs::path err = scratch / "stderr.txt";
    // The reader gets the same time limit as the walk.
    std::string command = "timeout " + std::to_string(kFileSeconds) + " '" + mutool + "' run '" +
                          script.string() + "' '" + file.path + "'";
    if (file.has_password && !file.password.empty()) command += " '" + file.password + "'";
    command += " 2>'" + err.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return ref;
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    std::ifstream err_in(err);
    const std::string err_text((std::istreambuf_iterator<char>(err_in)),
                               std::istreambuf_iterator<char>());
    ref.clean = status == 0 && err_text.empty();
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string key;
        f >> key;
        if (key == "count") {
            f >> ref.count;
        } else if (key == "page") {
            ReferencePage p;
            std::string first;
            f >> p.obj_num >> p.rotate >> first;
            if (first != "none") {
                p.has_media = true;
                p.media[0] = std::strtod(first.c_str(), nullptr);
                f >> p.media[1] >> p.media[2] >> p.media[3];
                Normalized(PDF::Rect(p.media[0], p.media[1], p.media[2], p.media[3]), p.media);
            }
            ref.pages.push_back(p);
        }
    }
    if (static_cast<int>(ref.pages.size()) != ref.count) ref.clean = false;
    return ref;
}

bool Close(double a, double b)
{
    return std::fabs(a - b) <= 1e-3 + 1e-6 * std::fmax(std::fabs(a), std::fabs(b));
}

// The differences between our walk and the reference, one text per difference.
std::vector<std::string> Compare(const WalkResult& ours, const Reference& ref)
{
    std::vector<std::string> diffs;
    if (!ours.opened || !ours.walk_complete) {
        diffs.push_back("not walked: " + ours.error);
        return diffs;
    }
    if (ours.pages.size() != ref.pages.size()) {
        diffs.push_back("page count " + std::to_string(ours.pages.size()) + " walked, reference " +
                        std::to_string(ref.pages.size()));
    }
    const std::size_t n = std::min(ours.pages.size(), ref.pages.size());
    for (std::size_t i = 0; i < n && diffs.size() < 10; ++i) {
        const PageInfo& p = ours.pages[i];
        const ReferencePage& q = ref.pages[i];
        const std::string where = "page " + std::to_string(i + 1) + ": ";
        if (!p.ok) {
            diffs.push_back(where + "error " + p.error);
            continue;
        }
        // Without a media box the page is US Letter.
        const double letter[4] = {0, 0, 612, 792};
        const double* expected = q.has_media ? q.media : letter;
        if (!Close(p.media[0], expected[0]) || !Close(p.media[1], expected[1]) ||
            !Close(p.media[2], expected[2]) || !Close(p.media[3], expected[3])) {
            diffs.push_back(where + "media box " + FormatBox(p.media) + ", reference " +
                            FormatBox(expected));
        }
        if (q.obj_num >= 0 && p.obj_num != q.obj_num) {
            diffs.push_back(where + "object " + std::to_string(p.obj_num) + ", reference " +
                            std::to_string(q.obj_num));
        }
        if (p.rotate != q.rotate) {
            diffs.push_back(where + "rotation " + std::to_string(p.rotate) + ", reference " +
                            std::to_string(q.rotate));
        }
    }
    return diffs;
}

TEST(PageCorpusTest, EveryFileWalksAndAgreesWithAnIndependentReader)
{
    MVN_SKIP_WITHOUT_CORPUS();
    const std::vector<CorpusFile> files = Files();

    const std::map<std::size_t, std::string> reports = test::RunInChildren(
        files.size(), [&](std::size_t i) { return Serialize(Walk(files[i])); },
        [&](std::size_t i) { return files[i].name; }, kFileSeconds);

    const std::string mutool = FindMutool();
    const bool verbose = std::getenv("MVN_PAGE_CORPUS_VERBOSE") != nullptr;
    fs::path scratch = fs::temp_directory_path() / ("mvn_page_corpus_" + std::to_string(getpid()));
    fs::create_directories(scratch);

    std::size_t walked = 0, compared = 0, agreed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto it = reports.find(i);
        if (it == reports.end()) continue;  // reported above
        const WalkResult r = Deserialize(it->second);
        if (r.walk_complete) ++walked;

        // count, first page's boxes and rotation, and how many pages differ from the first
        std::string summary = files[i].name + ": ";
        if (!r.opened || !r.walk_complete) {
            summary += "not walked (" + r.error + ")";
        } else {
            summary +=
                std::to_string(r.pages.size()) + " pages (count " + std::to_string(r.count) + ")";
            if (!r.pages.empty() && r.pages[0].ok) {
                summary += ", media " + FormatBox(r.pages[0].media) + ", crop " +
                           FormatBox(r.pages[0].crop) + ", rotate " +
                           std::to_string(r.pages[0].rotate);
            }
        }
        std::printf("%s\n", summary.c_str());
        if (verbose) {
            for (std::size_t p = 0; p < r.pages.size(); ++p) {
                const PageInfo& page = r.pages[p];
                if (page.ok) {
                    std::printf("  %zu: media %s crop %s rotate %d\n", p + 1,
                                FormatBox(page.media).c_str(), FormatBox(page.crop).c_str(),
                                page.rotate);
                } else {
                    std::printf("  %zu: %s\n", p + 1, page.error.c_str());
                }
            }
        }

        if (mutool.empty()) continue;
        const Reference ref = RunMutool(mutool, files[i], scratch);
        if (!ref.clean) {
            if (verbose) {
                for (const std::string& d : Compare(r, ref))
                    std::printf("  (the reference warned) %s\n", d.c_str());
            }
            continue;
        }
        ++compared;
        const std::vector<std::string> diffs = Compare(r, ref);
        if (diffs.empty()) {
            ++agreed;
            continue;
        }
        std::string text;
        for (const std::string& d : diffs) text += "\n  " + d;
        ADD_FAILURE() << files[i].name << " differs from mutool:" << text;
    }
    fs::remove_all(scratch);
    std::printf("pages corpus: %zu files, %zu walked; %s: %zu read without warnings, %zu agree\n",
                files.size(), walked, mutool.empty() ? "no mutool" : "mutool", compared, agreed);
}

}  // namespace
