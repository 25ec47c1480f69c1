#!/usr/bin/env bash
# The README's main command. With MVN_README_FRESH_CLONE=1 it runs scripts/convert on a fresh
# clone of the repository (set-up, a Release build of vistrel there, the conversion); otherwise
# it runs the same conversions with the vistrel of this build, which keeps CI time small.
# Checks: the sample page's size, relative paths taken from the caller's folder, and a missing
# input passing vistrel's failure status on; on a fresh clone also that the first run says it
# builds vistrel and shows the build's progress, and that a later run builds nothing.
#   readme-command.sh SOURCE_DIR VISTREL
set -u
src=$1
vistrel=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "${MVN_README_FRESH_CLONE:-0}" = 1 ]; then
  git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
  git clone --quiet "$src" "$work/vistrel" || { echo "git clone failed"; exit 1; }
  root="$work/vistrel"
  convert() { "$root/scripts/convert" "$@"; }
else
  mkdir -p "$work/vistrel/samples"
  cp "$src/samples/sample.pdf" "$work/vistrel/samples/" || { echo "no samples/sample.pdf"; exit 1; }
  root="$work/vistrel"
  convert() { "$vistrel" "$@"; }
fi
cd "$root" || exit 1

fail=0
convert -o out samples/sample.pdf >"$work/log.txt" 2>&1
status=$?
if [ $status -ne 0 ]; then
  echo "the README command failed with status $status:"; cat "$work/log.txt"; fail=1
fi
# One PNG page of US-letter size at the default 92 dpi.
size=$(od -An -tu1 -j16 -N8 out/sample.png 2>/dev/null | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
if [ "$size" != "782x1012" ]; then echo "out/sample.png is '$size', not 782x1012"; fail=1; fi

mkdir elsewhere && cd elsewhere || exit 1
convert -o here --verb 0 ../samples/sample.pdf || { echo "run from a subfolder failed"; fail=1; }
[ -s here/sample.png ] || { echo "relative paths are not the caller's"; fail=1; }
convert --verb 0 no-such-file.pdf
status=$?
[ $status -eq 4 ] || { echo "a missing input gave status $status, not 4"; fail=1; }

if [ "${MVN_README_FRESH_CLONE:-0}" = 1 ]; then
  grep -q '^scripts/convert: the first run builds vistrel' "$work/log.txt" ||
    { echo "the first run does not say that it builds vistrel"; fail=1; }
  grep -Eq '^\[[0-9]+/[0-9]+\] ' "$work/log.txt" ||
    { echo "the first run shows no build progress"; fail=1; }
  convert --verb 0 ../samples/sample.pdf >"$work/again.txt" 2>&1
  [ ! -s "$work/again.txt" ] || { echo "a later run printed:"; cat "$work/again.txt"; fail=1; }
fi
exit $fail
