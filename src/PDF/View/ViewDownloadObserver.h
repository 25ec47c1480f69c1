#pragma once
// mvn::PDF::ViewDownloadObserver: what a viewer's linearized downloader tells the viewer.

#include <cstdint>

#include "PDF/Download/DownloadObserver.h"
#include "PDF/View/PDFViewImpl.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

// Passes the downloader's events to the view's slots, the document as the first value. Data
// arriving is signalled to a waiting search before the slot runs, so that a host without a
// download callback (the slot raises) still lets the search go on.
class ViewDownloadObserver final : public Download::DownloadObserver {
public:
    explicit ViewDownloadObserver(PDFViewImpl& view) : m_view(view) {}

    ~ViewDownloadObserver() = default;

    void UpdatePage(SDF::SDFDoc& doc, int page, std::uint32_t page_obj) override
    {
        m_view.SignalDataArrived(false);
        m_view.UpdatePage(reinterpret_cast<std::intptr_t>(&doc), page, page_obj);
    }
    void UpdateOutline(SDF::SDFDoc& doc) override
    {
        m_view.UpdateOutline(reinterpret_cast<std::intptr_t>(&doc));
    }
    void UpdateNamedDests(SDF::SDFDoc& doc) override
    {
        m_view.UpdateNamedDests(reinterpret_cast<std::intptr_t>(&doc));
    }
    void UpdateDownloadItem(SDF::SDFDoc& doc, int page, std::uint32_t thumb_obj) override
    {
        m_view.UpdateDownloadItem(reinterpret_cast<std::intptr_t>(&doc), page, thumb_obj);
    }
    void FinishedDownload(SDF::SDFDoc& doc) override
    {
        m_view.SignalDataArrived(true);
        m_view.FinishedDownload(reinterpret_cast<std::intptr_t>(&doc));
    }
    void DownloadError(const char*) override
    {
        // A page whose update failed stays a placeholder: a search must not wait for it.
        m_view.SignalDataArrived(true);
    }

private:
    PDFViewImpl& m_view;
};

}  // namespace PDF
}  // namespace mvn
