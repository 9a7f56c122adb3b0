// The built-in runtime as the link modes and the exports see it: the
// builder of the six C runtime libraries (rtlib::build_runtime_library,
// with its process-wide archive cache), the assemblers of the soft-float
// and integer-runtime members, and the once-per-process cells of the
// start-up object and the arithmetic archives (lib::).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "cc-core/context.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/options.hpp"
#include "runtime/sources.hpp"

namespace cc::rtlib {

using Bytes = std::vector<std::uint8_t>;

// One failed build: a member that did not compile or assemble, or the
// archive writer's complaint.
struct RuntimeBuildError {
  enum class Kind : std::uint8_t { Compile, Assemble, Archive };
  Kind kind = Kind::Compile;
  std::string name;  // the member's source file name, or the library's file name
  std::string messages;

  // "compile {}: {}", "assemble {}: {}", "archive {}: {}".
  std::string text() const;
};

// Compiles one C member: source text, source file name, the builder's
// options and a context on a fresh file system; the object bytes, or the
// diagnostics that explain the failure.
using MemberCompiler = std::function<base::Result<Bytes, std::vector<cc_core::CcDiagnostic>>(
    std::string_view, std::string_view, const cc_core::CompileOptions&,
    const cc_core::CcContext&)>;

// The compiler the process-wide builder uses.
MemberCompiler default_member_compiler();

// The options every C member of a key is compiled with.
cc_core::CompileOptions member_compile_options(std::uint32_t key);

// A builder with its own archive cache; the process has one (below), tests
// make their own with an injected compiler.
class RuntimeBuilder {
 public:
  explicit RuntimeBuilder(MemberCompiler compiler);
  base::Result<Bytes, RuntimeBuildError> build(std::uint8_t library, std::uint32_t key);
  std::size_t cache_entries() const;

 private:
  struct Entry {
    std::uint8_t library;
    std::uint32_t key;
    Bytes bytes;
  };
  MemberCompiler compiler_;
  mutable std::mutex lock_;
  std::vector<Entry> cache_;
};

// The archive of library `library` (0 "libc.a" ... 5 "libposix.a") for the
// runtime key, from the process-wide builder.
base::Result<Bytes, RuntimeBuildError> build_runtime_library(std::uint8_t library,
                                                             std::uint32_t key);
// FNV-1a over the library's member names and sources.
std::uint64_t member_text_hash(std::uint8_t library);
// The same over any list of members.
std::uint64_t member_text_hash_of(std::span<const runtime::RuntimeMember> members);
// The member name with every ".o" replaced by `extension`.
std::string member_source_name(std::string_view member, std::string_view extension);

using NamedObjects = std::vector<std::pair<std::string, Bytes>>;
base::Result<NamedObjects, std::string> assemble_softfloat_members(bool correct);
base::Result<Bytes, std::string> build_softfloat_archive(bool correct);
base::Result<NamedObjects, std::string> assemble_intrt_members();
base::Result<Bytes, std::string> build_intrt_archive();

// An ar archive of the objects in order, with the symbol index.
Bytes write_archive(const NamedObjects& objects);

}  // namespace cc::rtlib

namespace cc::lib {

// One input of the linker as the driver passes it.
struct LinkInput {
  std::string name;
  std::vector<std::uint8_t> bytes;
  bool is_archive = false;
  // Assembled here with every PC-relative reference relocated.
  bool pcrel_relocated = false;
};

// Short-int bit (byte 0), ABI code (byte 1), CPU index (byte 2), FPU code
// (byte 3, 0 taken as 1).
using RuntimeKey = std::uint32_t;
RuntimeKey runtime_key(const cc_core::CompileOptions& options);

base::Result<std::vector<std::uint8_t>, std::string> assemble_crt0(bool small_data,
                                                                   bool stack_size_given,
                                                                   std::uint32_t stack_size,
                                                                   bool fastcall_alias);
base::Result<std::vector<std::uint8_t>, std::string> assemble_crt0_for_options(
    bool small_data, std::optional<std::uint32_t> stack_size, bool fastcall_alias);
base::Result<std::vector<std::uint8_t>, std::string> default_crt0(bool small_data);

base::Result<std::vector<std::uint8_t>, std::string> softfloat_archive(bool correct);
base::Result<std::vector<std::uint8_t>, std::string> intrt_archive();

base::Result<void, std::string> build_default_libraries(std::vector<LinkInput>& inputs,
                                                        RuntimeKey key, bool softfloat_correct,
                                                        bool with_c_libraries);
base::Result<void, std::string> add_runtime_libraries(std::vector<LinkInput>& inputs,
                                                      RuntimeKey key);

}  // namespace cc::lib
