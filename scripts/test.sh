#!/usr/bin/env bash
# Sets up, builds everything in build/ and runs every test; then builds the
# same again under AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ (the "asan" preset) and runs every test there too; then builds
# the Qt-free core and its in-process tests for Windows in build-mingw/ (the
# "mingw" preset) and runs them under Wine. All three runs must pass.
# QM7RT_FUZZ_SECONDS=N also runs each fuzz target for N seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh windows

# Rewriting the recorded traffic is a developer's deliberate act, never part of a test run.
unset QM7RT_REGENERATE_TRAFFIC

build="${QM7RT_BUILD_DIR:-build}"
# An existing build directory keeps the generator it was made with.
generator=()
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=(-G Ninja)
fi
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j2

# Any sanitizer finding ends the program that made it, so the test fails.
echo "test: the whole suite again under ASan and UBSan (build-asan/)"
cmake --preset asan
cmake --build --preset asan --parallel "$(nproc)"
ctest --preset asan

# No Qt for Windows here: the core alone, cross-built with MinGW-w64, its tests under Wine.
echo "test: the core's in-process tests built for Windows (build-mingw/), under Wine"
cmake --preset mingw
cmake --build --preset mingw --parallel "$(nproc)"
ctest --preset mingw

if [ -n "${QM7RT_FUZZ_SECONDS:-}" ]; then
  bash scripts/fuzz.sh --time "$QM7RT_FUZZ_SECONDS"
fi
