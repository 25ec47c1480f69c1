/*
 * Converts between a rectangle's coordinates and a PDF array of numbers, in the order x1, y1, x2,
 * y2 both ways.
 */
#include "PDF/Rect.h"

#include <memory>

#include "SDF/Array.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

void Rect::Attach(SDF::Obj* array)
{
    if (!array) {
        Set(0, 0, 0, 0);
        return;
    }
    mp_array = array;
    x1 = array->GetAt(0)->GetNumber();
    y1 = array->GetAt(1)->GetNumber();
    x2 = array->GetAt(2)->GetNumber();
    y2 = array->GetAt(3)->GetNumber();
}

SDF::Obj* Rect::CreateSDFArray(double px1, double py1, double px2, double py2)
{
    // The smart pointer frees the array if an append throws; release() then hands it to the
    // caller.
    auto array = std::make_unique<SDF::Array>(4);
    array->PushBackNumber(px1);
    array->PushBackNumber(py1);
    array->PushBackNumber(px2);
    array->PushBackNumber(py2);
    return array.release();
}

}  // namespace PDF
}  // namespace mvn
