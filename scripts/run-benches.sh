#!/usr/bin/env bash
# Runs every benchmark program of BUILD_DIR/bench, then prints the table of
# every target: what is measured, the target, the figure and whether it was
# met. Where serde_json's peer builds (bench/serde_peer), records_bench and
# events_bench run it once a round beside their own figures; where it does not,
# their figures against it are errors that say why.
#
# Exit status 1 when any target was missed, any figure could not be measured
# or any program failed.
set -uo pipefail

build_dir=${1:?usage: run-benches.sh BUILD_DIR}
root="$(cd "$(dirname "$0")/.." && pwd)"
peer_args=()
if out=$("$root/bench/serde_peer/peer.sh" build "$build_dir"); then
  peer_args=(--peer="$out")
else
  # The reason is on stdout when the toolchain is missing, on stderr when the build failed.
  [ -n "$out" ] && echo "$out"
  peer_args=(--no_peer="${out:-the peer program did not build (see above)}")
fi

verdicts=$(mktemp -d "${TMPDIR:-/tmp}/zarn-bench-verdicts.XXXXXX")
trap 'rm -rf "$verdicts"' EXIT
status=0
programs=()
for b in "$build_dir"/bench/*_bench; do
  name=$(basename "$b")
  programs+=("$name")
  echo "== $name"
  args=()
  case $name in
    records_bench | events_bench) args=("${peer_args[@]}") ;;
  esac
  : >"$verdicts/$name"
  ZARN_BENCH_VERDICTS="$verdicts/$name" "$b" "${args[@]}"
  code=$?
  if [ "$code" -ne 0 ]; then
    status=1
    # A program that ended before its verdicts says so in the table.
    [ -s "$verdicts/$name" ] ||
      printf '%s\t-\tnot measured\tERROR\tthe program ended with status %s\n' "$name" "$code" >"$verdicts/$name"
  fi
done

echo
echo "== make bench: every target"
printf '%-15s %-72s %-10s %-10s %-9s %s\n' program figure target measured verdict detail
for name in "${programs[@]}"; do
  while IFS=$'\t' read -r what target figure outcome detail; do
    printf '%-15s %-72s %-10s %-10s %-9s %s\n' "$name" "$what" "$target" "$figure" "$outcome" "$detail"
    case $outcome in
      MISSED | ERROR) status=1 ;;
    esac
  done <"$verdicts/$name"
done
if [ "$status" -ne 0 ]; then
  echo "make bench: a target was missed, a figure is missing or a program failed (above)"
fi
exit "$status"
