#!/usr/bin/env bash
# Checks that the deep-learning recogniser is compiled in by the first build after
# its C API header is installed, and out again after it is removed, with nothing
# but `cmake --build` in between: from a clean build folder, the engine's source is
# built without the header, the header is installed into a private prefix, and the
# same object is built again. Not run by ctest: the clean configure and the
# precompiled header take minutes.
#
#   tests/integration/ocr/check_ort_header_rebuild.sh HEADER_DIR
#
# HEADER_DIR holds onnxruntime_c_api.h and the headers it includes (what
# scripts/install-deps --ocr puts into /usr/local/include/onnxruntime). A machine
# that already has the header under /usr/local/include cannot build without it: skipped.
set -euo pipefail
headers="${1:?usage: $0 HEADER_DIR}"
root="$(cd "$(dirname "$0")/../../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
build="$work/build"
object=core/ocr/CMakeFiles/kestrow_ocr.dir/paddle_engine.cpp.o
mkdir -p "$prefix/include"
if [ -e /usr/local/include/onnxruntime/onnxruntime_c_api.h ]; then
  echo "skip: /usr/local/include already has the header, so no build here can be without it"
  exit 0
fi

built_with_engine() { grep -q OrtGetApiBase "$build/$object"; }
build_object() { nice -n 10 cmake --build "$build" -j2 --target "$object" >"$work/build.log" 2>&1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROW_BUILD_TESTS=OFF \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log"
build_object
if built_with_engine; then echo "FAIL: built with the engine before the header was installed"; exit 1; fi
echo "ok: without the header, the engine reports it is not built"

mkdir -p "$prefix/include/onnxruntime"
cp "$headers"/*.h "$prefix/include/onnxruntime/"
build_object
if ! built_with_engine; then echo "FAIL: the build after installing the header left the engine out"; exit 1; fi
echo "ok: the first build after installing the header compiles the engine in"

rm -rf "$prefix/include/onnxruntime"
build_object
if built_with_engine; then echo "FAIL: the build after removing the header still has the engine"; exit 1; fi
echo "ok: the first build after removing the header compiles it out again"
