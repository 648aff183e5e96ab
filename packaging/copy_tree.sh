#!/usr/bin/env bash
# Copies the source tree for a test that changes it: the tracked files as
# they stand in the working tree, or, without git, everything but build/.
#   copy_tree.sh SOURCE_DIR DEST_DIR
set -euo pipefail
src=$1
dest=$2
mkdir -p "$dest"
# Only the root of a checkout is copied by git: a copy made earlier lies
# inside a checkout's build folder, where git knows none of its files.
if [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$src" && pwd -P)" ]; then
  (cd "$src" && git ls-files -z | xargs -0 cp --parents -t "$dest" 2>/dev/null) ||
    { echo "FAIL: cannot copy the tracked files of $src"; exit 1; }
else
  (cd "$src" && tar --exclude=./build -cf - .) | (cd "$dest" && tar -xf -)
fi
