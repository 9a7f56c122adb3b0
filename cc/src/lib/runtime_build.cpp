// The runtime builder: turns the stored member sources (runtime/sources)
// into ar archives. C members are compiled for the code-generation
// settings of a runtime key, each in a context of its own on a fresh, empty
// in-memory file system, so that nothing but the built-in headers can reach
// a member and the sources hash covers everything an archive depends on.
// Assembler members go through the built-in assembler with the defines of
// their library. A builder keeps its archives of the C libraries, keyed by
// library and key; the lock guards only the lookup and the append. The
// compiler a builder uses is handed to it (runtime_libraries.cpp holds the
// process-wide builder with the real one).
#include "lib/runtime_build.hpp"

#include <fmt/format.h>

#include <optional>
#include <span>

#include "ar-core/archive.hpp"
#include "asm-core/assemble.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "asm-core/options.hpp"
#include "asm-core/pass_state.hpp"
#include "cc-core/context.hpp"
#include "runtime/sources.hpp"
#include "lib/work_pool.hpp"

namespace cc::rtlib {

namespace {

template <class Records>
std::string join_messages(const Records& records, std::string_view separator) {
  std::string out;
  for (const auto& r : records) {
    if (!out.empty()) out += separator;
    out += r.message;
  }
  return out;
}

base::Result<Bytes, std::string> assemble_member(const runtime::RuntimeMember& m,
                                                 const asm_core::AsmOptions& options,
                                                 std::string_view separator) {
  cc_core::lib::install_assembler();
  auto r = asm_core::lib::assemble_builtin_source(m.text, member_source_name(m.name, ".S"),
                                                  options);
  if (!r.ok()) return base::err(join_messages(r.error(), separator));
  return std::move(r).value();
}

base::Result<NamedObjects, std::string> assemble_members(
    std::span<const runtime::RuntimeMember> members, const asm_core::AsmOptions& options) {
  NamedObjects out;
  for (const auto& m : members) {
    auto object = assemble_member(m, options, "\n");
    if (!object.ok()) return base::err(std::move(object).error());
    out.emplace_back(std::string(m.name), std::move(object).value());
  }
  return out;
}

asm_core::AsmOptions softfloat_options(bool correct) {
  asm_core::AsmOptions o = asm_core::lib::default_options();
  o.defines.emplace_back(correct ? "SF_CORRECT" : "SF_FAST", 1);
  return o;
}

}  // namespace

std::string RuntimeBuildError::text() const {
  static constexpr std::string_view kVerb[] = {"compile", "assemble", "archive"};
  return fmt::format("{} {}: {}", kVerb[static_cast<int>(kind)], name, messages);
}

cc_core::CompileOptions member_compile_options(std::uint32_t key) {
  cc_core::CompileOptions o;
  o.short_int = (key & 1) != 0;
  o.abi = static_cast<cc_core::AbiKind>((key >> 8) & 0xff);
  o.cpu = static_cast<std::uint8_t>((key >> 16) & 0xff);
  const std::uint8_t fpu = static_cast<std::uint8_t>(key >> 24);
  o.fpu = static_cast<cc_core::FpuKind>(fpu == 0 ? 1 : fpu);
  o.opt_flags = cc_core::OptFlags{};  // every pass decided by the level
  o.opt_flags.level = 2;
  o.opt_flags.opt_size = 0;
  o.opt_flags.far_branches = 0;
  o.hosted = true;
  o.std = cc_core::CStandard::Unset;
  o.dialect = cc_core::Personality::Gcc;
  return o;
}

RuntimeBuilder::RuntimeBuilder(MemberCompiler compiler) : compiler_(std::move(compiler)) {}

std::size_t RuntimeBuilder::cache_entries() const {
  std::lock_guard guard(lock_);
  return cache_.size();
}

base::Result<Bytes, RuntimeBuildError> RuntimeBuilder::build(std::uint8_t library,
                                                             std::uint32_t key) {
  {
    std::lock_guard guard(lock_);
    for (const Entry& e : cache_)
      if (e.library == library && e.key == key) return Bytes(e.bytes);
  }
  const auto& lib = runtime::runtime_libraries()[library];
  const cc_core::CompileOptions options = member_compile_options(key);
  asm_core::AsmOptions asm_options = asm_core::lib::default_options();
  asm_options.defines.emplace_back("KZ_CDECL", options.abi == cc_core::AbiKind::Cdecl ? 1 : 0);
  asm_options.defines.emplace_back("KZ_MSHORT", options.short_int ? 1 : 0);

  // Members are units of their own: they compile side by side, and each
  // result keeps its member's place, so the archive is the same at any
  // worker count and the first failure in member order is the one reported.
  std::vector<std::optional<base::Result<Bytes, RuntimeBuildError>>> made(lib.members.size());
  lib::parallel_for(lib.members.size(), [&](std::size_t i) {
    const auto& m = lib.members[i];
    if (m.kind == runtime::MemberKind::C) {
      const std::string file = member_source_name(m.name, ".c");
      auto r = compiler_(m.text, file, options, cc_core::context::new_lto_cc_context());
      if (!r.ok())
        made[i].emplace(base::err(RuntimeBuildError{RuntimeBuildError::Kind::Compile, file,
                                                    join_messages(r.error(), "; ")}));
      else
        made[i].emplace(std::move(r).value());
    } else {
      auto r = assemble_member(m, asm_options, "; ");
      if (!r.ok())
        made[i].emplace(base::err(RuntimeBuildError{RuntimeBuildError::Kind::Assemble,
                                                    member_source_name(m.name, ".S"),
                                                    std::move(r).error()}));
      else
        made[i].emplace(std::move(r).value());
    }
  });
  NamedObjects objects;
  objects.reserve(made.size());
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (!made[i]->ok()) return base::err(std::move(*made[i]).error());
    objects.emplace_back(std::string(lib.members[i].name), std::move(*made[i]).value());
  }
  Bytes archive = write_archive(objects);
  std::lock_guard guard(lock_);
  cache_.push_back(Entry{library, key, archive});
  return archive;
}

std::uint64_t member_text_hash(std::uint8_t library) {
  return member_text_hash_of(runtime::runtime_libraries()[library].members);
}

std::uint64_t member_text_hash_of(std::span<const runtime::RuntimeMember> members) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto mix = [&h](std::string_view bytes) {
    for (const char c : bytes) {
      h ^= static_cast<std::uint8_t>(c);
      h *= 0x100000001b3ull;
    }
  };
  for (const auto& m : members) {
    mix(m.name);
    mix(m.text);
    h ^= 0xff;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string member_source_name(std::string_view member, std::string_view extension) {
  std::string out;
  for (std::size_t i = 0; i < member.size();) {
    if (member.substr(i, 2) == ".o") {
      out += extension;
      i += 2;
    } else {
      out += member[i++];
    }
  }
  return out;
}

Bytes write_archive(const NamedObjects& objects) {
  std::vector<ar_core::archive::MemberInput> members;
  members.reserve(objects.size());
  for (const auto& [name, bytes] : objects) members.push_back({name, bytes});
  Bytes out;
  ar_core::archive::write_ar_archive(members, out);
  return out;
}

base::Result<NamedObjects, std::string> assemble_softfloat_members(bool correct) {
  return assemble_members(runtime::softfloat_members(), softfloat_options(correct));
}

base::Result<Bytes, std::string> build_softfloat_archive(bool correct) {
  auto members = assemble_softfloat_members(correct);
  if (!members.ok()) return base::err(std::move(members).error());
  return write_archive(*members);
}

base::Result<NamedObjects, std::string> assemble_intrt_members() {
  return assemble_members(runtime::intrt_members(), asm_core::lib::default_options());
}

base::Result<Bytes, std::string> build_intrt_archive() {
  auto members = assemble_intrt_members();
  if (!members.ok()) return base::err(std::move(members).error());
  return write_archive(*members);
}

}  // namespace cc::rtlib
