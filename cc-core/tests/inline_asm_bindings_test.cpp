// Operand bindings of inline assembly against GCC: the fixtures compiled by
// the compiler (cdecl) and by m68k-linux-gnu-gcc are each called from one
// freestanding harness under qemu and must print the same results, which
// also equal the expected file, and keep d2-d7/a2-a6 for an assembly
// caller that checks them; the compiler's -S text is a golden file.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <test_support/golden.hpp>
#include <test_support/peer.hpp>
#include <test_support/qemu_rig.hpp>

#include "cc-core/context.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "fs/mem_fs.hpp"

namespace cc_core {
namespace {

const std::string kDir = KZ_TEST_DATA_DIR "/inline_asm_bindings";

CompileOptions cdecl_options() {
  CompileOptions o;
  o.abi = AbiKind::Cdecl;
  o.opt_flags.level = 2;
  return o;
}

std::string read(const std::string& name) {
  return test_support::read_file_bytes(kDir + "/" + name);
}

std::string compile_to_asm(const std::string& source) {
  auto cx = context::new_cc_context(fs::shared_posix_mem_fs());
  auto text = lib::compile_unit_to_asm(source, "bindings.c", cdecl_options(), cx);
  if (!text.ok())
    return "compile failed: " +
           (text.error().empty() ? std::string() : text.error().front().message);
  return text.value().text;
}

std::string run_s(const test_support::GoldenCase& c) {
  return compile_to_asm(c.input);
}

KZ_GOLDEN_SUITE(InlineAsmBindingsText, KZ_TEST_DATA_DIR "/inline_asm_bindings", ".c", run_s);

// The fixture's function names, for the symbols the compiler writes with
// a leading '_'.
std::vector<std::string> fixture_functions(const std::string& source) {
  std::vector<std::string> out;
  static const std::regex fn(R"((?:int|void) (bind_\w+)\()");
  for (std::sregex_iterator it(source.begin(), source.end(), fn), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

test_support::RigRun run_with(test_support::RigInput fixture,
                              const std::vector<std::string>& ld_args, const std::string& harness) {
  test_support::RigProgram p;
  p.inputs = {test_support::RigInput::object(harness, "harness.o"), std::move(fixture),
              test_support::RigInput::gas(read("kept_across.s"), "kept_across.s")};
  p.ld_args = ld_args;
  return test_support::run_on_qemu(p);
}

TEST(InlineAsmBindings, BothCompilersGiveTheSameResultsUnderQemu) {
  if (!test_support::rig_available() || !test_support::have_tool("m68k-linux-gnu-gcc"))
    GTEST_SKIP() << "no qemu rig or m68k gcc";
  const std::string source = read("bindings.c");
  test_support::TempDir dir("kz_iasm_bind");
  const std::string gcc = "m68k-linux-gnu-gcc -m68000 -O2 -ffreestanding -fno-builtin -c -o ";
  auto h = test_support::run_peer(
      gcc + dir.file("harness.o").string() + " " + "-x c " + kDir + "/harness.inc",
      test_support::PeerOutput::WithErrors);
  ASSERT_EQ(h.status, 0) << h.output;
  auto g = test_support::run_peer(gcc + dir.file("gcc.o").string() + " " + kDir + "/bindings.c",
                                  test_support::PeerOutput::WithErrors);
  ASSERT_EQ(g.status, 0) << g.output;
  const std::string harness = dir.read("harness.o");

  const std::string text = compile_to_asm(source);
  auto object = lib::assemble_generated_text(text, "bindings.c", cdecl_options());
  ASSERT_TRUE(object.ok()) << text;
  std::vector<std::string> aliases;
  for (const std::string& f : fixture_functions(source))
    aliases.push_back(fmt::format("--defsym={0}=_{0}", f));
  ASSERT_EQ(aliases.size(), 12u);

  auto ours =
      run_with(test_support::RigInput::object(object.value().object, "ours.o"), aliases, harness);
  auto theirs = run_with(test_support::RigInput::object(dir.read("gcc.o"), "gcc.o"), {}, harness);
  ASSERT_EQ(ours.outcome, test_support::RigRun::Outcome::Exited) << ours.log;
  ASSERT_EQ(theirs.outcome, test_support::RigRun::Outcome::Exited) << theirs.log;
  EXPECT_EQ(ours.output, theirs.output);
  EXPECT_EQ(ours.output, read("results.txt"));
}

}  // namespace
}  // namespace cc_core
