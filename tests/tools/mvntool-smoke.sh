#!/usr/bin/env bash
# Runs every built mvntool subcommand once on a small fixture, so a broken command form shows
# up in CI. The table lists one line per subcommand: its name and its arguments, with @DATA@
# for tests/data/mvntool and @OUT@ for a scratch folder. A subcommand that mvntool lists but
# the table does not, or the reverse, fails the test.
#   mvntool-smoke.sh MVNTOOL DATA_DIR
set -u
tool=$1
data=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# name | arguments
table=$(cat <<'TABLE'
ops      | @DATA@/simple.pdf 1
elements | @DATA@/simple.pdf 1
glyphs   | @DATA@/simple.pdf 1
render   | @DATA@/simple.pdf @OUT@/page.ppm --dpi 36 --page 1
image    | @DATA@/image.pdf 4
save     | @DATA@/simple.pdf @OUT@/saved.pdf --flags 32 --touch
streams  | @DATA@/simple.pdf @OUT@
subset   | /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 36,37,68-70 @OUT@/subset.ttf
TABLE
)

fail=0
"$tool" >"$out/usage.txt" || { echo "mvntool without arguments failed"; fail=1; }
"$tool" --help | cmp -s - "$out/usage.txt" || { echo "--help differs from the usage"; fail=1; }
"$tool" help | cmp -s - "$out/usage.txt" || { echo "help differs from the usage"; fail=1; }
listed=$(sed -n 's/^  \([a-z0-9-][a-z0-9-]*\) .*/\1/p' "$out/usage.txt" | sort)
tabled=$(printf '%s\n' "$table" | sed -n 's/^\([a-z0-9-]*\) *|.*/\1/p' | sort)
if [ "$listed" != "$tabled" ]; then
  echo "subcommands listed by mvntool and smoke table differ:"
  diff <(echo "$listed") <(echo "$tabled")
  fail=1
fi
if "$tool" no-such-command >/dev/null 2>"$out/err.txt" || ! grep -q '^Error: ' "$out/err.txt"; then
  echo "an unknown subcommand must fail with an Error: line"; fail=1
fi
while IFS='|' read -r name args; do
  name=$(echo "$name" | tr -d ' ')
  [ -n "$name" ] || continue
  args=${args//@DATA@/$data}
  args=${args//@OUT@/$out}
  "$tool" "$name" --help >/dev/null || { echo "$name --help failed"; fail=1; }
  # shellcheck disable=SC2086
  if ! "$tool" $name $args >"$out/$name.stdout" 2>"$out/$name.stderr"; then
    echo "mvntool $name $args failed:"; cat "$out/$name.stderr"; fail=1
  fi
done <<<"$table"
exit $fail
