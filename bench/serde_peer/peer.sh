#!/usr/bin/env bash
# serde_json's peer program for the JSON benchmarks, built offline with Debian's
# Rust toolchain and crates only: never a cargo or rustc found earlier on PATH
# (~/.cargo/bin), never the network.
#
#   peer.sh build BUILD_DIR                 builds it (cargo keeps it when nothing changed);
#                                           prints the program's path
#   peer.sh check BUILD_DIR RECORDS_BENCH   writes the bench inputs and checks that the
#                                           peer reads and writes them as we do, and that
#                                           the check fails on inputs it must refuse
#
# Exit status 3, with the reason on stdout, when the toolchain or the crates are
# missing; `check` exits 77 (skipped) under CI=true, which does not pay for the
# Rust build.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
registry=/usr/share/cargo/registry

missing_reason() {
  if [ ! -x /usr/bin/cargo ] || [ ! -x /usr/bin/rustc ]; then
    echo "no Rust toolchain from Debian's packages (cargo, rustc)"
    return 0
  fi
  local crate
  for crate in serde serde_derive serde_json; do
    if ! compgen -G "$registry/$crate-[0-9]*" >/dev/null; then
      echo "no $crate crate from Debian's packages (librust-serde-json-dev, librust-serde-derive-dev)"
      return 0
    fi
  done
  return 1
}

# Prints the built program's path.
build() {
  local build_dir=$1
  local reason
  if reason=$(missing_reason); then
    echo "serde_json: skipped — $reason"
    exit 3
  fi
  local target
  target="$(mkdir -p "$build_dir/bench/serde_peer" && cd "$build_dir/bench/serde_peer" && pwd)"
  local log="$target/build.log"
  # Run from the source folder so that its .cargo/config.toml (Debian's crates,
  # offline) applies; a private CARGO_HOME keeps ~/.cargo's settings out.
  if ! (cd "$here" && env -u RUSTFLAGS -u CARGO_TARGET_DIR -u RUSTC_WRAPPER CARGO_HOME="$target/cargo-home" \
          RUSTC=/usr/bin/rustc /usr/bin/cargo build --release --offline --quiet -j "${JOBS:-2}" \
          --target-dir "$target") >"$log" 2>&1; then
    echo "serde_json: the peer did not build (see $log):" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  echo "$target/release/serde_peer"
}

check() {
  local build_dir=$1 records_bench=$2
  if [ "${CI:-}" = true ]; then
    echo "skipped under CI: the Rust build is not part of CI"
    exit 77
  fi
  local peer status=0
  peer=$(build "$build_dir") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$peer"
    exit "$status"
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/serde-peer.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/inputs"
  "$records_bench" --write_inputs="$work/inputs"
  "$peer" check "$work/inputs"

  # Each case changes one input as a fault would; the peer must say so (status 1).
  local cases=(
    "a required member renamed|peers.json|0,/\"running\":/s//\"runnin\":/"
    "a member of another type|page.json|0,/\"tool_name\":\"Bash\"/s//\"tool_name\":7/"
    "an enumeration's unknown value|peers.json|0,/\"presence\":\"live\"/s//\"presence\":\"alive\"/"
    "our page form of an event differs|event_pages.jsonl|0,/\"ok\":true/s//\"ok\":false/"
    "an optional member written as absent|page.json|0,/,\"tool_call_id\":null/s///"
  )
  local failed=0 entry name file edit
  for entry in "${cases[@]}"; do
    IFS='|' read -r name file edit <<<"$entry"
    rm -rf "$work/case" && cp -r "$work/inputs" "$work/case"
    sed -i "$edit" "$work/case/$file"
    if cmp -s "$work/inputs/$file" "$work/case/$file"; then
      echo "case '$name': the edit changed nothing in $file"
      failed=1
      continue
    fi
    status=0
    "$peer" check "$work/case" >/dev/null 2>"$work/case.err" || status=$?
    if [ "$status" -ne 1 ]; then
      echo "case '$name': the peer's check ended with $status, not 1"
      cat "$work/case.err"
      failed=1
    fi
  done
  return "$failed"
}

if [ "${1:-}" = build ] && [ $# -eq 2 ]; then
  build "$2"
  exit 0
fi
if [ "${1:-}" = check ] && [ $# -eq 3 ]; then
  check "$2" "$3"
  exit 0
fi
echo "usage: peer.sh build BUILD_DIR | peer.sh check BUILD_DIR RECORDS_BENCH" >&2
exit 2
