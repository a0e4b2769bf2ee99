#!/usr/bin/env bash
# Runs every benchmark program of BUILD_DIR/bench. Where serde_json's peer builds
# (bench/serde_peer), it runs on the same inputs just before records_bench and
# events_bench, and those print their figures next to its figures.
set -uo pipefail

build_dir=${1:?usage: run-benches.sh BUILD_DIR}
root="$(cd "$(dirname "$0")/.." && pwd)"
peer=""
status=0
if out=$("$root/bench/serde_peer/peer.sh" build "$build_dir"); then
  peer=$out
else
  # The reason is on stdout when the toolchain is missing, on stderr when the build failed.
  [ -n "$out" ] && echo "$out"
  echo "serde_json: skipped — no peer program, so no serde_json figures"
fi
work="$build_dir/bench/serde_peer/run"

for b in "$build_dir"/bench/*_bench; do
  echo "== $b"
  name=$(basename "$b")
  figures=()
  if [ -n "$peer" ] && { [ "$name" = records_bench ] || [ "$name" = events_bench ]; }; then
    set_name=${name%_bench}
    mkdir -p "$work"
    if "$build_dir/bench/records_bench" --write_inputs="$work" &&
       "$peer" bench "$set_name" "$work" >"$work/$set_name.figures"; then
      cat "$work/$set_name.figures"
      figures=(--peer_figures="$work/$set_name.figures")
    else
      echo "serde_json: skipped for $name — the peer did not agree with our inputs (above)"
      status=1
    fi
  fi
  "$b" "${figures[@]}" || status=1
done
exit "$status"
