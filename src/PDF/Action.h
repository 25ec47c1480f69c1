#pragma once
// mvn::PDF::Action: the handle of an action dictionary. It tells the action's type, gives the
// destination of a GoTo action, creates GoTo actions, and executes the actions that change
// the document itself (Hide, ResetForm, ImportData, SetOCGState). Navigation is the caller's
// business through GetDest. The handle holds one pointer and owns nothing.

#include "PDF/Destination.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {
namespace OCG {
class Context;
}

class Action {
public:
    // The action types, by the "S" name.
    enum Type {
        e_GoTo = 0,
        e_GoToR = 1,
        e_GoToE = 2,
        e_Launch = 3,
        e_Thread = 4,
        e_URI = 5,
        e_Sound = 6,
        e_Movie = 7,
        e_Hide = 8,
        e_Named = 9,
        e_SubmitForm = 10,
        e_ResetForm = 11,
        e_ImportData = 12,
        e_JavaScript = 13,
        e_SetOCGState = 14,
        e_Rendition = 15,
        e_Trans = 16,
        e_GoTo3DView = 17,
        e_RichMediaExecute = 18,
        e_Unknown = 19
    };

    Action() = default;
    explicit Action(SDF::Obj* action) : mp_obj(action) {}

    SDF::Obj* GetSDFObj() const { return mp_obj; }
    // The pointer is set and the object is not free.
    bool IsValid() const;
    bool operator==(const Action& other) const { return mp_obj == other.mp_obj; }

    // The type named by "S" (a required name); an object that is not a dictionary (a
    // destination stored where an action was expected) is a GoTo. Throws for a null handle.
    Type GetType() const;
    // The destination of a GoTo action ("D", named destinations resolved); an object that is
    // not a dictionary is itself the destination. Null for other actions.
    Destination GetDest() const;

    // A new indirect GoTo action in the destination's document whose "D" is the destination's
    // explicit array.
    static Action CreateGoto(const Destination& dest);

    // Runs a Hide, ResetForm, ImportData or SetOCGState action; other types do nothing.
    // SetOCGState changes the group states of `context` when one is given, else of a context
    // built for the run from the document's default configuration (none: nothing happens).
    // ImportData reads its FDF file only from inside the document's folder and throws, naming
    // the path, for a file outside it, for a document read from no file and for a missing file.
    void Execute(OCG::Context* context = nullptr);

private:
    void ExecuteHide();
    void ExecuteResetForm();
    void ExecuteImportData();
    void ExecuteSetOCGState(OCG::Context* context);

    SDF::Obj* mp_obj = nullptr;
};

}  // namespace PDF
}  // namespace mvn
