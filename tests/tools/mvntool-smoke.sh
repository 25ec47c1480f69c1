#!/usr/bin/env bash
# Runs every built mvntool subcommand once on a small fixture, so a broken command form shows
# up in CI. The table lists one line per subcommand: its name and its arguments, with @DATA@
# for tests/data/mvntool, @OUT@ for a scratch folder and @URL@ for simple.pdf served over HTTP
# by HTTPSERVE. A subcommand that mvntool lists but the table does not, or the reverse, fails
# the test.
#   mvntool-smoke.sh MVNTOOL DATA_DIR HTTPSERVE
set -u
tool=$1
data=$2
httpserve=$3
out=$(mktemp -d)
# The server serves until its standard input (a pipe held open here) ends.
mkfifo "$out/serve.in"
"$httpserve" "$data/simple.pdf" <"$out/serve.in" >"$out/serve.url" &
server=$!
exec 3>"$out/serve.in"
trap 'exec 3>&-; wait $server; rm -rf "$out"' EXIT
for _ in $(seq 100); do
  [ -s "$out/serve.url" ] && break
  sleep 0.05
done
url=$(cat "$out/serve.url")

# name | arguments
table=$(cat <<'TABLE'
annots   | @DATA@/simple.pdf @OUT@/annots.pdf --regenerate
elements | @DATA@/simple.pdf 1
fetch    | @URL@ @OUT@/fetched.pdf --progressive
fill     | @OUT@/form.pdf @OUT@/filled.pdf name=Jane ok=Yes
glyphs   | @DATA@/simple.pdf 1
hints    | @DATA@/linear.pdf
image    | @DATA@/image.pdf 4
import-image | @OUT@/gray.tif @OUT@/imported.pdf
jbig2    | @DATA@/image.pdf @OUT@/jbig2.pdf --group 2
layout   | @DATA@/simple.pdf --mode 6 --rotate 1 --zoom 2
view     | @URL@ -o @OUT@/view.png --size 300x200 --zoom 1.5 --scroll 0,10 --scroll 7,-3 --find Hello
merge    | @OUT@/merged.pdf @DATA@/simple.pdf @DATA@/simple.pdf
ops      | @DATA@/simple.pdf 1
outline  | @DATA@/simple.pdf --edit @OUT@/outlined.pdf
render   | @DATA@/simple.pdf @OUT@/page.ppm --dpi 36 --page 1 --rasterizer gdiplus
rewrite  | @DATA@/simple.pdf @OUT@/rewritten.pdf
save     | @DATA@/simple.pdf @OUT@/saved.pdf --flags 32 --touch
streams  | @DATA@/simple.pdf @OUT@
search   | @DATA@/simple.pdf e --whole
subset   | /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 36,37,68-70 @OUT@/subset.ttf
text     | @DATA@/simple.pdf 1 --flags 0
TABLE
)

fail=0
"$tool" >"$out/usage.txt" || { echo "mvntool without arguments failed"; fail=1; }
"$tool" --help | cmp -s - "$out/usage.txt" || { echo "--help differs from the usage"; fail=1; }
"$tool" help | cmp -s - "$out/usage.txt" || { echo "help differs from the usage"; fail=1; }
listed=$(sed -n 's/^  \([a-z0-9-][a-z0-9-]*\) .*/\1/p' "$out/usage.txt" | sort)
tabled=$(printf '%s\n' "$table" | sed -n 's/^\([a-z0-9-]*\) *|.*/\1/p' | sort)
if [ "$listed" != "$tabled" ]; then
  echo "subcommands listed by mvntool and smoke table differ:"
  diff <(echo "$listed") <(echo "$tabled")
  fail=1
fi
if "$tool" no-such-command >/dev/null 2>"$out/err.txt" || ! grep -q '^Error: ' "$out/err.txt"; then
  echo "an unknown subcommand must fail with an Error: line"; fail=1
fi
# A 2x2 8-bit gray TIFF (uncompressed, one strip) for import-image.
python3 - "$out/gray.tif" <<'PY'
import struct, sys
entries = [(256, 3, 1, 2), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
           (273, 4, 1, 8), (277, 3, 1, 1), (278, 3, 1, 2), (279, 4, 1, 4)]
ifd = struct.pack('<H', len(entries)) + b''.join(struct.pack('<HHII', *e) for e in entries) + b'\0' * 4
open(sys.argv[1], 'wb').write(b'II*\0' + struct.pack('<I', 12) + bytes([0, 80, 160, 255]) + ifd)
PY
# A one-page form with a text field "name" and a check box "ok" for fill, and two pages of which
# the first links to the second, for merge.
python3 - "$out/form.pdf" "$out/linked.pdf" <<'PY'
import sys
def write(path, objs):
    out, offsets = b"%PDF-1.7\n", []
    for i, body in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(path, 'wb').write(out)
write(sys.argv[1], [
    b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /DA (/Helv 0 Tf 0 g) "
    b"/DR << /Font << /Helv 6 0 R >> >> >> >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [4 0 R 5 0 R] >>",
    b"<< /Type /Annot /Subtype /Widget /T (name) /FT /Tx /Rect [10 60 190 80] /P 3 0 R >>",
    b"<< /Type /Annot /Subtype /Widget /T (ok) /FT /Btn /Rect [10 20 24 34] /P 3 0 R "
    b"/AS /Off /AP << /N << /Yes 7 0 R /Off 7 0 R >> >> >>",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    b"<< /Type /XObject /Subtype /Form /BBox [0 0 14 14] /Length 0 >>\nstream\n\nendstream"])
write(sys.argv[2], [
    b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [<< /Type /Annot "
    b"/Subtype /Link /Rect [0 0 50 50] /Dest [4 0 R /Fit] >>] >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"])
PY
while IFS='|' read -r name args; do
  name=$(echo "$name" | tr -d ' ')
  [ -n "$name" ] || continue
  args=${args//@DATA@/$data}
  args=${args//@OUT@/$out}
  args=${args//@URL@/$url}
  "$tool" "$name" --help >"$out/$name.help" || { echo "$name --help failed"; fail=1; }
  # The listing of subcommands names every option that the subcommand's help explains.
  usage=$(grep "^  $name " "$out/usage.txt")
  for option in $(sed -n 's/^ *\(--[a-z][a-z0-9-]*\).*/\1/p' "$out/$name.help"); do
    case " $usage " in
      *[\ \[\|]"$option"[\ \]\|]*) ;;
      *) echo "the usage of $name does not name $option: $usage"; fail=1 ;;
    esac
  done
  # shellcheck disable=SC2086
  if ! "$tool" $name $args >"$out/$name.stdout" 2>"$out/$name.stderr"; then
    echo "mvntool $name $args failed:"; cat "$out/$name.stderr"; fail=1
  fi
done <<<"$table"
# A merge imports each input's pages together: a link on a copied page leads to the copy of the
# page its original leads to (linked.pdf merged with itself).
if ! "$tool" merge "$out/merged-links.pdf" "$out/linked.pdf" "$out/linked.pdf" 2>"$out/err.txt"; then
  echo "merge of linked.pdf failed:"; cat "$out/err.txt"; fail=1
elif command -v qpdf >/dev/null; then
  qpdf --json --json-key=pages --json-key=qpdf "$out/merged-links.pdf" >"$out/merged-links.json"
  python3 - "$out/merged-links.json" <<'PY' || { echo "merge: a link lost its page"; fail=1; }
import json, sys
j = json.load(open(sys.argv[1]))
objects = j["qpdf"][1]
value = lambda r: objects["obj:" + r]["value"] if isinstance(r, str) and r.endswith(" R") else r
pages = [p["object"] for p in j["pages"]]
dests = [(n, value(value(a).get("/Dest")) or [None])
         for n, p in enumerate(pages) for a in value(value(p).get("/Annots", []))]
links = [(n, pages.index(d[0]) if d[0] in pages else None) for n, d in dests]
sys.exit(0 if links == [(0, 1), (2, 3)] else 1)
PY
fi
# Options and positional arguments in any order, none dropped: a pair after an option is
# read (an unknown field name fails), an argument more than a subcommand takes is refused.
"$tool" save --flags 32 "$data/simple.pdf" "$out/saved-first.pdf" 2>"$out/err.txt" ||
  { echo "save with its option first failed:"; cat "$out/err.txt"; fail=1; }
if "$tool" fill "$out/form.pdf" "$out/unfilled.pdf" --password "" nosuch=x 2>"$out/err.txt" ||
  ! grep -q '^Error: No field named nosuch$' "$out/err.txt"; then
  echo "fill dropped a name=value pair after an option:"; cat "$out/err.txt"; fail=1
fi
if "$tool" save "$data/simple.pdf" "$out/stray.pdf" stray 2>"$out/err.txt" ||
  ! grep -q '^Error: expected 2 arguments, got 3$' "$out/err.txt"; then
  echo "save took a stray argument:"; cat "$out/err.txt"; fail=1
fi
cmp -s "$data/simple.pdf" "$out/fetched.pdf" || { echo "fetch: the bytes differ"; fail=1; }
grep -q '^finished bytes ' "$out/fetch.stdout" || { echo "fetch: no finished line"; fail=1; }
grep -q '^found page 1$' "$out/view.stdout" || { echo "view: Hello not found"; fail=1; }
exit $fail
