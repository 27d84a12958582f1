#!/usr/bin/env bash
# readme_quote_test.sh README SOURCE MARKER: passes when the fenced block
# that follows README's line "<!-- [MARKER] -->" holds exactly the lines of
# SOURCE between its two "// [MARKER]" comments, so the code the README
# shows is the code that compiles.
set -eu
readme=$1 source=$2 marker=$3
. "$(dirname "$0")/fenced_block.sh"

quoted=$(awk -v m="// [$marker]" '$0 == m { n++; next } n == 1' "$source")
shown=$(fenced_block "$readme" "$marker" cpp)

if [ -z "$quoted" ]; then
  echo "$source has no lines between two '// [$marker]' comments" >&2
  exit 1
fi
if [ "$quoted" != "$shown" ]; then
  echo "$readme's block after '<!-- [$marker] -->' differs from $source (- README, + source):" >&2
  diff -u <(printf '%s\n' "$shown") <(printf '%s\n' "$quoted") >&2 || true
  exit 1
fi
