// Every C member of the runtime libraries passes the whole front end with
// -Wall and gives IR text without a single diagnostic, under the builder's
// options for the keys of the common targets: 68000 fastcall, cdecl,
// -mshort, Pure C's ABI and the 68030 with a 68881. Each member is checked
// on a fresh empty file system, as the builder compiles it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cc-core/front_end.hpp"
#include "lib/runtime_build.hpp"
#include "runtime/sources.hpp"

namespace {

struct Key {
  const char* name;
  std::uint32_t key;
};
constexpr Key kKeys[] = {{"68000 fastcall", 0x01000000}, {"cdecl", 0x01000100},
                         {"-mshort", 0x01000001},        {"purec", 0x01000300},
                         {"68030 68881", 0x02020000}};

std::string render(const std::vector<cc_core::CcDiagnostic>& ds) {
  std::string out;
  for (const auto& d : ds) out += fmt::format("  {}:{}: {}\n", d.file, d.line, d.message);
  return out;
}

TEST(RuntimeCMembers, SyntaxAndIrWithoutDiagnostics) {
  for (const auto& lib : runtime::runtime_libraries())
    for (const auto& m : lib.members) {
      if (m.kind != runtime::MemberKind::C) continue;
      const std::string file = cc::rtlib::member_source_name(m.name, ".c");
      for (const Key& k : kKeys) {
        cc_core::CompileOptions o = cc::rtlib::member_compile_options(k.key);
        o.wall = true;
        auto checked =
            cc_core::lib::check_unit_syntax(m.text, file, o, cc_core::context::new_lto_cc_context());
        if (!checked.ok()) {
          ADD_FAILURE() << file << " (" << k.name << ") fails:\n" << render(checked.error());
          continue;
        }
        EXPECT_TRUE(checked->empty()) << file << " (" << k.name << "):\n" << render(*checked);
        auto ir = cc_core::lib::compile_unit_to_ir(m.text, file, o, cc_core::context::new_lto_cc_context());
        if (!ir.ok()) {
          ADD_FAILURE() << file << " (" << k.name << ") --ir fails:\n" << render(ir.error());
          continue;
        }
        EXPECT_TRUE(ir->diagnostics.empty()) << file << " (" << k.name << ") --ir:\n" << render(ir->diagnostics);
      }
    }
}

}  // namespace
