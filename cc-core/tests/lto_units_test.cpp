// The whole program's pruned calls, run under qemu-m68k through the rig: the
// two units of tests/data/lto_units are merged with main as the program's
// only root, as a link does, so every callee becomes private and loses the
// parameters it never reads; some results no caller reads. Under each
// default convention (with __fastcall, __stdargs and named-register
// functions mixed in) the merged module must have lost them, and the
// object must compute what the formulas in main say: exit status 42.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
    // Every callee reads one parameter fewer than it declares.
    for (const cc_core::IrFunction& f : merged.value().module.functions) {
      if (f.name == "main" || f.blocks.empty()) continue;
      SCOPED_TRACE(f.name);
      EXPECT_FALSE(f.external);
      EXPECT_LE(f.params.size(), f.name == "mixed" ? 4u : 2u);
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

}  // namespace
