#!/usr/bin/env bash
# Builds the browser page into a folder (default build-web/page): the
# JavaScript package (js/) with its module, the library and the song run
# compiled to WebAssembly from the same sources as the native tool with
# Debian's clang 14 for wasm32-wasi, plus the page's files, its npm packages
# and the SoundFont it plays songs with. Serve the folder with any static web server:
#   web/build.sh && cd build-web/page && python3 -m http.server
#
# usage: web/build.sh [FOLDER]    (BUILD=dir chooses the CMake build folder)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build-web}"
page="${1:-$build/page}"
case "$page" in /*) ;; *) page="$PWD/$page" ;; esac

for package in @bjorn3/browser_wasi_shim fflate spessasynth_lib; do
  [ -d "$root/web/node_modules/$package" ] || missing=1
done
if [ -n "${missing:-}" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund)
fi

# Without the thread pool and the signal handling, which WebAssembly in a
# page does not have.
# Another SoundFont: HUSHCUT_SOUNDFONT=file.sf2 HUSHCUT_SOUNDFONT_SHA256=sum
# (and HUSHCUT_SOUNDFONT_LICENSE=file) in the environment.
soundfont=()
for setting in HUSHCUT_SOUNDFONT HUSHCUT_SOUNDFONT_SHA256 HUSHCUT_SOUNDFONT_LICENSE; do
  [ -z "${!setting:-}" ] || soundfont+=("-D$setting=${!setting}")
done
cmake -S "$root" -B "$build" --toolchain "$root/cmake/wasm32-wasi.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DHUSHCUT_TESTS=OFF -DHUSHCUT_PLATFORM=OFF \
  -DHUSHCUT_PAGE_DIR="$page" "${soundfont[@]}" --no-warn-unused-cli >/dev/null
cmake --build "$build" --target page -j 4
echo "page built in $page"
