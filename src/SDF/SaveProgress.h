#pragma once
// mvn::SDF::SaveProgress: what a save tells an observer of its progress. A save sets the range
// once (0 to the number of object-table entries), sets the flag once, then steps once per
// entry.

namespace mvn {
namespace SDF {

class SaveProgress {
public:
    virtual ~SaveProgress() = default;
    virtual void SetRange(int lowest, int highest) = 0;
    virtual void SetFlag(int flag) = 0;
    virtual void Step() = 0;
};

}  // namespace SDF
}  // namespace mvn
