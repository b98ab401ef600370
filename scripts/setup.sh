#!/usr/bin/env bash
# Installs what building and testing the launcher needs on Debian, once:
# Debian's packages, then the static Windows libraries built from Debian's
# own sources. Safe to run again; a second run only checks.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  # host build and unit tests
  cmake ninja-build ccache g++ libgtest-dev libbenchmark-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev
  clang libclang-rt-14-dev
  # the Windows build
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev nasm dpkg-dev
  # the release: its time stamp is the last commit's
  git
  # running and testing it under Wine in a virtual X display
  wine wine64 xvfb xdotool x11-xkb-utils x11-utils x11-apps imagemagick libgl1-mesa-dri libglx-mesa0
  python3 python3-pil python3-numpy python3-xlib python3-pytest python3-pytest-timeout
  # making and checking our artwork
  python3-fonttools libjpeg-turbo-progs libimage-exiftool-perl icc-profiles-free pngcheck
  opentype-sanitizer fontconfig
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

"$repo/scripts/build-mingw-deps.sh"
echo "setup: ready"
