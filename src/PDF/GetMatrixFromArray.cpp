#include "PDF/GetMatrixFromArray.h"

namespace mvn {
namespace PDF {

SDFMatrix GetMatrixFromArray(SDF::Obj* array)
{
    SDFMatrix m;
    m.Attach(array);
    return m;
}

}  // namespace PDF
}  // namespace mvn
