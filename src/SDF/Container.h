#pragma once
// mvn::SDF::Container: the base of dictionaries, arrays and streams.

#include "SDF/Obj.h"

namespace mvn {
namespace SDF {

class Container : public Obj {
public:
    bool IsContainer() override;

protected:
    Container() = default;
};

}  // namespace SDF
}  // namespace mvn
