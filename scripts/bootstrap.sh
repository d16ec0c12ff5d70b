#!/usr/bin/env bash
# Installs what the build and the tests need and builds the third-party libraries
# (jsoncpp, zlib, minizip, GoogleTest) for i686-w64-mingw32 into third_party/
# (git-ignored). Idempotent: quiet and quick when everything is already there;
# a library is built again when its recipe (flags, patch) changes.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/third_party"
triple=i686-w64-mingw32
jobs=$(nproc 2>/dev/null || echo 2)

log() { printf 'bootstrap: %s\n' "$*" >&2; }
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
  cmake ninja-build googletest g++-mingw-w64-i686 mingw-w64-i686-dev libz-mingw-w64-dev
  wine wine64 wine32:i386 xvfb xauth imagemagick xdotool fonts-wqy-microhei fonts-wine
  osslsigncode openssl python3 python3-pytest bzip2 g++ clang libclang-rt-14-dev unzip
  dpkg-dev iproute2 util-linux zip locales tinyproxy-bin dnsmasq-base python3-pil
  nginx-light curl aria2 time patch zopfli
)

# --- Debian packages -------------------------------------------------------
apt_updated=0
apt_update() { [ $apt_updated = 1 ] || { as_root apt-get update -qq >/dev/null; apt_updated=1; }; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  log "adding the i386 architecture"
  as_root dpkg --add-architecture i386
  apt_updated=0
fi

src_list=/etc/apt/sources.list.d/ferncrest-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  log "adding a deb-src entry"
  as_root tee "$src_list" >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt_updated=0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  apt_update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The suites run wine in the zh_CN locale (ANSI code page 936, as on the
# users' machines); wine falls back to code page 1252 when glibc lacks it.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  log "generating the zh_CN.UTF-8 locale"
  as_root localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

# --- third-party sources from Debian's archive ------------------------------
mkdir -p "$deps/src"
fetch_source() { # package, glob of the unpacked folder
  local pkg=$1 glob=$2
  if ! compgen -G "$deps/src/$glob" >/dev/null; then
    log "fetching the $pkg source package"
    apt_update
    (cd "$deps/src" && apt-get source -qq "$pkg" >/dev/null 2>&1) || {
      (cd "$deps/src" && apt-get source --download-only -qq "$pkg" >/dev/null)
      (cd "$deps/src" && for d in ${pkg}_*.dsc; do dpkg-source -x --no-check "$d" >/dev/null; done)
    }
  fi
  compgen -G "$deps/src/$glob" | head -n 1
}

jsoncpp_src=$(fetch_source libjsoncpp-dev 'libjsoncpp-*/')
zlib_src=$(fetch_source zlib 'zlib-*/')
jsoncpp_ver=$(basename "$jsoncpp_src" | sed 's/^libjsoncpp-//')
zlib_ver=$(basename "$zlib_src" | sed 's/^zlib-//')
gtest_ver=$(dpkg-query -W -f='${Version}' googletest | sed 's/[^A-Za-z0-9.+-]/_/g')

prefix="$deps/$triple"
mkdir -p "$prefix/lib" "$prefix/include"

# The libraries are small first: -Os, and a section per function and object so
# the linker can leave out what nobody calls. It can do so only in code without
# unwind tables (an object's tables keep all of its code), which the C libraries
# need not have: no exception passes through zlib or minizip.
cxx_flags="-std=c++17 -Os -ffunction-sections -fdata-sections -D_WIN32_WINNT=0x0501"
c_flags="-Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -D_WIN32_WINNT=0x0501"
# stamp NAME VERSION RECIPE...: the stamp file of one build of a library
stamp() { local name=$1 version=$2; shift 2; printf '%s/stamp-%s-%s-%s' "$prefix" "$name" "$version" \
  "$(printf '%s\n' "$@" | sha256sum | cut -c1-12)"; }
# built NAME STAMP: marks NAME built with this recipe only
built() { rm -f "$prefix/stamp-$1-"*; touch "$2"; }

# jsoncpp, patched so that parsing from memory needs no iostreams (see the
# patch): its functions on streams and its deprecated classes are objects of
# their own (*_streams.o), which a program links only when it calls them.
jsoncpp_patch="$top/scripts/patches/jsoncpp-without-streams.patch"
jsoncpp_stamp=$(stamp jsoncpp "$jsoncpp_ver" "$cxx_flags" "$(cat "$jsoncpp_patch")")
if [ ! -f "$jsoncpp_stamp" ]; then
  log "building jsoncpp $jsoncpp_ver"
  b="$deps/build/jsoncpp"; rm -rf "$b"; mkdir -p "$b"
  cp -r "$jsoncpp_src" "$b/src"
  patch -d "$b/src" -p1 -s <"$jsoncpp_patch"
  lib_json="$b/src/src/lib_json"
  jsoncpp_cxx() { # source, object, flags...
    local source=$1 object=$2; shift 2
    $triple-g++-win32 $cxx_flags "$@" -I"$b/src/include" -I"$lib_json" -c "$lib_json/$source.cpp" -o "$b/$object.o"
  }
  jsoncpp_cxx json_value json_value
  for f in json_reader json_writer; do
    jsoncpp_cxx $f $f -DJSONCPP_SPLIT=1
    jsoncpp_cxx $f ${f}_streams -DJSONCPP_SPLIT=2
  done
  rm -f "$prefix/lib/libjsoncpp.a"
  $triple-ar rcs "$prefix/lib/libjsoncpp.a" "$b"/*.o
  rm -rf "$prefix/include/json"; cp -r "$b/src/include/json" "$prefix/include/json"
  built jsoncpp "$jsoncpp_stamp"
fi

# zlib, built here rather than taken from libz-mingw-w64-dev: without unwind
# tables the linker keeps only what is called (inflating, not deflating).
zlib_stamp=$(stamp zlib "$zlib_ver" "$c_flags")
if [ ! -f "$zlib_stamp" ]; then
  log "building zlib $zlib_ver"
  b="$deps/build/zlib"; rm -rf "$b"; mkdir -p "$b"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees \
           trees uncompr zutil; do
    $triple-gcc-win32 $c_flags -I"$zlib_src" -c "$zlib_src/$f.c" -o "$b/$f.o"
  done
  rm -f "$prefix/lib/libz.a"
  $triple-ar rcs "$prefix/lib/libz.a" "$b"/*.o
  cp "$zlib_src/zlib.h" "$zlib_src/zconf.h" "$prefix/include/"
  built zlib "$zlib_stamp"
fi

# minizip: the reader with the Win32 (wide-path capable) file functions
minizip_stamp=$(stamp minizip "$zlib_ver" "$c_flags")
if [ ! -f "$minizip_stamp" ]; then
  log "building minizip $zlib_ver"
  b="$deps/build/minizip"; rm -rf "$b"; mkdir -p "$b"
  mz="$zlib_src/contrib/minizip"
  for f in unzip ioapi iowin32; do
    $triple-gcc-win32 $c_flags -DNOCRYPT -DNOUNCRYPT -DUNICODE -D_UNICODE -I"$mz" -I"$zlib_src" \
      -c "$mz/$f.c" -o "$b/$f.o"
  done
  rm -f "$prefix/lib/libminizip.a"
  $triple-ar rcs "$prefix/lib/libminizip.a" "$b"/*.o
  mkdir -p "$prefix/include/minizip"
  cp "$mz"/unzip.h "$mz"/ioapi.h "$mz"/iowin32.h "$prefix/include/minizip/"
  built minizip "$minizip_stamp"
fi

# GoogleTest with the win32 Notification hook (the -win32 compiler has no std::mutex)
if [ ! -f "$prefix/stamp-gtest-$gtest_ver" ]; then
  log "building GoogleTest $gtest_ver"
  b="$deps/build/gtest"; rm -rf "$b"; mkdir -p "$b"
  hook="$top/cmake/gtest-hook"
  for f in googletest/src/gtest-all.cc googletest/src/gtest_main.cc googlemock/src/gmock-all.cc; do
    $triple-g++-win32 -std=c++17 -O1 -D_WIN32_WINNT=0x0501 -I"$hook" \
      -I/usr/src/googletest/googletest/include -I/usr/src/googletest/googletest \
      -I/usr/src/googletest/googlemock/include -I/usr/src/googletest/googlemock \
      -c "/usr/src/googletest/$f" -o "$b/$(basename "$f" .cc).o"
  done
  rm -f "$prefix/lib/libgtest.a" "$prefix/lib/libgtest_main.a" "$prefix/lib/libgmock.a"
  $triple-ar rcs "$prefix/lib/libgtest.a" "$b/gtest-all.o"
  $triple-ar rcs "$prefix/lib/libgtest_main.a" "$b/gtest_main.o"
  $triple-ar rcs "$prefix/lib/libgmock.a" "$b/gmock-all.o"
  rm -rf "$prefix/include/gtest" "$prefix/include/gmock"
  cp -r /usr/src/googletest/googletest/include/gtest "$prefix/include/gtest"
  cp -r /usr/src/googletest/googlemock/include/gmock "$prefix/include/gmock"
  cp "$hook/gtest/internal/custom/gtest-port.h" "$prefix/include/gtest/internal/custom/gtest-port.h"
  touch "$prefix/stamp-gtest-$gtest_ver"
fi
