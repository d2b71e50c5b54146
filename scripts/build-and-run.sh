#!/usr/bin/env bash
# Installs what is missing, builds Talvex.vst3 and the standalone Talvex in Release, installs
# the plug-in into ~/.vst3 and starts the standalone program when there is a display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-release"

"$root/scripts/install-packages.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTALVEX_BUILD_TESTS=OFF -DTALVEX_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target Talvex_VST3 Talvex_Standalone

artefacts="$build/plugin/Talvex_artefacts/Release"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Talvex.vst3"
cp -r "$artefacts/VST3/Talvex.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Talvex.vst3"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Built $artefacts/Standalone/Talvex, but there is no display (DISPLAY is not set), so it was not started."
    exit 0
fi
exec "$artefacts/Standalone/Talvex"
