#pragma once
// The guard of a generation of an annotation's appearance: a generation that fails leaves the
// annotation's dictionary as it was. It needs nothing of an annotation but its dictionary's
// entries, so the document's field refresh, the fields and the annotations share it.

#include <string>
#include <vector>

namespace mvn::SDF {

class Obj;

// One generation of an annotation's appearance, which either completes or leaves the annotation
// as it was: the entries of the annotation's dictionary, and of its "AP" dictionary when that is
// an object of its own (an appearance is put into it in place), are recorded when it starts and
// put back, with every entry added since removed, unless Succeeded is called before it ends. A
// generation that fails (throws) so keeps the appearance the annotation had, its state ("AS"),
// its "MK" and every other entry the generation changed or erased on the way.
class AppearanceAttempt {
public:
    explicit AppearanceAttempt(Obj* dict);
    // Puts the recorded entries back unless the generation succeeded.
    ~AppearanceAttempt();
    AppearanceAttempt(const AppearanceAttempt&) = delete;
    AppearanceAttempt& operator=(const AppearanceAttempt&) = delete;

    // The generation completed: what it made stays.
    void Succeeded();

private:
    // One entry of a dictionary as it was: its key, its value then, and a copy of it (owned
    // here until it is put back) or, for a reference, the reference itself.
    struct Entry {
        std::string key;
        Obj* value;
        Obj* copy;
    };
    // A dictionary's entries, and whether the object that holds it was marked changed.
    struct Entries {
        Obj* dict = nullptr;
        std::vector<Entry> entries;
        bool changed = false;
    };
    void Record(Obj* dict);
    static void Restore(Entries& kept);
    void Release();

    std::vector<Entries> m_kept;
};

}  // namespace mvn::SDF
