#!/usr/bin/env bash
# The README's main command. With MVN_README_FRESH_CLONE=1 it runs scripts/convert on a fresh
# clone of the repository (set-up, a Release build of vistrel there, the conversion); otherwise
# it runs the same conversions with the vistrel of this build, which keeps CI time small.
# Checks: the sample page's size, its output folder ignored by git, relative paths taken from the
# caller's folder, a missing input passing vistrel's failure status on, the help without any
# argument (status 0) and options without an input refused (1); on a fresh clone also that the
# first run says it builds vistrel and shows the build's progress, and that a later run builds
# nothing.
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
# Its output folder in the checkout is left out of git's view.
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1 &&
   ! git -C "$src" check-ignore -q --no-index out/sample.png; then
  echo "the README command's out/ is not ignored by git"; fail=1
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
# Without any argument the help, with 0; options without an input are refused with 1.
convert >"$work/help.txt" 2>&1
status=$?
[ $status -eq 0 ] && grep -q '^Usage: vistrel ' "$work/help.txt" ||
  { echo "vistrel without arguments gave status $status and no help"; fail=1; }
convert -o out2 >/dev/null 2>&1
status=$?
[ $status -eq 1 ] || { echo "options without an input gave status $status, not 1"; fail=1; }

if [ "${MVN_README_FRESH_CLONE:-0}" = 1 ]; then
  grep -q '^scripts/convert: the first run builds vistrel' "$work/log.txt" ||
    { echo "the first run does not say that it builds vistrel"; fail=1; }
  grep -Eq '^\[[0-9]+/[0-9]+\] ' "$work/log.txt" ||
    { echo "the first run shows no build progress"; fail=1; }
  convert --verb 0 ../samples/sample.pdf >"$work/again.txt" 2>&1
  [ ! -s "$work/again.txt" ] || { echo "a later run printed:"; cat "$work/again.txt"; fail=1; }
fi
exit $fail
