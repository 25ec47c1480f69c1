/*
 * Copies six numbers from a PDF array into the matrix, so later changes to the array need another
 * Attach.
 */
#include "PDF/SDFMatrix.h"

#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

void SDFMatrix::Attach(SDF::Obj* array)
{
    if (!array) {
        return;
    }
    mp_array = array;
    Set(array->GetAt(0)->GetNumber(), array->GetAt(1)->GetNumber(), array->GetAt(2)->GetNumber(),
        array->GetAt(3)->GetNumber(), array->GetAt(4)->GetNumber(), array->GetAt(5)->GetNumber());
}

}  // namespace PDF
}  // namespace mvn
