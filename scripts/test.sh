#!/usr/bin/env bash
# Builds everything (tests and benchmarks included) and runs the whole suite with ctest.
# GUI tests need a display: without one, the suite runs under xvfb-run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
jobs="$(nproc)"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$jobs"

run=(ctest --test-dir "$build" --output-on-failure --parallel "$jobs")
if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1920x1200x24" "${run[@]}")
fi
"${run[@]}"
