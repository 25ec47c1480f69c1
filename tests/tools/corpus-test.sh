#!/usr/bin/env bash
# Runs a test that reads the corpus, with the corpus folder in place of every argument "{corpus}".
# The folder is the one the environment variable MVN_CORPUS_DIR names, else DEFAULT (as the test
# programs find it, tests/Support/Corpus.h); the corpus is there when the folder holds its
# MANIFEST.tsv. Without it the test is skipped (status 77) with the line the test programs print,
# which scripts/test counts.
#
#   corpus-test.sh DEFAULT COMMAND [ARGUMENT...]
set -u
corpus=${MVN_CORPUS_DIR:-$1}
shift
if [ ! -f "$corpus/MANIFEST.tsv" ]; then
  echo "corpus test skipped: no corpus at $corpus"
  exit 77
fi
args=()
for arg in "$@"; do
  [ "$arg" = "{corpus}" ] && arg=$corpus
  args+=("$arg")
done
exec "${args[@]}"
