#!/usr/bin/env bash
# Builds and runs one benchmark (or all, without an argument).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release >/dev/null
export QT_QPA_PLATFORM=offscreen
if [ $# -gt 0 ]; then
  # A folder may hold several benchmarks: bench_<name> is looked for in every one.
  for b in "$build"/bench/*/bench_"$1"; do
    [ -f "$b" ] && [ -x "$b" ] && exec "$b"
  done
  echo "no benchmark named $1" >&2
  exit 1
fi
for b in "$build"/bench/*/bench_*; do
  # Skip the build's own folders beside the programs (bench_<name>_autogen).
  if [ -f "$b" ] && [ -x "$b" ]; then "$b"; fi
done
