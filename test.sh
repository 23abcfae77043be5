#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
# KR_TEST_RELEASE=1 builds and tests the optimised build users make instead (Release, no
# sanitizers, in build/release). KR_BUILD_ONLY=1 stops after the build (CI builds every
# tree at once before it runs any test). KR_TEST_WHOLE=1 runs each test program whole,
# shuffled and twice over (scripts/wholetests.sh) in place of ctest's test a process.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

# The benchmarks are built with the optimised build, where they are measured; the sanitized
# build leaves them out (no test runs them).
if [ "${KR_TEST_RELEASE:-0}" = 1 ]; then
  BUILD=${KR_TEST_BUILD_DIR:-build/release}
  KIND=(-DCMAKE_BUILD_TYPE=Release -DKR_SANITIZE=OFF -DKR_BENCH=ON)
else
  BUILD=${KR_TEST_BUILD_DIR:-build/test}
  KIND=(-DCMAKE_BUILD_TYPE=Debug -DKR_SANITIZE=ON -DKR_BENCH=OFF)
fi
JOBS=${KR_JOBS:-$(nproc)}

cmake -S . -B "$BUILD" "${KIND[@]}" -DKR_TESTS=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"
[ "${KR_BUILD_ONLY:-0}" = 1 ] && exit 0

# Headless: no display, no sound device; tests pick the headless platform themselves.
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KR_PLATFORM=headless
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
# Leaks are reported, except memory that system libraries keep until exit.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
[ "${KR_TEST_WHOLE:-0}" = 1 ] && exec ./scripts/wholetests.sh "$BUILD"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" "$@"
