#pragma once
// mvn::PDF::ViewLayout: the viewer's layout record, the page layout with the viewer's zoom,
// row alignment, gaps and margins (pixels) that the layout's canvas positions depend on.

#include "PDF/PageLayout.h"

namespace mvn::PDF {

struct ViewLayout {
    int mode = 2;                // presentation mode of the last rebuild
    double* zoom_ref = nullptr;  // the viewer's zoom (pixels per canvas unit)
    int h_align = 0;             // rows: 0 centred, negative left, positive right
    double hgap = 0;             // between columns
    double vgap = 0;             // between rows
    double hmargin = 0;          // left and right of the canvas
    double vmargin = 0;          // above and below it
    PageLayout pages;

    double Zoom() const { return zoom_ref && *zoom_ref > 0 ? *zoom_ref : 1; }
};

}  // namespace mvn::PDF
