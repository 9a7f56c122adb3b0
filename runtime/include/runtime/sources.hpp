// The runtime's stored sources in their stored order: the start-up code,
// the six C runtime libraries by library index, the soft-float members and
// the integer-runtime members. The texts are embedded files (embedded.hpp);
// the order of every table is the order of the archives built from it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace runtime {

enum class MemberKind : std::uint8_t { C = 0, Assembler = 1 };

struct RuntimeMember {
  MemberKind kind = MemberKind::C;
  std::string_view name;  // the archive member name, ending in ".o"
  std::string_view text;
};

struct RuntimeLibrary {
  std::string_view file_name;  // "libc.a" ...
  std::span<const RuntimeMember> members;
};

// Library index 0 "libc.a", 1 "libm.a", 2 "libgem.a", 3 "liblinea.a",
// 4 "libext.a", 5 "libposix.a".
inline constexpr std::uint8_t kRuntimeLibraryCount = 6;
std::span<const RuntimeLibrary> runtime_libraries();

// The 26 soft-float members and the 16 integer-runtime members, all
// assembler sources.
std::span<const RuntimeMember> softfloat_members();
std::span<const RuntimeMember> intrt_members();

// The start-up code, assembled as "crt0.S".
std::string_view crt0_source();

}  // namespace runtime
