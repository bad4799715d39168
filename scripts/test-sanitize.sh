#!/usr/bin/env bash
# Builds the tests with gcc's address and undefined-behaviour sanitizers into build-asan/ (or
# $QUORVANE_ASAN_BUILD_DIR) and runs the whole suite there. Any finding stops the test it occurs in
# (-fno-sanitize-recover=all), so a green run means no finding. Extra arguments go to ctest
# (for example -R prefs).
#
# Lean on purpose, so that it fits a CI run on two cores: only the test executables and what they
# link are built, no benchmarks, optimised lightly (-O1) with line tables only (-g1).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${QUORVANE_JOBS:-$(nproc)}"
start=$(date +%s)

"$root/scripts/setup-system.sh"
"$root/scripts/setup-svgo.sh"

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# gcc's "may be used uninitialized" analysis is unreliable on sanitizer-instrumented code (its own
# manual says so) and flags std::optional and std::variant members that are always set; the
# ordinary build keeps the warning.
warnings="-Wno-maybe-uninitialized"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
  -DCMAKE_CXX_COMPILER=g++ -DQUORVANE_WERROR=ON \
  -DQUORVANE_BUILD_TESTS=ON -DQUORVANE_BUILD_BENCH=OFF -DQUORVANE_BUILD_FUZZERS=OFF \
  -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1 $sanitize $warnings" \
  -DCMAKE_EXE_LINKER_FLAGS_SANITIZE="$sanitize -Wl,--as-needed" \
  -DCMAKE_SHARED_LINKER_FLAGS_SANITIZE="$sanitize -Wl,--as-needed" >/dev/null
cmake --build "$build" --target quorvane_tests --parallel "$jobs"
built=$(date +%s)

# No strict_string_checks: it makes strndup() demand a terminated source, and libxkbcommon-x11
# (used by the program started under Xvfb) rightly copies X atom names, which have none.
export ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:${LSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "$@" || status=$?
echo "test-sanitize: built in $((built - start)) s, tested in $(( $(date +%s) - built )) s"
exit "$status"
