// The viewer's motion: the input is a sequence of operations (three bytes each: operation and
// two arguments) on a synchronous view of a small document whose page sizes the first byte
// picks; its pages carry words to search for and links of many kinds (go-to destinations of
// every fit kind with odd arguments, named, URI, hide, launch). After every operation the
// zoom stays within its limits, the buffer matches the window size, and while the canvas is
// larger than the window the scroll position stays inside it. Actions and searches may raise
// the toolkit's exception (a URI action always does); nothing else may escape.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "FontFuzzUtil.h"
#include "PDF/Action.h"
#include "PDF/Font/Base14.h"
#include "PDF/PDFDoc.h"
#include "PDF/Quintrel.h"
#include "PDF/View/ViewHost.h"
#include "SDF/SDFDoc.h"
#include "ViewFuzzUtil.h"

namespace {

// Link actions of many kinds; "P" stands for the first page's reference, "Q" for the last's.
const char* const kActions[] = {
    "<< /S /GoTo /D [P /XYZ null null 0] >>",
    "<< /S /GoTo /D [Q /XYZ 10 -5 3.5] >>",
    "<< /S /GoTo /D [P /XYZ 1e9 1e9 1e9] >>",
    "<< /S /GoTo /D [Q /Fit] >>",
    "<< /S /GoTo /D [P /FitH] >>",
    "<< /S /GoTo /D [Q /FitV 20] >>",
    "<< /S /GoTo /D [P /FitR 1 2 3] >>",
    "<< /S /GoTo /D [Q /FitR 5 5 5 5] >>",
    "<< /S /GoTo /D [P /FitR -10 -10 1e6 20] >>",
    "<< /S /GoTo /D [Q /FitB] >>",
    "<< /S /GoTo /D [P /FitBH 7] >>",
    "<< /S /GoTo /D [Q /FitBV null] >>",
    "<< /S /GoTo /D [P /Nonsense 1 2 3 4 5 6 7] >>",
    "<< /S /GoTo /D [0 /XYZ 0 0 2] >>",
    "<< /S /GoTo /D [P] >>",
    "<< /S /GoTo /D [] >>",
    "<< /S /GoTo /D (missing) >>",
    "<< /S /Named /N /NextPage >>",
    "<< /S /Named /N /PrevPage >>",
    "<< /S /Named /N /FirstPage >>",
    "<< /S /Named /N /LastPage >>",
    "<< /S /Named /N 5 >>",
    "<< /S /URI /URI (http://example.com/$(id)) >>",
    "<< /S /URI >>",
    "<< /S /Hide /T (x) >>",
    "<< /S /Launch /F (/bin/sh) >>",
    "<< /S /SubmitForm /F (http://example.com) >>",
    "<< /S /SetOCGState /State [/OFF] >>",
};
constexpr int kActionCount = static_cast<int>(sizeof(kActions) / sizeof(kActions[0]));
const char* const kWords[] = {"alpha", "beta", "gamma", "al", "ALPHA", "[ab]+", "(", ""};

// A classic file of `count` pages of the sizes given, each with a filled triangle and a line
// of words, and after the pages one object per action.
std::string MakeFile(const std::vector<std::pair<int, int>>& sizes)
{
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t i = 0; i < sizes.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(sizes.size()) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto [w, h] = sizes[i];
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                          std::to_string(h) + "] /Rotate " + std::to_string(90 * (i % 4)) +
                          " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R >>");
        const std::string content = "0.2 0.5 0.7 rg 1.5 2.5 m " + std::to_string(w - 3) +
                                    " 4.25 l 7.75 " + std::to_string(h - 2) +
                                    " l f BT /F1 9 Tf 3 " + std::to_string(h / 2) +
                                    " Td (alpha beta " + std::to_string(i) + " alpha) Tj ET";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    const std::string first = "4 0 R";
    const std::string last = std::to_string(4 + 2 * (sizes.size() - 1)) + " 0 R";
    for (std::string body : kActions) {
        for (std::size_t at; (at = body.find(" P ")) != std::string::npos;)
            body.replace(at + 1, 1, first);
        for (std::size_t at; (at = body.find("[P ")) != std::string::npos;)
            body.replace(at + 1, 1, first);
        for (std::size_t at; (at = body.find("[P]")) != std::string::npos;)
            body.replace(at + 1, 1, first);
        for (std::size_t at; (at = body.find("[Q ")) != std::string::npos;)
            body.replace(at + 1, 1, last);
        objects.push_back(body);
    }
    return mvn::fuzz::WritePdf(objects);
}

std::unique_ptr<mvn::PDF::PDFDoc> MakeDoc(std::uint8_t pick)
{
    return mvn::fuzz::OpenViewDoc(MakeFile(mvn::fuzz::ViewPageSizes(pick)));
}

void Finished(void*) {}
void Progress(void*, int) {}

[[noreturn]] void Fail(const char* what, mvn::PDF::PDFViewImpl& v)
{
    std::fprintf(stderr, "%s: zoom %g, h %g of %g, v %g of %g, %dx%d, buffer %zu\n", what,
                 v.GetZoom(), v.GetH(), v.GetMaxHScroll(), v.GetV(), v.GetMaxVScroll(),
                 v.GetWidth(), v.GetHeight(), v.GetBufferSize());
    std::abort();
}

void Check(mvn::PDF::PDFViewImpl& v)
{
    using mvn::PDF::PDFViewImpl;
    if (!(v.GetZoom() >= PDFViewImpl::kMinZoom && v.GetZoom() <= PDFViewImpl::kMaxZoom))
        std::abort();
    if (!v.HasDocument()) return;
    if (v.GetBufferSize() != 0 &&
        v.GetBufferSize() != static_cast<std::size_t>(v.GetHeight()) * v.GetStride())
        Fail("buffer size", v);
    if (v.GetStride() != 4 * v.GetWidth()) Fail("stride", v);
    const double slack = 1e-6 * (1 + std::fabs(v.GetMaxVScroll()) + std::fabs(v.GetMaxHScroll()));
    if (v.GetMaxVScroll() > 0 && (v.GetV() < -slack || v.GetV() > v.GetMaxVScroll() + slack))
        Fail("vertical position", v);
    if (v.GetMaxHScroll() > 0 && (v.GetH() < -slack || v.GetH() > v.GetMaxHScroll() + slack))
        Fail("horizontal position", v);
}

// The action object i of the document (they follow the pages).
mvn::PDF::Action ActionOf(mvn::PDF::PDFViewImpl& v, int i)
{
    mvn::PDF::PDFDoc* doc = v.HasDocument();
    if (!doc) return mvn::PDF::Action();
    const int first = 4 + 2 * doc->GetPageCount();
    return mvn::PDF::Action(doc->GetSDFDoc()->GetObj(static_cast<std::uint32_t>(first + i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool fonts = [] {
        mvn::Quintrel::LoadResourceDoc();
        mvn::PDF::Fnt::InitBase14Metrics();
        return true;
    }();
    (void)fonts;
    if (size < 1) return 0;
    mvn::PDF::ViewHost::Options options;
    options.synchronous = true;
    options.zoom = 0.25 + (data[0] % 8) * 0.25;
    std::unique_ptr<mvn::PDF::PDFView> view = mvn::PDF::ViewHost::CreateView(options);
    mvn::PDF::PDFViewImpl& v = view->GetImpl();
    v.SetRenderFinishedProc(&Finished, nullptr);
    v.SetRenderProgressProc(&Progress, nullptr);
    try {
        view->SetDoc(MakeDoc(data[0]));
    } catch (const mvn::Common::Exception&) {
        return 0;
    }
    v.OnSize(160, 120, true);

    constexpr std::size_t kMaxOps = 96;
    for (std::size_t i = 1, n = 0; i + 3 <= size && n < kMaxOps; i += 3, ++n) {
        const int op = data[i] % 22;
        const int a = data[i + 1];
        const int b = data[i + 2];
        const int sa = static_cast<std::int8_t>(data[i + 1]);
        const int sb = static_cast<std::int8_t>(data[i + 2]);
        switch (op) {
        case 0: v.OnSize(1 + a * 2, 1 + b * 2, (a ^ b) & 1); break;
        case 1: v.Scroll(sa, sb); break;
        case 2: v.Scroll(sa * 37, sb * 53); break;
        case 3: v.SetZoom(a, b, std::exp((sa) / 12.0), true); break;
        case 4: v.SetZoom(a, b, sb == 0 ? 0 : sb * 8.0, (a & 1) != 0); break;
        case 5: v.SetFitMode(a % 5, b & 1); break;
        case 6: v.SetPresentationMode(a % 8, b & 1); break;
        case 7:
            if (a & 1)
                v.RotateClockwise();
            else
                v.RotateCounterClockwise();
            break;
        case 8: v.SetVScrollPos((a * 256 + b) * 0.75); break;
        case 9: v.SetHScrollPos(sa * 5.5); break;
        case 10: view->PushViewState(); break;
        case 11:
            view->PopViewState(a & 1);
            v.Update();  // the caller redraws after a pop
            break;
        case 12:
            v.SetHAlign(sa % 3);
            v.SetVAlign(sb % 3);
            break;
        case 13:
            v.SetPageSpacing(a % 24, b % 24, a % 13, b % 11);
            v.Update();
            break;
        case 14: v.UpdateRect(mvn::PDF::Rect(sa, sb, a, b)); break;
        case 15:
            if (a & 1) {
                v.CloseDoc();
            } else {
                try {
                    view->SetDoc(MakeDoc(static_cast<std::uint8_t>(b)));
                } catch (const mvn::Common::Exception&) {
                }
                v.Update();
            }
            break;
        case 16: v.ZoomAtCentre(0.05 + a / 16.0); break;
        case 17:
            v.SetPageBorders(a & 1);
            v.UpdatePageCount();
            v.Update();
            break;
        case 18: try { view->ExecuteAction(ActionOf(v, a % kActionCount));
            } catch (const mvn::Common::Exception&) {
            }
            break;
        case 19:
            try {
                v.FindText(mvn::UString(kWords[b % 8], mvn::UString::e_utf8_bytes), a & 1, a & 2,
                           a & 4, a & 8);
            } catch (const mvn::Common::Exception&) {
            }
            break;
        case 20: v.ClearSelection(); break;
        case 21:
            switch (a % 6) {
            case 0: v.GotoNextPage(); break;
            case 1: v.GotoPreviousPage(); break;
            case 2: v.GotoFirstPage(); break;
            case 3: v.GotoLastPage(); break;
            case 4: v.SetCurrentPage(b % 7 - 1); break;
            default: v.ShowPageAt(1 + b % 5, sa * 3.5, sb * 4.25, b & 1); break;
            }
            break;
        default: break;
        }
        if (std::getenv("MVN_VIEW_FUZZ_TRACE")) std::fprintf(stderr, "op %d %d %d\n", op, a, b);
        Check(v);
    }
    return 0;
}
