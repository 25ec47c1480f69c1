#pragma once
// mvn::PDF::OCG::OCMD: the handle of an optional-content membership dictionary. It holds one
// pointer and owns nothing.
//
// Its visibility comes from the visibility expression "VE" when that evaluates, else from the
// policy "P" over the groups of "OCGs". Malformed data never throws: an expression that does
// not evaluate falls back to the policy, an unknown policy counts as AnyOn, and entries that
// are no valid groups are passed over.

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {
namespace OCG {

class Context;

class OCMD {
public:
    enum VisibilityPolicy { e_AllOn = 0, e_AnyOn = 1, e_AnyOff = 2, e_AllOff = 3 };

    OCMD() = default;
    explicit OCMD(SDF::Obj* ocmd) : mp_obj(ocmd) {}

    SDF::Obj* GetSDFObj() const { return mp_obj; }

    // A dictionary whose "Type" is the name OCMD.
    bool IsValid() const;

    // The raw "VE" and "OCGs" entries, or null.
    SDF::Obj* GetVisibilityExpression() const;
    SDF::Obj* GetOCGs() const;
    // The "P" name as a policy; absent, not a name or any other text gives e_AnyOn.
    VisibilityPolicy GetVisibilityPolicy() const;

    // Whether content governed by the dictionary shows under the group states of `context`.
    bool IsVisible(const Context& context) const;

    // Evaluates a visibility expression (an array [/And|/Or|/Not operand...]) under the group
    // states of `context`. False when it does not evaluate (too short, an unknown operator, an
    // operand that is neither an expression nor a valid group, nesting deeper than the bound);
    // otherwise true with the value in `result`.
    static bool EvaluateExpression(SDF::Obj* expression, bool& result, const Context& context);

private:
    static bool Evaluate(SDF::Obj* expression, bool& result, const Context& context, int depth);
    // One operand of an expression: a nested expression or a valid group.
    static bool EvaluateOperand(SDF::Obj* operand, bool& result, const Context& context, int depth);

    SDF::Obj* mp_obj = nullptr;
};

}  // namespace OCG
}  // namespace PDF
}  // namespace mvn
