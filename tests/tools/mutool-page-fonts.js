// mutool run mutool-page-fonts.js FILE PAGE: "truetype" when every font in the page's resources
// is a simple TrueType font with an embedded program and the page draws no forms, "other" when
// not, "none" without fonts. It picks the pages on which glyph indices of TrueType fonts are
// compared.
function isnull(o) { return o === null || o === undefined || String(o) === "null"; }
var doc = new Document(scriptArgs[0]);
var pobj = doc.findPage(parseInt(scriptArgs[1], 10) - 1);
var res = pobj.get("Resources");
var up = pobj;
while (isnull(res) && !isnull(up)) { up = up.get("Parent"); if (!isnull(up)) res = up.get("Resources"); }
var fonts = isnull(res) ? null : res.get("Font");
var n = 0, ok = true;
if (!isnull(fonts)) {
    fonts.forEach(function (k, f) {
        n++;
        var st = String(f.get("Subtype"));
        if (st.indexOf("TrueType") < 0 || st.indexOf("Type0") >= 0) { ok = false; return; }
        var fd = f.get("FontDescriptor");
        if (isnull(fd) || isnull(fd.get("FontFile2"))) ok = false;
    });
}
var xo = isnull(res) ? null : res.get("XObject");
if (!isnull(xo)) xo.forEach(function (k, v) { if (String(v.get("Subtype")).indexOf("Form") >= 0) ok = false; });
print(n === 0 ? "none" : (ok ? "truetype" : "other"));
