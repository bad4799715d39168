#!/usr/bin/env bash
# Checks that Quorvane installs as a desktop application. Installs the built tree
# ($QUORVANE_BUILD_DIR, else build/) into a temporary prefix with `cmake --install`, then:
# - validates the launcher entry and the software-centre metadata as installed;
# - checks that exactly the expected files landed, the icon PNGs at their sizes, and the MIME type
#   compiles into a MIME database;
# - moves the prefix elsewhere and checks that the program still finds libumbrisk.so.1 inside it
#   and starts once under the offscreen platform in its self-ending smoke-test mode.
# The program and library checks are skipped, with a message, while those targets are not built.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVANE_BUILD_DIR:-$root/build}"
smoke_timeout="${QUORVANE_SMOKE_TIMEOUT:-60}"

say() { echo "check-install: $*"; }
problems=0
problem() {
  echo "check-install: FAIL: $*" >&2
  problems=$((problems + 1))
}
# Runs a validator quietly; any complaint, even a hint that leaves its status at 0, is a problem.
validate() {
  local what="$1"
  shift
  if ! "$@" >"$tmp/validator.log" 2>&1 || grep -Eq '(error|warning|hint|^[EWI]):' "$tmp/validator.log"; then
    cat "$tmp/validator.log" >&2
    problem "$what"
  fi
}

for tool in desktop-file-validate appstreamcli update-mime-database readelf ldd cmake; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    say "$tool is missing; scripts/setup-system.sh installs it" >&2
    exit 1
  fi
done
if [ ! -f "$build/CMakeCache.txt" ]; then
  say "no configured build in $build; run scripts/build.sh first" >&2
  exit 1
fi

layout="$build/packaging/install-layout.sh"
if [ ! -f "$layout" ]; then
  say "$layout is missing; configure the build again" >&2
  exit 1
fi
# app_id, version, bindir, libdir, datadir, has_program and has_umbrisk, as CMake configured them.
# shellcheck source=/dev/null
source "$layout"
mime_type="application/x-com.talvenor.quorvane.svgfile"
icon_sizes=(16 24 32 48 64 128 256 512)
have_program=false
[ "$has_program" = 1 ] && have_program=true
have_umbrisk=false
[ "$has_umbrisk" = 1 ] && have_umbrisk=true

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
stage="$tmp/stage"

cmake --build "$build" --parallel "${QUORVANE_JOBS:-$(nproc)}" >/dev/null
cmake --install "$build" --prefix "$stage" >"$tmp/install.log" || {
  cat "$tmp/install.log" >&2
  say "cmake --install failed" >&2
  exit 1
}

# Exactly these files, so that nothing is forgotten and no static library, header or test is
# installed by a stray rule.
expected=(
  "$datadir/applications/$app_id.desktop"
  "$datadir/metainfo/$app_id.metainfo.xml"
  "$datadir/mime/packages/$app_id.xml"
  "$datadir/icons/hicolor/scalable/apps/$app_id.svg"
)
for size in "${icon_sizes[@]}"; do
  expected+=("$datadir/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
$have_program && expected+=("$bindir/quorvane")
$have_umbrisk && expected+=("$libdir/libumbrisk.so" "$libdir/libumbrisk.so.1" "$libdir/libumbrisk.so.1.0.0")
printf '%s\n' "${expected[@]}" | sort >"$tmp/expected"
# The MIME database that the install compiles from the package file belongs to the tool.
(cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./||' |
  awk -v db="$datadir/mime/" -v ours="$datadir/mime/packages/" \
    'index($0, db) != 1 || index($0, ours) == 1' | sort) >"$tmp/installed"
if ! diff -u --label expected --label installed "$tmp/expected" "$tmp/installed" >"$tmp/diff"; then
  cat "$tmp/diff" >&2
  problem "the install does not hold exactly the expected files (above: - missing, + unexpected)"
fi

# The launcher entry and the metadata, as installed, and how they refer to each other.
desktop="$stage/$datadir/applications/$app_id.desktop"
metainfo="$stage/$datadir/metainfo/$app_id.metainfo.xml"
if [ -f "$desktop" ]; then
  validate "desktop-file-validate rejects $app_id.desktop" desktop-file-validate "$desktop"
  grep -qx "Icon=$app_id" "$desktop" || problem "the desktop entry does not name the icon $app_id"
  grep -qx "Exec=quorvane" "$desktop" || problem "the desktop entry does not start quorvane"
fi
if [ -f "$metainfo" ]; then
  validate "appstreamcli rejects the metainfo" appstreamcli validate --no-net --strict "$metainfo"
  grep -q "<id>$app_id</id>" "$metainfo" || problem "the metainfo id is not $app_id"
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    problem "the metainfo does not launch $app_id.desktop"
  # The newest release comes first and must be the version being built.
  newest="$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)"
  [ "$newest" = "$version" ] ||
    problem "the newest release in the metainfo is '$newest', the build is $version"
fi
validate "appstreamcli rejects the installed tree" appstreamcli validate-tree --no-net --strict "$stage"

# Icons: each PNG is square at the size its folder names (width and height from the PNG header).
for size in "${icon_sizes[@]}"; do
  png="$stage/$datadir/icons/hicolor/${size}x${size}/apps/$app_id.png"
  [ -f "$png" ] || continue
  read -r -a header < <(od -An -tu1 -v -w24 -N24 "$png")
  signature="${header[*]:0:8}"
  width=$(((header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19]))
  height=$(((header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23]))
  if [ "$signature" != "137 80 78 71 13 10 26 10" ] || [ "$width" != "$size" ] || [ "$height" != "$size" ]; then
    problem "the ${size}x${size} icon is not a ${size}x${size} PNG (read ${width}x${height})"
  fi
done

# The MIME type is the one the program puts on its drag payloads; the install compiled it into the
# prefix's MIME database, and compiling it again draws no complaint.
grep -q "\"$mime_type\"" "$root/app/core/SVGFile.cpp" ||
  problem "app/core/SVGFile.cpp no longer names $mime_type"
if [ -f "$stage/$datadir/mime/packages/$app_id.xml" ]; then
  [ -f "$stage/$datadir/mime/$mime_type.xml" ] ||
    problem "the install did not compile $mime_type into the prefix's MIME database"
  # Run as if the prefix were on the data path, so that the tool has nothing to say but complaints.
  if ! XDG_DATA_DIRS="$stage/$datadir" update-mime-database "$stage/$datadir/mime" >"$tmp/mime.log" 2>&1 ||
    [ -s "$tmp/mime.log" ]; then
    cat "$tmp/mime.log" >&2
    problem "update-mime-database does not take the MIME type file as it stands"
  fi
fi

# The library: the real file, its soname link and the link-time name, with the soname inside.
lib="$libdir/libumbrisk.so"
if $have_umbrisk; then
  [ "$(readlink "$stage/$lib.1" || true)" = "libumbrisk.so.1.0.0" ] ||
    problem "$lib.1 is not a link to libumbrisk.so.1.0.0"
  [ "$(readlink "$stage/$lib" || true)" = "libumbrisk.so.1" ] ||
    problem "$lib is not a link to libumbrisk.so.1"
  if [ -f "$stage/$lib.1.0.0" ]; then
    readelf -d "$stage/$lib.1.0.0" | grep -q 'Library soname: \[libumbrisk.so.1\]' ||
      problem "libumbrisk.so.1.0.0 does not carry the soname libumbrisk.so.1"
  fi
else
  say "libumbrisk is not built yet (no target umbrisk): skipping the library checks"
fi

# The program, from a prefix moved after the install: only a run path relative to the program
# ($ORIGIN) still finds the library there.
if $have_program; then
  moved="$tmp/moved"
  mv "$stage" "$moved"
  program="$moved/$bindir/quorvane"
  if ! $have_umbrisk; then
    problem "the program is built but libumbrisk is not; the installed program needs it"
  elif [ -x "$program" ]; then
    readelf -d "$program" >"$tmp/dynamic"
    grep -q 'Shared library: \[libumbrisk.so.1\]' "$tmp/dynamic" ||
      problem "the installed program does not load libumbrisk.so.1"
    grep -Eq '\((RUNPATH|RPATH)\).*\[\$ORIGIN/' "$tmp/dynamic" ||
      problem "the installed program has no run path relative to \$ORIGIN"
    if grep -Fq "$build" "$tmp/dynamic"; then
      problem "the installed program still has a run path into the build tree"
    fi
    resolved="$(env -u LD_LIBRARY_PATH ldd "$program" | sed -n 's/^\s*libumbrisk\.so\.1 => \(\S*\).*/\1/p')"
    [ "$(realpath -m "$resolved")" = "$(realpath "$moved/$lib.1")" ] ||
      problem "the installed program resolves libumbrisk.so.1 to '$resolved', not inside the prefix"
    if env -u LD_LIBRARY_PATH ldd "$program" | grep -q 'not found'; then
      env -u LD_LIBRARY_PATH ldd "$program" | grep 'not found' >&2
      problem "the installed program misses libraries"
    fi
  fi
  if [ -x "$program" ]; then
    # A home and XDG folders of its own, so the start touches none of the user's settings.
    home="$tmp/home"
    mkdir -p "$home"
    mkdir -m 700 "$home/runtime"
    say "starting the installed program once: quorvane --smoke-test"
    status=0
    env -u LD_LIBRARY_PATH HOME="$home" XDG_CONFIG_HOME="$home/.config" \
      XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
      XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/runtime" \
      XDG_DATA_DIRS="$moved/$datadir:/usr/local/share:/usr/share" QT_QPA_PLATFORM=offscreen \
      timeout --kill-after=5 "$smoke_timeout" "$program" --smoke-test \
      >"$tmp/smoke.log" 2>&1 </dev/null || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      cat "$tmp/smoke.log" >&2
      problem "the installed program did not exit by itself within $smoke_timeout s of --smoke-test"
    elif [ "$status" -ne 0 ]; then
      cat "$tmp/smoke.log" >&2
      problem "the installed program exited with status $status from --smoke-test"
    elif [ -s "$tmp/smoke.log" ]; then
      say "the smoke test passed and printed:"
      sed 's/^/  /' "$tmp/smoke.log"
    fi
  fi
else
  say "the program is not built yet (no target quorvane): skipping its run path, libraries and start"
fi

if [ "$problems" -ne 0 ]; then
  say "$problems problem(s)"
  exit 1
fi
say "the install of Quorvane $version is complete and valid"
