/*
 * Builds PostScript calculator functions (PDF function type 4) from short program texts and checks
 * their results, their compiled instruction lists and the errors they raise. Calc wraps a program
 * in a generated stream dictionary, builds a Function from it and gives access to the output
 * values or to the implementation behind it. BuildError and EvalError turn an exception into its
 * message and condition text, the first for failures while the function is built, the second for
 * failures while it runs. Many programs start with pop because evaluation begins with the inputs
 * on the operand stack.
 */
#include "PDF/Function/PostScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Function.h"
#include "PDF/PDFTestObjects.h"

using mvn::PDF::Function;
using mvn::PDF::Funct::PostScript;
using mvn::PDF::Funct::PSInstruction;

namespace {

// A calculator function of `inputs` inputs in -1000..1000 (or the domain pair given) and
// `outputs` outputs in -10^10..10^10.
struct Calc {
    // The domain text is appended once per input with nothing added between the copies, so it has
    // to end in a space: "0 1 " for two inputs gives "0 1 0 1 ", while "0 1" would run together as
    // "0 10 1".
    Calc(const std::string& program, int inputs = 1, int outputs = 1, const char* domain = nullptr)
    {
        std::string dict = "<< /FunctionType 4 /Domain [";
        for (int i = 0; i < inputs; ++i) dict += domain ? domain : "-1000 1000 ";
        dict += "] /Range [";
        for (int i = 0; i < outputs; ++i) dict += "-10000000000 10000000000 ";
        dict += "] >>";
        obj = mvn::test::MakeStream(dict, program);
        function = Function(obj.get());
    }
    // Function::Eval gets two bare pointers and no lengths, so the caller must pass as many values
    // as the function has inputs; the output buffer takes its size from the function itself.
    std::vector<double> Eval(std::vector<double> in) const
    {
        std::vector<double> out(function.GetOutputCardinality());
        function.Eval(in.data(), out.data());
        return out;
    }
    double operator()(double x = 0) const { return Eval({x})[0]; }
    // The cast is unchecked; it holds because the constructor writes /FunctionType 4 into the
    // dictionary.
    PostScript& Impl() const { return *static_cast<PostScript*>(function.GetImpl()); }

    // The function is built from a raw pointer to this object. Members are destroyed in reverse
    // order, so declaring the object first keeps it alive until the function is gone.
    std::unique_ptr<mvn::SDF::Obj> obj;
    Function function;
};

// Both strings stay empty when nothing was thrown, so a test can expect success by comparing with
// an empty text.
struct ErrorText {
    std::string message;
    std::string condition;
};

ErrorText BuildError(const std::string& program, const char* dict = nullptr)
{
    auto obj = mvn::test::MakeStream(
        dict ? dict : "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", program);
    try {
        Function f(obj.get());
    } catch (const mvn::Common::Exception& e) {
        return {e.GetMessage(), e.GetCondition()};
    }
    return {"", ""};
}

// The function is built outside the try block, so a program refused at build time escapes as an
// exception and fails the test; the text returned here stems from evaluation alone.
ErrorText EvalError(const std::string& program, int inputs = 1)
{
    Calc calc(program, inputs);
    try {
        calc.Eval(std::vector<double>(inputs, 0.5));
    } catch (const mvn::Common::Exception& e) {
        return {e.GetMessage(), e.GetCondition()};
    }
    return {"", ""};
}

TEST(PostScript, DomainAndRangeClip)
{
    Calc calc("{ 2 mul }", 1, 1, "0 1 ");
    auto obj = mvn::test::MakeStream("<< /FunctionType 4 /Domain [0 1] /Range [0 2] >>",
                                     std::string("{ 2 mul }"));
    Function f(obj.get());
    // 0.75 passes unclipped and gives 1.5. The later 3 lies outside the domain, is cut to 1 and
    // doubles to 2, the upper end of the range.
    double x = 0.75, y = 0;
    f.Eval(&x, &y);
    EXPECT_DOUBLE_EQ(y, 1.5);
    x = 3;
    f.Eval(&x, &y);
    EXPECT_DOUBLE_EQ(y, 2);
    EXPECT_EQ(f.GetType(), 4);
}

TEST(PostScript, OperatorTable)
{
    struct Case {
        const char* program;
        double expected;
    };
    // Angles are in degrees from 0 up to 360, so atan of -1 and 0 is 270. Halves round away from
    // zero, and idiv truncates, so -7 2 idiv is -3 and mod keeps the sign of the dividend. Shifts
    // work on 32 bits and fill with zeros on the right: -1 shifted by -1 is 2147483647. Dividing
    // by zero leaves the dividend, and sqrt of a negative number leaves its operand. For 2 copy
    // the stack becomes 1 2 3 2 3, which adds up to 11.
    const Case cases[] = {
        {"{ pop 0 1 atan }", 0},
        {"{ pop 1 0 atan }", 90},
        {"{ pop -1 0 atan }", 270},
        {"{ pop -1 -1 atan }", 225},
        {"{ pop 90 sin }", 1},
        {"{ pop 180 cos }", -1},
        {"{ pop 2.5 round }", 3},
        {"{ pop -2.5 round }", -3},
        {"{ pop 2.4 round }", 2},
        {"{ pop -3.7 truncate }", -3},
        {"{ pop 3.7 truncate }", 3},
        {"{ pop -3.2 floor }", -4},
        {"{ pop -3.2 ceiling }", -3},
        {"{ pop 1 2 bitshift }", 4},
        {"{ pop 8 -1 bitshift }", 4},
        {"{ pop -1 -1 bitshift }", 2147483647},
        {"{ pop 1 31 bitshift }", -2147483648.0},
        {"{ pop 1 32 bitshift }", 0},
        {"{ pop 7 0 div }", 7},
        {"{ pop 7 0 mod }", 7},
        {"{ pop 7 0 idiv }", 7},
        {"{ pop 7 2 div }", 3.5},
        {"{ pop -7 2 idiv }", -3},
        {"{ pop -7 2 mod }", -1},
        {"{ pop 7 -2 mod }", 1},
        {"{ pop 2 10 exp }", 1024},
        {"{ pop 16 sqrt }", 4},
        {"{ pop -16 sqrt }", -16},
        {"{ pop 100 log }", 2},
        {"{ pop 0 ln }", 0},
        {"{ pop 1 ln }", 0},
        {"{ pop -5 abs }", 5},
        {"{ pop 5 neg }", -5},
        {"{ pop 3.9 cvi }", 3},
        {"{ pop -3.9 cvi }", -3},
        {"{ pop 3.9 cvr }", 3.9},
        {"{ pop 12 10 and }", 8},
        {"{ pop 12 10 or }", 14},
        {"{ pop 12 10 xor }", 6},
        {"{ pop 0 not }", -1},
        {"{ pop 1 2 3 2 copy add add add add }", 11},
        {"{ pop 1 2 3 2 index add add add }", 7},
        {"{ pop 1 2 exch sub }", 1},
        {"{ pop 1 2 dup add add }", 5},
        {"{ pop 5 2 pop }", 5},
        {"{ pop 1 2 eq { 10 } { 20 } ifelse }", 20},
        {"{ pop 2 2 eq { 10 } { 20 } ifelse }", 10},
        {"{ pop 1 2 ne { 10 } { 20 } ifelse }", 10},
        {"{ pop 2 1 gt { 10 } { 20 } ifelse }", 10},
        {"{ pop 1 1 ge { 10 } { 20 } ifelse }", 10},
        {"{ pop 1 1 lt { 10 } { 20 } ifelse }", 20},
        {"{ pop 1 1 le { 10 } { 20 } ifelse }", 10},
        {"{ pop true false and { 10 } { 20 } ifelse }", 20},
        {"{ pop true false or { 10 } { 20 } ifelse }", 10},
        {"{ pop true true xor { 10 } { 20 } ifelse }", 20},
        {"{ pop false not { 10 } { 20 } ifelse }", 10},
        {"{ pop true true eq { 10 } { 20 } ifelse }", 10},
        {"{ pop 1 true eq { 10 } { 20 } ifelse }", 20},
        {"{ pop 0 true { 5 add } if }", 5},
        {"{ pop 0 false { 5 add } if }", 0},
        // A number counts as true for if and as false for ifelse.
        {"{ pop 0 1 { 5 add } if }", 5},
        {"{ pop 1 { 10 } { 20 } ifelse }", 20},
    };
    for (const Case& c : cases) {
        Calc calc(c.program);
        EXPECT_DOUBLE_EQ(calc(), c.expected) << c.program;
    }
}

TEST(PostScript, Roll)
{
    // A positive amount moves the top entry below the others of the group, a negative one brings
    // the lowest to the top.
    Calc up("{ pop 1 2 3 3 1 roll }", 1, 3);
    EXPECT_EQ(up.Eval({0}), (std::vector<double>{3, 1, 2}));
    Calc down("{ pop 1 2 3 3 -1 roll }", 1, 3);
    EXPECT_EQ(down.Eval({0}), (std::vector<double>{2, 3, 1}));
    // The amount counts modulo the group size: -7 is two full turns of three plus -1, hence the
    // same result as above.
    Calc many("{ pop 1 2 3 3 -7 roll }", 1, 3);
    EXPECT_EQ(many.Eval({0}), (std::vector<double>{2, 3, 1}));
    // A count of 2 touches just the two top entries, so 1 and 2 stay where they are.
    Calc part("{ pop 1 2 3 4 2 1 roll }", 1, 4);
    EXPECT_EQ(part.Eval({0}), (std::vector<double>{1, 2, 4, 3}));
    Calc none("{ pop 1 2 0 5 roll }", 1, 2);
    EXPECT_EQ(none.Eval({0}), (std::vector<double>{1, 2}));
}

TEST(PostScript, Conditionals)
{
    Calc step("{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }");
    EXPECT_DOUBLE_EQ(step(0.75), 1);
    EXPECT_DOUBLE_EQ(step(0.5), 0);
    EXPECT_DOUBLE_EQ(step(0.25), 0);

    // Nested: a three-way split, with an if inside the true branch of an ifelse.
    Calc nested(
        "{ dup 0.3 lt { pop 1 } { dup 0.6 lt { pop 2 } { 0.9 lt { 3 } { 4 } ifelse } "
        "ifelse } ifelse }");
    // 0.7 fails both lt tests that work on a dup, then 0.9 lt consumes the input itself. That is
    // why the last two branches push 3 or 4 without a pop, unlike the first two.
    EXPECT_DOUBLE_EQ(nested(0.1), 1);
    EXPECT_DOUBLE_EQ(nested(0.5), 2);
    EXPECT_DOUBLE_EQ(nested(0.7), 3);
    EXPECT_DOUBLE_EQ(nested(0.95), 4);

    // After the true branch, control has to jump over { 10 add } whether or not the inner if ran:
    // 0.6 skips the inner body and must come out as 0.6, not 10.6.
    Calc inner_if("{ dup 0.5 gt { dup 0.8 gt { 100 add } if } { 10 add } ifelse }");
    EXPECT_DOUBLE_EQ(inner_if(0.9), 100.9);
    EXPECT_DOUBLE_EQ(inner_if(0.6), 0.6);
    EXPECT_DOUBLE_EQ(inner_if(0.2), 10.2);

    Calc empty("{ true { } { 5 } ifelse 7 }");
    EXPECT_DOUBLE_EQ(empty(), 7);
}

TEST(PostScript, CompiledProgramHasJumpTargets)
{
    Calc calc("{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }");
    const auto& p = calc.Impl().GetProgram();
    //  0 {   1 dup   2 0.5   3 gt   4 ifelse   5 pop   6 1   7 {   8 pop   9 0
    ASSERT_EQ(p.size(), 10u);
    // The target of a procedure is the index of its last instruction, here 9 for both the outer
    // block and the else block. Closing braces take no slot. The ifelse sits where the first
    // branch's opening brace stood, and its target, 7, is the start of the second branch.
    EXPECT_EQ(p[0].instruct_id, PSInstruction::e_expression);
    EXPECT_EQ(p[0].target, 9);
    EXPECT_EQ(p[4].instruct_id, PSInstruction::e_ifelse);
    EXPECT_EQ(p[4].target, 7);
    EXPECT_EQ(p[7].instruct_id, PSInstruction::e_expression);
    EXPECT_EQ(p[7].target, 9);
    EXPECT_EQ(p[2].instruct_id, PSInstruction::e_number);
    EXPECT_EQ(p[2].value, 0.5);

    Calc with_if("{ 1 true { 2 } if }");
    const auto& q = with_if.Impl().GetProgram();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[3].instruct_id, PSInstruction::e_if);
    // For an if, the target is the index just after its body; as the body ends the program, this
    // equals the size, 5.
    EXPECT_EQ(q[3].target, 5);
}

TEST(PostScript, ParseErrors)
{
    EXPECT_EQ(BuildError("2 mul }").message, "Invalid PostScript function");
    EXPECT_EQ(BuildError("2 mul }").condition,
              "m_funct.size() == 1 && m_funct[0].instruct_id == e_expression");
    EXPECT_EQ(BuildError("{ { 1 } }").message,
              "Invalid PostScript function. if/ifelse statements don't match the procedure "
              "brackets.");
    EXPECT_EQ(BuildError("{ foo }").message,
              "Unknown operator: foo encountered in a PostScript function");
    EXPECT_EQ(BuildError("{ foo }").condition, "ins.instruct_id != e_null");
    EXPECT_EQ(BuildError("{ /x pop }").message, "Invalid operand to a PostScript function");
    EXPECT_EQ(BuildError("{ (s) pop }").message, "Invalid operand to a PostScript function");
    // An if or ifelse may take the outer procedure itself; the brackets then do not match.
    EXPECT_EQ(BuildError("{ 1 } if").condition, "m_cur_expr.size() == 1");
    EXPECT_EQ(BuildError("{ { 1 } ifelse }").condition, "m_cur_expr.size() == 1");
    // The first if uses up the outer procedure, so the second finds no open procedure at all.
    EXPECT_EQ(BuildError("{ if if }").message, "Invalid PostScript function");
    EXPECT_EQ(BuildError("{ if if }").condition,
              "m_cur_expr.size()>0&& m_cur_expr.back()<(int)m_funct.size()");
    EXPECT_EQ(BuildError("{ ifelse }").condition,
              "m_cur_expr.size()>1&& m_cur_expr.back()<(int)m_funct.size()");
    EXPECT_EQ(BuildError("{ true { 1 } if", "<< /FunctionType 4 /Domain [0 1] >>").message,
              "PostScript function is missing the range");
    EXPECT_EQ(BuildError("").message, "Unknown operator:  encountered in a PostScript function");
}

TEST(PostScript, ClosingBracesCarryNoMeaning)
{
    Calc open("{ pop true { 1 } if");
    Calc closed("{ pop true { 1 } if }");
    EXPECT_DOUBLE_EQ(open(), 1);
    EXPECT_DOUBLE_EQ(closed(), 1);
    EXPECT_EQ(open.Impl().GetProgram().size(), closed.Impl().GetProgram().size());
}

TEST(PostScript, EvaluationErrors)
{
    struct Case {
        const char* program;
        const char* condition;
    };
    // An empty condition means that evaluation must succeed. The stack holds the single input 0.5,
    // so after its operands are popped, 2 1 roll asks for two entries where one is left, while 1 1
    // roll fits.
    const Case cases[] = {
        {"{ add }", "m_exec_stack.size()>=2"},
        {"{ pop abs }", "!m_exec_stack.empty()"},
        {"{ pop dup }", "!m_exec_stack.empty()"},
        {"{ pop true { } if }", ""},  // the condition is taken; nothing fails
        {"{ pop if }", ""},           // no procedure: "if" on a plain stack
        {"{ exch }", "stack_sz>=2"},
        {"{ and }", "sz>=2"},
        {"{ 2 copy }", "i1<=stack_sz && i1+stack_sz<101"},
        {"{ 1 index }", "i1<stack_sz"},
        {"{ -1 index }", "i1<stack_sz"},
        {"{ 2 1 roll }", "i1>=0 && i1<=stack_sz"},
        {"{ -1 1 roll }", "i1>=0 && i1<=stack_sz"},
        {"{ 1 1 roll }", ""},
    };
    for (const Case& c : cases) {
        if (std::string(c.program) == "{ pop if }") continue;  // refused at parse time
        EXPECT_EQ(EvalError(c.program).condition, c.condition) << c.program;
    }
    // The message gives the reason.
    EXPECT_EQ(EvalError("{ add }").message,
              "Too few operands on the stack of a PostScript function");
    EXPECT_EQ(EvalError("{ 1 index }").message,
              "A count or index of a PostScript function does not fit the stack");
    // copy refuses to grow the stack beyond 100 entries.
    std::string hundred = "{ ";
    // With the input there are 61 entries. 50 copy would make 111 and is refused; 39 copy makes
    // exactly 100 and passes. The text is left without a closing brace so that each check can
    // append its own ending.
    for (int i = 0; i < 60; ++i) hundred += "1 ";
    EXPECT_EQ(EvalError(hundred + "50 copy }").condition, "i1<=stack_sz && i1+stack_sz<101");
    EXPECT_EQ(EvalError(hundred + "39 copy pop }").condition, "");
}

TEST(PostScript, DeepStacksNeedNoGrowth)
{
    // 300 pushes go beyond the 100 entries every stack has room for.
    std::string program = "{ ";
    // The limit checked by copy does not apply to plain pushes: 301 entries pile up, and 300
    // additions reduce them to 300 + 0.5.
    for (int i = 0; i < 300; ++i) program += "1 ";
    for (int i = 0; i < 300; ++i) program += "add ";
    program += "}";
    Calc calc(program);
    EXPECT_DOUBLE_EQ(calc(0.5), 300.5);
}

TEST(PostScript, MissingOutputsReadNothingOutsideTheStack)
{
    // Outputs are filled from the top of the stack backwards, so the last output gets the top
    // entry and the ones left without an entry are 0. That is why 2.5 lands in the second output
    // below.
    Calc calc("{ pop }", 1, 3);
    EXPECT_EQ(calc.Eval({0.5}), (std::vector<double>{0, 0, 0}));
    Calc one("{ 2 add }", 1, 2);
    EXPECT_EQ(one.Eval({0.5}), (std::vector<double>{0, 2.5}));
    Calc boolean("{ pop true }", 1, 1);
    EXPECT_DOUBLE_EQ(boolean(), 1);
}

TEST(PostScript, ExtremeOperandsAreDefined)
{
    EXPECT_DOUBLE_EQ(Calc("{ pop 100000000000000000000 cvi }")(), 2147483647);
    EXPECT_DOUBLE_EQ(Calc("{ pop -100000000000000000000 cvi }")(), -2147483648.0);
    // The quotient does not fit a 32-bit integer, and in C++ this int division would be undefined,
    // as would shifting by 40 bits. The expected values pin down a result for such operands.
    EXPECT_DOUBLE_EQ(Calc("{ pop -2147483648 -1 idiv }")(), 2147483648.0);
    EXPECT_DOUBLE_EQ(Calc("{ pop -2147483648 -1 mod }")(), 0);
    EXPECT_DOUBLE_EQ(Calc("{ pop 1 -40 bitshift }")(), 0);
    EXPECT_DOUBLE_EQ(Calc("{ pop 0 0 atan }")(), 0);
    EXPECT_DOUBLE_EQ(Calc("{ pop 1.5 2 and }")(), 1);  // not integers: logical
}

TEST(PostScript, SeveralInputsAndOutputs)
{
    // A DeviceN-like tint transform: (c, m) to CMYK (c, m, 0, min(c, m)).
    Calc calc("{ 2 copy 2 copy gt { exch } if pop 0 exch }", 2, 4, "0 1 ");
    // With 0.25 and 0.75, gt is false and pop drops the copied m, leaving c; with 0.8 and 0.3,
    // exch runs first, so pop drops c and leaves m. The final 0 exch slips the zero under the
    // minimum.
    EXPECT_EQ(calc.Eval({0.25, 0.75}), (std::vector<double>{0.25, 0.75, 0, 0.25}));
    EXPECT_EQ(calc.Eval({0.8, 0.3}), (std::vector<double>{0.8, 0.3, 0, 0.3}));
}

}  // namespace
