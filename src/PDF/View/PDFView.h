#pragma once
// mvn::PDF::PDFView: the application's handle of a page viewer. It owns one view
// implementation (PDFViewImpl, made by ViewHost) and forwards to it; the implementation carries
// the whole interface (GetImpl).

#include <memory>
#include <string>

#include "PDF/View/PDFViewImpl.h"

namespace mvn {
namespace PDF {

class PDFView {
public:
    explicit PDFView(std::unique_ptr<PDFViewImpl> impl);
    virtual ~PDFView();
    virtual bool OpenLinearizedDoc(std::uint32_t length, Download::RequestProc request_proc,
                                   void* user_value, const char* password);
    PDFView(const PDFView&) = delete;
    PDFView& operator=(const PDFView&) = delete;

    // Zooms about buffer pixel (x, y) without drawing (ApplyZoom).
    virtual bool SetZoom(double x, double y, double zoom);
    // Shows a document the view then owns: the previous one is closed and deleted. When the
    // document cannot be shown (it has no pages) it is deleted and the error passes on.
    virtual void SetDoc(std::unique_ptr<PDFDoc> doc);
    virtual void ExecuteAction(const Action& action);
    virtual void PushViewState();
    virtual void PopViewState(bool restore);

    PDFViewImpl& GetImpl() { return *mp_impl; }

private:
    std::string m_name;  // the application's label of the view
    std::unique_ptr<PDFViewImpl> mp_impl;
};

}  // namespace PDF
}  // namespace mvn
