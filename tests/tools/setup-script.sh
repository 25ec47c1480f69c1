#!/usr/bin/env bash
# scripts/setup with stand-ins for the package tools on PATH: dpkg-query answers from a list of
# installed packages (and fails, as it does, when one was never installed), apt-get records
# what it is asked for. Checks: nothing installed asks for every package, one package missing
# asks for that one alone, everything present asks for nothing.
#   setup-script.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT PACKAGE...: a line for each package it knows, an error for the others.
status=0
for p in "${@:3}"; do
  if grep -qx "$p" "$STUB_INSTALLED"; then
    echo "$p=install ok installed"
  else
    echo "dpkg-query: no packages found matching $p" >&2
    status=1
  fi
done
exit $status
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
[ "$1" = update ] || echo "$@" >>"$STUB_ASKED"
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

# Every package that scripts/setup names.
all=$(sed -n '/^packages=(/,/^)/p' "$src/scripts/setup" | grep -v '^ *#' | sed '1d;$d' | tr -s ' \n' '\n' |
  sed '/^$/d')
[ "$(wc -l <<<"$all")" -gt 10 ] || { echo "the package list was not found"; exit 1; }

fail=0
# Runs scripts/setup with the installed packages given on standard input; checks what it asked
# apt-get to install.
run() {
  local what=$1 want=$2
  cat >"$work/installed"
  rm -f "$work/asked"
  PATH="$work/bin:$PATH" STUB_INSTALLED="$work/installed" STUB_ASKED="$work/asked" \
    "$src/scripts/setup" >"$work/out.txt" 2>&1
  local status=$?
  [ $status -eq 0 ] || { echo "$what: status $status"; cat "$work/out.txt"; fail=1; }
  local asked
  asked=$(sed 's/^install -y -qq --no-install-recommends //' "$work/asked" 2>/dev/null | tr ' ' '\n' |
    sed '/^$/d')
  [ "$asked" = "$want" ] || { echo "$what: asked for '$asked', not '$want'"; fail=1; }
}
run "nothing installed" "$all" </dev/null
run "one missing" "cmake" < <(grep -vx cmake <<<"$all")
run "all installed" "" <<<"$all"
exit $fail
