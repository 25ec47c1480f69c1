#pragma once
// mvn::SDF::SDFLinarDoc: the object-layer document of every PDF document: an SDFDoc opened
// with the catalog check. A linearized input is read like any other file.

#include "SDF/SDFDoc.h"

namespace mvn {
namespace SDF {

class SDFLinarDoc : public SDFDoc {
public:
    // Opens a document on `input` (taken over); the catalog must have "Pages".
    explicit SDFLinarDoc(Filters::Filter* input);
    ~SDFLinarDoc() override;
};

}  // namespace SDF
}  // namespace mvn
