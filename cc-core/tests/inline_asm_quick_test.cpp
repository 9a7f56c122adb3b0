// The expansion quick test over a table of assembler texts (one a line,
// "\n" escaped), and the entry's three answers on small modules.
#include "backend/inline_asm_expand/inline_asm_expand.hpp"

#include <test_support/golden.hpp>

#include <gtest/gtest.h>

#include <sstream>

#include "backend/codegen/backend.hpp"
#include "support/text_escapes.hpp"

namespace cc_core::inline_asm_expand {
namespace {

std::string run_texts(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("##")) continue;
    out += (text_needs_expansion(test_tables::unescape(line)) ? "expand   " : "plain    ") + line + "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(InlineAsmQuick, KZ_TEST_DATA_DIR "/inline_asm_quick", ".texts", run_texts);

IrModule module_with(std::vector<std::string> templates) {
  IrModule m;
  IrFunction f;
  f.name = "f";
  IrBlock b;
  std::uint32_t line = 10;
  for (auto& t : templates) {
    AsmData a;
    a.templ = std::move(t);
    b.insts.push_back(inst::Asm{a});
    b.lines.push_back(line++);
  }
  f.blocks.push_back(std::move(b));
  m.functions.push_back(std::move(f));
  return m;
}

TEST(InlineAsmExpand, PlainModulesComeBackUnchanged) {
  CcContext cx;
  EXPECT_TRUE(std::holds_alternative<Unchanged>(expand_inline_asm(IrModule{}, 0, 0, false, cx)));
  IrModule traps = module_with({"move.l %2,-(sp)\n\tmove.w %1,-(sp)\n\ttrap #1\n\tlea 6(sp),sp",
                                " ifd FOO\n nop\n endc", ""});
  EXPECT_TRUE(std::holds_alternative<Unchanged>(expand_inline_asm(traps, 0, 0, false, cx)));
  EXPECT_FALSE(any_template_needs_expansion(traps));
  EXPECT_TRUE(any_template_contains(traps, "trap #1"));
  EXPECT_FALSE(any_template_contains(traps, "__kzcc_operand_"));
}

TEST(InlineAsmExpand, OneTextThatNeedsTheEngineExpandsTheWholeModuleOnACopy) {
  CcContext cx;
  IrModule m = module_with({"nop", " rept 3\n nop\n endr"});
  IrModule before = m;
  auto r = expand_inline_asm(m, 0, 0, false, cx);
  auto* x = std::get_if<IrModule>(&r);
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(m == before);
  const auto& insts = x->functions[0].blocks[0].insts;
  EXPECT_EQ(std::get<inst::Asm>(insts[0]).data->templ, "nop\n");
  EXPECT_EQ(std::get<inst::Asm>(insts[1]).data->templ, " rept 1\n nop\n nop\n nop\n endr\n");
  IrModule file_scope;
  file_scope.asm_blocks.push_back("count equ 4");
  EXPECT_TRUE(std::holds_alternative<IrModule>(expand_inline_asm(file_scope, 0, 0, false, cx)));
}

TEST(InlineAsmExpand, TheEmitterReportsTheFailureAtTheStatementsLine) {
  IrModule m = module_with({"nop", " rept 9999\n clr.l d0\n endr"});
  m.name = "t.c";
  auto r = codegen::emit_module_asm(m, codegen::BackendSwitches{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "inline assembly expansion limit exceeded");
  EXPECT_EQ(r.error().line, 11u);
  EXPECT_EQ(r.error().file, "t.c");
}

}  // namespace
}  // namespace cc_core::inline_asm_expand
