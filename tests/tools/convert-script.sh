#!/usr/bin/env bash
# scripts/convert on a small stand-in tree: the repository's scripts/convert and scripts/build, a
# scripts/setup with nothing to install, and a CMake project whose sources are globbed as the
# project's are, with a `vistrel` that prints its version and exits with the status it is given
# and a `sample` made from a file. Checks: the first run says it builds; a later run with
# nothing changed prints nothing and configures nothing; a changed source, and a source added
# to the globbed folder, are built again with one line saying so; a failed build is reported;
# vistrel's exit status is passed on.
#   convert-script.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/src" "$tree/samples"
cp "$src/scripts/convert" "$src/scripts/build" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup"
chmod +x "$tree/scripts/setup"
cat >"$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(stand_in C)
# One line for each time CMake configures the build.
file(APPEND ${CMAKE_BINARY_DIR}/configured.txt "configured\n")
file(GLOB SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.c)
add_executable(vistrel ${SOURCES})
add_custom_command(OUTPUT ${CMAKE_SOURCE_DIR}/samples/sample.pdf
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/samples/sample.in
          ${CMAKE_SOURCE_DIR}/samples/sample.pdf
  DEPENDS ${CMAKE_SOURCE_DIR}/samples/sample.in)
add_custom_target(sample ALL DEPENDS ${CMAKE_SOURCE_DIR}/samples/sample.pdf)
CMAKE
echo sample >"$tree/samples/sample.in"
main() {
  cat >"$tree/src/main.c" <<C
#include <stdio.h>
#include <stdlib.h>
$2
int main(int argc, char** argv) { printf("%s\n", $1); return argc > 1 ? atoi(argv[1]) : 0; }
C
}
main '"version 1"' ''

fail=0
# Runs scripts/convert from a folder of the caller with the arguments; checks its status, what
# vistrel printed and whether standard error matches the pattern (empty: nothing printed).
run() {
  local want_status=$1 want_out=$2 want_err=$3
  shift 3
  (cd "$work" && "$tree/scripts/convert" "$@" >"$work/out.txt" 2>"$work/err.txt")
  local status=$?
  local what="run $((++runs)) ($*)"
  [ $status -eq "$want_status" ] || { echo "$what: status $status, not $want_status"; fail=1; }
  if [ -n "$want_out" ] && [ "$(cat "$work/out.txt")" != "$want_out" ]; then
    echo "$what: printed '$(cat "$work/out.txt")', not '$want_out'"; fail=1
  fi
  if [ -z "$want_err" ]; then
    [ ! -s "$work/err.txt" ] || { echo "$what: printed on standard error:"; cat "$work/err.txt"; fail=1; }
  elif ! grep -Eq "$want_err" "$work/err.txt"; then
    echo "$what: standard error does not match '$want_err':"; cat "$work/err.txt"; fail=1
  fi
}
runs=0
run 3 "version 1" '^scripts/convert: the first run builds vistrel' 3
configured=$(wc -l <"$tree/build/release/configured.txt")
run 0 "version 1" '' 0
run 4 "version 1" '' 4
[ "$(wc -l <"$tree/build/release/configured.txt")" = "$configured" ] ||
  { echo "a run with nothing to build configured the build again"; fail=1; }
main '"version 2"' ''
run 0 "version 2" '^scripts/convert: the sources changed; building vistrel again$' 0
grep -Eq '^\[[0-9]+/[0-9]+\] ' "$work/err.txt" || { echo "a rebuild shows no progress"; fail=1; }
run 0 "version 2" '' 0
# A new source in the globbed folder is found (main calls it).
printf 'const char* Version(void) { return "version 3"; }\n' >"$tree/src/version.c"
main 'Version()' 'const char* Version(void);'
run 0 "version 3" '^scripts/convert: the sources changed; building vistrel again$' 0
run 0 "version 3" '' 0
main 'no_such_function()' ''
run 1 "" '^scripts/convert: the build failed$' 0
exit $fail
