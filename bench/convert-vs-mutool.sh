#!/usr/bin/env bash
# vistrel against mutool over a folder of PDF files at 150 dpi, one process per file for both
# tools, the runs of the two tools alternating (RUNS rounds, the median per file kept). Needs a
# Release build (scripts/build release --target vistrel).
#
#   bench/convert-vs-mutool.sh [FOLDER] [RUNS]     (defaults: ../shared/corpus/pdfs, 3)
#   VISTREL=path/to/vistrel bench/convert-vs-mutool.sh ...   (another vistrel than the Release one)
#
# Measured per file:
#   render  vistrel -f raw into a scratch folder, against mutool draw -F pnm -o /dev/null; one
#           thread each (the rendering alone, with the least output work). mutool renders
#           pnm in gray, one byte a pixel: the same rendering in RGB (-F ppm, as vistrel's
#           raw output is) is measured too and given beside it, and so is mutool writing those
#           RGB pages into files as vistrel does (writing a 150-dpi page into a file costs a
#           few milliseconds that /dev/null does not);
#   total   vistrel -f png against mutool draw -o page%d.png, mutool given -T as many threads as
#           vistrel's PNG writer uses (and bands, without which mutool runs one thread);
#   encode  total - render;
#   peak RSS of every process (/usr/bin/time -v), and the bytes of the PNG files.
# A file that takes more than 120 s in any run of either tool is listed and left out.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:-$root/../shared/corpus/pdfs}
runs=${2:-3}
vistrel=${VISTREL:-$root/build/release/vistrel}  # another build to compare: VISTREL=path
[ -x "$vistrel" ] || { echo "build vistrel first: scripts/build release --target vistrel"; exit 1; }
command -v mutool >/dev/null || { echo "mutool is not installed"; exit 1; }
cores=$(nproc)
threads=$(( cores < 8 ? cores : 8 ))  # the PNG writer's threads: one per core, at most 8
limit=120
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME COMMAND...: runs the command in a fresh scratch folder, appends "seconds rss_kb"
# to $work/NAME.times, or "timeout" when it ran out of time.
run() {
  local name=$1; shift
  rm -rf "$work/out" && mkdir -p "$work/out"
  local t0 t1 rss
  # The shell's own clock: a `date` process around the run would add its start-up to the time.
  t0=${EPOCHREALTIME/[.,]/}
  /usr/bin/time -f '%M' -o "$work/rss" timeout $limit "$@" >/dev/null 2>&1
  local status=$?
  t1=${EPOCHREALTIME/[.,]/}
  rss=$(tail -1 "$work/rss")
  if [ $status -eq 124 ]; then echo timeout >>"$work/$name.times"; return; fi
  echo "$(( t1 - t0 )) $rss $(du -cb "$work"/out/*.png 2>/dev/null | tail -1 | cut -f1)" \
    >>"$work/$name.times"
}

modes=(v_raw m_pnm m_ppm m_ppmf v_png m_png)
command_of() {
  case $1 in
    v_raw) echo "$vistrel -o $work/out -d 150 -f raw --verb 0 $2" ;;
    m_pnm) echo "mutool draw -q -r 150 -F pnm -o /dev/null $2" ;;
    m_ppm) echo "mutool draw -q -r 150 -F ppm -o /dev/null $2" ;;
    m_ppmf) echo "mutool draw -q -r 150 -F ppm -o $work/out/page%d.ppm $2" ;;
    v_png) echo "$vistrel -o $work/out -d 150 --verb 0 $2" ;;
    m_png) echo "mutool draw -q -r 150 -T $threads -B 256 -o $work/out/page%d.png $2" ;;
  esac
}

printf 'file\tmode\tmicroseconds\tpeak_rss_kb\tpng_bytes\n' >"$work/results.tsv"
left_out=()
count=0
for file in "$folder"/*.pdf; do
  name=$(basename "$file")
  rm -f "$work"/*.times
  for ((r = 0; r < runs; r++)); do
    # The order of the tools changes every round.
    if (( r % 2 == 0 )); then order=("${modes[@]}"); else order=(m_png v_png m_ppmf m_ppm m_pnm v_raw); fi
    for mode in "${order[@]}"; do
      # shellcheck disable=SC2046
      run "$mode" $(command_of "$mode" "$file")
      # One run out of time leaves the file out: the runs after it would change nothing.
      grep -q timeout "$work/$mode.times" && break 2
    done
  done
  if grep -q timeout "$work"/*.times; then left_out+=("$name"); continue; fi
  count=$((count + 1))
  for mode in "${modes[@]}"; do
    # The median run of the file by time, with its peak RSS and output size.
    sort -n "$work/$mode.times" | awk -v n="$runs" -v f="$name" -v m="$mode" \
      'NR == int((n + 1) / 2) { printf "%s\t%s\t%s\t%s\t%s\n", f, m, $1, $2, ($3 == "" ? 0 : $3) }' \
      >>"$work/results.tsv"
  done
done

cp "$work/results.tsv" "${TMPDIR:-/tmp}/convert-vs-mutool.tsv"
awk -F'\t' -v cores="$cores" -v threads="$threads" -v count="$count" '
  NR > 1 { t[$2] += $3 / 1e6; if ($4 > rss[$2]) rss[$2] = $4; bytes[$2] += $5 }
  END {
    printf "%d files, %d cores, vistrel PNG writer and mutool -T: %d threads\n", count, cores, threads
    printf "%-8s %10s %10s %10s %14s %14s\n", "", "render s", "encode s", "total s", "peak RSS MB", "PNG bytes"
    # (The larger peak is taken before printf: a ">" among printf arguments redirects in awk.)
    mv = rss["v_png"] > rss["v_raw"] ? rss["v_png"] : rss["v_raw"]
    mm = rss["m_png"] > rss["m_pnm"] ? rss["m_png"] : rss["m_pnm"]
    printf "%-8s %10.2f %10.2f %10.2f %14.1f %14d\n", "vistrel", t["v_raw"], t["v_png"] - t["v_raw"], t["v_png"], mv / 1024, bytes["v_png"]
    printf "%-8s %10.2f %10.2f %10.2f %14.1f %14d\n", "mutool", t["m_pnm"], t["m_png"] - t["m_pnm"], t["m_png"], mm / 1024, bytes["m_png"]
    printf "(a) render vistrel/mutool:     %.3f (bar 0.8); against mutool rendering RGB (ppm, %.2f s): %.3f\n", t["v_raw"] / t["m_pnm"], t["m_ppm"], t["v_raw"] / t["m_ppm"]
    printf "    against mutool writing its RGB pages into files (%.2f s): %.3f\n", t["m_ppmf"], t["v_raw"] / t["m_ppmf"]
    printf "(b) PNG total vistrel/mutool:  %.3f (bar 0.8); PNG bytes vistrel/mutool: %.3f (bar 1)\n", t["v_png"] / t["m_png"], bytes["v_png"] / bytes["m_png"]
    printf "(c) largest peak RSS vistrel/mutool: %.3f (bar 1)\n", mv / mm
  }' "$work/results.tsv"
if [ ${#left_out[@]} -gt 0 ]; then
  echo "left out (over ${limit} s for a tool): ${left_out[*]}"
fi
echo "per-file medians: ${TMPDIR:-/tmp}/convert-vs-mutool.tsv"
