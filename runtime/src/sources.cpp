// The stored order of the runtime's sources. Each table row names a member
// and the embedded file that holds its text; the tables are filled once,
// on first use, from the embedded files.
#include "runtime/sources.hpp"

#include <array>
#include <cstdlib>
#include <string>

#include "runtime/embedded.hpp"

namespace runtime {

namespace {

struct Row {
  MemberKind kind;
  std::string_view name;
  std::string_view path;
};

constexpr MemberKind C = MemberKind::C;
constexpr MemberKind S = MemberKind::Assembler;

constexpr Row kLibc[] = {
    {C, "string.o", "sources/libc/string.c"},   {C, "ctype.o", "sources/libc/ctype.c"},
    {C, "errno.o", "sources/libc/errno.c"},     {C, "assert.o", "sources/libc/assert.c"},
    {C, "stdlib.o", "sources/libc/stdlib.c"},   {C, "stdio.o", "sources/libc/stdio.c"},
    {C, "time.o", "sources/libc/time.c"},       {S, "setjmp.o", "sources/libc/setjmp.S"},
    {S, "atexit_hook.o", "sources/libc/atexit_hook.S"}, {S, "user_call.o", "sources/libc/user_call.S"},
};
constexpr Row kLibm[] = {{C, "math.o", "sources/libm/math.c"}};
constexpr Row kLibgem[] = {{S, "gem_trap.o", "sources/libgem/gem_trap.S"},
                           {C, "gem.o", "sources/libgem/gem.c"}};
constexpr Row kLiblinea[] = {{C, "linea.o", "sources/liblinea/linea.c"}};
constexpr Row kLibext[] = {{C, "ext.o", "sources/libext/ext.c"}};
constexpr Row kLibposix[] = {{C, "posix.o", "sources/libposix/posix.c"}};

constexpr std::string_view kSoftfloatNames[] = {
    "__addsf3",     "__mulsf3",     "__divsf3",     "__adddf3",     "__muldf3",
    "__divdf3",     "__negdf2",     "__negsf2",     "__floatsisf",  "__floatsidf",
    "__floatunsisf", "__floatunsidf", "__floatdisf", "__floatdidf", "__floatundisf",
    "__floatundidf", "__fixsfsi",   "__fixdfsi",    "__fixsfdi",    "__fixdfdi",
    "__fixunssfdi", "__fixunsdfdi", "__extendsfdf2", "__truncdfsf2", "__cmpsf2",
    "__cmpdf2"};

constexpr std::string_view kIntrtNames[] = {
    "___mulsi3",  "___udivsi3", "___umodsi3",    "___divsi3",    "___modsi3",   "___muldi3",
    "___udivdi3", "___umoddi3", "___divdi3",     "___moddi3",    "___udivmoddi4",
    "___divmoddi4", "___umulhi64", "___ashldi3", "___lshrdi3",   "___ashrdi3"};

std::string_view text_of(std::string_view path) {
  const auto text = embedded_file(path);
  if (!text) std::abort();  // the table names a file the build did not embed
  return *text;
}

template <std::size_t N>
std::array<RuntimeMember, N> members_of(const Row (&rows)[N]) {
  std::array<RuntimeMember, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = {rows[i].kind, rows[i].name, text_of(rows[i].path)};
  return out;
}

// Member names and paths of an assembler table: "NAME.o", "sources/DIR/NAME.S".
template <std::size_t N>
struct NamedTable {
  std::array<std::string, N> names;
  std::array<RuntimeMember, N> members{};
  NamedTable(const std::string_view (&stems)[N], std::string_view dir) {
    for (std::size_t i = 0; i < N; ++i) {
      names[i] = std::string(stems[i]) + ".o";
      const std::string path = "sources/" + std::string(dir) + "/" + std::string(stems[i]) + ".S";
      members[i] = {MemberKind::Assembler, names[i], text_of(path)};
    }
  }
};

}  // namespace

std::span<const RuntimeLibrary> runtime_libraries() {
  static const auto libc = members_of(kLibc);
  static const auto libm = members_of(kLibm);
  static const auto libgem = members_of(kLibgem);
  static const auto liblinea = members_of(kLiblinea);
  static const auto libext = members_of(kLibext);
  static const auto libposix = members_of(kLibposix);
  static const RuntimeLibrary table[kRuntimeLibraryCount] = {
      {"libc.a", libc},       {"libm.a", libm},     {"libgem.a", libgem},
      {"liblinea.a", liblinea}, {"libext.a", libext}, {"libposix.a", libposix},
  };
  return table;
}

std::span<const RuntimeMember> softfloat_members() {
  static const NamedTable table(kSoftfloatNames, "softfloat");
  return table.members;
}

std::span<const RuntimeMember> intrt_members() {
  static const NamedTable table(kIntrtNames, "intrt");
  return table.members;
}

std::string_view crt0_source() { return text_of("sources/crt0.S"); }

}  // namespace runtime
