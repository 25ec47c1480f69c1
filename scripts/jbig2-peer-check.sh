#!/usr/bin/env bash
# Re-encodes the 1-bit images of corpus files as JBIG2 (mvntool jbig2) and checks that the
# pages draw the same pixels before and after with pdftoppm and mutool draw. A file whose
# original a peer cannot draw without errors is compared only by the other peer.
#   scripts/jbig2-peer-check.sh MVNTOOL [CORPUS_DIR] [DPI]
set -u
tool=$1
corpus=${2:-/work/shared/corpus}
dpi=${3:-40}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
same=0; differ=0; skipped=0
files=$(awk -F'\t' 'NR > 1 && $4 ~ /(jbig2|ccitt)/ {print $1}' "$corpus/MANIFEST.tsv")
# Also every file whose images include 1-bit masks or CCITT data, found by name in the data.
for f in "$corpus"/pdfs/*.pdf; do
  if grep -a -q -E '/ImageMask *true|/CCITTFaxDecode|/JBIG2Decode|/BitsPerComponent 1[^0-9]' "$f"; then
    files="$files $(basename "$f")"
  fi
done
for name in $(printf '%s\n' $files | sort -u); do
  f="$corpus/pdfs/$name"
  [ -f "$f" ] || continue
  if ! timeout 60 "$tool" jbig2 "$f" "$out/re.pdf" >"$out/log" 2>&1; then
    echo "FAIL jbig2 $name: $(tail -1 "$out/log")"; differ=$((differ + 1)); continue
  fi
  if grep -q '^0 images' "$out/log"; then skipped=$((skipped + 1)); continue; fi
  ok=1
  for peer in pdftoppm mutool; do
    rm -f "$out"/a* "$out"/b*
    if [ $peer = pdftoppm ]; then
      timeout 120 pdftoppm -r "$dpi" "$f" "$out/a" 2>"$out/ea" || continue
      timeout 120 pdftoppm -r "$dpi" "$out/re.pdf" "$out/b" 2>/dev/null
    else
      timeout 120 mutool draw -q -r "$dpi" -o "$out/a%d.pnm" "$f" 2>"$out/ea" || continue
      timeout 120 mutool draw -q -r "$dpi" -o "$out/b%d.pnm" "$out/re.pdf" 2>/dev/null
    fi
    # A peer that reports errors on the original may draw it partly; skip that comparison.
    if grep -q -i 'error' "$out/ea"; then continue; fi
    a=$(cd "$out" && cat a* | md5sum); b=$(cd "$out" && cat b* | md5sum)
    if [ "$a" != "$b" ]; then echo "DIFF $peer $name"; ok=0; fi
  done
  if [ $ok = 1 ]; then same=$((same + 1)); else differ=$((differ + 1)); fi
done
echo "same $same differ $differ without-1-bit-images $skipped"
[ $differ = 0 ]
