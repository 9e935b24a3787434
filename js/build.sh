#!/usr/bin/env bash
# Builds the package's WebAssembly module (src/hushcut_js.cpp, over the
# library and the tool's runs) with Debian's clang 14 for wasm32-wasi, into
# js/hushcut.wasm, where index.js loads it and `npm pack` takes it.
#
# usage: js/build.sh    (BUILD=dir chooses the CMake build folder)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-web}"
# Without the thread pool and the signal handling, which WebAssembly has not.
cmake -S "$root" -B "$build" --toolchain "$root/cmake/wasm32-wasi.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DHUSHCUT_TESTS=OFF -DHUSHCUT_PLATFORM=OFF \
  --no-warn-unused-cli >/dev/null
# Its messages on standard error: `npm pack --json` prints its answer on the output.
cmake --build "$build" --target hushcut_js -j 4 >&2
cp "$build/js/hushcut.wasm" "$root/js/hushcut.wasm.part"
mv "$root/js/hushcut.wasm.part" "$root/js/hushcut.wasm"
