#!/usr/bin/env bash
# Approves the editor's current look: builds the tests and renders every state of the approval
# test into tests/ui/approved/, replacing the approved images. Run it only after an intended
# change of the painting, look at the new images, and commit them with the change.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target TalvexTests

run=(env TALVEX_APPROVE_RENDERS=1 "$build/TalvexTests" --gtest_filter='*EditorRenders.*')
if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1920x1200x24" "${run[@]}")
fi
"${run[@]}"
git -C "$root" status --short -- tests/ui/approved
