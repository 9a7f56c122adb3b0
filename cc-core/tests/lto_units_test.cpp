// The whole program's pruned calls, run under qemu-m68k through the rig: the
// two units of tests/data/lto_units are merged with main as the program's
// only root, as a link does, so every callee becomes private and loses the
// parameters it never reads, and the results no caller reads. Under each
// default convention (with __fastcall, __stdargs and named-register
// functions mixed in) the merged module must have lost them, and the
// object must compute what the formulas in main say: exit status 42. And
// units that each define the same private table and helper share one copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <test_support/golden.hpp>
#include <test_support/peer.hpp>
#include <test_support/qemu_rig.hpp>

#include "cc-core/context.hpp"
#include "cc-core/lib/lto_compile.hpp"
#include "fs/mem_fs.hpp"

namespace {

namespace stdfs = std::filesystem;

const std::string kLtoUnitsDazo = std::string(KZ_BINARY_DIR) + "/da-zo";

TEST(LtoUnits, PrunedCallsAgreeAcrossUnitsUnderEachConvention) {
  if (!test_support::rig_available() || !stdfs::exists(kLtoUnitsDazo))
    GTEST_SKIP() << "needs the qemu rig and da-zo";
  const stdfs::path data = stdfs::path(KZ_TEST_DATA_DIR) / "lto_units";
  const std::string main_text = test_support::read_file_bytes(data / "main_unit.c");
  const std::string callee_text = test_support::read_file_bytes(data / "callees.c");
  const std::vector<cc_core::lib::LtoUnit> units = {{main_text, "main_unit.c"}, {callee_text, "callees.c"}};
  cc_core::lib::LtoRoots roots;
  roots.whole_program = true;
  roots.undefined = {"main"};
  const cc_core::CcContext ctx = cc_core::context::new_cc_context(fs::shared_posix_mem_fs());
  const std::string intrt = test_support::read_file_bytes(test_support::emitted_runtime(kLtoUnitsDazo) / "libintrt.a");
  const std::string soft = test_support::read_file_bytes(test_support::emitted_runtime(kLtoUnitsDazo) / "libsoftfloat-correct.a");
  for (const auto abi : {cc_core::AbiKind::Fastcall, cc_core::AbiKind::Cdecl, cc_core::AbiKind::PureC}) {
    SCOPED_TRACE(static_cast<int>(abi));
    cc_core::CompileOptions options;
    options.opt_flags.level = 2;
    options.fpu = cc_core::FpuKind::Soft;
    options.abi = abi;
    auto merged = cc_core::lib::compile_lto_units_to_module(units, "lto_merged.o", options, ctx, roots);
    ASSERT_TRUE(merged.ok());
    // Every callee reads one parameter fewer than it declares, and those
    // whose results main ignores return nothing: so does inner, whose one
    // reader was relay's result.
    static const std::vector<std::string> kIgnored = {"bump", "bump_wide", "bump_float", "fast_bump", "std_bump",
                                                      "tick", "relay", "inner", "make_pair", "fast_scale",
                                                      "regs_bump"};
    for (const cc_core::IrFunction& f : merged.value().module.functions) {
      if (f.name == "main" || f.blocks.empty()) continue;
      SCOPED_TRACE(f.name);
      EXPECT_FALSE(f.external);
      EXPECT_LE(f.params.size(), f.name == "mixed" ? 4u : 2u);
      const bool ignored = std::find(kIgnored.begin(), kIgnored.end(), f.name) != kIgnored.end();
      EXPECT_EQ(f.ret_ty == cc_core::IrType::Void, ignored);
    }
    auto object = cc_core::lib::compile_lto_unit(units, "lto_merged.o", options, ctx, roots);
    ASSERT_TRUE(object.ok());
    test_support::RigProgram p;
    p.entry = "_main";
    p.cpu = "m68000";
    p.inputs.push_back(test_support::RigInput::object(object.value().object, "lto_merged.o"));
    p.inputs.push_back(test_support::RigInput::archive(intrt, "libintrt.a"));
    p.inputs.push_back(test_support::RigInput::archive(soft, "libsoftfloat-correct.a"));
    auto run = test_support::run_on_qemu(p);
    ASSERT_EQ(run.outcome, test_support::RigRun::Outcome::Exited) << run.log << run.output;
    EXPECT_EQ(run.status, 42);
  }
}

// The same private table and helper in four units, and a helper kept out
// of its callers: the whole program holds one table and one helper.
TEST(LtoUnits, FourUnitsKeepOneCopyOfTheirPrivateTableAndHelper) {
  std::vector<std::string> texts;
  for (int u = 1; u <= 4; ++u)
    texts.push_back(fmt::format(
        "static const short table[8] = {{3, 1, 4, 1, 5, 9, 2, 6}};\n"
        "__attribute__((noinline)) static int helper(int i) {{ return table[i & 7] * 3 + 1; }}\n"
        "int use{0}(int x) {{ return helper(x + {0}); }}\n",
        u));
  texts.push_back(
      "int use1(int), use2(int), use3(int), use4(int);\nvolatile int v = 2;\n"
      "int main(void) { return use1(v) + use2(v) + use3(v) + use4(v); }\n");
  std::vector<std::string> names;
  std::vector<cc_core::lib::LtoUnit> units;
  for (std::size_t k = 0; k < texts.size(); ++k) names.push_back(fmt::format("u{}.c", k + 1));
  for (std::size_t k = 0; k < texts.size(); ++k) units.push_back({texts[k], names[k]});
  cc_core::lib::LtoRoots roots;
  roots.whole_program = true;
  roots.undefined = {"main"};
  const cc_core::CcContext ctx = cc_core::context::new_cc_context(fs::shared_posix_mem_fs());
  for (const bool size : {false, true}) {
    SCOPED_TRACE(size);
    cc_core::CompileOptions options;
    options.opt_flags.level = 2;
    options.opt_flags.opt_size = size ? 1 : 0;
    auto merged = cc_core::lib::compile_lto_units_to_module(units, "lto_merged.o", options, ctx, roots);
    ASSERT_TRUE(merged.ok());
    std::size_t tables = 0, helpers = 0;
    for (const cc_core::IrGlobal& g : merged.value().module.globals) tables += g.name.ends_with("_table");
    for (const cc_core::IrFunction& f : merged.value().module.functions)
      helpers += f.name.ends_with("_helper") && !f.blocks.empty();
    EXPECT_EQ(tables, 1u);
    EXPECT_EQ(helpers, 1u);
  }
}

}  // namespace
