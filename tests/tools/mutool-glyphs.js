// mutool run mutool-glyphs.js FILE PAGE: every glyph of a page's text as MuPDF's interpreter
// shows it (annotations not drawn), in the format of `mvntool glyphs`: its Unicode value as a
// decimal, its glyph index and its origin in page space with two decimals. A character that
// MuPDF splits off a glyph (the second letter of a ligature) comes as a line with glyph -1.

var doc = new Document(scriptArgs[0]);
var page = doc.loadPage(parseInt(scriptArgs[1], 10) - 1);
// The device space of page.run back to page space.
var t = page.getTransform();
var det = t[0] * t[3] - t[1] * t[2];
var inv = [t[3] / det, -t[1] / det, -t[2] / det, t[0] / det,
    (t[2] * t[5] - t[3] * t[4]) / det, (t[1] * t[4] - t[0] * t[5]) / det];

function apply(m, x, y) {
    return [x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]];
}

// A text that both paints and clips (or fills and strokes) reaches the device once per use: the
// glyphs of a call are printed unless they repeat those of the call before it (the same
// characters and glyphs; a stroking call may come with a matrix that gives no positions), made
// through another of the device's text methods.
var last_kind = "", last_glyphs = "";

function shower(kind) {
    return function (text, ctm) {
        var lines = "", glyphs = "";
        text.walk({
            showGlyph: function (font, trm, glyph, unicode) {
                var d = apply(ctm, trm[4], trm[5]);
                var p = apply(inv, d[0], d[1]);
                lines += unicode + " " + glyph + " " + p[0].toFixed(2) + " " + p[1].toFixed(2) +
                    "\n";
                glyphs += unicode + " " + glyph + "\n";
            },
        });
        if (!(kind !== last_kind && glyphs === last_glyphs) && lines.length)
            print(lines.substring(0, lines.length - 1));
        last_kind = kind;
        last_glyphs = glyphs;
    };
}

page.run({
    fillText: shower("fill"),
    strokeText: shower("stroke"),
    clipText: shower("clip"),
    clipStrokeText: shower("clipstroke"),
    ignoreText: shower("ignore"),
}, Identity, true);
