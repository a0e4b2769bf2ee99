#!/usr/bin/env bash
# Checks the C++ lines changed since a recorded commit against .clang-format;
# lines nobody has touched since keep their layout.
#   check-format.sh        prints what clang-format would change, and fails if anything
#   check-format.sh --fix  changes those lines in place
# The commit is the one named in .clang-format-base. Uncommitted changes and
# files git does not know yet count as changed.
set -euo pipefail
cd "$(dirname "$0")/.."
fix=false
case "${1:-}" in
  --fix) fix=true ;;
  "") ;;
  *) echo "usage: check-format.sh [--fix]" >&2; exit 2 ;;
esac

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-format: not a git checkout, so there is nothing to compare with; skipped"
  exit 77
fi
base=$(tr -d '[:space:]' <.clang-format-base)
if ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  echo "check-format: the base commit $base (.clang-format-base) is not in this clone; fetch more history" >&2
  exit 1
fi

sources=('*.cpp' '*.hpp' '*.h' '*.cc')
changes() {
  git diff -U0 --no-color --no-ext-diff "$base" -- "${sources[@]}"
  # A new file is changed in every line.
  git ls-files --others --exclude-standard -z -- "${sources[@]}" |
    while IFS= read -r -d '' f; do git diff -U0 --no-color --no-index /dev/null "$f" || true; done
}

format_diff=(clang-format-diff-16 -p1 -binary clang-format-16)
if $fix; then
  changes | "${format_diff[@]}" -i
  exit 0
fi
out=$(changes | "${format_diff[@]}")
if [ -n "$out" ]; then
  printf '%s\n' "$out"
  echo "check-format: the lines above, changed since $base, are not formatted as .clang-format says;" \
    "scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "check-format: the C++ lines changed since $base are formatted"
