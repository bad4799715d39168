#!/usr/bin/env bash
# Installs svgo from npm, pinned, unless that exact version is already on the PATH.
set -euo pipefail

SVGO_VERSION="4.1.0"

if command -v svgo >/dev/null 2>&1 && [ "$(svgo --version 2>/dev/null)" = "$SVGO_VERSION" ]; then
  echo "setup-svgo: svgo $SVGO_VERSION present at $(command -v svgo)"
  exit 0
fi

echo "setup-svgo: installing svgo@$SVGO_VERSION"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO npm install -g --no-audit --no-fund "svgo@$SVGO_VERSION"
svgo --version
