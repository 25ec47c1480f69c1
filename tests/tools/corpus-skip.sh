#!/usr/bin/env bash
# Tests that read the corpus, with MVN_CORPUS_DIR naming a missing folder and an empty one: each
# is skipped with one line naming that folder, and the rest pass. The script-test wrapper skips
# with status 77 and the same line without running its command, and runs it with the folder in
# place of "{corpus}" when the corpus is there. Of each test program only the corpus tests and
# their neighbours run (the names of corpus tests say Corpus, or what they read: Encrypt...,
# Password..., a server serving corpus files).
#
#   corpus-skip.sh CORPUS_TEST_SH TEST_PROGRAM...
set -u
wrapper=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty" "$work/corpus"
touch "$work/corpus/MANIFEST.tsv"
filter='*Corpus*:*Encrypt*:*Password*:LighttpdTest.*'
fail=0

for folder in "$work/missing" "$work/empty"; do
  line="corpus test skipped: no corpus at $folder"
  out=$(MVN_CORPUS_DIR=$folder "$wrapper" /no/default sh -c 'echo ran') status=$?
  [ $status = 77 ] || { echo "wrapper, $folder: status $status, not 77"; fail=1; }
  [ "$out" = "$line" ] || { echo "wrapper, $folder: printed '$out', not '$line'"; fail=1; }
  total=0
  for program in "$@"; do
    name=$(basename "$program")
    MVN_CORPUS_DIR=$folder "$program" --gtest_filter="$filter" >"$work/out.txt" 2>&1
    status=$?
    marked=$(grep -c '^corpus test skipped: ' "$work/out.txt")
    named=$(grep -cxF "$line" "$work/out.txt")
    skipped=$(grep -c '^\[  SKIPPED \] .* ms)$' "$work/out.txt")
    total=$((total + marked))
    if [ $status != 0 ] || [ "$marked" != "$named" ] || [ "$marked" != "$skipped" ]; then
      echo "$name, $folder: status $status, $skipped tests skipped, $marked skip lines," \
        "$named naming the folder:"
      # Indented, so that scripts/test does not count these lines as skips.
      grep -E '^\[  (FAILED|SKIPPED) +\]|^corpus test skipped|Failure|what\(\)' "$work/out.txt" |
        sed 's/^/  /'
      fail=1
    fi
  done
  [ $total -gt 0 ] || { echo "no test skipped for want of the corpus at $folder"; fail=1; }
done

# With the corpus there, the wrapper runs the command with its folder.
out=$(MVN_CORPUS_DIR=$work/corpus "$wrapper" /no/default sh -c 'echo "$1"; exit 3' sh '{corpus}')
status=$?
[ $status = 3 ] || { echo "wrapper with a corpus: status $status, not 3"; fail=1; }
[ "$out" = "$work/corpus" ] || { echo "wrapper with a corpus: ran with '$out'"; fail=1; }
# Without MVN_CORPUS_DIR the wrapper takes the default folder.
out=$(env -u MVN_CORPUS_DIR "$wrapper" "$work/corpus" sh -c 'echo "$1"' sh '{corpus}')
[ "$out" = "$work/corpus" ] || { echo "wrapper, default folder: ran with '$out'"; fail=1; }
exit $fail
