#!/usr/bin/env bash
# Builds and runs one benchmark (or all, without an argument).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release >/dev/null
export QT_QPA_PLATFORM=offscreen
if [ $# -gt 0 ]; then
  exec "$build/bench/$1/bench_$1"
fi
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] && "$b"
done
