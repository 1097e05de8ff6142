# shellcheck shell=bash disable=SC2154  # src, tmp, consumer_cc and consumer_cmake: the stage's
# Sourced by .ci/consumers, .ci/windows and .ci/riscv64: the build installed
# into a temporary prefix, the installed pkg-config file and version
# checked, then the C99 consumer built with pkg-config and the C++ one with
# find_package, from other folders, against that prefix alone. What differs
# per target the stage sets before the calls:
#   src            the source tree
#   tmp            a temporary folder of the stage's own
#   consumer_cc    (array) the target's C compiler
#   consumer_cmake (array) CMake arguments that find the package: the
#                  prefix natively, the toolchain and pixkit_DIR when cross
#                  building (set after consumers_install, which sets prefix)
# How a program is checked and run (how it finds the library: rpath, PATH,
# an emulator) stays with the stage.

# consumers_install BUILD: installs BUILD into $tmp/prefix given as a
# relative path (the pkg-config file must still point into it), lists what
# was installed, and checks the pkg-config file: relocatable, and one
# version everywhere (the header's macros, the .pc file and, for a shared
# ELF library, the SONAME's file). Sets prefix and pc, and points
# pkg-config at the prefix's file alone.
consumers_install() {
  local build=$1 version major lib
  prefix=$tmp/prefix
  (cd "$tmp" && cmake --install "$build" --prefix prefix >/dev/null)
  echo "installed under the prefix:"
  (cd "$prefix" && find . -mindepth 1 ! -type d | sed 's|^\./|  |' | sort)
  pc=$(find "$prefix" -name pixkit.pc)
  [ -n "$pc" ] || { echo "no pixkit.pc under the prefix"; return 1; }
  # shellcheck disable=SC2016  # the variable pkg-config expands
  grep -q '^prefix=${pcfiledir}/' "$pc" || { echo "pixkit.pc is not relocatable:"; cat "$pc"; return 1; }
  export PKG_CONFIG_LIBDIR PKG_CONFIG_PATH=
  PKG_CONFIG_LIBDIR=$(dirname "$pc")
  # shellcheck disable=SC2046  # the flags are separate words
  version=$(printf '#include <pixkit.h>\nPIXKIT_VERSION_MAJOR.PIXKIT_VERSION_MINOR.PIXKIT_VERSION_PATCH\n' |
    "${consumer_cc[@]}" -E -P -x c $(pkg-config --cflags pixkit) - | tail -n 1 | tr -d ' ')
  echo "version: $version"
  [ "$version" = "$(pkg-config --modversion pixkit)" ] ||
    { echo "pixkit.h says $version, pixkit.pc says $(pkg-config --modversion pixkit)"; return 1; }
  major=${version%%.*}
  lib=$(pkg-config --variable=libdir pixkit)
  if [ -e "$lib/libpixkit.so" ] || [ -L "$lib/libpixkit.so" ]; then
    [ -e "$lib/libpixkit.so.$major" ] || { echo "no libpixkit.so.$major in $lib"; return 1; }
  fi
}

# build_c99_consumer OUT [--static] [FLAG...]: the C99 consumer, built in
# $tmp/app with the command line of docs/install.md (pkg-config's flags,
# --static's with --static, then FLAG...) and the warnings CI wants on top.
build_c99_consumer() {
  local out=$1 static=()
  shift
  if [ "${1:-}" = --static ]; then static=(--static); shift; fi
  mkdir -p "$tmp/app"
  echo "  pkg-config ${static[*]}${static[*]:+ }--cflags --libs pixkit:" \
    "$(pkg-config "${static[@]}" --cflags --libs pixkit)"
  # shellcheck disable=SC2046  # the flags are separate words
  (cd "$tmp/app" && "${consumer_cc[@]}" -std=c99 -Wall -Wextra -Wpedantic -Werror \
     "$src/tests/consumers/c99/consumer.c" $(pkg-config "${static[@]}" --cflags --libs pixkit) \
     "$@" -o "$out")
}

# build_cxx_consumer DIR [CMAKE_ARG...]: the C++ consumer, configured with
# find_package in DIR and built.
build_cxx_consumer() {
  local dir=$1
  shift
  cmake -S "$src/tests/consumers/cxx" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    "${consumer_cmake[@]}" "$@" >/dev/null
  cmake --build "$dir" >/dev/null
}
