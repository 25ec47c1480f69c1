#!/usr/bin/env bash
# Draws a listed subset of corpus pages with `mvntool render` at 72 dpi and compares each with the
# same page drawn at test time by mutool and pdftoppm (crop box), through pagecmp. Each line of
# the list is "file page bar": the page fails when its smallest share of differing pixels
# against the peers exceeds the bar. Skips (77) when neither peer is installed.
#
#   peer-subset.sh MVNTOOL PAGECMP LIST CORPUS_DIR
set -uo pipefail
tool=$1 pagecmp=$2 list=$3 corpus=$4
have_mutool=0 have_pdftoppm=0
command -v mutool >/dev/null && have_mutool=1
command -v pdftoppm >/dev/null && have_pdftoppm=1
if [ $have_mutool = 0 ] && [ $have_pdftoppm = 0 ]; then
  echo "no peer renderer installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
n=0
while read -r file page bar; do
  case "$file" in ''|'#'*) continue ;; esac
  n=$((n + 1))
  pdf=$corpus/pdfs/$file
  base=$work/$n
  peers=()
  if [ $have_mutool = 1 ] && timeout 60 mutool draw -q -r 72 -o "$base.m.ppm" "$pdf" "$page" \
      >/dev/null 2>&1 && [ -s "$base.m.ppm" ]; then
    peers+=("$base.m.ppm")
  fi
  if [ $have_pdftoppm = 1 ] && timeout 60 pdftoppm -cropbox -r 72 -f "$page" -l "$page" \
      -singlefile "$pdf" "$base.p" >/dev/null 2>&1 && [ -s "$base.p.ppm" ]; then
    peers+=("$base.p.ppm")
  fi
  if [ ${#peers[@]} = 0 ]; then
    echo "$file $page: no peer rendered the page"
    fail=1
    continue
  fi
  if ! timeout 300 "$tool" render "$pdf" "$base.ppm" --dpi 72 --page "$page" \
      >/dev/null 2>"$base.err"; then
    echo "$file $page: not rendered: $(tail -n 1 "$base.err")"
    fail=1
    continue
  fi
  best=$("$pagecmp" "$base.ppm" "${peers[@]}" | awk '$1 != "-" && (b == "" || $1 < b) { b = $1 }
                                                    END { print b == "" ? "-" : b }')
  if [ "$best" = "-" ] || awk -v s="$best" -v b="$bar" 'BEGIN { exit !(s > b) }'; then
    echo "$file $page: differing share $best above the bar $bar"
    fail=1
  fi
  rm -f "$base".*
done < "$list"
echo "$n pages compared"
exit $fail
