#!/usr/bin/env bash
# Times page rendering against mutool with hyperfine (Release build): the first page of each
# vector-only corpus file (MANIFEST features naming no font, image filter, shading, pattern,
# soft mask, group, blend or separation) drawn at 150 dpi to PPM on /dev/null, one process per page
# on both sides (`mvntool render` and `mutool draw -r 150 -F pnm -o /dev/null`). Prints the
# means and the ratio ours / mutool (below 1: faster than mutool).
#
#   bench/render-vs-mutool.sh [--dpi D] [--runs N] [--all-pages] [--exclude REGEX]
#                             [--include REGEX] [--per-feature] [FILE.pdf...]
#
# --include keeps only files whose features match; --per-feature measures, one after the other,
# the first pages with text (fonts), with image filters, and with each of shading, mesh, pattern,
# group, blend and sep (no exclusion), and prints one ratio per feature.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$(cd "$root/../shared/corpus" && pwd)
dpi=150
runs=10
all_pages=0
include=''
per_feature=0
exclude='nonembedded|truetype|type0|type1|type3|cff|jbig2|dct|ccitt|jpx|shading|mesh|pattern|smask|group|blend|sep'
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dpi) dpi=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --all-pages) all_pages=1; shift ;;
    --exclude) exclude=$2; shift 2 ;;
    --include) include=$2; shift 2 ;;
    --per-feature) per_feature=1; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) files+=("$1"); shift ;;
  esac
done

"$root/scripts/setup"
"$root/scripts/build" release -j3 --target mvntool >/dev/null
tool=$root/build/release/mvntool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure EXCLUDE INCLUDE [LABEL]: the pages whose features match INCLUDE and not EXCLUDE.
measure() {
  # The (file, page) list; pages that mutool cannot draw are left out on both sides.
  awk -F'\t' -v ex="$1" -v in_="$2" -v all="$all_pages" -v dir="$corpus/pdfs" 'NR > 1 {
      if (ex != "" && $4 ~ ex) next
      if (in_ != "" && $4 !~ in_) next
      n = all ? $3 : 1
      for (p = 1; p <= n; ++p) print dir "/" $1 "\t" p
    }' "$corpus/MANIFEST.tsv" > "$work/all"
  if [ ${#files[@]} -gt 0 ]; then
    : > "$work/sel"
    for f in "${files[@]}"; do
      grep -F "/$(basename "$f")	" "$work/all" >> "$work/sel" || true
    done
    mv "$work/sel" "$work/all"
  fi
  : > "$work/list"
  while IFS=$'\t' read -r pdf page; do
    if timeout 60 mutool draw -q -r "$dpi" -F pnm -o /dev/null "$pdf" "$page" >/dev/null 2>&1 &&
        timeout 60 "$tool" render "$pdf" /dev/null --dpi "$dpi" --page "$page" >/dev/null 2>&1; then
      printf '%s\t%s\n' "$pdf" "$page" >> "$work/list"
    fi
  done < "$work/all"
  echo "${3:+$3: }pages: $(wc -l < "$work/list") of $(wc -l < "$work/all")"
  [ -s "$work/list" ] || return 0

  cat > "$work/ours.sh" <<SCRIPT
  while IFS=\$'\\t' read -r pdf page; do
    "$tool" render "\$pdf" /dev/null --dpi $dpi --page "\$page" >/dev/null 2>&1 || true
  done < "$work/list"
SCRIPT
  cat > "$work/mutool.sh" <<SCRIPT
  while IFS=\$'\\t' read -r pdf page; do
    mutool draw -q -r $dpi -F pnm -o /dev/null "\$pdf" "\$page" >/dev/null 2>&1 || true
  done < "$work/list"
SCRIPT

  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/times.json" \
    -n ours "bash $work/ours.sh" -n mutool "bash $work/mutool.sh"
  python3 - "$work/times.json" "${3:+$3: }" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
o, m = r["ours"]["mean"], r["mutool"]["mean"]
print(f"{sys.argv[2]}ours {o * 1000:.1f} ms, mutool {m * 1000:.1f} ms, ratio ours/mutool {o / m:.2f}")
PY
}

if [ $per_feature = 1 ]; then
  measure "" 'nonembedded|truetype|type0|type1|type3|cff' "fonts"
  measure "" 'jbig2|dct|ccitt|jpx' "image filters"
  for feature in shading mesh pattern group blend sep; do
    measure "" "(^| )$feature( |\$)" "$feature"
  done
else
  measure "$exclude" "$include"
fi
