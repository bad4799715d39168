#!/usr/bin/env bash
# Sets up the machine, builds, and starts the application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$root/build}"

"$root/scripts/setup-system.sh"
"$root/scripts/setup-svgo.sh"
"$root/scripts/build.sh"

exec "$build/app/shell/quorvane" "$@"
