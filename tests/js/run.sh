#!/bin/sh
# usage: run.sh SOURCE WASMBUILD HUSHCUT
source="$1" wasm="$2" native="$3"
lacks=""
command -v node >/dev/null || lacks="$lacks; no node (Debian package nodejs)"
command -v npm >/dev/null || lacks="$lacks; no npm (Debian package npm)"
{ command -v clang++-14 >/dev/null && [ -f /usr/lib/wasm32-wasi/libc.a ] && [ -f /usr/lib/wasm32-wasi/libc++.a ]; } ||
  lacks="$lacks; no wasm32-wasi toolchain (clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32)"
{ [ -d "$source/js/node_modules/@bjorn3/browser_wasi_shim" ] && [ -d "$source/js/node_modules/typescript" ]; } ||
  lacks="$lacks; no npm packages in js/node_modules (run npm ci in js/)"
if [ -n "$lacks" ]; then
  if [ -n "$CI" ]; then
    echo "FAILED:${lacks#;}"
    exit 1
  fi
  echo "skipped:${lacks#;}"
  exit 77
fi
set -e
BUILD="$wasm" "$source/js/build.sh" >/dev/null
cd "$source/js"
# The pack test's prepack builds in the same folder, finding nothing to do.
BUILD="$wasm" HUSHCUT_NATIVE="$native" exec node --test test/
