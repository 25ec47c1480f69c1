#pragma once
// mvn::PDF::OCG::Config: the handle of an optional-content configuration dictionary (normally
// the "D" entry of the catalog's "OCProperties", PDFDoc::GetOCGConfig). It holds one pointer
// and owns nothing; a handle over null stands for a document without a default configuration.

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {
namespace OCG {

class Config {
public:
    Config() = default;
    explicit Config(SDF::Obj* config) : mp_obj(config) {}

    SDF::Obj* GetSDFObj() const { return mp_obj; }

    // The "Intent" entry, or null.
    SDF::Obj* GetIntent() const;
    // The "ON" and "OFF" entries when they are arrays, else null.
    SDF::Obj* GetOnArray() const;
    SDF::Obj* GetOffArray() const;
    // The text of the "BaseState" name; "ON" when it is absent or not a name.
    const char* GetBaseState() const;

private:
    // The entry `key` of the dictionary, null when the handle is not over a dictionary.
    SDF::Obj* Entry(const char* key) const;

    SDF::Obj* mp_obj = nullptr;
};

}  // namespace OCG
}  // namespace PDF
}  // namespace mvn
