#!/usr/bin/env bash
# Builds the browser page into a folder (default build-web/page): the library
# and the tool compiled to WebAssembly from the same sources as the native
# tool, with Debian's clang 14 for wasm32-wasi, plus the page's files and
# its two npm packages. Serve the folder with any static web server:
#   web/build.sh && cd build-web/page && python3 -m http.server
#
# usage: web/build.sh [FOLDER]    (BUILD=dir chooses the CMake build folder)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-web}"
page="${1:-$build/page}"
case "$page" in /*) ;; *) page="$PWD/$page" ;; esac

if [ ! -d "$root/web/node_modules/@bjorn3/browser_wasi_shim" ] || [ ! -d "$root/web/node_modules/fflate" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund)
fi

# Without the thread pool and the signal handling, which WebAssembly in a
# page does not have.
cmake -S "$root" -B "$build" --toolchain "$root/cmake/wasm32-wasi.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DHUSHCUT_TESTS=OFF -DHUSHCUT_PLATFORM=OFF \
  -DHUSHCUT_PAGE_DIR="$page" --no-warn-unused-cli >/dev/null
cmake --build "$build" --target page -j 4
echo "page built in $page"
