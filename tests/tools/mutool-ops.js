// mutool run mutool-ops.js FILE PAGE: the operators of a page's content as MuPDF's interpreter
// meets them, in the format of `mvntool ops`: one line per operator, its numeric operands and
// the numbers inside its array operands rounded to three decimals; sc and scn as scn, SC and
// SCN as SCN; an inline image as "BI". MuPDF reports no d0 and d1 to a script, and reports j
// as w (content-vs-mupdf.py takes the two for one).

function fmt(v) {
    var r = Math.round(Math.abs(v) * 1000) / 1000;
    if (v < 0) r = -r;
    if (r === 0) r = 0;
    var s = r.toFixed(3).replace(/0+$/, "").replace(/\.$/, "");
    return s === "-0" ? "0" : s;
}

var names = {
    op_fstar: "f*", op_Bstar: "B*", op_bstar: "b*", op_Wstar: "W*", op_Tstar: "T*",
    op_squote: "'", op_dquote: "\"", op_Do_image: "Do", op_Do_form: "Do",
    op_SC_color: "SCN", op_SC_pattern: "SCN", op_SC_shade: "SCN",
    op_sc_color: "scn", op_sc_pattern: "scn", op_sc_shade: "scn",
};
var ops = ["w", "j", "J", "M", "d", "ri", "i", "gs", "q", "Q", "cm", "m", "l", "c", "v", "y",
    "h", "re", "S", "s", "F", "f", "fstar", "B", "Bstar", "b", "bstar", "n", "W", "Wstar", "BT",
    "ET", "Tc", "Tw", "Tz", "TL", "Tf", "Tr", "Ts", "Td", "TD", "Tm", "Tstar", "TJ", "Tj",
    "squote", "dquote", "CS", "cs", "SC_pattern", "sc_pattern", "SC_shade", "sc_shade",
    "SC_color", "sc_color", "G", "g", "RG", "rg", "K", "k", "BI", "sh", "Do_image", "Do_form",
    "MP", "DP", "BMC", "BDC", "EMC", "BX", "EX"];

var processor = {};
ops.forEach(function (op) {
    var key = "op_" + op;
    var name = names[key] || op;
    // A pattern comes as its name, a number that identifies it and its colour; text strings
    // with bytes above 127 come as arrays of the bytes.
    var skip = /_pattern$|_shade$/.test(op) ? 1 : -1;
    var text = op === "Tj" || op === "squote" || op === "dquote";
    processor[key] = function () {
        var line = name;
        if (name !== "BI") {
            for (var i = 0; i < arguments.length; ++i) {
                var a = arguments[i];
                if (i === skip || (text && Array.isArray(a))) continue;
                if (typeof a === "number") {
                    line += " " + fmt(a);
                } else if (Array.isArray(a)) {
                    for (var k = 0; k < a.length; ++k)
                        if (typeof a[k] === "number") line += " " + fmt(a[k]);
                }
            }
        }
        print(line);
    };
});

var doc = new Document(scriptArgs[0]);
doc.loadPage(parseInt(scriptArgs[1], 10) - 1).process(processor);
