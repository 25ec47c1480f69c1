/*
 * Works out whether content governed by a membership dictionary is shown, asking the context for
 * the state of each group. A non-empty visibility expression is tried first and evaluated
 * recursively; when it cannot be evaluated, the policy is applied to the listed groups instead.
 * Where no known group is found there, the content stays visible. The evaluators return whether
 * they succeeded and hand the visibility back through a reference, which means something only on
 * success.
 */
#include "PDF/OCG/OCMD.h"

#include <cstring>

#include "Common/Limits.h"
#include "PDF/OCG/Context.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace OCG {

namespace {

bool IsNamed(SDF::Obj* obj, const char* text)
{
    return obj && obj->IsName() && std::strcmp(obj->GetName(), text) == 0;
}

}  // namespace

bool OCMD::IsValid() const
{
    return mp_obj && mp_obj->IsDict() && IsNamed(mp_obj->FindObj("Type"), "OCMD");
}

SDF::Obj* OCMD::GetVisibilityExpression() const
{
    return mp_obj && mp_obj->IsDict() ? mp_obj->FindObj("VE") : nullptr;
}

SDF::Obj* OCMD::GetOCGs() const
{
    return mp_obj && mp_obj->IsDict() ? mp_obj->FindObj("OCGs") : nullptr;
}

OCMD::VisibilityPolicy OCMD::GetVisibilityPolicy() const
{
    SDF::Obj* p = mp_obj && mp_obj->IsDict() ? mp_obj->FindObj("P") : nullptr;
    if (!p || !p->IsName()) return e_AnyOn;
    static constexpr struct {
        const char* name;
        VisibilityPolicy policy;
    } kPolicies[] = {
        {"AllOn", e_AllOn}, {"AnyOn", e_AnyOn}, {"AnyOff", e_AnyOff}, {"AllOff", e_AllOff}};
    for (const auto& entry : kPolicies) {
        if (std::strcmp(p->GetName(), entry.name) == 0) return entry.policy;
    }
    return e_AnyOn;
}

bool OCMD::IsVisible(const Context& context) const
{
    SDF::Obj* ve = GetVisibilityExpression();
    if (ve && ve->IsArray() && ve->Size() != 0) {
        bool result = true;
        // On failure the result may hold a partial value, so it is dropped and the policy decides.
        if (EvaluateExpression(ve, result, context)) return result;
    }

    const VisibilityPolicy policy = GetVisibilityPolicy();
    SDF::Obj* groups = GetOCGs();
    if (!groups) return true;
    if (groups->IsDict()) {
        bool on = false;
        if (!context.FindGroupState(groups, on)) return true;
        // With a single group, "any" and "all" coincide, so only the On or Off half of the policy
        // matters.
        return policy == e_AllOn || policy == e_AnyOn ? on : !on;
    }
    if (!groups->IsArray()) return true;

    // AllOn and AllOff compare with the size of the whole array, entries that are no groups
    // included.
    const std::size_t n = groups->Size();
    std::size_t considered = 0;
    std::size_t on_count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        SDF::Obj* element = groups->GetAt(i);
        if (!element || !element->IsDict()) continue;
        bool on = false;
        if (!context.FindGroupState(element, on)) continue;
        ++considered;
        if (on) ++on_count;
        if (policy == e_AnyOn && on) return true;
        if (policy == e_AnyOff && !on) return true;
    }
    // Without this, a list with no known group would reach the policy switch and be hidden.
    if (considered == 0) return true;
    // AnyOn and AnyOff return from the loop at their first match, so reaching the default means
    // none matched. For AllOn, two groups that are on beside one null entry give 2 against 3,
    // which is hidden.
    switch (policy) {
    case e_AllOn: return on_count == n;
    case e_AllOff: return considered - on_count == n;
    default: return false;
    }
}

bool OCMD::EvaluateExpression(SDF::Obj* expression, bool& result, const Context& context)
{
    return Evaluate(expression, result, context, 1);
}

bool OCMD::EvaluateOperand(SDF::Obj* operand, bool& result, const Context& context, int depth)
{
    // Only nested arrays go one level deeper; a group is looked up directly.
    if (operand && operand->IsArray()) return Evaluate(operand, result, context, depth + 1);
    bool on = false;
    if (!operand || !operand->IsDict() || !context.FindGroupState(operand, on)) return false;
    result = on;
    return true;
}

bool OCMD::Evaluate(SDF::Obj* expression, bool& result, const Context& context, int depth)
{
    // Expressions may nest through references, even into themselves.
    if (depth > Limits::kMaxVisibilityExpressionDepth) return false;
    if (!expression || !expression->IsArray()) return false;
    const std::size_t n = expression->Size();
    if (n < 2) return false;
    SDF::Obj* op = expression->GetAt(0);
    if (!op || !op->IsName()) return false;

    if (IsNamed(op, "And")) {
        result = true;
        for (std::size_t i = 1; i < n; ++i) {
            if (!EvaluateOperand(expression->GetAt(i), result, context, depth)) return false;
            // The first off operand settles it, so later ones are not examined: a malformed
            // operand after it does no harm, while one before it fails the whole expression.
            if (!result) return true;
        }
        return true;
    }
    if (IsNamed(op, "Or")) {
        // The starting value never survives: at least one operand exists here, and each success
        // overwrites it. If the loop ends, the last operand was off and so is the result.
        result = true;
        for (std::size_t i = 1; i < n; ++i) {
            if (!EvaluateOperand(expression->GetAt(i), result, context, depth)) return false;
            if (result) return true;
        }
        return true;
    }
    if (IsNamed(op, "Not")) {
        // A separate variable keeps the operand's state apart from the negated result; operands
        // after the first are not read.
        bool value = false;
        if (!EvaluateOperand(expression->GetAt(1), value, context, depth)) return false;
        result = !value;
        return true;
    }
    return false;
}

}  // namespace OCG
}  // namespace PDF
}  // namespace mvn
