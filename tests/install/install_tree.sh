#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses the installed tree as a
# user would, never through LD_LIBRARY_PATH:
#   - the programs in PREFIX/bin solve the example;
#   - the shared library with its soname link in PREFIX/lib;
#   - the C example built through pkg-config against the shared library, and a
#     program that writes #include "ipamir.h" (the form of the MaxSAT
#     Evaluations' incremental applications) and reads the interface revision;
#   - the C example linked statically through pkg-config --static;
#   - a small CMake project (C only) that finds the package and links
#     velmora::velmora and velmora::velmora_static.
#   install_tree.sh BUILD_DIR SOURCE_DIR
# pkg-config's flags are split into words on purpose.
# shellcheck disable=SC2046
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
cmake=${CMAKE:-cmake}
skip() { echo "  SKIPPED Install.Tree: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
command -v cc >/dev/null || skip "no C compiler (cc) is installed"
command -v pkg-config >/dev/null || skip "pkg-config is not installed"
command -v readelf >/dev/null || skip "readelf (binutils) is not installed"

work=$(mktemp -d /tmp/velmora-install-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log" >&2; fail "cmake --install"; }
unset LD_LIBRARY_PATH
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
expected=$source/examples/c/cycle.expected

# expect_output NAME PROGRAM: the program prints the C example's expected lines.
expect_output() {
  "$2" > "$work/$1.out" || fail "$1 exited with status $?"
  diff "$expected" "$work/$1.out" >&2 || fail "$1 printed other lines than $expected"
}
# needs_libvelmora PROGRAM: whether the program loads libvelmora.so at its start.
needs_libvelmora() { readelf -d "$1" | grep -q 'NEEDED.*libvelmora\.so'; }

# The programs.
for program in velmora arvok; do
  [ -x "$prefix/bin/$program" ] || fail "$prefix/bin/$program is not installed"
done
"$prefix/bin/velmora" "$source/examples/example.wcnf" > "$work/velmora.out" || true
grep -qx 'o 4' "$work/velmora.out" || fail "the installed velmora did not answer o 4 on examples/example.wcnf"
printf 'p cnf 2 2\n1 2 0\n-1 0\n' > "$work/small.cnf"
status=0; "$prefix/bin/arvok" "$work/small.cnf" > "$work/arvok.out" || status=$?
[ "$status" = 10 ] || fail "the installed arvok answered with status $status on a satisfiable formula"

# The libraries and the header.
for f in lib/libvelmora.a lib/libvelmora.so lib/libvelmora.so.0 include/velmora/ipamir.h \
         lib/pkgconfig/velmora.pc lib/cmake/velmora/velmoraConfig.cmake; do
  [ -e "$prefix/$f" ] || fail "$prefix/$f is not installed"
done
readelf -d "$prefix/lib/libvelmora.so" | grep -q 'SONAME.*\[libvelmora\.so\.0\]' \
  || fail "the shared library's soname is not libvelmora.so.0"

# pkg-config, shared: the link line's run path lets the program start.
cc -o "$work/cycle-shared" "$source/examples/c/cycle.c" $(pkg-config --cflags --libs velmora) \
  || fail "the C example does not build with pkg-config --cflags --libs velmora"
needs_libvelmora "$work/cycle-shared" || fail "the pkg-config build did not link the shared library"
expect_output cycle-shared "$work/cycle-shared"

# #include "ipamir.h" through the same flags, and the revision macro.
cat > "$work/plain_include.c" <<'C'
#include <stdio.h>
#include "ipamir.h"
#ifndef VELMORA_IPAMIR_REVISION
#error "ipamir.h names no interface revision"
#endif
int main(void) {
    void* s = ipamir_init();
    ipamir_add_hard(s, 1);
    ipamir_add_hard(s, 2);
    ipamir_add_hard(s, 0);
    ipamir_add_soft_lit(s, 1, 4);
    ipamir_add_soft_lit(s, 2, 3);
    int status = ipamir_solve(s);
    printf("revision %d: %d %llu\n", VELMORA_IPAMIR_REVISION, status, (unsigned long long)ipamir_val_obj(s));
    ipamir_release(s);
    return 0;
}
C
cc -o "$work/plain_include" "$work/plain_include.c" $(pkg-config --cflags --libs velmora) \
  || fail "#include \"ipamir.h\" does not build with pkg-config's flags"
"$work/plain_include" > "$work/plain_include.out" || fail "the plain-include program exited with status $?"
grep -qx 'revision [0-9]*: 30 3' "$work/plain_include.out" \
  || fail "the plain-include program printed: $(cat "$work/plain_include.out")"

# pkg-config --static: every library a static link needs.
cc -static -o "$work/cycle-static" "$source/examples/c/cycle.c" $(pkg-config --static --cflags --libs velmora) \
  || fail "the C example does not link statically with pkg-config --static"
! needs_libvelmora "$work/cycle-static" || fail "the static build still loads libvelmora.so"
expect_output cycle-static "$work/cycle-static"

# find_package(velmora) in a C project.
mkdir "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(velmora 0.1 REQUIRED)
add_executable(cycle-shared ${CYCLE_C})
target_link_libraries(cycle-shared PRIVATE velmora::velmora)
add_executable(cycle-static ${CYCLE_C})
target_link_libraries(cycle-static PRIVATE velmora::velmora_static)
CMAKE
"$cmake" -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCYCLE_C="$source/examples/c/cycle.c" > "$work/consumer.log" 2>&1 \
  && "$cmake" --build "$work/consumer/build" >> "$work/consumer.log" 2>&1 \
  || { cat "$work/consumer.log" >&2; fail "the CMake project with find_package(velmora) does not build"; }
needs_libvelmora "$work/consumer/build/cycle-shared" || fail "velmora::velmora is not the shared library"
! needs_libvelmora "$work/consumer/build/cycle-static" || fail "velmora::velmora_static loads libvelmora.so"
expect_output cmake-shared "$work/consumer/build/cycle-shared"
expect_output cmake-static "$work/consumer/build/cycle-static"
echo "the installed tree works: programs, pkg-config (shared and static), find_package(velmora)"
