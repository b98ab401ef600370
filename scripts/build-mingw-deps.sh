#!/usr/bin/env bash
# Builds the Windows-side libraries kestomat.exe links against: static libpng
# (against the mingw-w64 zlib from libz-mingw-w64-dev), static libjpeg-turbo
# (with its nasm SIMD code) and static SDL 3 (game controllers only: joystick,
# gamepad and HIDAPI), from Debian's source packages, with
# cmake/mingw-w64-x86_64.cmake. Result: build/mingw-deps, found by the
# "windows" preset through CMAKE_PREFIX_PATH with find_package(PNG/JPEG) and
# find_package(SDL3 CONFIG) (target SDL3::SDL3-static).
#
# Idempotent: once build/mingw-deps is complete a rerun only checks a stamp.
# The build chatter goes to build/mingw-deps.log. A finished prefix is also kept
# for the machine, with the source packages it was built from, in
# /var/cache/kestomat/mingw-deps/<stamp> (KESTOMAT_DEPS_CACHE names another
# folder; "" keeps none), so that another checkout of the same script,
# toolchain file and patches copies both instead of building again (the three
# libraries take three to five minutes on two cores; the release's notices
# are made from the sources).
#
# Needs root (or sudo) only for the first download: it adds a deb-src entry
# mirroring the deb entries of /etc/apt/sources.list.d/debian.sources, and,
# since Debian 12 has no SDL 3, a deb-src entry (sources only, never binary
# packages) for Debian 13 "trixie" at the same archive, and runs apt-get
# update once. libpng and libjpeg-turbo are taken from the suites of
# debian.sources only, libsdl3 from trixie, and only SDL 3.2.10 (any Debian
# revision of it), the version our patches were made for: another version
# stops the build with a message naming the one wanted (cmake/Sdl3Version.cmake
# holds the version and the check, which the project's configure runs too).
# Downloaded source packages are kept in build/mingw-deps-cache and reused.
set -euo pipefail

SELF=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)/$(basename "${BASH_SOURCE[0]}")
ROOT=$(dirname "$(dirname "$SELF")")
BUILD="$ROOT/build"
PREFIX="$BUILD/mingw-deps"
CACHE="$BUILD/mingw-deps-cache"
WORK="$BUILD/mingw-deps-work"
LOG="$BUILD/mingw-deps.log"
LOCK="$BUILD/mingw-deps.lock"
STAMP="$PREFIX/.built"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
# Our changes to SDL's sources, applied after Debian's (<package>-*.patch, -p1).
PATCHES="$ROOT/scripts/patches"
MACHINE_CACHE=${KESTOMAT_DEPS_CACHE-/var/cache/kestomat/mingw-deps}
DEBIAN_SOURCES=/etc/apt/sources.list.d/debian.sources
SRC_ENTRY=/etc/apt/sources.list.d/debian-src.sources
# Debian 13, for its source packages only.
TRIXIE=trixie
TRIXIE_SRC_ENTRY=/etc/apt/sources.list.d/debian-$TRIXIE-src.sources
PACKAGES=(libpng1.6 libjpeg-turbo libsdl3)
# The suites each source package is taken from ("host": those of the deb
# entries of debian.sources) and the versions accepted: a shell pattern, or
# for libsdl3 the version cmake/Sdl3Version.cmake names (accepted()).
declare -A SUITES=([libpng1.6]=host [libjpeg-turbo]=host [libsdl3]=$TRIXIE)
SDL3_VERSION_CHECK="$ROOT/cmake/Sdl3Version.cmake"
SDL3_VERSION=$(sed -n 's/^set(KESTOMAT_SDL3_VERSION \([^)]*\))$/\1/p' "$SDL3_VERSION_CHECK")
declare -A ACCEPTED=([libpng1.6]='*' [libjpeg-turbo]='*' [libsdl3]="SDL $SDL3_VERSION, any Debian revision")
# Files whose presence makes the prefix usable by find_package(PNG/JPEG/SDL3).
OUTPUTS=(lib/libpng16.a lib/libpng.a include/png.h include/pngconf.h include/pnglibconf.h
         lib/libjpeg.a include/jpeglib.h include/jconfig.h include/jmorecfg.h include/jerror.h
         lib/libSDL3.a include/SDL3/SDL.h lib/cmake/SDL3/SDL3Config.cmake
         lib/cmake/SDL3/SDL3staticTargets.cmake)

say() { printf 'mingw-deps: %s\n' "$*"; }
die() { printf 'mingw-deps: error: %s\n' "$*" >&2; exit 1; }
[[ -n $SDL3_VERSION ]] || die "no SDL version named in ${SDL3_VERSION_CHECK#"$ROOT"/}"

# Why version $2 of source package $1 is not one this script builds; nothing
# (and success) when it is. For libsdl3 the words of cmake/Sdl3Version.cmake's
# check, which names the version wanted.
refusal() {
  local p=$1 v=$2 out
  if [[ $p == libsdl3 ]]; then
    out=$(cmake -DSDL3_DEBIAN_VERSION="$v" -P "$SDL3_VERSION_CHECK" 2>&1) && return 0
    # The message alone, without CMake's frame around it.
    printf '%s\n' "$out" | awk '/^CMake Error/ { on = 1; next } /^Call Stack/ { on = 0 } on' |
      tr -s ' \n' '  ' | sed 's/^ *//; s/ *$//'
    return 1
  fi
  # shellcheck disable=SC2053 # ACCEPTED holds a pattern
  [[ $v == ${ACCEPTED[$p]} ]] && return 0
  printf '%s %s is not a version this script builds (%s)\n' "$p" "$v" "${ACCEPTED[$p]}"
  return 1
}
accepted() { refusal "$@" >/dev/null; }

# The stamp records what the prefix was built from: a change to this script,
# to the toolchain file, to the patches or to the SDL version wanted makes the
# next run rebuild.
stamp_key() {
  sha256sum "$SELF" "$TOOLCHAIN" "$PATCHES"/*.patch "$SDL3_VERSION_CHECK" | cut -d' ' -f1 | tr '\n' ' '
}

is_built() {
  [[ -f $STAMP ]] || return 1
  [[ $(head -n1 "$STAMP") == "key $(stamp_key)" ]] || return 1
  local f
  for f in "${OUTPUTS[@]}"; do [[ -f $PREFIX/$f ]] || return 1; done
}

# Where this machine keeps a finished prefix of this stamp ("" for nowhere).
kept="${MACHINE_CACHE:+$MACHINE_CACHE/$(stamp_key | sha256sum | cut -c1-16)}"

# The finished prefix kept for the machine, whole or not at all; a folder we may
# not write to keeps none.
keep_for_machine() {
  [[ -n $kept && ! -f $kept/prefix/${STAMP##*/} ]] || return 0
  if mkdir -p "$kept.part.$$" 2>/dev/null && cp -a "$PREFIX" "$kept.part.$$/prefix" 2>/dev/null &&
     cp -a "$CACHE" "$kept.part.$$/sources" 2>/dev/null; then
    rm -rf "$kept" && mv "$kept.part.$$" "$kept" && say "kept for this machine in $kept"
  else
    rm -rf "$kept.part.$$"
  fi
}

if is_built; then
  say "up to date ($(sed -n 's/^built //p' "$STAMP"))"
  keep_for_machine
  exit 0
fi

# Runs a command with its output in the log; on failure shows the log's tail.
run() {
  printf '\n$ %s\n' "$*" >>"$LOG"
  if ! "$@" >>"$LOG" 2>&1; then
    printf 'mingw-deps: failed: %s\n--- last lines of %s ---\n' "$*" "$LOG" >&2
    tail -n 40 "$LOG" >&2
    exit 1
  fi
}

can_be_root() { [[ $(id -u) -eq 0 ]] || command -v sudo >/dev/null; }
as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# Tool -> the Debian package that provides it.
for tool in cmake:cmake nasm:nasm patch:patch x86_64-w64-mingw32-gcc-posix:g++-mingw-w64-x86-64-posix \
            dpkg-source:dpkg-dev flock:util-linux xz:xz-utils strings:binutils; do
  command -v "${tool%%:*}" >/dev/null || die "${tool%%:*} not found (Debian package ${tool#*:})"
done
[[ -f /usr/x86_64-w64-mingw32/lib/libz.a ]] || die "mingw-w64 zlib missing (Debian package libz-mingw-w64-dev)"

mkdir -p "$BUILD"
exec 9>"$LOCK"
if ! flock -n 9; then
  say "waiting for another run to finish"
  flock 9
fi
# Another run may have finished the job while this one waited.
if is_built; then
  say "up to date ($(sed -n 's/^built //p' "$STAMP"))"
  exit 0
fi

# A prefix this machine built before, from the same script, toolchain and patches.
if [[ -n $kept && -f $kept/prefix/${STAMP##*/} ]] &&
   [[ $(head -n1 "$kept/prefix/${STAMP##*/}") == "key $(stamp_key)" ]]; then
  mkdir -p "$CACHE" && cp -a "$kept/sources/." "$CACHE/"
  # Dated now, not when they were built: a build linked against another
  # prefix since must see these as newer and link again.
  rm -rf "$PREFIX.copy" && cp -a --no-preserve=timestamps "$kept/prefix" "$PREFIX.copy"
  rm -rf "$PREFIX" && mv "$PREFIX.copy" "$PREFIX"
  if is_built; then
    say "copied from $kept ($(sed -n 's/^built //p' "$STAMP"))"
    exit 0
  fi
fi

start=$SECONDS
: >"$LOG"
say "building the Windows libraries (log: ${LOG#"$ROOT"/})"

# --- source packages ------------------------------------------------------

# Newest .dsc of a source package in the cache, if all of its files are there.
cached_dsc() {
  local dsc f
  dsc=$(find "$CACHE" -maxdepth 1 -name "$1_*.dsc" 2>/dev/null | sort -V | tail -n1)
  [[ -n $dsc ]] || return 1
  # The file names listed in the .dsc's Files section.
  for f in $(awk '/^Files:/{on=1;next} /^[^ ]/{on=0} on{print $3}' "$dsc"); do
    [[ -f $CACHE/$f ]] || return 1
  done
  printf '%s\n' "$dsc"
}

all_cached() {
  local p
  for p in "${PACKAGES[@]}"; do cached_dsc "$p" >/dev/null || return 1; done
}

# A deb-src stanza for every deb stanza of debian.sources: same URIs, suites,
# components and signing key (continuation lines of a field are kept).
deb_src_entry() {
  awk 'BEGIN { RS = ""; FS = "\n" }
       {
         types = ""
         for (i = 1; i <= NF; i++)
           if ($i ~ /^Types:/) { types = $i; sub(/^Types:[ \t]*/, "", types) }
         if ((" " types " ") !~ /[ \t]deb[ \t]/) next
         if (n++) print ""
         for (i = 1; i <= NF; i++) {
           if ($i ~ /^#/) continue
           if ($i ~ /^Types:/) print "Types: deb-src"; else print $i
         }
       }' "$DEBIAN_SOURCES"
}

# The first URI and the Signed-By of the first deb stanza of debian.sources.
first_deb_field() {
  awk -v want="$1" 'BEGIN { RS = ""; FS = "\n" }
       { types = ""; value = ""
         for (i = 1; i <= NF; i++) {
           if ($i ~ /^Types:/) { types = $i; sub(/^Types:[ \t]*/, "", types) }
           if (index($i, want ":") == 1) { value = substr($i, length(want) + 2); sub(/^[ \t]*/, "", value) }
         }
         if ((" " types " ") ~ /[ \t]deb[ \t]/) { split(value, words, /[ \t]+/); print words[1]; exit } }' \
      "$DEBIAN_SOURCES"
}

# The suites of the deb stanzas of debian.sources (bookworm, bookworm-updates,
# bookworm-security, ...).
host_suites() {
  awk 'BEGIN { RS = ""; FS = "\n" }
       { types = ""; suites = ""
         for (i = 1; i <= NF; i++) {
           if ($i ~ /^Types:/) { types = $i; sub(/^Types:[ \t]*/, "", types) }
           if ($i ~ /^Suites:/) { suites = $i; sub(/^Suites:[ \t]*/, "", suites) }
         }
         if ((" " types " ") ~ /[ \t]deb[ \t]/) print suites }' "$DEBIAN_SOURCES" | tr -s ' \t' '\n\n'
}

# Whether apt already has a deb-src entry for suite $1 of the archive of
# debian.sources (its first URI), in one-line or deb822 form.
has_deb_src() {
  local suite=$1 uri f
  uri=$(first_deb_field URIs)
  [[ -n $uri && -n $suite ]] || return 1
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] && grep -Eq "^[[:space:]]*deb-src[[:space:]](.*[[:space:]])?${uri//./\\.}/?[[:space:]]+${suite//./\\.}[[:space:]]" "$f" && return 0
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk -v uri="$uri" -v suite="$suite" 'BEGIN { RS = ""; FS = "\n"; found = 0 }
         { t = 0; u = 0; s = 0
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^Types:/ && $i ~ /[ \t]deb-src([ \t]|$)/) t = 1
             if ($i ~ /^URIs:/ && index($i " ", " " uri " ") + index($i " ", " " uri "/ ") > 0) u = 1
             if ($i ~ /^Suites:/ && index($i " ", " " suite " ") > 0) s = 1
           }
           if (t && u && s) found = 1 }
         END { exit !found }' "$f" && return 0
  done
  return 1
}

# The deb-src stanza for Debian 13: its sources only, from the archive and
# with the key of debian.sources' first deb stanza. No deb entry for it, ever:
# apt would then upgrade the machine.
trixie_src_entry() {
  local uri key
  uri=$(first_deb_field URIs)
  key=$(first_deb_field Signed-By)
  [[ -n $uri ]] || return 1
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n' "$uri" "$TRIXIE"
  [[ -z $key ]] || printf 'Signed-By: %s\n' "$key"
}

# The versions of source package $1 that apt's source indexes of its suites
# list, newest first, restricted to the accepted ones.
source_versions() {
  local p=$1 suites release file v
  if [[ ${SUITES[$p]} == host ]]; then suites=" $(host_suites | tr '\n' ' ') "
  else suites=" ${SUITES[$p]} "; fi
  apt-get indextargets --format '$(RELEASE) $(FILENAME)' 'Identifier: Sources' 2>/dev/null |
    while read -r release file; do
      [[ $suites == *" $release "* && -f $file ]] || continue
      /usr/lib/apt/apt-helper cat-file "$file" |
        awk -v p="$p" '/^$/ { pkg = "" } /^Package: / { pkg = $2 } /^Version: / && pkg == p { print $2 }'
    done | sort -u -r -V | while read -r v; do
      if accepted "$p" "$v"; then printf '%s\n' "$v"; fi
    done
}

sources_known() {
  local p
  for p in "${PACKAGES[@]}"; do
    cached_dsc "$p" >/dev/null && continue
    [[ -n $(source_versions "$p") ]] || return 1
  done
}

if all_cached; then
  say "source packages: cached in ${CACHE#"$ROOT"/}"
else
  added=0
  [[ -f $DEBIAN_SOURCES ]] || die "$DEBIAN_SOURCES not found"
  host_suite=$(host_suites | head -n1)
  [[ -n $host_suite ]] || die "no deb entry in $DEBIAN_SOURCES"
  if ! has_deb_src "$host_suite" || ! has_deb_src "$TRIXIE" || ! sources_known; then
    can_be_root || die "root (or sudo) is needed once, to make apt know the source packages"
  fi
  if ! has_deb_src "$host_suite"; then
    entry=$(deb_src_entry)
    [[ -n $entry ]] || die "no deb entry in $DEBIAN_SOURCES"
    say "adding the deb-src entry $SRC_ENTRY"
    printf '%s\n' "$entry" | as_root tee "$SRC_ENTRY" >>"$LOG"
    added=1
  fi
  if ! has_deb_src "$TRIXIE"; then
    say "adding the deb-src entry $TRIXIE_SRC_ENTRY (Debian 13's sources, for SDL 3)"
    trixie_src_entry | as_root tee "$TRIXIE_SRC_ENTRY" >>"$LOG"
    added=1
  fi
  if [[ $added -eq 1 ]] || ! sources_known; then
    say "apt-get update"
    run as_root apt-get update
  fi
  mkdir -p "$CACHE"
  for p in "${PACKAGES[@]}"; do
    cached_dsc "$p" >/dev/null && continue
    # Newest version first; an archive mirror may list a version in its index
    # whose files it does not serve (yet), so older ones are the fallback.
    versions=$(source_versions "$p")
    [[ -n $versions ]] ||
      die "apt's source indexes list no version of $p that this script builds (${ACCEPTED[$p]})"
    got=
    for v in $versions; do
      say "downloading the source package $p $v"
      printf '\n$ apt-get source --download-only %s=%s\n' "$p" "$v" >>"$LOG"
      if (cd "$CACHE" && apt-get source --download-only "$p=$v") >>"$LOG" 2>&1 && cached_dsc "$p" >/dev/null; then
        got=$v
        break
      fi
      say "$p $v could not be downloaded, trying an older version"
    done
    if [[ -z $got ]]; then
      printf -- '--- last lines of %s ---\n' "$LOG" >&2
      tail -n 40 "$LOG" >&2
      die "no version of the source package $p could be downloaded"
    fi
  done
fi
# Only the versions the build below was made for (whatever put them in the cache).
for p in "${PACKAGES[@]}"; do
  v=$(sed -n 's/^Version: //p' "$(cached_dsc "$p")")
  why=$(refusal "$p" "$v") || die "$why (in ${CACHE#"$ROOT"/})"
done

# --- unpack (with Debian's patches, which carry the security fixes) --------

rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK"
declare -A SRC VERSION
for p in "${PACKAGES[@]}"; do
  dsc=$(cached_dsc "$p")
  VERSION[$p]=$(sed -n 's/^Version: //p' "$dsc")
  say "unpacking $p ${VERSION[$p]}"
  SRC[$p]="$WORK/$p"
  run dpkg-source --no-copy -x "$dsc" "${SRC[$p]}"
done
# SDL 3.2.10 without its video part opens DirectInput devices with no window,
# which DirectInput accepts only for non-exclusive access (the patch keys on
# that: from 3.2.18 on SDL makes a window of its own, hence the version pin);
# and its dynamic API would let an environment variable load another SDL into
# the program.
for patch_file in "$PATCHES"/sdl3-*.patch; do
  say "applying ${patch_file#"$ROOT"/}"
  run patch -d "${SRC[libsdl3]}" -p1 --forward --input "$patch_file"
done

# --- build ------------------------------------------------------------------

# Installed into a staging copy (DESTDIR) and swapped in at the end, so a
# build that uses the prefix never sees it half-written.
STAGED="$WORK/stage$PREFIX"
jobs=$(nproc 2>/dev/null || echo 2)
common=(-G Ninja
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$PREFIX")
command -v ninja >/dev/null || common=("${common[@]:2}")

build() { # name source-dir cmake-options...
  local name=$1 src=$2 bin="$WORK/$1-build"
  shift 2
  run cmake -S "$src" -B "$bin" "${common[@]}" "$@"
  run cmake --build "$bin" --parallel "$jobs"
  run env DESTDIR="$WORK/stage" cmake --install "$bin"
  # Every installed file must be inside the prefix (the manifest leaves
  # DESTDIR out).
  local outside
  outside=$(awk -v p="$PREFIX/" 'index($0, p) != 1' "$bin/install_manifest.txt")
  [[ -z $outside ]] || die "$name installed files outside $PREFIX: $outside"
}

say "building libjpeg-turbo ${VERSION[libjpeg-turbo]} (static, SIMD with nasm)"
build libjpeg-turbo "${SRC[libjpeg-turbo]}" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER="$(command -v nasm)" \
  -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF

say "building libpng ${VERSION[libpng1.6]} (static, mingw-w64 zlib)"
build libpng "${SRC[libpng1.6]}" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF

# Game controllers only: the joystick and gamepad subsystems with their
# Windows drivers (XInput, DirectInput, raw input) and HIDAPI's; no video,
# audio, rendering or anything else. Windows.Gaming.Input is not among them:
# SDL's CMake leaves it out, as Debian 12's mingw-w64 has no
# windows.gaming.input.h. (With video and audio
# off, SDL's CMake leaves its DirectX checks out and so would build without
# DirectInput joysticks: HAVE_DINPUT_H says mingw-w64's dinput.h is there.) (The virtual
# joystick driver stays: SDL 3.2.10's SDL_joystick.c refers to it even when
# SDL_VIRTUAL_JOYSTICK is off.) SDL's file names (__FILE__ in its assertions)
# are made relative to its source and build folders, so that no build folder
# ends up in an exe.
sdl_src=${SRC[libsdl3]}
say "building SDL ${VERSION[libsdl3]} (static; joystick, gamepad and HIDAPI only)"
sdl_start=$SECONDS
build libsdl3 "$sdl_src" \
  -DCMAKE_C_FLAGS="-ffile-prefix-map=$sdl_src/= -ffile-prefix-map=$WORK/libsdl3-build/=" \
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
  -DSDL_INSTALL_DOCS=OFF -DSDL_CCACHE=OFF \
  -DSDL_VIDEO=OFF -DSDL_AUDIO=OFF -DSDL_RENDER=OFF -DSDL_GPU=OFF -DSDL_CAMERA=OFF \
  -DSDL_SENSOR=OFF -DSDL_DIALOG=OFF -DSDL_POWER=OFF -DSDL_HAPTIC=OFF \
  -DSDL_JOYSTICK=ON -DSDL_HIDAPI=ON -DSDL_HIDAPI_JOYSTICK=ON -DSDL_HIDAPI_LIBUSB=OFF \
  -DHAVE_DINPUT_H=1
say "SDL built in $((SECONDS - sdl_start)) s"
# Neither folder SDL was built in may be named in the archive. (grep reads
# all of it: with -q, strings could die of SIGPIPE and, under pipefail, hide
# a match.)
for dir in "$WORK" "$ROOT"; do
  if strings -a "$STAGED/lib/libSDL3.a" | grep -F "$dir" >/dev/null; then
    die "libSDL3.a names the folder $dir"
  fi
done

# Only static archives: an import library here would make an exe need a DLL.
for f in "${OUTPUTS[@]}"; do
  [[ -f $STAGED/$f ]] || die "$f was not installed"
done
if dlls=$(find "$STAGED" \( -name '*.dll.a' -o -name '*.dll' \) -print -quit) && [[ -n $dlls ]]; then
  die "a DLL or import library ended up in the prefix: $dlls"
fi
grep -q 'ZLIB_LIBRARY_RELEASE:FILEPATH=.*/libz\.a$' "$WORK/libpng-build/CMakeCache.txt" \
  || die "libpng was configured against a zlib other than libz.a (see $WORK/libpng-build/CMakeCache.txt)"

{
  printf 'key %s\n' "$(stamp_key)"
  printf 'built libpng %s, libjpeg-turbo %s, SDL %s\n' \
    "${VERSION[libpng1.6]}" "${VERSION[libjpeg-turbo]}" "${VERSION[libsdl3]}"
} >"$STAGED/${STAMP##*/}"
cd "$ROOT"
rm -rf "$PREFIX.old"
if [[ -e $PREFIX ]]; then mv "$PREFIX" "$PREFIX.old"; fi
mv "$STAGED" "$PREFIX"
rm -rf "$PREFIX.old" "$WORK"
say "done in $((SECONDS - start)) s: ${PREFIX#"$ROOT"/}"
keep_for_machine
