#!/usr/bin/env bash
# Runs each fuzz target of a fuzz build tree for a fixed time.
#   run-fuzz.sh BUILD SECONDS PARALLEL [TARGET...]
# Seeds come from the tests' literals (fuzz/seeds.py) and fuzz/corpus/; what a
# run finds new is kept in BUILD/fuzz/corpus/<target>/ for the next run. A
# failing input is saved as BUILD/fuzz/artifacts/<target>-crash-… and the
# run ends non-zero after every target has had its time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 seconds=$2 parallel=$3
shift 3
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(json_records json_roads event_lines http_answer loopback_request loopback_pieces signin_answers unseal
           install_record unit_file desktop_entry claude_files)
fi
work="$build/fuzz"
python3 fuzz/seeds.py . "$work/seeds" >/dev/null
mkdir -p "$work/artifacts" "$work/logs"

run_one() {
  local t=$1 dict=() max_len=8192
  case $t in
    json_records|json_roads) dict=(-dict=fuzz/json.dict) ;;
    # A few lines make a stream; longer ones only slow each run down.
    event_lines) dict=(-dict=fuzz/json.dict) max_len=2048 ;;
    http_answer) dict=(-dict=fuzz/http_answer.dict) ;;
    loopback_pieces) dict=(-dict=fuzz/loopback.dict) ;;
    signin_answers) dict=(-dict=fuzz/signin_answers.dict) ;;
    install_record) dict=(-dict=fuzz/json.dict) max_len=2048 ;;
    claude_files) dict=(-dict=fuzz/json.dict) ;;
    unit_file) dict=(-dict=fuzz/unit_file.dict) max_len=2048 ;;
    desktop_entry) max_len=1024 ;;
  esac
  mkdir -p "$work/corpus/$t" "$work/seeds/$t"
  if "$work/fuzz-$t" -max_total_time="$seconds" -timeout=25 -max_len="$max_len" -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$work/artifacts/$t-" "$work/corpus/$t" "$work/seeds/$t" >"$work/logs/$t.log" 2>&1; then
    echo "fuzz-$t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/logs/$t.log" | grep -o '[0-9]*$') runs in ${seconds} s, no failure"
  else
    echo "fuzz-$t FAILED (log $work/logs/$t.log):"
    grep -E 'expectation failed|ERROR:|runtime error|Test unit written' -A2 "$work/logs/$t.log" | head -20
    return 1
  fi
}
# Stacks with names and lines.
if [ -x /usr/lib/llvm-16/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
fi
export -f run_one
export work seconds
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'
