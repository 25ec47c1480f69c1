/*
 * Forwards the viewer's calls to its implementation; only SetDoc has an order of its own to keep.
 */
#include "PDF/View/PDFView.h"

#include "PDF/PDFDoc.h"

namespace mvn {
namespace PDF {

PDFView::PDFView(std::unique_ptr<PDFViewImpl> impl) : mp_impl(std::move(impl)) {}

PDFView::~PDFView() = default;

bool PDFView::SetZoom(double x, double y, double zoom)
{
    return mp_impl->ApplyZoom(x, y, zoom, true);
}

void PDFView::SetDoc(std::unique_ptr<PDFDoc> doc)
{
    // Stops the search and the render while the document they read still exists.
    mp_impl->CloseDoc();
    if (!doc) {
        mp_impl->AdoptDoc(nullptr, nullptr);
        return;
    }
    // Comes before the move: if it throws, doc still owns the new document and deletes it.
    mp_impl->SetDoc(*doc);
    mp_impl->AdoptDoc(std::move(doc), nullptr);
}

bool PDFView::OpenLinearizedDoc(std::uint32_t length, Download::RequestProc request_proc,
                                void* user_value, const char* password)
{
    return mp_impl->OpenLinearizedDoc(length, request_proc, user_value, password);
}

void PDFView::ExecuteAction(const Action& action) { mp_impl->ExecuteAction(action); }

void PDFView::PushViewState() { mp_impl->PushViewState(); }

// With restore false, the newest saved state is dropped and the view stays as it is.
void PDFView::PopViewState(bool restore) { mp_impl->PopViewState(restore); }

}  // namespace PDF
}  // namespace mvn
