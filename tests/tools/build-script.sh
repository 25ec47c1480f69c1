#!/usr/bin/env bash
# scripts/build and scripts/convert on a small stand-in tree (the repository's scripts/convert,
# scripts/build and cmake/Archives.cmake; a CMake project with a static library `mvn` and a
# `vistrel` linked with it that prints the library's version). The archiver is watched: a
# stand-in for ar notes when two run at once, and on request stops part-way through writing its
# archive and then fails or waits to be killed.
# Checks: several scripts/convert runs started at once after a source changed build once, one
# after the other, and all start vistrel with the new library; the run that builds says so in
# one line, a run that waits for it says only that it waits; a build that fails, is
# interrupted or is killed while it writes the archive (after a source changed, or with the
# archive removed) leaves nothing the next build takes for up to date: the next run builds the
# archive again.
#   build-script.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/cmake" "$tree/lib" "$tree/src" "$tree/samples"
cp "$src/scripts/convert" "$src/scripts/build" "$tree/scripts/"
cp "$src/cmake/Archives.cmake" "$tree/cmake/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup"
chmod +x "$tree/scripts/setup"
cat >"$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(stand_in C)
include(cmake/Archives.cmake)
set(CMAKE_AR ${CMAKE_SOURCE_DIR}/ar)
file(GLOB SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/lib/*.c)
add_library(mvn STATIC ${SOURCES})
add_executable(vistrel src/main.c)
target_link_libraries(vistrel mvn)
add_custom_target(sample)
CMAKE
# The archiver's stand-in: the real one, holding a lock while it works and a second longer (a
# second one that finds the lock taken notes an overlap), so that builds running at once meet
# here. With the file "stop" it cuts its archive to half its size, as an archiver ended part-way
# leaves it, says so in "stopped" and then exits with 1 (stop holds "fail") or waits to be ended.
cat >"$tree/ar" <<'AR'
#!/bin/bash
tree=$(dirname "$0")
exec 8>"$tree/ar.lock"
flock -n 8 || echo overlap >>"$tree/overlaps"
ar "$@" || exit
if [ -f "$tree/stop" ]; then
  archive=$2
  truncate -s $(($(stat -c %s "$archive") / 2)) "$archive"
  echo $$ >"$tree/stopped"
  [ "$(cat "$tree/stop")" = fail ] && exit 1
  sleep 60
fi
sleep 1
AR
chmod +x "$tree/ar"
for i in $(seq 1 30); do
  printf 'int f%d(int x) { return x + %d; }\n' "$i" "$i" >"$tree/lib/f$i.c"
done
version() { printf 'const char* Version(void) { return "%s"; }\n' "$1" >"$tree/lib/version.c"; }
version "version 1"
{
  echo '#include <stdio.h>'
  echo 'const char* Version(void);'
  for i in $(seq 1 30); do echo "int f$i(int);"; done
  echo 'int main(void) { int s = 0;'
  for i in $(seq 1 30); do echo "  s += f$i(0);"; done
  echo '  printf("%s %d\n", Version(), s); return 0; }'
} >"$tree/src/main.c"

fail=0
# Runs scripts/convert from the work folder; checks its status and what vistrel printed.
convert() {
  local what=$1 want=$2
  (cd "$work" && "$tree/scripts/convert" >"$work/out.txt" 2>"$work/err.txt")
  local status=$?
  if [ $status != 0 ] || [ "$(cat "$work/out.txt")" != "$want 465" ]; then
    echo "$what: status $status, printed '$(cat "$work/out.txt")', not '$want 465':"
    tail -n 5 "$work/err.txt"
    fail=1
  fi
}
convert "first run" "version 1"

# Six runs at once after a source changed.
version "version 2"
for k in 1 2 3 4 5 6; do
  (cd "$work" && "$tree/scripts/convert" >"$work/out$k.txt" 2>"$work/err$k.txt"; echo $? >"$work/status$k") &
done
wait
for k in 1 2 3 4 5 6; do
  if [ "$(cat "$work/status$k")" != 0 ] || [ "$(cat "$work/out$k.txt")" != "version 2 465" ]; then
    echo "run $k of six at once: status $(cat "$work/status$k"), printed '$(cat "$work/out$k.txt")':"
    grep -m 5 -iE 'error|fail|undefined|bus' "$work/err$k.txt"
    fail=1
  fi
done
[ ! -f "$tree/overlaps" ] || { echo "runs at once archived at once ($(wc -l <"$tree/overlaps") times)"; fail=1; }
# What they printed: the run that built says so in one line before the build's; a run that
# waited for it more than a moment says only that it waits; the others print nothing.
announce="scripts/convert: the sources changed; building vistrel again"
waiting="scripts/build: waiting for the build running in build/release to end"
builders=0
for k in 1 2 3 4 5 6; do
  err=$(cat "$work/err$k.txt")
  if [ "$(head -n 1 <<<"$err")" = "$announce" ] && ! grep -qF "$waiting" <<<"$err"; then
    builders=$((builders + 1))
  elif [ -n "$err" ] && [ "$err" != "$waiting" ]; then
    echo "run $k of six at once printed on standard error:"; head -n 5 <<<"$err"; fail=1
  fi
done
[ $builders = 1 ] || { echo "$builders of six runs at once said they build, not 1"; fail=1; }
convert "a run after the six" "version 2"
[ ! -s "$work/err.txt" ] || { echo "a run after the six printed on standard error:"; cat "$work/err.txt"; fail=1; }

# A run that waits for a build running (here the lock held for 3 seconds) and then finds nothing
# to build says only that it waits.
exec 7>"$tree/build/release/.build-lock"
flock 7
(cd "$work" && "$tree/scripts/convert" >"$work/out.txt" 2>"$work/err.txt") 7>&- &
sleep 3
exec 7>&-
wait
if [ "$(cat "$work/out.txt")" != "version 2 465" ] || [ "$(cat "$work/err.txt")" != "$waiting" ]; then
  echo "a run that waited printed '$(cat "$work/out.txt")' and on standard error:"
  cat "$work/err.txt"
  fail=1
fi

# Builds ended while they write the archive; the next run must build it again.
n=2
for setup in changed removed; do
  for ending in fail INT KILL; do
    what="a build that ended ($ending) while writing the archive, $setup"
    if [ $setup = changed ]; then
      n=$((n + 1))
      version "version $n"
    else
      rm "$tree/build/release/libmvn.a"
    fi
    [ $ending = fail ] && echo fail >"$tree/stop" || echo wait >"$tree/stop"
    rm -f "$tree/stopped"
    setsid "$tree/scripts/build" release >"$work/stopped.txt" 2>&1 &
    for _ in $(seq 1 600); do [ -s "$tree/stopped" ] && break; sleep 0.1; done
    if [ ! -s "$tree/stopped" ]; then
      echo "$what: the archiver never started:"; cat "$work/stopped.txt"; fail=1
    elif [ $ending != fail ]; then
      kill -"$ending" -- -"$(ps -o pgid= -p "$(cat "$tree/stopped")" | tr -d ' ')"
    fi
    wait
    rm -f "$tree/stop"
    convert "$what" "version $n"
  done
done
exit $fail
