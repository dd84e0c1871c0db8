#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the "fuzz" preset, build-fuzz/) and
# runs each one in turn, with AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh                        every target for 60 s
#   scripts/fuzz.sh --time 600             seconds per target
#   scripts/fuzz.sh --runs 10000000        inputs per target instead of a time
#   scripts/fuzz.sh --target reply_path    only this target (may be repeated)
#   scripts/fuzz.sh --keep                 afterwards, add the inputs that reach
#                                          code the kept ones do not to
#                                          tests/fuzz_corpus/ (then commit them)
#
# Each target starts from its kept corpus (tests/fuzz_corpus/<target>/); what it
# finds on the way goes to build-fuzz/corpus/<target>/. A broken invariant or a
# sanitizer finding stops the run and leaves the input in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
limit=(-max_total_time=60)
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --time) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2"); shift 2 ;;
    --target) targets+=("$2"); shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "fuzz: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(reply_path bench_request)
fi

bash scripts/setup.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$(nproc)"

build=build-fuzz
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  fuzzer="$build/fuzz/fuzz_$t"
  if [ ! -x "$fuzzer" ]; then
    echo "fuzz: no target $t" >&2
    exit 2
  fi
  kept="tests/fuzz_corpus/$t"
  work="$build/corpus/$t"
  mkdir -p "$work"
  dict=()
  if [ -f "fuzz/$t.dict" ]; then
    dict=(-dict="fuzz/$t.dict")
  fi
  echo "fuzz: $t (${limit[*]})"
  start=$(date +%s)
  # New finds go to the first folder; the kept corpus is only read.
  set +e
  "$fuzzer" "$work" "$kept" "${limit[@]}" "${dict[@]}" -max_len=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" 2>&1 | grep --line-buffered -v -E '^#[0-9]+\s+(NEW|REDUCE) |# Uses: |Recommended dictionary|NEW_FUNC'
  status=${PIPESTATUS[0]}
  set -e
  echo "fuzz: $t finished in $(( $(date +%s) - start )) s with status $status"
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $t found something; the input is in $build/artifacts/" >&2
    exit 1
  fi
  if [ "$keep" -eq 1 ]; then
    # Only inputs that reach code the kept corpus does not, so it stays small.
    "$fuzzer" -merge=1 -use_counters=0 "$kept" "$work" 2>&1 | grep -E 'MERGE-OUTER: [0-9]+ new files' || true
  fi
done
