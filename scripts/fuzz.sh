#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + ASan + UBSan) and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]     (default 60 s, every target)
# Corpora grow in build-fuzz/corpus/<target>, seeded from tests/fuzz/seeds/<target> (and the smartctl
# fixtures); a crashing input is written to build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(smartctl_output config history history_readers kakao_template text_inputs life_record)

command -v clang++ >/dev/null && [ -n "$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ] ||
    apt-get install -y --no-install-recommends clang libclang-rt-dev >/dev/null ||
    apt-get install -y --no-install-recommends clang libclang-rt-14-dev >/dev/null
mkdir -p build-fuzz
# The fuzz preset (CMakePresets.json). Paths inside the checkout are hashed relative to it, so another clone
# of the project hits the same cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset fuzz >/dev/null

# Each target is built and run on its own, so one that stops compiling fails the run without silencing the rest.
status=0
for target in "${targets[@]}"; do
    if ! cmake --build build-fuzz --target "${target}_fuzz" >"build-fuzz/$target.build.log" 2>&1; then
        echo "== $target: does not build"
        tail -20 "build-fuzz/$target.build.log"
        status=1
        continue
    fi
    corpus=build-fuzz/corpus/$target findings=build-fuzz/findings/$target
    mkdir -p "$corpus" "$findings"
    seeds=()
    [ -d "tests/fuzz/seeds/$target" ] && seeds+=("tests/fuzz/seeds/$target")
    [ "$target" = smartctl_output ] && seeds+=(tests/fixtures/smartctl)
    [ "$target" = history_readers ] && seeds+=(tests/fuzz/seeds/history tests/view/data)
    echo "== $target: $seconds s"
    build-fuzz/bin/${target}_fuzz "$corpus" "${seeds[@]}" -max_total_time="$seconds" -max_len=65536 \
        -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 \
        >"build-fuzz/$target.log" 2>&1 || status=1
    grep -E "DONE|^stat::(number_of_executed_units|peak_rss_mb)|^SUMMARY|ERROR" "build-fuzz/$target.log" || true
done
exit $status
