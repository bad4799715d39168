#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need.
# Checks first, so a second run only takes the time of one dpkg query.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-private-dev qt6-tools-dev qt6-svg-dev qt6-speech-dev qt6-declarative-dev
  libgl-dev libxkbcommon-dev
  nlohmann-json3-dev libenchant-2-dev hunspell-en-us libicu-dev libpcre2-dev
  zsh nodejs npm
  dbus-daemon
  fonts-dejavu-core
  # what scripts/check-install.sh validates the desktop integration with
  desktop-file-utils appstream shared-mime-info
  # the application's end-to-end test: a virtual display, its window list and a screenshot
  xvfb x11-utils imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # A package may already be satisfied by a newer provider (npm and nodejs from elsewhere).
    case "$p" in
      nodejs) command -v node >/dev/null 2>&1 && continue ;;
      npm) command -v npm >/dev/null 2>&1 && continue ;;
    esac
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup-system: all packages present"
  exit 0
fi

echo "setup-system: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
