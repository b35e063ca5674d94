#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds a program outside the tree against
# it twice, through pkg-config and through find_package(Porter), then runs both.
# Usage: install_check.sh BUILD_DIR SOURCE_DIR [EXTRA_C_FLAGS]
#   EXTRA_C_FLAGS: what a sanitized library needs its callers to be built with.
set -euo pipefail
export LC_ALL=C
build=$1
src=$2
extra=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
export PORTER_REGISTRY="$work/registry.db"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
libdir=$(cd "$prefix" && dirname "$(find . -name 'libporter.so.4' | head -1)")
libdir=${libdir#./}
[ "$libdir" != . ] || { echo "libporter.so.4 is not installed"; exit 1; }
for f in "$libdir/libporter.so" include/porter.h bin/porter share/man/man1/porter.1 \
  share/man/man3/porter.3 share/bash-completion/completions/porter \
  "$libdir/pkgconfig/porter.pc" "$libdir/cmake/Porter/PorterConfig.cmake"; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ -L "$prefix/$libdir/libporter.so" ] || { echo "libporter.so is not a link"; exit 1; }
soname=$(objdump -p "$prefix/$libdir/libporter.so.4" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libporter.so.4 ] || { echo "SONAME is '$soname'"; exit 1; }
# The installed client finds the installed library without help.
[ "$("$prefix/bin/porter" version)" = 4.0 ] || { echo "the installed porter does not run"; exit 1; }

# pkg-config, from the package's own .pc file.
cd "$work"
flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs porter)
# shellcheck disable=SC2086
cc $extra -o consumer_pc "$src/tests/install/consumer.c" $flags
LD_LIBRARY_PATH="$prefix/$libdir" ./consumer_pc >pc.out
[ "$(cat pc.out)" = 4.0 ] || { echo "pkg-config consumer printed '$(cat pc.out)'"; exit 1; }

# The README's example, which queues a file on a desktop the installed client made.
# shellcheck disable=SC2086
cc $extra -o queue "$src/tests/install/queue.c" $flags
LC_ALL=ja_JP.UTF-8 "$prefix/bin/porter" init "$work/desk" --user Smith >/dev/null
printf 'an application' >"$work/Game.oap"
out=$(LC_ALL=ja_JP.UTF-8 LD_LIBRARY_PATH="$prefix/$libdir" ./queue Smith "$work/Game.oap")
[ "$out" = "$work/Game.oap: queued" ] && [ -f "$work/desk/Smith/Install/Game.oap" ] ||
  { echo "the example did not queue Game.oap: '$out'"; exit 1; }

# find_package(Porter), with the imported target.
cmake -S "$src/tests/install/consumer_cmake" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; exit 1; }
cmake --build "$work/consumer" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
"$work/consumer/consumer" >cmake.out
[ "$(cat cmake.out)" = 4.0 ] || { echo "find_package consumer printed '$(cat cmake.out)'"; exit 1; }
echo "installed package builds and runs both ways"
