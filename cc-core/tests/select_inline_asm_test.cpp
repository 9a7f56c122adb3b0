// Inline-assembly selection over statement files: each case lists the
// template, outputs, inputs and clobbers; the result is the selected
// machine IR as text, or "failed".
//
//   case <name>
//   template <text, "\n" and "\t" escaped>
//   out <constraint> <type>            (output values are numbered from 100)
//   in <constraint> <value>|#<constant> [addr]  (value n maps to a virtual
//                                        register of its own; "addr" gives
//                                        it class Addr)
//   clobber <names...>
//   unresolved                         (the expansion left a target naming
//                                        an equate it could not resolve)
//   end
// A failure shows the bail-out reason when it is not the default one.
#include "backend/vmir_select/select_inline_asm.hpp"

#include <test_support/golden.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/text_escapes.hpp"

#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_select/bailout.hpp"

namespace cc_core::vmir_select {
namespace {

using test_tables::unescape;


IrType type_named(const std::string& t) {
  static const std::pair<const char*, IrType> kTypes[] = {
      {"I8", IrType::I8}, {"U8", IrType::U8}, {"I16", IrType::I16}, {"U16", IrType::U16},
      {"I32", IrType::I32}, {"U32", IrType::U32}, {"Ptr", IrType::Ptr}, {"F64", IrType::F64}};
  for (auto& [n, ty] : kTypes)
    if (t == n) return ty;
  return IrType::I32;
}

std::string run_cases(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, out;
  AsmData a;
  IrFunction f;
  ValueRegs regs;
  VRegCounter counter;
  std::string name;
  auto reset = [&] {
    a = {};
    f = {};
    regs.clear();
    counter = {};
    counter.next = 50;
    set_label_number(0);
  };
  reset();
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "case") {
      words >> name;
      reset();
    } else if (key == "template") {
      a.templ = unescape(line.size() > 9 ? line.substr(9) : "");
    } else if (key == "out") {
      std::string cons, ty;
      words >> cons >> ty;
      ValId v = static_cast<ValId>(100 + a.outputs.size());
      a.outputs.push_back({cons, v, type_named(ty)});
    } else if (key == "in") {
      std::string cons, val, extra;
      words >> cons >> val >> extra;
      if (val[0] == '#') {
        a.inputs.push_back({cons, IrOperand::c(std::stoll(val.substr(1)))});
      } else {
        ValId v = static_cast<ValId>(std::stoul(val));
        bool addr = extra == "addr";
        regs[v] = VReg::virt(v, addr ? vmir::RegClass::Addr : vmir::RegClass::Data);
        if (extra.size() && !addr) f.value_types[v] = type_named(extra);
        a.inputs.push_back({cons, IrOperand::v(v)});
      }
    } else if (key == "unmapped") {
      std::string cons;
      ValId v;
      words >> cons >> v;
      a.inputs.push_back({cons, IrOperand::v(v)});
    } else if (key == "unresolved") {
      a.unresolved_pc_equate = true;
    } else if (key == "clobber") {
      for (std::string w; words >> w;) a.clobbers.push_back(w);
    } else if (key == "end") {
      out += fmt::format("== {}\n", name);
      auto r = select_inline_asm(a, f, regs, counter, false);
      if (!r) {
        const std::string_view reason = take_bailout_reason();
        out += reason == kDefaultBailout ? "failed\n" : fmt::format("failed: {}\n", reason);
        continue;
      }
      for (const auto& i : *r) {
        out += vmir::instr_text(i);
        if (i.opaque) out += "  [asm]";
        out += "\n";
      }
      std::vector<std::pair<ValId, VReg>> bound;
      for (const auto& o : a.outputs)
        if (auto it = regs.find(o.value); it != regs.end()) bound.emplace_back(o.value, it->second);
      for (auto& [v, r2] : bound) out += fmt::format("bound {} -> {}\n", v, vmir::reg_text(r2));
    }
  }
  return out;
}

KZ_GOLDEN_SUITE(SelectInlineAsm, KZ_TEST_DATA_DIR "/select_inline_asm", ".stmts", run_cases);

TEST(SelectInlineAsm, ConstraintTests) {
  EXPECT_TRUE(is_memory_only_constraint("=m"));
  EXPECT_TRUE(is_memory_only_constraint("Q"));
  EXPECT_FALSE(is_memory_only_constraint("rm"));
  EXPECT_FALSE(is_memory_only_constraint("g"));
  EXPECT_TRUE(template_uses_operand("jsr (%0)", 0));
  EXPECT_FALSE(template_uses_operand("move.l %0,d0", 0));
  EXPECT_TRUE(template_uses_operand("1: bra.s %1\n", 1));
}

}  // namespace
}  // namespace cc_core::vmir_select
