#!/usr/bin/env bash
# One bounded, repeatable fuzzing session: a fixed seed and number of runs,
# the committed seeds read, new inputs and crash files kept in a scratch
# folder that starts empty each time.
#   run_fuzzer.sh FUZZER|- SEED_CORPUS WORK_DIR RUNS [libFuzzer flags...]
# FUZZER "-" means it could not be built here: exit 77, reported as skipped.
# libFuzzer's own exit code for a failure is 77 as well, so it is told to
# fail with 1: a fault must never pass as skipped.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 runs=$4
shift 4
if [ "$fuzzer" = - ] || [ ! -x "$fuzzer" ]; then
  echo "skipped: no fuzzer binary (clang++ or its libFuzzer runtime is missing)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/corpus"
exec "$fuzzer" -runs="$runs" -seed=1 -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 \
  -artifact_prefix="$work/" "$@" "$work/corpus" "$seeds"
