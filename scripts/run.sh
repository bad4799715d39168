#!/usr/bin/env bash
# Sets up the machine, builds, and starts the application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$root/build}"

"$root/scripts/setup-system.sh"
"$root/scripts/setup-svgo.sh"
"$root/scripts/build.sh"

app="$build/app/shell/quorvane"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "run: the application window is not built yet; the libraries and their tests are."
echo "run: scripts/test.sh runs the tests, scripts/bench.sh <name> a benchmark."
