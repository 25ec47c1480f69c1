// The operator dispatch of the content reader: which token is which operator, how many
// operands it needs, which problem code a token that is no operator gets, and the calls into
// the element object.

#include <cstring>
#include <memory>
#include <vector>

#include "Common/ColorValue.h"
#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/NumberConvert.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GState.h"
#include "PDF/OCG/Context.h"
#include "SDF/DocCore.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"

namespace mvn {
namespace PDF {

namespace {

// The order of the first two values matters: IsOperator treats whatever lies above k_endstream as
// a content operator, so a new operator must be added after it. It then also needs a case in
// Lookup and in Dispatch, and one in MinOperands if it takes operands, because the default there
// asks for none.
enum Op : std::uint8_t {
    k_unknown,
    k_endstream,
    k_b,
    k_b_star,
    k_B,
    k_B_star,
    k_BDC,
    k_BI,
    k_BMC,
    k_BT,
    k_BX,
    k_c,
    k_cm,
    k_cs,
    k_CS,
    k_d,
    k_d0,
    k_d1,
    k_Do,
    k_DP,
    k_EI,
    k_EMC,
    k_ET,
    k_EX,
    k_f,
    k_F,
    k_f_star,
    k_g,
    k_G,
    k_gs,
    k_h,
    k_i,
    k_ID,
    k_j,
    k_J,
    k_k,
    k_K,
    k_l,
    k_m,
    k_M,
    k_MP,
    k_n,
    k_PS,
    k_q,
    k_Q,
    k_re,
    k_rg,
    k_RG,
    k_ri,
    k_s,
    k_S,
    k_sc,
    k_SC,
    k_scn,
    k_SCN,
    k_sh,
    k_T_star,
    k_Tc,
    k_Td,
    k_TD,
    k_Tf,
    k_Tj,
    k_TJ,
    k_TL,
    k_Tm,
    k_Tr,
    k_Ts,
    k_Tw,
    k_Tz,
    k_v,
    k_w,
    k_W,
    k_W_star,
    k_y,
    k_quote,
    k_double_quote
};

// The least number of operands of an operator (ri checks its own: without a name operand it
// is no operator at all).
int MinOperands(int op)
{
    // These are lower bounds, not exact counts. Surplus operands are tolerated because most
    // handlers count back from the top of the stack: with 9 1 2 3 4 before re, the rectangle is 1
    // 2 3 4 and the 9 is ignored.
    switch (op) {
    case k_c:
    case k_cm:
    case k_d1:
    case k_Tm: return 6;
    case k_k:
    case k_K:
    case k_re:
    case k_v:
    case k_y: return 4;
    case k_rg:
    case k_RG:
    case k_double_quote: return 3;
    case k_BDC:
    case k_d:
    case k_d0:
    case k_DP:
    case k_l:
    case k_m:
    case k_Td:
    case k_TD:
    case k_Tf: return 2;
    case k_BMC:
    case k_cs:
    case k_CS:
    case k_Do:
    case k_g:
    case k_G:
    case k_gs:
    case k_i:
    case k_j:
    case k_J:
    case k_M:
    case k_MP:
    case k_PS:
    case k_sc:
    case k_SC:
    case k_scn:
    case k_SCN:
    case k_sh:
    case k_Tc:
    case k_Tj:
    case k_TJ:
    case k_TL:
    case k_Tr:
    case k_Ts:
    case k_Tw:
    case k_Tz:
    case k_w:
    case k_quote: return 1;
    default: return 0;
    }
}

// The operator of a token, by its characters.
int Lookup(const char* t)
{
    // Each character is read only if the one before it is not the terminator, so a short token is
    // never read past its end. A zero in c1, c2 or c3 therefore also tells the length, which the
    // blocks below branch on.
    const char c0 = t[0];
    const char c1 = c0 ? t[1] : 0;
    const char c2 = c1 ? t[2] : 0;
    const char c3 = c2 ? t[3] : 0;
    // An empty token lands here too, with c0 zero, and falls to the default as unknown.
    if (c1 == 0) {
        switch (c0) {
        case 'b': return k_b;
        case 'B': return k_B;
        case 'c': return k_c;
        case 'd': return k_d;
        case 'f': return k_f;
        case 'F': return k_F;
        case 'g': return k_g;
        case 'G': return k_G;
        case 'h': return k_h;
        case 'i': return k_i;
        case 'j': return k_j;
        case 'J': return k_J;
        case 'k': return k_k;
        case 'K': return k_K;
        case 'l': return k_l;
        case 'm': return k_m;
        case 'M': return k_M;
        case 'n': return k_n;
        case 'q': return k_q;
        case 'Q': return k_Q;
        case 's': return k_s;
        case 'S': return k_S;
        case 'v': return k_v;
        case 'w': return k_w;
        case 'W': return k_W;
        case 'y': return k_y;
        case '\'': return k_quote;
        case '"': return k_double_quote;
        default: return k_unknown;
        }
    }
    // Exactly two characters from here on, so the second one can be compared without checking for
    // a longer token: "Tjx" has a nonzero c2 and does not reach this block.
    if (c2 == 0) {
        switch (c0) {
        case 'b': return c1 == '*' ? k_b_star : k_unknown;
        case 'B':
            if (c1 == '*') return k_B_star;
            if (c1 == 'I') return k_BI;
            if (c1 == 'T') return k_BT;
            if (c1 == 'X') return k_BX;
            return k_unknown;
        case 'c':
            if (c1 == 'm') return k_cm;
            if (c1 == 's') return k_cs;
            return k_unknown;
        case 'C': return c1 == 'S' ? k_CS : k_unknown;
        case 'd':
            if (c1 == '0') return k_d0;
            if (c1 == '1') return k_d1;
            return k_unknown;
        case 'D':
            if (c1 == 'o') return k_Do;
            if (c1 == 'P') return k_DP;
            return k_unknown;
        case 'E':
            if (c1 == 'I') return k_EI;
            if (c1 == 'T') return k_ET;
            if (c1 == 'X') return k_EX;
            return k_unknown;
        case 'f': return c1 == '*' ? k_f_star : k_unknown;
        case 'g': return c1 == 's' ? k_gs : k_unknown;
        case 'I': return c1 == 'D' ? k_ID : k_unknown;
        case 'M': return c1 == 'P' ? k_MP : k_unknown;
        case 'P': return c1 == 'S' ? k_PS : k_unknown;
        case 'r':
            if (c1 == 'e') return k_re;
            if (c1 == 'g') return k_rg;
            if (c1 == 'i') return k_ri;
            return k_unknown;
        case 'R': return c1 == 'G' ? k_RG : k_unknown;
        case 's':
            if (c1 == 'c') return k_sc;
            if (c1 == 'h') return k_sh;
            return k_unknown;
        case 'S': return c1 == 'C' ? k_SC : k_unknown;
        case 'T':
            switch (c1) {
            case '*': return k_T_star;
            case 'c': return k_Tc;
            case 'd': return k_Td;
            case 'D': return k_TD;
            case 'f': return k_Tf;
            case 'j': return k_Tj;
            case 'J': return k_TJ;
            case 'L': return k_TL;
            case 'm': return k_Tm;
            case 'r': return k_Tr;
            case 's': return k_Ts;
            case 'w': return k_Tw;
            case 'z': return k_Tz;
            default: return k_unknown;
            }
        case 'W': return c1 == '*' ? k_W_star : k_unknown;
        default: return k_unknown;
        }
    }
    if (c3 == 0) {
        if (c0 == 'B' && c1 == 'D' && c2 == 'C') return k_BDC;
        if (c0 == 'B' && c1 == 'M' && c2 == 'C') return k_BMC;
        if (c0 == 'E' && c1 == 'M' && c2 == 'C') return k_EMC;
        if (c0 == 's' && c1 == 'c' && c2 == 'n') return k_scn;
        if (c0 == 'S' && c1 == 'C' && c2 == 'N') return k_SCN;
        return k_unknown;
    }
    // The only longer word that is recognised. It gets a value of its own so that OprDispatch can
    // stop on it instead of recording it as an unknown operator.
    if (c0 == 'e' && std::strcmp(t, "endstream") == 0) return k_endstream;
    return k_unknown;
}

// The problem code of a token that is no operator: 12 for one that goes on after a complete
// operator name or is a malformed form of one, 2101 for one that leaves the operator names.
int UnknownTokenCode(const char* t)
{
    // Only tokens that Lookup rejected come here, so the first character is enough to choose the
    // rule. For some letters it settles the code alone, for B and E the second character decides,
    // and the rest are compared with the list of names below.
    const char c0 = t[0];
    switch (c0) {
    case 'B':
        // The test of t[1] is needed because strchr also finds the terminating zero of its string,
        // so a missing second character would count as a match. "BTx" gives e_content_operands,
        // while "Bx" gives e_unknown_operator.
        return t[1] && std::strchr("*DIMTX", t[1]) ? SDF::e_content_operands
                                                   : SDF::e_unknown_operator;
    case 'E':
        // A lone "E" is no operator and does reach this line; the test of t[1] sends it to
        // e_unknown_operator.
        return t[1] && std::strchr("IMTX", t[1]) ? SDF::e_content_operands
                                                 : SDF::e_unknown_operator;
    // The letter n is an operator by itself, yet longer tokens that start with it, such as
    // "null1", are recorded as unknown operators, unlike those of the letters listed next.
    case 'n': return SDF::e_unknown_operator;
    case '\'':
    case '"':
    case 'C':
    case 'F':
    case 'G':
    case 'I':
    case 'J':
    case 'K':
    case 'P':
    case 'Q':
    case 'R':
    case 'h':
    case 'i':
    case 'j':
    case 'k':
    case 'l':
    case 'm':
    case 'q':
    case 'v':
    case 'w':
    case 'y': return SDF::e_content_operands;
    default: break;
    }
    // The operator names of the family: a token that has one of the longest names of a branch
    // as a prefix goes on after it (12); any other leaves the names (2101).
    static const char* const families[] = {
        "T*", "TD",  "TJ", "TL", "Tc", "Td", "Tf", "Tj", "Tm", "Tr", "Ts", "Tw", "Tz", "DP", "Do",
        "MP", "SCN", "W*", "b*", "f*", "cm", "cs", "d0", "d1", "gs", "re", "rg", "ri", "sh", "scn"};
    // For example "Tjx" begins with "Tj" and gives e_content_operands, while "Tq" matches no entry
    // and gives e_unknown_operator. "scx" also matches nothing, since for that branch only the
    // longest name "scn" is listed.
    for (const char* name : families) {
        const std::size_t n = std::strlen(name);
        if (name[0] == c0 && std::strncmp(t, name, n) == 0) return SDF::e_content_operands;
    }
    return SDF::e_unknown_operator;
}

// The number of the last `n` operands at position i (0 the first of them).
inline double Num(const ElementReaderImpl& r, std::size_t n, std::size_t i)
{
    // Counts back from the top of the stack, so n must not exceed the operands present; the
    // MinOperands check in OprDispatch ensures this for the fixed counts used in Dispatch. With 5
    // items on the stack, n = 2 and i = 0 reads item 3. An operand that is not a number makes
    // GetNumber throw, and the operator is lost.
    return r.GetStackItem(r.GetStackSize() - n + i)->GetNumber();
}

bool NameIs(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A name operand as the key of a lookup; GetName throws for any other kind.
const SDF::Name& AsName(SDF::Obj* obj)
{
    // Called only for its check, the result is not used. It has to come before the cast, which
    // would be undefined behaviour for an object that is not a Name.
    obj->GetName();
    return static_cast<const SDF::Name&>(*obj);
}

}  // namespace

// "endstream" is known to Lookup but is not a content operator, hence the comparison with
// k_endstream rather than k_unknown.
bool ElementReaderImpl::IsOperator(const char* token) { return Lookup(token) > k_endstream; }

// The caller becomes the owner and the stack forgets the object. Items above index move down by
// one and the stack gets shorter, so positions and Num results obtained before the call no longer
// fit after it; handlers read their other operands first.
std::unique_ptr<SDF::Obj> ElementReaderImpl::TakeOperand(std::size_t index)
{
    void** items = m_operand_stack.Data();
    const std::size_t size = m_operand_stack.Size();
    std::unique_ptr<SDF::Obj> obj(static_cast<SDF::Obj*>(items[index]));
    // Closes the gap so that the remaining operands keep their order: taking index 1 from a, b, c
    // leaves a, c. For the top item the loop does nothing.
    for (std::size_t i = index + 1; i < size; ++i) items[i - 1] = items[i];
    m_operand_stack.Truncate(size - 1);
    return obj;
}

// Translates the position of a resource entry into a level counted from 0, which works only while
// entries and levels correspond. With equal numbers the index is the level. With one entry more,
// entry 0 belongs to no level and the others shift by one: at depth 2 with 3 entries, index 2 is
// level 1, the innermost, and index 0 gives -1. For any other count no level can be told, and the
// result is -1.
int ElementReaderImpl::LevelOfResource(int index) const
{
    const int entries = static_cast<int>(m_resources.Size());
    if (entries == m_depth) return index;
    if (entries == m_depth + 1) return index - 1;
    return -1;
}

// Sorts out what can be decided without looking at operand values, then leaves the rest to
// Dispatch. An unknown token or too few operands is recorded and answered with true, so reading
// simply goes on with the next token.
bool ElementReaderImpl::OprDispatch(const char* op)
{
    const int id = Lookup(op);
    if (id == k_unknown) {
        RecordProblem(UnknownTokenCode(op));
        return true;
    }
    // Comes before the operand check and touches neither the element nor the problem log; false
    // just stops the current run of reading.
    if (id == k_endstream) return false;
    // Only operands above the container base count, so for an operator met inside an unfinished
    // array the items outside it cannot make up the number.
    if (GetOperandCount() < static_cast<std::size_t>(MinOperands(id))) {
        RecordProblem(SDF::e_content_operands);
        return true;
    }
    return Dispatch(id);
}

// Expects that OprDispatch has checked the operand count. The result is the one OprDispatch hands
// on: handlers that only change state return true, and those that may complete an element return
// what the element object reports.
bool ElementReaderImpl::Dispatch(int op)
{
    ElementBuilderImpl& e = *mp_element;
    // Fetched again for every operator, so this reference is never kept across a q or Q, which
    // change the state stack.
    GStateImpl& gs = *e.GetGStateImpl();
    const ElementReaderImpl& r = *this;
    // Wraps around to a huge value when the stack is empty. That is harmless only because the
    // cases that use it have at least one operand; ri, whose minimum is 0, tests the count itself.
    const std::size_t top = GetStackSize() - 1;
    switch (op) {
    // Path construction and painting.
    case k_m: return e.MoveTo(Num(r, 2, 0), Num(r, 2, 1));
    case k_l: return e.LineTo(Num(r, 2, 0), Num(r, 2, 1));
    case k_c:
        return e.CurveTo(Num(r, 6, 0), Num(r, 6, 1), Num(r, 6, 2), Num(r, 6, 3), Num(r, 6, 4),
                         Num(r, 6, 5));
    case k_v: return e.CurveToV(Num(r, 4, 0), Num(r, 4, 1), Num(r, 4, 2), Num(r, 4, 3));
    case k_y: return e.CurveToY(Num(r, 4, 0), Num(r, 4, 1), Num(r, 4, 2), Num(r, 4, 3));
    case k_h: return e.ClosePath();
    case k_re: return e.AddRect(Num(r, 4, 0), Num(r, 4, 1), Num(r, 4, 2), Num(r, 4, 3));
    // The flags are, in order: close the path first, stroke, fill, and use the nonzero winding
    // rule (false means even-odd). So b* is true, true, true, false, and n, which paints nothing,
    // has the first three false.
    case k_S: return e.PaintPath(false, true, false, true);
    case k_s: return e.PaintPath(true, true, false, true);
    case k_f:
    case k_F: return e.PaintPath(false, false, true, true);
    case k_f_star: return e.PaintPath(false, false, true, false);
    case k_B: return e.PaintPath(false, true, true, true);
    case k_B_star: return e.PaintPath(false, true, true, false);
    case k_b: return e.PaintPath(true, true, true, true);
    case k_b_star: return e.PaintPath(true, true, true, false);
    case k_n: return e.PaintPath(false, false, false, true);
    // The flag has the same meaning as the last one of PaintPath: true for nonzero winding, false
    // for even-odd.
    case k_W: return e.ClipPath(true);
    case k_W_star: return e.ClipPath(false);

    // Text objects, positioning and showing.
    case k_BT: return e.BeginText();
    case k_ET: return e.EndText();
    case k_Td: return e.MoveTextPos(Num(r, 2, 0), Num(r, 2, 1));
    case k_TD: return e.MoveTextPosSetLeading(Num(r, 2, 0), Num(r, 2, 1));
    case k_T_star: return e.NextTextLine();
    case k_Tm:
        return e.SetTextMatrixOp(Num(r, 6, 0), Num(r, 6, 1), Num(r, 6, 2), Num(r, 6, 3),
                                 Num(r, 6, 4), Num(r, 6, 5));
    case k_Tj:
    case k_quote:
    case k_TJ: {
        const bool array = op == k_TJ;
        SDF::Obj* operand = GetStackItem(top);
        // The kind is tested before the operand is taken, so a wrong one is recorded and skipped
        // here instead of leaving Next as an exception. TJ needs an array, the other two a string.
        if (array ? !operand->IsArray() : !operand->IsString()) {
            RecordProblem(SDF::e_content_operands);
            return true;
        }
        // The object leaves the operand stack because the element object becomes its owner in the
        // calls below.
        std::unique_ptr<SDF::Obj> taken = TakeOperand(top);
        if (op == k_Tj) return e.ShowText(std::move(taken));
        if (op == k_TJ) return e.ShowTextArray(std::move(taken));
        return e.NextLineShowText(std::move(taken));
    }
    case k_double_quote: {
        if (!GetStackItem(top)->IsString()) {
            RecordProblem(SDF::e_content_operands);
            return true;
        }
        // Both numbers must be read before TakeOperand shortens the stack. With 2 1 (ab) they are
        // items 0 and 1 of 3; once the string is gone, Num would count back from 2 items and miss.
        // Reading them inside the call would not do either, as C++ leaves the order of argument
        // evaluation open.
        const double word = Num(r, 3, 0);
        const double chars = Num(r, 3, 1);
        return e.SetSpacingNextLineShowText(word, chars, TakeOperand(top));
    }
    // The text state parameters go straight into the graphics state and return true, since they
    // complete no element.
    case k_Tc: gs.SetCharSpacing(Num(r, 1, 0)); return true;
    case k_Tw: gs.SetWordSpacing(Num(r, 1, 0)); return true;
    case k_Tz: gs.SetHorizontalScale(Num(r, 1, 0)); return true;
    case k_TL: gs.SetLeading(Num(r, 1, 0)); return true;
    case k_Ts: gs.SetTextRise(Num(r, 1, 0)); return true;
    case k_Tr: gs.SetTextRenderMode(Common::TruncToInt32(Num(r, 1, 0))); return true;
    case k_Tf: {
        // The size is read ahead of the font lookup, so an operand that is not a number fails
        // before any resource is searched.
        const double size = Num(r, 2, 1);
        SDF::Obj* font = m_resources.GetFont(AsName(GetStackItem(top - 1)));
        return e.SetFontResource(font, size);
    }
    case k_d0: e.SetGlyphWidth(Num(r, 2, 0), Num(r, 2, 1)); return true;
    case k_d1: {
        // Of the six operands only the first two, the glyph's width, are passed on; the four of
        // the bounding box are counted by MinOperands but not read.
        e.SetGlyphWidth(Num(r, 6, 0), Num(r, 6, 1));
        // The glyph is a shape painted in the text's colour: its own colours are ignored.
        LevelState& level = m_level_states[static_cast<std::size_t>(m_depth - 1)];
        // Outside a glyph procedure a stray d1 must not switch colours off, so the flag is set
        // only for a glyph level.
        if (level.glyph) level.uncoloured = true;
        return true;
    }

    // The graphics-state stack and the other graphics-state operators.
    case k_q: {
        LevelState& level = m_level_states[static_cast<std::size_t>(m_depth - 1)];
        if (e.GetGStateStack().GetDepth() >= Limits::kMaxGStateDepth) {
            // Counted so that k_Q can tell a Q that belongs to a dropped q from one that must
            // restore a state. The count is kept per level, so a Q inside a form cannot use up one
            // dropped on the page.
            ++level.dropped_saves;
            RecordProblem(SDF::e_content_operands);
            return true;
        }
        return e.GSave();
    }
    case k_Q: {
        LevelState& level = m_level_states[static_cast<std::size_t>(m_depth - 1)];
        // Dropped saves are the innermost ones, so their Q come first. After two dropped q, the
        // first two Q only count down and the third restores a state; without this, the first Q
        // would already undo a q further out.
        if (level.dropped_saves > 0) {
            --level.dropped_saves;
            return true;
        }
        return e.GRestore();
    }
    case k_cm:
        return e.Concat(Num(r, 6, 0), Num(r, 6, 1), Num(r, 6, 2), Num(r, 6, 3), Num(r, 6, 4),
                        Num(r, 6, 5));
    case k_w: gs.SetLineWidth(Num(r, 1, 0)); return true;
    case k_M: gs.SetMiterLimit(Num(r, 1, 0)); return true;
    case k_i: gs.SetFlatness(Num(r, 1, 0)); return true;
    case k_J: gs.SetLineCap(Common::TruncToInt32(Num(r, 1, 0))); return true;
    case k_j: gs.SetLineJoin(Common::TruncToInt32(Num(r, 1, 0))); return true;
    case k_d: {
        SDF::Obj* array = GetStackItem(top - 1);
        const double phase = Num(r, 2, 1);
        if (!array->IsArray()) {
            RecordProblem(SDF::e_content_operands);
            return true;
        }
        // All entries are converted before the state is touched, so an entry that is not a number
        // throws and leaves the old dash pattern in place. An empty array gives an empty vector,
        // which in PDF stands for a solid line.
        std::vector<double> dashes(array->Size());
        for (std::size_t i = 0; i < dashes.size(); ++i) dashes[i] = array->GetAt(i)->GetNumber();
        gs.SetDashPattern(dashes, phase);
        return true;
    }
    case k_ri: {
        // GetOperandCount is asked first because MinOperands lets ri through without operands, and
        // top would then not be a valid position.
        SDF::Obj* name = GetOperandCount() ? GetStackItem(top) : nullptr;
        if (name == nullptr || !name->IsName()) {
            RecordProblem(SDF::e_unknown_operator);
            return true;
        }
        return e.SetRenderingIntent(GetRenderingIntentFromName(name->GetName()));
    }
    case k_gs: {
        SDF::Obj* ext =
            m_resources.FindResource(ContentResources::e_ext_gstate, AsName(GetStackItem(top)));
        // Here a dictionary that is not found comes back as null and is recorded, so the operator
        // is skipped without an exception.
        if (ext == nullptr) {
            RecordProblem(SDF::e_content_operands);
            return true;
        }
        return e.ApplyExtGState(ext);
    }

    // Colour.
    case k_CS:
    case k_cs:
    case k_SC:
    case k_sc:
    case k_SCN:
    case k_scn:
    case k_G:
    case k_g:
    case k_RG:
    case k_rg:
    case k_K:
    case k_k: return DispatchColorOperator(op);

    // Shadings, XObjects, marked content, inline images, compatibility sections.
    case k_sh: return e.PaintShading(m_resources.GetShading(AsName(GetStackItem(top))));
    case k_Do: return DispatchXObject();
    case k_BMC:
    case k_BDC:
    case k_EMC:
    case k_MP:
    case k_DP: return DispatchMarkedContent(op);
    // Only notes that an image has begun; the work is done at the ID that follows.
    case k_BI: m_inline_image_begun = true; return true;
    // The EI of an image is consumed while its ID is handled, so one that arrives here is a stray
    // and is passed over without a problem entry.
    case k_EI: return true;
    case k_ID: return InlineImage();
    case k_BX: return e.BeginCompatibility();
    case k_EX: return e.EndCompatibility();
    // PS is in the operator table and needs one operand, but it is never run: with an operand it
    // is recorded as an unknown operator, without one OprDispatch has already recorded
    // e_content_operands.
    case k_PS: RecordProblem(SDF::e_unknown_operator); return true;
    default: return true;
    }
}

bool ElementReaderImpl::DispatchColorOperator(int op)
{
    // Tested once here for all twelve colour operators. The operands are not looked at, so in an
    // uncoloured level a wrong kind or a missing colour space raises no error. Operators such as
    // gs, sh and Do do not pass through here and still take effect.
    if (m_level_states[static_cast<std::size_t>(m_depth - 1)].uncoloured) return true;
    ElementBuilderImpl& e = *mp_element;
    const ElementReaderImpl& r = *this;
    switch (op) {
    case k_CS: return DispatchColorSpace(false);
    case k_cs: return DispatchColorSpace(true);
    case k_SC:
    case k_sc: {
        const bool fill = op == k_sc;
        // The usual component counts have setters of their own: 0.2 0.4 0.6 sc goes to
        // SetFillColor3. Any other number, such as 2 or 5, is collected into a ColorValue by
        // DispatchColor.
        switch (GetOperandCount()) {
        case 1: return fill ? e.SetFillColor1(Num(r, 1, 0)) : e.SetStrokeColor1(Num(r, 1, 0));
        case 3:
            return fill ? e.SetFillColor3(Num(r, 3, 0), Num(r, 3, 1), Num(r, 3, 2))
                        : e.SetStrokeColor3(Num(r, 3, 0), Num(r, 3, 1), Num(r, 3, 2));
        case 4:
            return fill ? e.SetFillColor4(Num(r, 4, 0), Num(r, 4, 1), Num(r, 4, 2), Num(r, 4, 3))
                        : e.SetStrokeColor4(Num(r, 4, 0), Num(r, 4, 1), Num(r, 4, 2), Num(r, 4, 3));
        default: return DispatchColor(fill);
        }
    }
    case k_SCN: return DispatchColor(false);
    case k_scn: return DispatchColor(true);
    case k_G: return e.SetStrokeGray(Num(r, 1, 0));
    case k_g: return e.SetFillGray(Num(r, 1, 0));
    case k_RG: return e.SetStrokeRGB(Num(r, 3, 0), Num(r, 3, 1), Num(r, 3, 2));
    case k_rg: return e.SetFillRGB(Num(r, 3, 0), Num(r, 3, 1), Num(r, 3, 2));
    case k_K: return e.SetStrokeCMYK(Num(r, 4, 0), Num(r, 4, 1), Num(r, 4, 2), Num(r, 4, 3));
    case k_k: return e.SetFillCMYK(Num(r, 4, 0), Num(r, 4, 1), Num(r, 4, 2), Num(r, 4, 3));
    default: return true;
    }
}

// Has three outcomes by operand kind: a name that needs no resources or an array is handed over as
// an object, any other name is looked up in the resource stack, and anything else is recorded and
// skipped.
bool ElementReaderImpl::DispatchColorSpace(bool fill)
{
    ElementBuilderImpl& e = *mp_element;
    const std::size_t top = GetStackSize() - 1;
    SDF::Obj* operand = GetStackItem(top);
    if (operand->IsName()) {
        const char* name = operand->GetName();
        // These names stand for themselves, so they are passed on without a lookup and need no
        // entry in the resources. The pointer in name belongs to the operand and is not used once
        // TakeOperand has handed that over.
        if (NameIs(name, "DeviceRGB") || NameIs(name, "DeviceGray") || NameIs(name, "DeviceCMYK") ||
            NameIs(name, "Pattern")) {
            return fill ? e.SetFillColorSpaceByName(TakeOperand(top))
                        : e.SetStrokeColorSpaceByName(TakeOperand(top));
        }
        const ColorSpace cs(m_resources.GetColorSpace(AsName(operand), true));
        return fill ? e.SetFillColorSpace(cs) : e.SetStrokeColorSpace(cs);
    }
    if (operand->IsArray()) {
        // An array is a colour space written out in place; it goes the same way as the device
        // names, with ownership.
        return fill ? e.SetFillColorSpaceByName(TakeOperand(top))
                    : e.SetStrokeColorSpaceByName(TakeOperand(top));
    }
    RecordProblem(SDF::e_content_operands);
    return true;
}

// Unlike the fixed-count operators, this uses every operand as a component, so a surplus one
// changes the colour instead of being ignored. There must be at least one operand, which the
// minimum of 1 for SC, sc, SCN and scn guarantees; n - 1 would wrap around otherwise.
bool ElementReaderImpl::DispatchColor(bool fill)
{
    ElementBuilderImpl& e = *mp_element;
    const std::size_t n = GetOperandCount();
    const std::size_t first = GetStackSize() - n;
    Common::ColorValue value;
    value.SetColorantCount(static_cast<int>(n));
    // Stops one short of the end because the last operand may be a pattern name, on which
    // GetNumber would throw.
    for (std::size_t i = 0; i + 1 < n; ++i)
        value.Set(static_cast<int>(i), GetStackItem(first + i)->GetNumber());
    SDF::Obj* last = GetStackItem(first + n - 1);
    if (last->IsName()) {
        int index = -1;
        SDF::Obj* pattern = m_resources.GetPattern(AsName(last), index);
        // The name takes up a component slot of its own, which is filled with 0. For 0.5 0.2 0.1
        // /P1 scn, n is 4: slots 0 to 2 hold the colour to paint the pattern with and slot 3 is 0.
        value.Set(static_cast<int>(n - 1), 0);
        // GetPattern reports which resource entry held the pattern; the element object is given
        // the level instead, or a negative number when none corresponds.
        const int level = LevelOfResource(index);
        return fill ? e.SetFillPattern(pattern, value, level)
                    : e.SetStrokePattern(pattern, value, level);
    }
    value.Set(static_cast<int>(n - 1), last->GetNumber());
    return fill ? e.SetFillColor(value) : e.SetStrokeColor(value);
}

// With an optional-content context, BMC and BDC each push exactly one visibility entry, a null one
// when no optional content is named, so that every EMC can pop one without knowing what opened it.
// MP and DP have no closing operator and push nothing.
bool ElementReaderImpl::DispatchMarkedContent(int op)
{
    ElementBuilderImpl& e = *mp_element;
    const std::size_t top = GetStackSize() - 1;
    switch (op) {
    case k_BMC:
    case k_MP: {
        // Throws for a tag that is not a name while the operand stack and the visibility entries
        // are still untouched. After a push, a failed BMC would leave an entry behind.
        GetStackItem(top)->GetName();
        std::unique_ptr<SDF::Obj> tag = TakeOperand(top);
        if (op == k_BMC && mp_oc) PushVisibility(nullptr);
        e.SetMarkedContent(
            op == k_BMC ? Element::e_marked_content_begin : Element::e_marked_content_point,
            std::move(tag), nullptr, nullptr);
        return false;
    }
    case k_BDC:
    case k_DP: {
        SDF::Obj* tag_operand = GetStackItem(top - 1);
        tag_operand->GetName();
        SDF::Obj* props = GetStackItem(top);
        SDF::Obj* dict = nullptr;
        std::unique_ptr<SDF::Obj> owned;
        if (props->IsName()) {
            try {
                dict = m_resources.GetProperties(AsName(props));
            } catch (const Common::Exception&) {
                // A missing property list must not lose a BDC, because its EMC will still come and
                // pop an entry. The sequence is opened with a null dictionary instead, while DP,
                // which has no partner, is recorded and skipped below.
                dict = nullptr;
            }
            if (dict == nullptr && op == k_DP) {
                RecordProblem(SDF::e_content_operands);
                return true;
            }
        } else {
            // A property list written in place is owned by the element from here on; dict stays
            // valid after owned is moved, as only the ownership changes hands. For a list found in
            // the resources owned stays null.
            owned = TakeOperand(top);
            dict = owned.get();
        }
        // The position top - 1 is right in both cases: a property list that was taken lay above
        // the tag, and a name that was not taken is still there and just moves down.
        std::unique_ptr<SDF::Obj> tag = TakeOperand(top - 1);
        if (op == k_BDC && mp_oc) {
            if (NameIs(tag->GetName(), "OC") && dict && dict->IsDict()) {
                PushVisibility(dict);
                // Asked after the push, so that the answer includes the new entry.
                e.SetOCVisible(mp_oc->IsVisible());
            } else {
                PushVisibility(nullptr);
            }
        }
        e.SetMarkedContent(
            op == k_BDC ? Element::e_marked_content_begin : Element::e_marked_content_point,
            std::move(tag), std::move(owned), dict);
        return false;
    }
    default:  // EMC
        if (mp_oc) {
            // The entry is removed before IsVisible is asked, so the end element already carries
            // the visibility of the content around the sequence.
            PopVisibility();
            e.SetOCVisible(mp_oc->IsVisible());
        }
        e.SetMarkedContent(Element::e_marked_content_end, nullptr, nullptr, nullptr);
        return false;
    }
}

bool ElementReaderImpl::DispatchXObject()
{
    SDF::Obj* xobject = m_resources.GetXObject(AsName(GetStackItem(GetStackSize() - 1)));
    // False means the XObject yields no element. It is then recorded against the object itself, if
    // there is a log, and reading goes on without a visibility entry.
    if (!mp_element->TakeXObject(xobject)) {
        if (SDF::ProblemLog* log = mp_log) log->Add(SDF::e_do_no_element, xobject);
        return true;
    }
    // Only an XObject that made an element opens a visibility entry: the reader closes it at
    // the next Next.
    if (mp_oc) {
        // A null entry is pushed when there is no OC dictionary, so that the reader can close one
        // entry after every XObject element without checking which kind it was.
        SDF::Obj* oc = xobject->FindObj("OC");
        PushVisibility(oc && oc->IsDict() ? oc : nullptr);
        mp_element->SetOCVisible(mp_oc->IsVisible());
    }
    return false;
}

}  // namespace PDF
}  // namespace mvn
