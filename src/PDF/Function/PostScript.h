#pragma once
// mvn::PDF::Funct::PostScript: a type 4 (PostScript calculator) function. The program is
// compiled once into a flat list of instructions in which conditionals carry absolute jump
// targets; evaluation walks the list over an operand stack that is sized at construction, so
// it looks up no names and allocates nothing.

#include <cstdint>
#include <memory>
#include <vector>

#include "PDF/Function/FunctionImpl.h"
#include "SDF/Parser.h"

namespace mvn {
namespace PDF {
namespace Funct {

// One instruction of a program, also one entry of the operand stack.
struct PSInstruction {
    // The operators in alphabetical order of their names, then the three kinds of entry.
    enum Id : std::uint8_t {
        e_abs,
        e_add,
        e_and,
        e_atan,
        e_bitshift,
        e_ceiling,
        e_copy,
        e_cos,
        e_cvi,
        e_cvr,
        e_div,
        e_dup,
        e_eq,
        e_exch,
        e_exp,
        e_false,
        e_floor,
        e_ge,
        e_gt,
        e_idiv,
        e_if,
        e_ifelse,
        e_index,
        e_le,
        e_ln,
        e_log,
        e_lt,
        e_mod,
        e_mul,
        e_ne,
        e_neg,
        e_not,
        e_or,
        e_pop,
        e_roll,
        e_round,
        e_sin,
        e_sqrt,
        e_sub,
        e_true,
        e_truncate,
        e_xor,
        e_expression,  // the opening of a procedure
        e_number,
        e_null  // no operator
    };

    std::uint8_t instruct_id = e_null;
    // The jump target of e_expression, e_if and e_ifelse records.
    std::int32_t target = 0;
    // The number of an e_number entry.
    double value = 0;
};

class PostScript : public FunctionImpl {
public:
    // Range is required; the stream's program is compiled.
    explicit PostScript(SDF::Obj* funct_obj);
    ~PostScript() override;

    int GetType() override;
    // Pushes the inputs (clipped to Domain), runs the program, pops the outputs (clipped to
    // Range), the last output from the top.
    void Eval(const double* in, double* out) override;
    // Runs the instructions from `first` up to, not including, `end`.
    void Execute(int first, int end);
    // True when the two top entries are numbers with whole values in the 32-bit range.
    bool IsInt2Opr() const;

    const std::vector<PSInstruction>& GetProgram() const { return m_funct; }
    // The operand stack as the last evaluation left it (bottom first).
    const PSInstruction* GetStack() const { return m_stack.get(); }
    std::size_t GetStackSize() const { return m_stack_size; }

private:
    std::vector<PSInstruction> m_funct;
    // The operand stack: room for every entry one evaluation can push (each instruction runs
    // at most once, and copy stops at 100 entries).
    std::unique_ptr<PSInstruction[]> m_stack;
    std::size_t m_stack_capacity = 0;
    std::size_t m_stack_size = 0;
};

// Compiles the text of a calculator program into instructions.
class PostScriptFunctionParser : public SDF::Parser {
public:
    // `input` is not owned; `doc` (may be null) receives the parser's problems.
    PostScriptFunctionParser(Filters::Filter* input, SDF::DocCore* doc,
                             std::vector<PSInstruction>& program);

    // Compiles the whole input into the program.
    void ParseExpression();
    // Handles one operator token with the operands collected before it.
    void OprDispatch(const char* token);

private:
    std::vector<PSInstruction>& m_funct;
    PSInstruction m_ins;
    // The procedures opened and not yet taken by if or ifelse.
    std::vector<std::int32_t> m_cur_expr;
};

}  // namespace Funct
}  // namespace PDF
}  // namespace mvn
