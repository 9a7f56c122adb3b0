# shellcheck shell=bash
# Shared by scripts/torture-run, scripts/size-vs-gcc, scripts/cycles-vs-gcc
# (sourced, not run): option levels, GCC's torture programs, and running a
# TOS program in Hatari through the TOS runner's shim.

# The script's name in messages.
measure_name=$(basename "$0")

# usage_error TEXT: a wrong command line; then the synopsis and options of
# the script's leading comment (its lines from "scripts/NAME [" to the
# first empty one after the options).
usage_error() {
  echo "$measure_name: $*" >&2
  awk '!/^#/ { exit } { sub(/^# ?/, "") } /^  scripts\// { on = 1 } on && /^$/ && ++gaps == 2 { exit } on' "$0" >&2
  exit 2
}
die() { echo "$measure_name: $*" >&2; exit 2; }

need_tools() {
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null || die "$t is not installed (scripts/build installs it)"
  done
}

# A level is one or more compiler options joined by '+': "-O2+-Os" is
# "-O2 -Os". gcc takes only the last of them ("-Os"), since its -Os alone
# is the size level that da-zo's "-O2 -Os" stands for.
level_options() { echo "${1//+/ }"; }
level_gcc() { echo "${1##*+}"; }
# A level as a file-name part: "-O2+-Os" -> "O2+Os".
level_tag() { local t=${1//-/}; echo "${t// /}"; }
# check_levels LIST: every comma-separated level is options starting with '-'.
check_levels() {
  local l o
  [ -n "$1" ] || usage_error "no level given"
  for l in ${1//,/ }; do
    for o in ${l//+/ }; do
      [[ $o == -* ]] || usage_error "level '$l': '$o' is not an option"
    done
  done
  [[ $1 != *,,* && $1 != ,* && $1 != *, && $1 != *++* && $1 != *+ && $1 != *+,* ]] || usage_error "empty level in '$1'"
}

# program_path PATH: an executable da-zo, as an absolute path.
program_path() {
  local p
  p=$(realpath -m "$1")
  [ -x "$p" ] && [ -f "$p" ] || die "no program at $1"
  echo "$p"
}

# The cache the scripts keep their extracted files in.
measure_cache=${XDG_CACHE_HOME:-$HOME/.cache}/da-zo

# torture_dir: the folder of GCC's torture execute programs whose names
# begin with a digit, extracted once from Debian's gcc-12-source tarball
# into the cache. Prints the folder.
torture_dir() {
  local tarball name dir tmp
  tarball=$(ls /usr/src/gcc-12/gcc-12*.tar.xz 2>/dev/null | grep -v gm2 | head -1 || true)
  [ -n "$tarball" ] || die "no gcc-12 source tarball under /usr/src/gcc-12 (package gcc-12-source)"
  name=$(basename "$tarball" .tar.xz)
  dir=$measure_cache/$name-torture-execute
  if [ ! -d "$dir" ]; then
    mkdir -p "$measure_cache"
    tmp=$(mktemp -d "$measure_cache/.extract.XXXXXX")
    tar -xJf "$tarball" -C "$tmp" --wildcards --no-wildcards-match-slash \
      '*/gcc/testsuite/gcc.c-torture/execute/[0-9]*' ||
      { rm -rf "$tmp"; die "could not extract the torture programs from $tarball"; }
    # Another run may have finished first: its folder stays.
    mv "$tmp"/*/gcc/testsuite/gcc.c-torture/execute "$tmp/execute"
    mv -T "$tmp/execute" "$dir" 2>/dev/null || true
    rm -rf "$tmp"
  fi
  echo "$dir"
}

# The TOS runner's set-up: the shim, linked first by its linker script; the
# stack the link builds into da-zo's start-up, 8 MiB as a Linux program's
# (deep recursion runs as it does in the references there); the ST's memory,
# the most Hatari gives it, which holds that stack, the shim and a program
# of several MiB.
tos_shim_source=$root/test-support/data/tos_shim.s
tos_shim_script=$root/test-support/data/tos_shim.ld
tos_stack_size=8388608
export tos_memsize=14

# assemble_shim DIR: the shim's object, DIR/tos_shim.o.
assemble_shim() {
  m68k-linux-gnu-as -m68000 -o "$1/tos_shim.o" "$tos_shim_source" ||
    die "could not assemble $tos_shim_source"
}

# A hosted link compiles the C library for the program's settings, seconds
# each time. For the settings of the 68000 (--hosted --soft-float, any
# level) the archives da-zo writes with --emit-runtime are the same library:
# runtime_options PROGRAM DIR writes them to DIR and prints the link options
# that take them instead (--nodefaultlibs and the archives), after checking
# that a probe program links to the same bytes both ways; it prints nothing
# when that does not hold, and every link then builds its own. Needs the
# shim's object DIR/../tos_shim.o.
runtime_options() {
  local dz=$1 dir=$2 rt archives=() a
  rt=$dir/rt
  mkdir -p "$dir"
  ASAN_OPTIONS=detect_leaks=0 "$dz" --emit-runtime "$rt" >/dev/null 2>&1 || return 0
  for a in libm libc libgem liblinea libext libposix libintrt libsoftfloat-fast; do
    [ -f "$rt/$a.a" ] || return 0
    archives+=("$rt/$a.a")
  done
  cat >"$dir/probe.c" <<'EOF'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <math.h>
int main(int argc, char **argv) {
  char buffer[64];
  long long q = 1234567890123LL / (argc + 7);
  double d = sqrt((double)q) * 1.5;
  char *p = malloc(32);
  strcpy(p, "probe");
  snprintf(buffer, sizeof buffer, "%s %lld %d", p, q, (int)d);
  puts(buffer);
  free(p);
  if (argc < 0) abort();
  return strlen(buffer) == 0 && argv != 0;
}
EOF
  local common=(-w --hosted --soft-float -T "$tos_shim_script" --stack-size "$tos_stack_size" "$dir/../tos_shim.o")
  ASAN_OPTIONS=detect_leaks=0 "$dz" -w --hosted --soft-float -c "$dir/probe.c" -o "$dir/probe.o" >/dev/null 2>&1 &&
    ASAN_OPTIONS=detect_leaks=0 "$dz" "${common[@]}" "$dir/probe.o" -o "$dir/own.tos" >/dev/null 2>&1 &&
    ASAN_OPTIONS=detect_leaks=0 "$dz" "${common[@]}" --nodefaultlibs "$dir/probe.o" "${archives[@]}" \
      -o "$dir/cached.tos" >/dev/null 2>&1 &&
    cmp -s "$dir/own.tos" "$dir/cached.tos" || return 0
  echo "--nodefaultlibs ${archives[*]}"
}

# run_tos PROGRAM SECONDS [HATARI OPTION...]: runs the TOS program in Hatari
# (a 68000 ST of tos_memsize MiB unless the options say otherwise) in its
# own folder, at most SECONDS of emulated time (50 frames a second) and a
# wall-clock limit beyond that. The program's output goes to PROGRAM.out,
# Hatari's stream to PROGRAM.hatari; prints the ending: "exit N", "exception V pc P",
# "unanswered T F" (the shim's marker, hex numbers) or "hang".
run_tos() {
  local prog=$1 seconds=$2 dir ending
  shift 2
  dir=$(dirname "$prog")
  (cd "$dir" && HOME=$dir SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 $((seconds * 4 + 30)) hatari --tos none --memsize "$tos_memsize" --natfeats on --sound off \
    --fast-forward on --confirm-quit false --log-level error --run-vbls $((seconds * 50)) "$@" \
    "$(basename "$prog")" >"$prog.out" 2>"$prog.hatari" </dev/null) || true
  ending=$(grep -a -m1 -o '@@tos-runner [^@]*@@' "$prog.hatari" | sed 's/@@tos-runner \(.*\)@@/\1/' || true)
  if [ -z "$ending" ]; then
    # Hatari's own word for a GEMDOS call it cannot answer without a TOS.
    ending=$(grep -a -m1 -o 'GEMDOS 0x[0-9A-Fa-f]* [A-Za-z]* at PC 0x[0-9A-Fa-f]* unsupported' "$prog.hatari" |
      sed 's/^GEMDOS \(0x[0-9A-Fa-f]*\) \([A-Za-z]*\) .*/unanswered 1 \1 (\2)/' || true)
  fi
  echo "${ending:-hang}"
}

# compile_kind STATUS ERRFILE: "crash" when da-zo itself failed (a sanitizer
# report, an internal error, a signal or the time limit), else "refused".
compile_kind() {
  if [ "$1" -ge 124 ] || grep -a -q -E 'ERROR: AddressSanitizer|runtime error:|internal error' "$2"; then
    echo crash
  else
    echo refused
  fi
}
# compile_why ERRFILE: the first line that tells why.
compile_why() {
  local why
  why=$(grep -a -m1 -E 'ERROR: AddressSanitizer|runtime error:|internal error' "$1" || true)
  [ -n "$why" ] || why=$(grep -a -m1 -E ': (error|fatal error): ' "$1" || true)
  [ -n "$why" ] || why=$(grep -a -m1 -v '^\s*$' "$1" || true)
  echo "${why:0:300}"
}

# geomean: the geometric mean of the positive numbers on standard input, one
# a line ("-" when there are none).
geomean() {
  awk '$1 > 0 { s += log($1); n++ } END { if (n) printf "%.3f\n", exp(s / n); else print "-" }'
}
