/*
 * Compiles a PostScript calculator program into one flat instruction array and runs it on an
 * operand stack. The parser appends operands ahead of the operator that follows them, and turns
 * the record left by an opening brace into a jump once its if or ifelse arrives. The PostScript
 * constructor parses the decoded stream once and allocates the stack; Eval then pushes the clipped
 * inputs, calls Execute and pops the outputs. Stack entries have the same type as instructions, so
 * a constant is pushed by plain copy. The stack and its size are members that Eval rewrites.
 */
#include "PDF/Function/PostScript.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/NumberConvert.h"
#include "Filters/Filter.h"
#include "SDF/DocCore.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Funct {

namespace {

using Ins = PSInstruction;

constexpr const char* k_parse_function = "mvn::PDF::Funct::PostScriptFunctionParser::OprDispatch";
constexpr const char* k_exec_function = "mvn::PDF::Funct::PostScript::Execute";
// Pi / 180. The sin and cos operators multiply by it, and atan divides by it to return degrees.
constexpr double k_deg_to_rad = 0.017453292519943295;

// The operator names, indexed by their ids (alphabetical order).
constexpr const char* k_operator_names[] = {
    "abs", "add",  "and", "atan",   "bitshift", "ceiling", "copy",  "cos",   "cvi",
    "cvr", "div",  "dup", "eq",     "exch",     "exp",     "false", "floor", "ge",
    "gt",  "idiv", "if",  "ifelse", "index",    "le",      "ln",    "log",   "lt",
    "mod", "mul",  "ne",  "neg",    "not",      "or",      "pop",   "roll",  "round",
    "sin", "sqrt", "sub", "true",   "truncate", "xor"};
constexpr int k_operator_count = sizeof(k_operator_names) / sizeof(k_operator_names[0]);
// Ties the table to the enum: an operator added to only one of them stops the build here.
static_assert(k_operator_count == Ins::e_expression);

// Binary search, so the table must stay in strcmp order. For "add" the probes are ifelse, div,
// ceiling, and, add. An unknown name gives e_null, which OprDispatch reports as an error.
std::uint8_t FindOperator(const char* name)
{
    int lo = 0;
    int hi = k_operator_count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int cmp = std::strcmp(name, k_operator_names[mid]);
        if (cmp == 0) return static_cast<std::uint8_t>(mid);
        if (cmp < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return Ins::e_null;
}

[[noreturn]] void ParseError(const char* message, const char* condition, int line)
{
    throw Common::Exception(message, condition, line, __FILE__, k_parse_function);
}

// Evaluation errors: what went wrong and the condition that failed.
[[noreturn]] void ExecError(const char* message, const char* condition, int line)
{
    throw Common::Exception(message, condition, line, __FILE__, k_exec_function);
}
constexpr const char* k_too_few = "Too few operands on the stack of a PostScript function";
constexpr const char* k_outside =
    "A count or index of a PostScript function does not fit the stack";

// A NaN fails the range comparisons and so is not whole. 2.0 passes, 2.5 does not. Callers may
// cast a passing value to 32 bits without loss.
bool IsWholeInt32(double v)
{
    return v >= -2147483648.0 && v <= 2147483647.0 && v == std::trunc(v);
}

inline void SetNumber(Ins& e, double v)
{
    e.instruct_id = Ins::e_number;
    e.value = v;
}

// The truth lives in instruct_id alone; value keeps whatever number the slot held before.
inline void SetBool(Ins& e, bool b) { e.instruct_id = b ? Ins::e_true : Ins::e_false; }

// A number is not true by this test, even a nonzero one.
inline bool IsTrue(const Ins& e) { return e.instruct_id == Ins::e_true; }

}  // namespace

// Parser ------------------------------------------------------------------------------------

PostScriptFunctionParser::PostScriptFunctionParser(Filters::Filter* input, SDF::DocCore* doc,
                                                   std::vector<PSInstruction>& program)
    : SDF::Parser(input, doc), m_funct(program)
{
    // m_funct is the caller's own vector, so what is appended here is what Execute later runs. The
    // reserved sizes are starting points, not limits.
    m_funct.reserve(128);
    m_cur_expr.reserve(8);
}

// Takes one operator together with the operands read since the previous one. For { 0 gt { 1 } { 2
// } ifelse } the array becomes: 0 outer record, 1 number 0, 2 gt, 3 first procedure, 4 number 1, 5
// second procedure, 6 number 2. The ifelse adds no entry; it makes record 3 an ifelse with target
// 5 and gives record 5 the target 6.
void PostScriptFunctionParser::OprDispatch(const char* token)
{
    const std::size_t operands = GetStackSize();
    // Operands go in for braces too: in { 1 } it is the closing brace that brings the 1 into the
    // program.
    for (std::size_t i = 0; i < operands; ++i) {
        SDF::Obj* obj = GetStackItem(i);
        m_ins = PSInstruction();
        if (obj->IsBool()) {
            m_ins.instruct_id = obj->GetBool() ? Ins::e_true : Ins::e_false;
        } else if (obj->IsNumber()) {
            m_ins.instruct_id = Ins::e_number;
            m_ins.value = obj->GetNumber();
        } else {
            ParseError("Invalid operand to a PostScript function", "false", __LINE__);
        }
        m_funct.push_back(m_ins);
    }

    // Taken after the operands are in, so it is the index the next instruction will get, and for
    // if and ifelse the index just past the last procedure.
    const std::int32_t size = static_cast<std::int32_t>(m_funct.size());
    if (std::strcmp(token, "{") == 0) {
        m_ins = PSInstruction();
        m_ins.instruct_id = Ins::e_expression;
        // m_cur_expr stacks the indices of procedures still waiting for their if or ifelse; the
        // outer procedure stays at its bottom.
        m_cur_expr.push_back(size);
        m_funct.push_back(m_ins);
    } else if (std::strcmp(token, "}") == 0) {
        // Procedure ends are not recorded.
    } else if (std::strcmp(token, "if") == 0) {
        if (!(m_cur_expr.size() > 0 && m_cur_expr.back() < size))
            ParseError("Invalid PostScript function",
                       "m_cur_expr.size()>0&& m_cur_expr.back()<(int)m_funct.size()", __LINE__);
        // The reference stays valid because this branch appends nothing to m_funct.
        PSInstruction& proc = m_funct[m_cur_expr.back()];
        if (proc.instruct_id != Ins::e_expression)
            ParseError("Invalid PostScript function",
                       "m_funct[m_cur_expr.back()].instruct_id == e_expression", __LINE__);
        proc.instruct_id = Ins::e_if;
        // Points just past the procedure, where a false condition continues. In { 0 gt { 1 } if }
        // record 3 gets target 5.
        proc.target = size;
        m_cur_expr.pop_back();
    } else if (std::strcmp(token, "ifelse") == 0) {
        if (!(m_cur_expr.size() > 1 && m_cur_expr.back() < size))
            ParseError("Invalid PostScript function",
                       "m_cur_expr.size()>1&& m_cur_expr.back()<(int)m_funct.size()", __LINE__);
        // The second procedure was opened last, so it is on top of m_cur_expr with the first one
        // below it.
        const std::int32_t second = m_cur_expr.back();
        const std::int32_t first = m_cur_expr[m_cur_expr.size() - 2];
        if (m_funct[second].instruct_id != Ins::e_expression)
            ParseError("Invalid PostScript function",
                       "m_funct[m_cur_expr.back()].instruct_id == e_expression", __LINE__);
        if (m_funct[first].instruct_id != Ins::e_expression)
            ParseError("Invalid PostScript function",
                       "m_funct[m_cur_expr[m_cur_expr.size()-2]].instruct_id == e_expression",
                       __LINE__);
        // The last instruction of the second procedure; Execute adds 1 when it jumps. The record
        // stays an e_expression, which Execute checks for before it runs the first procedure.
        m_funct[second].target = size - 1;
        m_cur_expr.pop_back();
        m_funct[first].instruct_id = Ins::e_ifelse;
        m_funct[first].target = second;
        m_cur_expr.pop_back();
    } else {
        m_ins = PSInstruction();
        m_ins.instruct_id = FindOperator(token);
        if (m_ins.instruct_id == Ins::e_null) {
            const std::string message =
                std::string("Unknown operator: ") + token + " encountered in a PostScript function";
            ParseError(message.c_str(), "ins.instruct_id != e_null", __LINE__);
        }
        m_funct.push_back(m_ins);
    }
}

// Parses a whole program into m_funct, which must be empty on entry since the outer procedure has
// to land at index 0.
void PostScriptFunctionParser::ParseExpression()
{
    OprDispatch(GetNextOperator(true));
    // Fails when anything but an opening brace comes first, including a number ahead of the brace.
    if (!(m_funct.size() == 1 && m_funct[0].instruct_id == Ins::e_expression))
        throw Common::Exception("Invalid PostScript function",
                                "m_funct.size() == 1 && m_funct[0].instruct_id == e_expression",
                                __LINE__, __FILE__,
                                "mvn::PDF::Funct::PostScriptFunctionParser::ParseExpression");
    for (;;) {
        const char* token = GetNextOperator(true);
        // An empty token marks the end of the input.
        if (token[0] == 0) break;
        OprDispatch(token);
    }
    m_funct[0].target = static_cast<std::int32_t>(m_funct.size()) - 1;
    // Just the outer procedure should be left waiting. { { 1 } } leaves two entries, as no
    // operator took the inner procedure; { 1 if } leaves none, as the if took the outer one.
    if (m_cur_expr.size() != 1)
        throw Common::Exception(
            "Invalid PostScript function. if/ifelse statements don't match the procedure "
            "brackets.",
            "m_cur_expr.size() == 1", __LINE__, __FILE__,
            "mvn::PDF::Funct::PostScriptFunctionParser::ParseExpression");
}

// Function ----------------------------------------------------------------------------------

PostScript::PostScript(SDF::Obj* funct_obj) : FunctionImpl(funct_obj)
{
    // The output count comes from Range alone; the program itself does not tell how many results
    // it leaves.
    if (!m_clip_to_range)
        throw Common::Exception("PostScript function is missing the range", "m_clip_to_range",
                                __LINE__, __FILE__, "mvn::PDF::Funct::PostScript::PostScript");
    {
        // The parser reads through a raw pointer to this filter, so the filter is declared first
        // and destroyed last. Both are gone at the end of the block, while the program stays in
        // m_funct.
        std::unique_ptr<Filters::Filter> program(funct_obj->GetDecodedStream());
        PostScriptFunctionParser parser(program.get(), SDF::DocCoreOf(funct_obj), m_funct);
        parser.ParseExpression();
    }
    m_funct.shrink_to_fit();
    // Enough room for pushes to go without a bounds test: an instruction adds at most one entry,
    // if and ifelse jump forward only, and copy, the exception, may not take the stack past 100.
    // Two inputs and 7 instructions give 110 slots. An operator that pushes more than one entry
    // would need its own limit, as copy has.
    m_stack_capacity = static_cast<std::size_t>(m_input_sz) + m_funct.size() + 101;
    m_stack.reset(new PSInstruction[m_stack_capacity]);
}

PostScript::~PostScript() = default;

int PostScript::GetType() { return e_postscript; }

// Looks at the top two entries without popping them, so it has to be called before the stack size
// is lowered.
bool PostScript::IsInt2Opr() const
{
    if (m_stack_size < 2) return false;
    const Ins& a = m_stack[m_stack_size - 2];
    const Ins& b = m_stack[m_stack_size - 1];
    return a.instruct_id == Ins::e_number && b.instruct_id == Ins::e_number &&
           IsWholeInt32(a.value) && IsWholeInt32(b.value);
}

void PostScript::Eval(const double* in, double* out)
{
    // Drops what an earlier call left behind, be it surplus results or a stack abandoned by an
    // exception.
    m_stack_size = 0;
    for (int i = 0; i < m_input_sz; ++i) {
        Ins& e = m_stack[m_stack_size++];
        SetNumber(e, ClipToDomain(i, in[i]));
    }
    Execute(0, static_cast<int>(m_funct.size()));
    // The last output is on top, so outputs are filled from the end. With 5 7 9 on the stack and
    // two outputs, out[1] is 9, out[0] is 7 and the 5 is ignored. When the stack runs out, the
    // remaining outputs are 0 before clipping, so a Range of 0.5 to 1 turns them into 0.5.
    for (int j = m_output_sz - 1; j >= 0; --j) {
        double v = 0;
        if (m_stack_size > 0) {
            const Ins& e = m_stack[--m_stack_size];
            v = e.instruct_id == Ins::e_number ? e.value : (IsTrue(e) ? 1.0 : 0.0);
        }
        out[j] = ClipToRange(j, v);
    }
}

// Runs the instructions from first up to but not including end. Jump targets are indices into the
// whole program, not offsets from first.
void PostScript::Execute(int first, int end)
{
    const Ins* program = m_funct.data();
    Ins* s = m_stack.get();
    // A reference, so pushes and pops here are seen at once by IsInt2Opr and, after the run, by
    // Eval.
    std::size_t& n = m_stack_size;

// Macros and not functions, so that __LINE__ names the operator that ran short.
#define MVN_NEED1() \
    if (n < 1) ExecError(k_too_few, "!m_exec_stack.empty()", __LINE__)
#define MVN_NEED2() \
    if (n < 2) ExecError(k_too_few, "m_exec_stack.size()>=2", __LINE__)

    int i = first;
    while (i < end) {
        const Ins& ins = program[i];
        // A break leaves the switch and reaches the increment at the bottom of the loop; a case
        // that sets i itself uses continue to bypass it.
        switch (ins.instruct_id) {
        case Ins::e_number:
        case Ins::e_true:
        case Ins::e_false: s[n++] = ins; break;
        case Ins::e_abs:
            MVN_NEED1();
            SetNumber(s[n - 1], std::fabs(s[n - 1].value));
            break;
        case Ins::e_neg:
            MVN_NEED1();
            SetNumber(s[n - 1], -s[n - 1].value);
            break;
        case Ins::e_add:
            MVN_NEED2();
            // The popped entry is still readable at s[n], and the result replaces the entry below
            // it. For 3 4 sub, s[n - 1] is 3, s[n] is 4 and the result is -1. The other
            // two-operand cases follow this pattern.
            --n;
            SetNumber(s[n - 1], s[n - 1].value + s[n].value);
            break;
        case Ins::e_sub:
            MVN_NEED2();
            --n;
            SetNumber(s[n - 1], s[n - 1].value - s[n].value);
            break;
        case Ins::e_mul:
            MVN_NEED2();
            --n;
            SetNumber(s[n - 1], s[n - 1].value * s[n].value);
            break;
        case Ins::e_div:
            MVN_NEED2();
            --n;
            // Division by zero drops the divisor and leaves the dividend as the result.
            if (s[n].value != 0) SetNumber(s[n - 1], s[n - 1].value / s[n].value);
            break;
        case Ins::e_idiv:
        case Ins::e_mod: {
            MVN_NEED2();
            --n;
            // 64 bits hold the one quotient that 32 bits cannot, -2147483648 / -1. Both results
            // truncate toward zero: -7 2 idiv gives -3 and -7 2 mod gives -1.
            const std::int64_t a = Common::TruncToInt32(s[n - 1].value);
            const std::int64_t b = Common::TruncToInt32(s[n].value);
            // A divisor that truncates to zero, such as 0.5, leaves the first operand unchanged,
            // fraction included.
            if (b != 0)
                SetNumber(s[n - 1],
                          static_cast<double>(ins.instruct_id == Ins::e_idiv ? a / b : a % b));
            break;
        }
        case Ins::e_exp:
            MVN_NEED2();
            --n;
            SetNumber(s[n - 1], std::pow(s[n - 1].value, s[n].value));
            break;
        case Ins::e_sqrt:
            MVN_NEED1();
            // A negative operand stays as it is, so no NaN arises here; ln and log likewise keep
            // operands that are not positive.
            if (s[n - 1].value >= 0) SetNumber(s[n - 1], std::sqrt(s[n - 1].value));
            break;
        case Ins::e_ln:
            MVN_NEED1();
            if (s[n - 1].value > 0) SetNumber(s[n - 1], std::log(s[n - 1].value));
            break;
        case Ins::e_log:
            MVN_NEED1();
            if (s[n - 1].value > 0) SetNumber(s[n - 1], std::log10(s[n - 1].value));
            break;
        case Ins::e_sin:
            MVN_NEED1();
            SetNumber(s[n - 1], std::sin(s[n - 1].value * k_deg_to_rad));
            break;
        case Ins::e_cos:
            MVN_NEED1();
            SetNumber(s[n - 1], std::cos(s[n - 1].value * k_deg_to_rad));
            break;
        case Ins::e_atan: {
            MVN_NEED2();
            --n;
            // The numerator lies below the denominator. atan2 gives -180 to 180 degrees, and the
            // next lines move that into 0 up to 360: -1 0 atan yields -90, then 270.
            double angle = std::atan2(s[n - 1].value, s[n].value) / k_deg_to_rad;
            if (angle < 0) angle += 360.0;
            // A tiny negative angle plus 360 can round to exactly 360, which has to become 0.
            if (angle >= 360.0) angle -= 360.0;
            SetNumber(s[n - 1], angle);
            break;
        }
        case Ins::e_ceiling:
            MVN_NEED1();
            SetNumber(s[n - 1], std::ceil(s[n - 1].value));
            break;
        case Ins::e_floor:
            MVN_NEED1();
            SetNumber(s[n - 1], std::floor(s[n - 1].value));
            break;
        case Ins::e_round: {
            MVN_NEED1();
            const double v = s[n - 1].value;
            SetNumber(s[n - 1], v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5));
            break;
        }
        case Ins::e_truncate:
            MVN_NEED1();
            SetNumber(s[n - 1], std::trunc(s[n - 1].value));
            break;
        case Ins::e_cvi:
            MVN_NEED1();
            SetNumber(s[n - 1], Common::TruncToInt32(s[n - 1].value));
            break;
        // Numbers are already doubles, so there is nothing to convert, and the stack is not
        // examined.
        case Ins::e_cvr: break;
        case Ins::e_bitshift: {
            MVN_NEED2();
            --n;
            const std::int32_t shift = Common::TruncToInt32(s[n].value);
            // Unsigned, so a right shift brings in zeros: -1 -28 bitshift gives 15. A positive
            // count shifts left: 1 3 bitshift gives 8.
            const std::uint32_t v =
                static_cast<std::uint32_t>(Common::TruncToInt32(s[n - 1].value));
            double result;
            // Shifting a 32-bit value by 32 or more is undefined in C++, so such counts give 0
            // directly. The test against -32 also comes before the negation, which would overflow
            // for the lowest count.
            if (shift > 0)
                result = shift >= 32 ? 0.0 : static_cast<std::int32_t>(v << shift);
            else if (shift < 0)
                result = shift <= -32 ? 0.0 : static_cast<double>(v >> -shift);
            else
                result = static_cast<std::int32_t>(v);
            SetNumber(s[n - 1], result);
            break;
        }
        case Ins::e_and:
        case Ins::e_or:
        case Ins::e_xor: {
            if (n < 2) ExecError(k_too_few, "sz>=2", __LINE__);
            // Asked before the pop, while both operands still count as part of the stack. Two
            // whole numbers are combined bit by bit, so 12 10 and gives 8; other pairs are
            // combined as truth values.
            const bool ints = IsInt2Opr();
            --n;
            Ins& a = s[n - 1];
            const Ins& b = s[n];
            if (ints) {
                const std::int32_t x = static_cast<std::int32_t>(a.value);
                const std::int32_t y = static_cast<std::int32_t>(b.value);
                const std::int32_t r = ins.instruct_id == Ins::e_and  ? (x & y)
                                       : ins.instruct_id == Ins::e_or ? (x | y)
                                                                      : (x ^ y);
                SetNumber(a, r);
            } else {
                // A boolean is its own truth value; a number is true when it is not 0.
                const bool x = a.instruct_id == Ins::e_number ? a.value != 0 : IsTrue(a);
                const bool y = b.instruct_id == Ins::e_number ? b.value != 0 : IsTrue(b);
                SetBool(a, ins.instruct_id == Ins::e_and  ? (x && y)
                           : ins.instruct_id == Ins::e_or ? (x || y)
                                                          : (x != y));
            }
            break;
        }
        case Ins::e_not: {
            MVN_NEED1();
            Ins& a = s[n - 1];
            // A number is inverted bit by bit after truncation, so 5 gives -6; a boolean is
            // negated.
            if (a.instruct_id == Ins::e_number)
                SetNumber(a, ~Common::TruncToInt32(a.value));
            else
                SetBool(a, !IsTrue(a));
            break;
        }
        case Ins::e_eq:
        case Ins::e_ne: {
            MVN_NEED2();
            --n;
            Ins& a = s[n - 1];
            const Ins& b = s[n];
            const bool equal =
                b.instruct_id == Ins::e_number ? a.value == b.value : IsTrue(a) == IsTrue(b);
            SetBool(a, ins.instruct_id == Ins::e_eq ? equal : !equal);
            break;
        }
        case Ins::e_ge:
            MVN_NEED2();
            --n;
            SetBool(s[n - 1], s[n - 1].value >= s[n].value);
            break;
        case Ins::e_gt:
            MVN_NEED2();
            --n;
            SetBool(s[n - 1], s[n - 1].value > s[n].value);
            break;
        case Ins::e_le:
            MVN_NEED2();
            --n;
            SetBool(s[n - 1], s[n - 1].value <= s[n].value);
            break;
        case Ins::e_lt:
            MVN_NEED2();
            --n;
            SetBool(s[n - 1], s[n - 1].value < s[n].value);
            break;
        case Ins::e_dup:
            MVN_NEED1();
            s[n] = s[n - 1];
            ++n;
            break;
        case Ins::e_exch:
            if (n < 2) ExecError(k_too_few, "stack_sz>=2", __LINE__);
            std::swap(s[n - 1], s[n - 2]);
            break;
        case Ins::e_pop:
            // Popping an empty stack does nothing, where other operators report too few operands.
            if (n > 0) --n;
            break;
        case Ins::e_copy: {
            MVN_NEED1();
            // The count itself is popped first, so n is the number of entries that can be copied.
            const std::int32_t c = Common::TruncToInt32(s[--n].value);
            // The sum is formed in 64 bits and may reach 100 at most, which the stack capacity
            // counts on. A negative count passes and copies nothing.
            if (!(c <= static_cast<std::int64_t>(n) && c + static_cast<std::int64_t>(n) < 101))
                ExecError(k_outside, "i1<=stack_sz && i1+stack_sz<101", __LINE__);
            // n must not change until the loop is done, since both indices start from it. With a b
            // on the stack and a count of 2, s[2] takes a and s[3] takes b.
            for (std::int32_t k = 0; k < c; ++k) s[n + k] = s[n - c + k];
            if (c > 0) n += c;
            break;
        }
        case Ins::e_index: {
            MVN_NEED1();
            // 0 means the entry just below the index. For 10 20 30 1 index, n is 3 after the pop
            // and s[3] receives s[1], which is 20.
            const std::int32_t k = Common::TruncToInt32(s[--n].value);
            if (!(k >= 0 && k < static_cast<std::int64_t>(n)))
                ExecError(k_outside, "i1<stack_sz", __LINE__);
            s[n] = s[n - 1 - k];
            ++n;
            break;
        }
        case Ins::e_roll: {
            MVN_NEED2();
            // The shift lies above the count, so the two pops must stay in this order.
            const std::int64_t j = Common::TruncToInt32(s[--n].value);
            const std::int64_t count = Common::TruncToInt32(s[--n].value);
            if (!(count >= 0 && count <= static_cast<std::int64_t>(n)))
                ExecError(k_outside, "i1>=0 && i1<=stack_sz", __LINE__);
            // A count of zero has nothing to move and would divide by zero in the remainder below.
            if (count > 0) {
                // Brings the shift into 0 to count - 1: count 3 and j = -1 give 2, and j = -3
                // gives 0 through the outer remainder. In 64 bits even the lowest 32-bit shift can
                // be negated.
                std::int64_t r = j >= 0 ? j % count : (count - (-j) % count) % count;
                Ins* top = s + n;
                // The top r entries move beneath the rest of the group: a b c 3 1 roll gives c a
                // b.
                std::rotate(top - count, top - r, top);
            }
            break;
        }
        case Ins::e_if:
            MVN_NEED1();
            --n;
            if (s[n].instruct_id == Ins::e_false) {
                // The target is already the first instruction after the procedure, so it is used
                // without adding 1.
                i = ins.target;
                continue;
            }
            break;
        case Ins::e_ifelse:
            MVN_NEED1();
            --n;
            if (IsTrue(s[n])) {
                // The true branch runs on to the second procedure's record, which then sends
                // the flow past the second procedure (below).
                if (program[ins.target].instruct_id != Ins::e_expression)
                    ExecError("Invalid PostScript function", "m_funct[i].instruct_id==e_expression",
                              __LINE__);
                break;
            }
            // The target is the second procedure's record; its body starts one further on and then
            // runs straight into the code after the ifelse.
            i = ins.target + 1;
            continue;
        case Ins::e_expression:
            // The outer procedure's record is passed over; any other procedure record met in
            // the flow is the second procedure of an ifelse whose true branch just ended.
            if (i != 0) {
                // In the example at OprDispatch, record 5 has target 6, so the flow goes on at 7,
                // the end of the program.
                i = ins.target + 1;
                continue;
            }
            break;
        default: break;
        }
        ++i;
    }
#undef MVN_NEED1
#undef MVN_NEED2
}

}  // namespace Funct
}  // namespace PDF
}  // namespace mvn
