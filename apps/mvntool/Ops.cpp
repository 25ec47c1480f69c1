// mvntool ops FILE PAGE: the operators of a page's content as the reader dispatches them, one
// line each: the operator, then its numeric operands and the numbers inside its array operands
// rounded to three decimals. sc and scn print as scn, SC and SCN as SCN; an inline image is the
// one line "BI". Tokens that are no operator, and the content of forms, are not printed.
// tests/tools/mutool-ops.js prints the same lines from MuPDF's interpreter.

#include <cstdio>
#include <cstring>
#include <string>

#include "Command.h"
#include "ContentTools.h"
#include "PDF/ElementReaderImpl.h"
#include "SDF/Obj.h"

namespace mvntool {
namespace {

using namespace mvn;

class PrintingReader : public PDF::ElementReaderImpl {
public:
    bool OprDispatch(const char* op) override
    {
        if (GetDepth() == 1 && IsOperator(op)) Print(op);
        return ElementReaderImpl::OprDispatch(op);
    }

private:
    static void AddNumber(std::string& line, double value)
    {
        line += ' ';
        line += FormatNumber(value);
    }

    void Print(const char* op)
    {
        if (!std::strcmp(op, "ID") || !std::strcmp(op, "EI")) return;  // part of "BI"
        std::string line = op;
        if (!std::strcmp(op, "sc")) line = "scn";
        if (!std::strcmp(op, "SC")) line = "SCN";
        if (std::strcmp(op, "BI") != 0) {
            const std::size_t n = GetOperandCount();
            for (std::size_t i = 0; i < n; ++i) {
                SDF::Obj* operand = GetOperand(i);
                if (operand->IsNumber()) {
                    AddNumber(line, operand->GetNumber());
                } else if (operand->IsArray()) {
                    const std::size_t size = operand->Size();
                    for (std::size_t k = 0; k < size; ++k) {
                        SDF::Obj* item = operand->GetAt(k);
                        if (item && item->IsNumber()) AddNumber(line, item->GetNumber());
                    }
                }
            }
        }
        std::printf("%s\n", line.c_str());
    }
};

int Run(const Args& args)
{
    const Args pos = Positionals(args, 2);
    auto doc = OpenDocument(pos[0], Option(args, "password"));
    const PDF::Page page = PageOf(*doc, pos[1]);
    PrintingReader reader;
    WalkElements(reader, page, [](PDF::Element&, int) {});
    return 0;
}

const Command command("ops", "FILE PAGE [--password P]",
                      "  --password P   the document's password\n"
                      "Prints one line per operator of the page's content: the operator and its\n"
                      "numeric operands (numbers inside arrays included), rounded to 3 decimals.\n",
                      Run, "--password=");

}  // namespace
}  // namespace mvntool
