#include "Convert.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Driver.h"
#include "Filters/FilterWriter.h"
#include "Filters/StdFile.h"
#include "Filters/TIFFCompress.h"
#include "PDF/Annots/Annot.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFDraw.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/PixImage.h"
#include "Platform/FileSystem.h"
#include "Platform/PendingFile.h"
#include "SDF/Dict.h"
#include "SDF/SDFDoc.h"
#include "SDF/StdSecurityHandler.h"
#include "misc.h"

namespace vistrel {

namespace fs = boost::filesystem;
using mvn::PDF::PDFDraw;

namespace {

// Format codes of the converter.
enum Format {
    e_png = 1,
    e_png8 = 2,
    e_jpg = 3,
    e_tif = 4,
    e_tif8 = 5,
    e_bmp = 6,
    e_raw = 7,
};

struct FormatRow {
    const char* spellings[4];
    int code;
    const char* canonical;
    const char* extension;
};

// Accepted spellings, exactly as written; PNG8 with the gray switch is handled before.
constexpr FormatRow kFormats[] = {
    {{"JPEG", "jpeg", "JPG", "jpg"}, e_jpg, "jpg", "jpg"},
    {{"TIF", "tif", "TIFF", "tiff"}, e_tif, "tif", "tif"},
    {{"BMP", "bmp", nullptr, nullptr}, e_bmp, "bmp", "bmp"},
    {{"RAW", "raw", nullptr, nullptr}, e_raw, "raw", "raw"},
    {{"PNG", "png", nullptr, nullptr}, e_png, "png", "png"},
    {{"PNG8", "png8", nullptr, nullptr}, e_png8, "png8", "png"},
    {{"TIF8", "tif8", "TIFF8", "tiff8"}, e_tif8, "tif8", "tif"},
};

// A value of an option table.
struct Named {
    const char* text;
    int value;
};
constexpr Named kOverprint[] = {{"off", 0}, {"on", 1}, {"pdfx", 2}};
constexpr Named kRotations[] = {{"0", 0}, {"90", 1}, {"180", 2}, {"270", 3}};
constexpr Named kBoxes[] = {{"media", 0}, {"crop", 1}, {"bleed", 2}, {"trim", 3}, {"art", 4}};

// The value of `text` in a table; false when it is not there.
template <std::size_t N>
bool Lookup(const Named (&table)[N], const std::string& text, int& value)
{
    for (const Named& row : table) {
        if (text == row.text) {
            value = row.value;
            return true;
        }
    }
    return false;
}

// The per-document settings made from the options.
struct Plan {
    int format = e_png;
    std::string extension;
    int box = mvn::PDF::Page::e_crop;
    int rotate = 0;
    bool clip = false;
    mvn::PDF::Rect clip_rect;
    bool height_only = false;
    bool width_only = false;
    std::set<int> pages;
    int page_count = 0;         // pages of the document
    bool list_refused = false;  // the page list did not read to its end
    bool multipage = false;
    std::string counter;  // printf format of the page counter; empty: none
    std::string base;     // output folder and name, without counter and extension
};

// Opens the document's security, asking for the password when allowed. False, with the status
// recorded, when the document cannot be opened.
bool OpenSecurity(mvn::PDF::PDFDoc& doc, const std::string& path, VistrelOptions& opt)
{
    // A password that does not fit a document that opens without one (not encrypted, or with
    // an empty user password) does not keep it closed.
    const bool opened = opt.m_pass.empty() ? doc.InitSecurityHandler()
                                           : doc.InitStdSecurityHandler(opt.m_pass.c_str()) ||
                                                 doc.InitSecurityHandler();
    if (opened) return true;
    // No password opens such a file: asking for one would send the user looking in vain.
    if (const int revision = mvn::SDF::UnsupportedStdRevision(*doc.GetSDFDoc())) {
        opt.Message(e_error, "The file's encryption (security handler revision " +
                                 std::to_string(revision) + ") is not supported: " + path);
        opt.Fail(e_status_password);
        return false;
    }
    if (opt.m_noprompt) {
        opt.Message(e_error, "A valid password is required to open: " + path);
        opt.Fail(e_status_password);
        return false;
    }
    // Three attempts; an answer that cannot be read (the end of the input) counts as one and
    // tries the password as it was.
    for (int attempt = 0; attempt < 3 && opt.m_callback; ++attempt) {
        opt.Message(e_info, "Wrong password.\nPlease enter the correct password: ");
        if (const char* line = opt.m_callback(e_read_line, nullptr, opt.m_user_data))
            opt.m_pass = line;
        if (doc.InitStdSecurityHandler(opt.m_pass.c_str())) return true;
    }
    opt.Message(e_error, "Wrong password. Failed to open: " + path);
    opt.Fail(e_status_password);
    return false;
}

// The fields of a form that asks for its appearances ("NeedAppearances") whose appearance the
// opening could not generate (a library their text needs cannot be loaded), each named with its
// error once in the document, however many widgets the field has and however often a page is
// drawn. A field keeps the appearance the file gives it, which is drawn: the page still counts
// as written, as with an element that cannot be drawn. A field the file gives none is named
// where its page is first drawn, which tries once more and reports it (with the field's name)
// when it fails again; a field that is not drawn is not named.
struct FieldAppearanceReports {
    VistrelOptions* opt = nullptr;
    std::set<std::string> failures;  // the opening's errors, each naming its field
    std::set<std::string> named;
};

void ReportFieldAppearances(const mvn::PDF::PDFDoc& doc, FieldAppearanceReports& reports)
{
    for (const auto& failure : doc.GetFieldAppearanceFailures()) {
        reports.failures.insert(failure.message);
        bool kept = false;
        try {
            kept = mvn::PDF::Annot(failure.widget).GetAppearance() != nullptr;
        } catch (const mvn::Common::Exception&) {
        }
        if (kept && reports.named.insert(failure.message).second)
            reports.opt->Message(e_error,
                                 failure.message + " (the appearance the file gives it is drawn)");
    }
}

// The error of an annotation as the renderer reports it, without the annotation's place that
// begins it ("page P, annotation A: ", or "annotation A: " where the page is not known).
std::string WithoutPlace(const std::string& text)
{
    std::size_t at = 0;
    auto number = [&text, &at](const char* before) {
        const std::size_t length = std::strlen(before);
        if (text.compare(at, length, before) != 0) return false;
        std::size_t end = at + length;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == at + length) return false;
        at = end;
        return true;
    };
    if (number("page ") && !number(", annotation ")) return text;
    if (at == 0 && !number("annotation ")) return text;
    return text.compare(at, 2, ": ") == 0 ? text.substr(at + 2) : text;
}

// The renderer's report of an element that cannot be drawn, as ForwardRenderError gives it,
// but for an error the opening met for a field, which is given once in the document as it
// was met, without the place of the widget that met it again.
void ForwardDrawError(const char* message, void* data)
{
    auto& reports = *static_cast<FieldAppearanceReports*>(data);
    std::string text = message ? message : "";
    constexpr std::string_view kPrefix = "Error: ";
    if (text.compare(0, kPrefix.size(), kPrefix) == 0) text.erase(0, kPrefix.size());
    const std::string field = WithoutPlace(text);
    if (reports.failures.count(field) != 0) {
        if (reports.named.insert(field).second) reports.opt->Message(e_error, field);
        return;
    }
    ForwardRenderError(message, reports.opt);
}

// The toolkit's report of an error, to follow a message: without its closing line feed, since
// the message callback ends the line.
std::string Report(const mvn::Common::Exception& error)
{
    std::string report = error.ToString();
    while (!report.empty() && report.back() == '\n') report.pop_back();
    return report;
}

// The row of an output format as it is spelled; null when there is none.
const FormatRow* FindFormat(const std::string& format)
{
    for (const FormatRow& row : kFormats) {
        for (const char* spelling : row.spellings) {
            if (spelling != nullptr && format == spelling) return &row;
        }
    }
    return nullptr;
}

// Steps 2 to 18: the format, the settings of `draw`, the hints, the pages and the names. False,
// with the status recorded, when an option's value leaves nothing to convert.
bool MakePlan(mvn::PDF::PDFDoc& doc, const fs::path& file, const fs::path& output_folder,
              VistrelOptions& opt, PDFDraw& draw, mvn::SDF::Obj& hints, Plan& plan)
{
    const bool verbose = opt.m_verbosity > 1;
    if (!CheckFormat(opt)) return false;
    const bool png8_as_gray = opt.m_gray && (opt.m_format == "PNG8" || opt.m_format == "png8");
    const FormatRow& row = *FindFormat(opt.m_format);
    plan.format = png8_as_gray ? e_png : row.code;
    opt.m_format = png8_as_gray ? "png" : row.canonical;
    plan.extension = row.extension;

    if (plan.format == e_jpg) {
        if (opt.m_quality < 10) {
            opt.m_quality = 10;
        } else if (opt.m_quality > 100) {
            if (verbose)
                opt.Message(e_error, "An illegal value was specified for 'quality' option: " +
                                         std::to_string(opt.m_quality));
            opt.m_quality = 100;
        }
        hints.PutNumber("Quality", opt.m_quality);
    }
    if (opt.m_gray)
        hints.PutName("ColorSpace", "Gray");
    else if (opt.m_cmyk)
        hints.PutName("ColorSpace", "CMYK");
    if (opt.m_mono) hints.PutNumber("BPC", 1);
    hints.PutBool("Dither", opt.m_dither);

    if (opt.m_gamma > 0 && opt.m_gamma < 4) draw.SetGamma(opt.m_gamma);
    int overprint = 0;
    if (Lookup(kOverprint, opt.m_op, overprint)) {
        draw.SetOverprint(overprint);
    } else if (verbose) {
        // Reported, the value ends the run; quietly, the default mode stays.
        opt.Message(e_error,
                    "An illegal value was specified for overprint preview mode: " + opt.m_op);
        opt.Fail(e_status_option);
        throw RunEnded{e_status_option};
    }
    if (Lookup(kRotations, opt.m_rotate, plan.rotate)) {
        if (plan.rotate != 0) draw.SetRotate(plan.rotate);
    } else if (verbose) {
        opt.Message(e_error,
                    "An illegal value was specified for 'rotation' option: " + opt.m_rotate);
    }
    int box = 0;
    if (Lookup(kBoxes, opt.m_box, box)) {
        plan.box = box;
        if (box != mvn::PDF::Page::e_crop) draw.SetPageBox(box);
    } else if (verbose) {
        opt.Message(e_error, "An illegal value was specified for 'box' option: " + opt.m_box);
    }

    draw.SetPrintMode(opt.m_printmode);
    draw.SetPageTransparent(opt.m_transparent_page);
    if (opt.m_noannots) draw.SetDrawAnnotations(false);
    if (opt.m_nosmooth) draw.SetImageSmoothing(false);

    if (!opt.m_clip.empty()) {
        if (ParseClipRect(opt.m_clip, plan.clip_rect)) {
            draw.SetPageBox(mvn::PDF::Page::e_crop);
            plan.clip = true;
        } else {
            // Drawing the whole page instead is not what was asked for.
            opt.Message(e_error, "An illegal value was specified for 'clip' option: " + opt.m_clip);
            opt.Fail(e_status_option);
            return false;
        }
    }

    if (opt.m_dpi < 1) opt.m_dpi = 1;
    draw.SetDPI(opt.m_dpi);
    if (opt.m_vres > 0 || opt.m_hres > 0) {
        if (opt.m_hres <= 0)
            plan.height_only = true;
        else if (opt.m_vres <= 0)
            plan.width_only = true;
        else
            draw.SetImageSize(opt.m_hres, opt.m_vres);
    }

    // A page list cannot name more pages than the document has objects: a damaged page count
    // does not make the set huge.
    plan.page_count = doc.GetPageCount();
    const int page_count = static_cast<int>(
        std::min<long long>(plan.page_count, static_cast<long long>(doc.GetSDFDoc()->XRefSize())));
    try {
        ParsePages(opt.m_pages, plan.pages, page_count);
    } catch (const mvn::Common::Exception&) {
        // The pages read before the bad piece are still converted.
        opt.Message(e_error, "An illegal value was specified for 'pages' option: " + opt.m_pages);
        opt.Fail(e_status_option);
        plan.list_refused = true;
    }

    plan.multipage =
        opt.m_multipage && (plan.format == e_tif || plan.format == e_tif8) && plan.pages.size() > 1;
    std::string name = opt.m_prefix;
    if (name.empty()) {
        name = file.filename().string();
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.resize(dot);
    }
    std::string folder = output_folder.string();
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    plan.base = folder + opt.m_separator + name;
    if (opt.m_digits >= 1 && opt.m_digits <= 9)
        plan.counter = "%0" + std::to_string(opt.m_digits) + "d";
    else if (plan.pages.size() > 1)
        plan.counter = "_%d";
    return true;
}

// The size of the page's image in pixels, from the page box actually drawn (the clip when there
// is one: it became the crop box), and the size set on `draw` when only one side was given.
// False, with the page reported, when the image would be larger than the renderer draws.
bool SizeForPage(const Plan& plan, int n, const fs::path& file, VistrelOptions& opt,
                 mvn::PDF::Page& page, PDFDraw& draw)
{
    const int box = plan.clip ? static_cast<int>(mvn::PDF::Page::e_crop) : plan.box;
    double w = page.GetPageWidth(box);
    double h = page.GetPageHeight(box);
    // A quarter turn exchanges the sides of the image.
    if (plan.rotate == 1 || plan.rotate == 3) std::swap(w, h);
    double width = 0, height = 0;
    if (plan.height_only) {
        width = std::min(h > 0 ? std::ceil(opt.m_vres * w / h) : 0, 2147483647.0);
        height = opt.m_vres;
    } else if (plan.width_only) {
        width = opt.m_hres;
        height = std::min(w > 0 ? std::ceil(opt.m_hres * h / w) : 0, 2147483647.0);
    } else if (opt.m_hres > 0 && opt.m_vres > 0) {
        width = opt.m_hres;
        height = opt.m_vres;
    } else {
        width = std::floor(w * opt.m_dpi / 72);
        height = std::floor(h * opt.m_dpi / 72);
    }
    constexpr double kMaxPixels = mvn::Limits::kMaxPageImageBytes / 4.0;
    if (width * height >= kMaxPixels) {
        char size[96];
        std::snprintf(size, sizeof size, "%.0f x %.0f pixels", width, height);
        opt.Message(e_error, "Page " + std::to_string(n) + " of " + file.string() + " would be " +
                                 size + ", larger than the converter's size bound of " +
                                 std::to_string(static_cast<long long>(kMaxPixels) - 1) +
                                 " pixels");
        opt.Fail(e_status_page);
        return false;
    }
    if (plan.height_only || plan.width_only)
        draw.SetImageSize(static_cast<int>(width), static_cast<int>(height));
    return true;
}

// Whether `file` may be written for the input `input`: false, with the input reported, when an
// earlier input of the run wrote it (that image stays).
bool ClaimOutput(const std::string& file, const fs::path& input, VistrelOptions& opt)
{
    const auto earlier = opt.m_outputs.find(file);
    if (earlier == opt.m_outputs.end()) return true;
    opt.Message(e_error, "The output file " + file + " was already written from " +
                             earlier->second + "; " + input.string() + " is not converted");
    opt.Fail(e_status_output_file);
    return false;
}

// An output file is complete: kept for the rest of the run and announced.
void Written(const std::string& file, const fs::path& input, VistrelOptions& opt)
{
    opt.m_outputs.emplace(file, input.string());
    opt.Message(e_file_written, file);
}

// An output file that cannot be created (it, or a folder on the way, cannot be made) or moved
// into place: reported with the system's reason for `error`.
void CreateFailed(const std::string& file, int error, VistrelOptions& opt)
{
    opt.Message(e_error, "Failed to create the output file: " + file + ": " +
                             mvn::Platform::PathErrorText(file, error));
    opt.Fail(e_status_output_file);
}

// An output file whose data could not be written (a full disk): reported with the system's
// reason for `error`.
void WriteFailed(const std::string& file, int error, VistrelOptions& opt)
{
    opt.Message(e_error, "Failed to write the output file: " + file + ": " +
                             std::generic_category().message(error));
    opt.Fail(e_status_output_file);
}

// Writes one page into its own file through Export. False when the file cannot be created or
// written (the rest of the document is then given up).
bool WriteSinglePage(const Plan& plan, int n, const fs::path& input, mvn::PDF::Page& page,
                     PDFDraw& draw, mvn::SDF::Obj& hints, VistrelOptions& opt)
{
    std::string file = plan.base;
    if (!plan.counter.empty()) {
        char counter[32];
        std::snprintf(counter, sizeof counter, plan.counter.c_str(), n);
        file += counter;
    }
    file += "." + plan.extension;
    if (!ClaimOutput(file, input, opt)) return false;
    mvn::Platform::PendingFile output;
    if (!output.Create(file)) {
        CreateFailed(file, errno, opt);
        return false;
    }
    {
        mvn::Filters::StdFile stream(output.GetStream(), mvn::Filters::StdFile::e_open_write);
        mvn::Filters::FilterWriter writer(stream);
        try {
            draw.Export(page, writer, opt.m_format.c_str(), &hints);
            writer.FlushAll();
        } catch (const mvn::Common::Exception&) {
            // A failed write of the file is the output's failure, whichever writer met it;
            // other errors are the page's.
            if (stream.GetWriteError() == 0) throw;
            WriteFailed(file, stream.GetWriteError(), opt);
            return false;
        }
    }
    if (!output.Commit()) {
        CreateFailed(file, errno, opt);
        return false;
    }
    Written(file, input, opt);
    return true;
}

// A failure of the multi-page TIFF writer: the document is given up. `error` is the system's
// error number when writing the file failed, else 0.
struct TiffWriteError {
    int error = 0;
};

// Writes one page into the open multi-page TIFF as page `index` of `count`. Errors of the
// rendering reach the caller as they are; errors of the writer become TiffWriteError.
void WriteTiffPage(const Plan& plan, int n, int index, int count, mvn::PDF::Page& page,
                   PDFDraw& draw, TIFF* tif, VistrelOptions& opt)
{
    // Grey pages for the gray and mono switches (so a palette of a grey page is a grey page);
    // the cmyk switch has no effect here.
    const bool grey = opt.m_mono || opt.m_gray;
    const bool palette = plan.format == e_tif8 && !grey;
    const int pixel_format = grey ? PDFDraw::e_gray : palette ? PDFDraw::e_rgba : PDFDraw::e_rgb;
    int width = 0, height = 0, stride = 0;
    double dpi = 0;
    auto* buffer =
        const_cast<std::uint8_t*>(draw.GetBitmap(page, pixel_format, width, height, stride, dpi));
    namespace TIF = mvn::Filters::TIF;
    try {
        mvn::PDF::PixImage pix;
        if (opt.m_mono) {
            mvn::PDF::PixImage::CreateBinary(width, height, pix, buffer, stride, opt.m_dither);
            if (pix.GetData() == nullptr) throw TiffWriteError();
            TIF::WritePageDirectory(tif, n, count, width, height, TIF::e_gray, 1, nullptr, dpi);
            TIF::SetPageNumber(tif, index, count);
            TIF::WriteRows(pix.GetData(), pix.GetHeight(), tif, pix.GetBytesPerLine());
        } else if (palette) {
            mvn::PDF::PixImage::CreateQuantized(width, height, pix, buffer, stride, opt.m_dither);
            if (pix.GetData() == nullptr) throw TiffWriteError();
            std::uint8_t colours[256 * 3] = {};
            for (int i = 0; i < pix.GetPaletteSize() && i < 256; ++i)
                pix.GetPaletteColor(i, colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]);
            TIF::WritePageDirectory(tif, n, count, width, height, TIF::e_palette, 8, colours, dpi);
            TIF::SetPageNumber(tif, index, count);
            TIF::WriteRows(pix.GetData(), pix.GetHeight(), tif, pix.GetBytesPerLine());
        } else {
            TIF::WritePageDirectory(tif, n, count, width, height, grey ? TIF::e_gray : TIF::e_rgb,
                                    8, nullptr, dpi);
            TIF::SetPageNumber(tif, index, count);
            TIF::WriteRows(buffer, height, tif, stride);
        }
        TIF::WriteDirectory(tif);
    } catch (const mvn::Common::Exception&) {
        throw TiffWriteError{TIF::LastFileError()};
    }
}

// The multi-page TIFF of a document: made under a temporary name, moved into place when all
// its pages are written, removed when none is or the writer fails.
class MultipageTiff {
public:
    ~MultipageTiff() { CloseQuietly(); }

    // False when the file cannot be made (errno tells why).
    bool Open(const std::string& path)
    {
        m_path = path;
        if (!m_file.Create(path)) return false;
        m_tif = mvn::Filters::TIF::OpenTIFF(m_file.GetTempPath(), "w");
        return m_tif != nullptr;
    }
    TIFF* Get() const { return m_tif; }
    const std::string& GetPath() const { return m_path; }

    // How Finish ended.
    enum Outcome { e_finished, e_empty, e_close_failed, e_commit_failed };
    // Closes the file and moves it into place when a page was written. The pages were tagged
    // with `pages_planned` as the page count: when fewer were written (a page failed), their
    // tags are set to the count the file holds. When closing fails, `error` is
    // TIF::LastFileError; when setting the count or the move fails, errno.
    Outcome Finish(int pages_written, int pages_planned, int& error)
    {
        TIFF* tif = m_tif;
        m_tif = nullptr;
        try {
            mvn::Filters::TIF::Close(tif);
        } catch (const mvn::Common::Exception&) {
            error = mvn::Filters::TIF::LastFileError();
            return e_close_failed;
        }
        if (pages_written == 0) return e_empty;
        if (pages_written != pages_planned &&
            !mvn::Filters::TIF::SetPageCount(m_file.GetTempPath(), pages_written)) {
            error = errno;
            return e_close_failed;
        }
        if (!m_file.Commit()) {
            error = errno;
            return e_commit_failed;
        }
        return e_finished;
    }

private:
    void CloseQuietly()
    {
        if (m_tif == nullptr) return;
        try {
            mvn::Filters::TIF::Close(m_tif);
        } catch (const mvn::Common::Exception&) {
        }
        m_tif = nullptr;
    }

    mvn::Platform::PendingFile m_file;
    TIFF* m_tif = nullptr;
    std::string m_path;
};

// The multi-page TIFF cannot be made or moved into place: reported with the system's reason for
// `error`.
void TiffCreateFailed(const std::string& path, int error, VistrelOptions& opt)
{
    opt.Message(e_error, "Failed to create the file: " + path + ": " +
                             mvn::Platform::PathErrorText(path, error) +
                             ".\n The file may be locked.");
    opt.Fail(e_status_output_file);
}

// The multi-page TIFF writer failed: a failed write of the file (`error` is its errno) is the
// output's failure, any other error the pages'.
void TiffFailed(const std::string& path, int error, VistrelOptions& opt)
{
    if (error != 0) {
        WriteFailed(path, error, opt);
        return;
    }
    opt.Message(e_error, "TIFFCompress: An error occurred while compressing the image");
    opt.Fail(e_status_page);
}

// Whether the document holds page n: its page tree leads to a page dictionary of the file there,
// not to a blank page its repair put in place of a kid the file does not hold.
bool HoldsPage(mvn::PDF::PDFDoc& doc, int n)
{
    mvn::PDF::PageIterator it = doc.GetPageIterator(n);
    return it != doc.PageEnd() && it->IsValid() && !it->IsStandIn();
}

// The pages of the set that the document has, counted up to `enough`.
int CountExistingPages(mvn::PDF::PDFDoc& doc, const std::set<int>& pages,
                       int enough = std::numeric_limits<int>::max())
{
    int count = 0;
    for (auto n = pages.begin(); n != pages.end() && count < enough; ++n)
        if (HoldsPage(doc, *n)) ++count;
    return count;
}

// Finds the pages of an ascending list one after the other. Where the list runs on past the
// page found last, the finder steps on from it: drawing a page may edit the document (it makes
// the appearances annotations lack), after which finding a page by its number counts every page
// before it again, so finding each page of a large tree anew took time growing with the square
// of its pages.
class AscendingPages {
public:
    explicit AscendingPages(mvn::PDF::PDFDoc& doc) : m_doc(doc) {}
    mvn::PDF::PageIterator Find(int n)
    {
        if (m_it.GetPageNumber() > 0 && m_it.GetPageNumber() < n) {
            try {
                while (m_it.GetPageNumber() > 0 && m_it.GetPageNumber() < n) ++m_it;
                if (m_it.GetPageNumber() == n) return m_it;
            } catch (const mvn::Common::Exception&) {
                // A kid the step cannot read: the page is looked for by its number.
            }
        }
        m_it = m_doc.GetPageIterator(n);
        return m_it;
    }

private:
    mvn::PDF::PDFDoc& m_doc;
    mvn::PDF::PageIterator m_it;
};

// Step 19 and 20: every page of the set, in ascending order. False when the document was given
// up.
bool ConvertPages(mvn::PDF::PDFDoc& doc, const fs::path& file, const Plan& plan, PDFDraw& draw,
                  mvn::SDF::Obj& hints, VistrelOptions& opt)
{
    // A list that reads to its end and selects nothing the document has (pages past its end,
    // even pages of one page) leaves nothing to convert. A page within the document's count that
    // its page tree does not lead to is the page loop's to report.
    const bool within_count = !plan.pages.empty() && *plan.pages.begin() <= plan.page_count;
    if (!plan.list_refused && !within_count && CountExistingPages(doc, plan.pages, 1) == 0) {
        opt.Message(e_error, plan.page_count == 0
                                 ? file.string() + " has no pages"
                                 : "The page list " + opt.m_pages + " selects no page of " +
                                       file.string() + ", which has " +
                                       std::to_string(plan.page_count) +
                                       (plan.page_count == 1 ? " page" : " pages"));
        opt.Fail(e_status_page);
        return false;
    }
    MultipageTiff tiff;
    int tiff_count = 0, tiff_index = 0;
    if (plan.multipage) {
        const std::string path = plan.base + "." + (plan.format == e_tif8 ? "tif" : opt.m_format);
        if (!ClaimOutput(path, file, opt)) return false;
        if (!tiff.Open(path)) {
            TiffCreateFailed(path, errno, opt);
            return false;
        }
        tiff_count = CountExistingPages(doc, plan.pages);
    }
    AscendingPages finder(doc);
    for (int n : plan.pages) {
        mvn::PDF::PageIterator it = finder.Find(n);
        // A page the file holds but that cannot be read is not found either, though the page
        // tree's repair gives the iterator a blank page there.
        if (it == doc.PageEnd() || it->IsStandIn()) {
            opt.Message(e_error, "Page number " + std::to_string(n) + " not found.");
            opt.Fail(e_status_page);
            continue;
        }
        mvn::PDF::Page page = *it;
        if (!page.IsValid()) {
            opt.Message(e_error, "Page number " + std::to_string(n) + " is null.");
            opt.Fail(e_status_page);
            continue;
        }
        try {
            if (plan.clip) page.SetCropBox(plan.clip_rect);
            if (!SizeForPage(plan, n, file, opt, page, draw)) continue;
            if (opt.m_verbosity > 1)
                opt.Message(e_info, "Rendering page: " + std::to_string(n) + "...\n");
            if (plan.multipage) {
                WriteTiffPage(plan, n, tiff_index, tiff_count, page, draw, tiff.Get(), opt);
                ++tiff_index;
            } else if (!WriteSinglePage(plan, n, file, page, draw, hints, opt)) {
                return false;
            }
        } catch (const TiffWriteError& failure) {
            TiffFailed(tiff.GetPath(), failure.error, opt);
            return false;
        } catch (const mvn::Common::Exception& error) {
            std::string message = "A PDF error occurred during conversion";
            if (opt.m_verbosity > 1) message += "\n" + Report(error);
            opt.Message(e_error, message);
            opt.Fail(e_status_page);
            continue;
        } catch (...) {
            opt.Message(e_error, "Failed to convert page: " + std::to_string(n) + " in " +
                                     file.filename().string() + ".");
            opt.Fail(e_status_page);
            continue;
        }
    }
    if (plan.multipage) {
        int error = 0;
        switch (tiff.Finish(tiff_index, tiff_count, error)) {
        case MultipageTiff::e_finished: Written(tiff.GetPath(), file, opt); break;
        case MultipageTiff::e_empty: break;
        case MultipageTiff::e_close_failed:
            // The file of a document whose pages all failed is given up whatever its state.
            if (tiff_index == 0) break;
            TiffFailed(tiff.GetPath(), error, opt);
            return false;
        case MultipageTiff::e_commit_failed:
            TiffCreateFailed(tiff.GetPath(), error, opt);
            return false;
        }
    }
    return true;
}

}  // namespace

bool CheckFormat(VistrelOptions& opt)
{
    if (FindFormat(opt.m_format) != nullptr) return true;
    opt.Message(e_error, "An illegal value was specified for output image format: " + opt.m_format);
    opt.Fail(e_status_option);
    return false;
}

bool ConvertDocument(mvn::PDF::PDFDoc& doc, const fs::path& file, const fs::path& output_folder,
                     VistrelOptions& opt)
{
    const std::string path = file.string();
    Plan plan;
    FieldAppearanceReports reports;
    try {
        if (!OpenSecurity(doc, path, opt)) return false;
        reports.opt = &opt;
        ReportFieldAppearances(doc, reports);
        PDFDraw draw(92.0);
        mvn::SDF::Dict hints;
        // Element errors are reported and the page goes on; a page that cannot be drawn at all
        // raises from the render and fails.
        if (opt.m_callback) draw.SetErrorReportProc(&ForwardDrawError, &reports);
        if (!MakePlan(doc, file, output_folder, opt, draw, hints, plan)) return false;
        return ConvertPages(doc, file, plan, draw, hints, opt);
    } catch (const RunEnded&) {
        throw;
    } catch (const mvn::Common::Exception& error) {
        std::string message = "Failed to read: " + path + "\nThe file is not a valid PDF document.";
        if (opt.m_verbosity > 1)
            message += "\nTrying to save to: " + plan.base + "\n" + Report(error);
        opt.Message(e_error, message);
    } catch (...) {
        opt.Message(e_error, "An unknown error occurred while reading the file.");
    }
    opt.Fail(e_status_input);
    return false;
}

}  // namespace vistrel
