#pragma once
// mvn::PDF::Download::DownloadObserver: what the linearized downloader tells the party that
// shows the document (the viewer) while it downloads. Every call comes from one of the
// downloader's worker threads, never with the downloader's mutex or the document lock held;
// the observer may take the document lock. The calls come one at a time, in the order the
// downloader started the updates (a linearized file's first page first).

#include <cstdint>

namespace mvn {
namespace SDF {
class SDFDoc;
}  // namespace SDF

namespace PDF {
namespace Download {

class DownloadObserver {
public:
    // Page `page` (from 1), object `page_obj`, now holds its real page.
    virtual void UpdatePage(SDF::SDFDoc& doc, int page, std::uint32_t page_obj) = 0;
    // The outline, or the named destinations, can now be read through the catalog.
    virtual void UpdateOutline(SDF::SDFDoc& doc) = 0;
    virtual void UpdateNamedDests(SDF::SDFDoc& doc) = 0;
    // The thumbnail image `thumb_obj` of page `page` has arrived.
    virtual void UpdateDownloadItem(SDF::SDFDoc& doc, int page, std::uint32_t thumb_obj) = 0;
    // Every byte has arrived and the real catalog is back in place.
    virtual void FinishedDownload(SDF::SDFDoc& doc) = 0;
    // An update failed (the document could not be read, the download failed); the work it was
    // doing is dropped.
    virtual void DownloadError(const char* message) = 0;

protected:
    ~DownloadObserver() = default;
};

}  // namespace Download
}  // namespace PDF
}  // namespace mvn
