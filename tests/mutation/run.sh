#!/usr/bin/env bash
# The mutation check: plants each bug of tests/mutation/*.patch in turn into a scratch
# copy of the tree, builds FLASHSEC's tests there, runs those that judge by behaviour
# (data read back, reported errors, the socket's fault log) and prints whether the
# planted bug was caught. Not part of CI: run it when a chip model or FLASHSEC changes.
#
#   tests/mutation/run.sh [PATCH...]     every patch of tests/mutation by default
#
# Each patch begins with a line that says what it plants and a line "Expect: caught" or
# "Expect: missed" (a change that is no bug on the parts modelled). The exit status is
# 0 when every result meets its expectation, 1 otherwise, 2 when the check cannot run.
# JOBS (default 6) sets the build jobs and the test shards that run side by side.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(git -C "$here" rev-parse --show-toplevel)
jobs=${JOBS:-6}
if [ $# -gt 0 ]; then
    patches=("$@")
else
    patches=("$here"/*.patch)
fi

# The suites that compare port traces or script a part of their own (BusRecorder)
# instead of running against the chip models: the check leaves them out.
trace_suites='FlashBus.*:Types/FlashBusPower.*:FlashCommands.*:Types/FlashSectorErase.*'
trace_suites+=':Cases/FlashProgramByte.*:OpsEraseCommands.*:*CellThatChangesAfterProgramming*'
trace_suites+=':MainScreen.EnterRedrawsWithoutTheStartUpBlock*:MainScreen.ProtectionLine_*'
filter="-$trace_suites"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/latchwork-mutation.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The tree as it stands, committed or not, without build directories.
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf -) | tar -C "$scratch" -xf -

build_dir="$scratch/build"
tests_bin="$build_dir/tests/test_flashsec"
if ! cmake -S "$scratch" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DLATCHWORK_TESTS=ON >"$scratch/configure.log" 2>&1; then
    cat "$scratch/configure.log" >&2
    echo "mutation: the scratch copy does not configure" >&2
    exit 2
fi

build() { cmake --build "$build_dir" --target test_flashsec -j "$jobs" >"$scratch/build.log" 2>&1; }

# Runs the behavioural tests in shards side by side, each stopping at its first
# failure; prints the first failing test and returns 1 when one failed.
behaviour_tests() {
    local shard pids=()
    for ((shard = 0; shard < jobs; ++shard)); do
        GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard timeout 1200 "$tests_bin" \
            --gtest_filter="$filter" --gtest_fail_fast >"$scratch/shard$shard.log" 2>&1 &
        pids+=($!)
    done
    local failed=0
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    if [ "$failed" -eq 1 ]; then
        local first
        first=$(grep -h -m1 '^\[  FAILED  \]' "$scratch"/shard*.log | head -1 | sed 's/^\[  FAILED  \] //')
        echo "${first:-a test run that did not finish}"
        return 1
    fi
}

if ! build; then
    cat "$scratch/build.log" >&2
    echo "mutation: the tree does not build" >&2
    exit 2
fi
if ! first=$(behaviour_tests); then
    echo "mutation: the behavioural tests fail without a planted bug: $first" >&2
    exit 2
fi

status=0
caught=0
total=0
for patch in "${patches[@]}"; do
    name=$(basename "$patch" .patch)
    what=$(head -1 "$patch")
    expect=$(sed -n 's/^Expect: //p' "$patch" | head -1)
    total=$((total + 1))
    if ! patch -s -p1 -d "$scratch" <"$patch"; then
        printf '%-32s does not apply\n' "$name"
        status=1
        continue
    fi
    if ! build; then
        result="not built"
    elif first=$(behaviour_tests); then
        result=missed
    else
        result=caught
        caught=$((caught + 1))
    fi
    patch -s -R -p1 -d "$scratch" <"$patch"
    note=""
    if [ "$result" != "$expect" ]; then
        note="  (expected $expect)"
        status=1
    fi
    printf '%-32s %-7s %s%s\n' "$name" "$result" "$what" "$note"
    if [ "$result" = caught ]; then printf '%-32s         by %s\n' "" "$first"; fi
done
echo "caught $caught of $total planted bugs"
exit "$status"
