#pragma once
// mvn::PDF::PageLayout: the pages of a document placed on one canvas for the viewer, in one of
// six presentation modes (1 single page, 2 single continuous, 3 facing, 4 facing continuous,
// 5 facing with cover page, 6 facing continuous with cover page), with a view rotation and one
// page box. It answers where a page lies, which pages meet a rectangle, which page is under a
// point, how large the canvas is and which zoom fits.
//
// Canvas units are PDF units of the laid-out pages; the gaps and margins of the ViewLayout are
// pixels and are divided by the zoom wherever they are added to canvas positions.

#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Page.h"
#include "PDF/Rect.h"

namespace mvn::PDF {

class PDFDoc;
struct ViewLayout;

class PageLayout {
public:
    // One cell of the grid: page 0 marks an empty cell, -1 an invalid record.
    struct PageRect {
        int page = -1;
        double x = 0;  // cell position, without gaps, margins and row offset
        double y = 0;
        double width = 0;  // page size after rotation
        double height = 0;
        Common::Matrix2D matrix;   // page space to the cell, y down
        Common::Matrix2D inverse;  // cell to page space
        double row_offset = 0;     // centres or aligns a row narrower than the canvas
        int page_rotation = 0;     // the page's own Rotate (Page::GetRotation), view's aside
    };

    double width = 0;  // laid-out pages without gaps and margins
    double height = 0;
    double previous_height = 0;  // `height` before the last rebuild or rotation
    int facing_align = 0;        // columns of modes 4 and 6: 0 at the spine, <0 left, >0 right
    int columns = 1;
    int rows = 0;
    std::vector<double> column_edges;  // right edge of each column (cumulative width)
    std::vector<double> row_bottoms;   // bottom of each row (cumulative height)
    int rotation = 0;                  // view rotation, quarter turns clockwise
    int box = Page::e_crop;
    std::vector<std::vector<PageRect>> grid;
    PDFDoc* doc = nullptr;
    int mode = 2;

    static bool IsContinuous(int mode) { return mode == 2 || mode == 4 || mode == 6; }
    static bool IsFacing(int mode) { return mode >= 3 && mode <= 6; }

    // The page's box, normalised: a box with a non-finite number counts as 612 x 792, one
    // narrower than a unit is inflated by one on every side, a side is capped at
    // Limits::kMaxLayoutPageSide; swapped when the page's and the view's rotations together
    // turn it by a quarter or three.
    void GetLayoutPageSize(const Page& page, double& w, double& h) const;

    // Modes 1, 3 and 5: only the group of `page` (the page, or its pair).
    void LayoutPageGroup(int mode, int page);
    // Modes 2, 4 and 6: every page. Raises "The document has no pages" for an empty document.
    void SetPagePresentationMode(int mode);
    // Turns the view by a quarter and lays the turned pages out afresh.
    void Rotate(bool clockwise);

    // The page's record with its canvas position (gaps, optionally margins, and the row offset
    // added); the default record for a page outside the grid.
    PageRect GetPageRect(const ViewLayout& view, int page, bool with_margins) const;
    // The records of the pages meeting `rect` (canvas units), with their canvas positions;
    // `store_offsets` writes each row's alignment offset back into the grid.
    bool CollectPages(const ViewLayout& view, const Rect& rect, std::vector<PageRect>& out,
                      bool store_offsets);
    // The page under the point, or -1 when none or more than one is.
    int GetPageAtPoint(const ViewLayout& view, double x, double y);

    double GetCanvasWidth(const ViewLayout& view) const;
    double GetCanvasHeight(const ViewLayout& view, bool previous = false) const;

    // Fit zooms: each sets the view's zoom and returns it; a layout with nothing to fit leaves
    // the zoom as it is.
    double FitPage(const ViewLayout& view, int page, double view_w, double view_h) const;
    double FitWidth(const ViewLayout& view, double px) const;
    double FitHeight(const ViewLayout& view, double px) const;
    double FitRect(const ViewLayout& view, double view_w, double view_h, double w, double h) const;

private:
    void FillRecord(PageRect& r, const Page& page, int number) const;
    void LayoutAll(const std::vector<Page>& pages);
    void ResetGrid(int columns, int rows);
    void Rebuild();
};

}  // namespace mvn::PDF
