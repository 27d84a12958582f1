#!/usr/bin/env bash
# docs_host_build_test.sh DOC SOURCE_ROOT BUILD_DIR MARKER: runs the sh block
# that follows DOC's line "<!-- [MARKER] -->", as written, in a scratch copy
# of the repository's root (the source folders linked, build/bin the build
# tree's), then checks that the host it built answered the example request
# with the bytes autocomplete-rank answers. So the line that builds a host
# keeps building one that works.
set -eu
doc=$1 source_root=$2 build_dir=$3 marker=$4
. "$(dirname "$0")/fenced_block.sh"

block=$(fenced_block "$doc" "$marker" sh)
if [ -z "$block" ]; then
  echo "$doc has no sh block after '<!-- [$marker] -->'" >&2
  exit 1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for entry in "$source_root"/*; do
  case $(basename "$entry") in build*) continue ;; esac
  ln -s "$entry" "$root/"
done
mkdir "$root/build"
ln -s "$build_dir/bin" "$root/build/bin"

echo "running, in a scratch repository root:"
printf '%s\n' "$block"
if ! (cd "$root" && bash -euo pipefail -c "$block"); then
  echo "the block after '<!-- [$marker] -->' in $doc failed" >&2
  exit 1
fi

# The block's host writes the answer to build/my-response.bin; it ranks with
# the model version "example-1".
expected="$root/expected.bin"
"$build_dir/bin/autocomplete-rank" --request "$build_dir/bin/example_request.bin" \
  --model "$build_dir/bin/ClientRankingModel.drunelc" --level enableAutocompleteRankerModule=true \
  --meta MLModelVersionStringKey=s:example-1 --log /dev/null --out "$expected"
if ! cmp "$root/build/my-response.bin" "$expected"; then
  echo "the host built by the block answered other bytes than autocomplete-rank" >&2
  exit 1
fi
