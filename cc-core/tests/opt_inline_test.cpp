// The inliner, IR modules in, the changed module out. Each file names what
// it runs with a "; step NAME" line:
//   inline_calls        the heuristic inliner (the answer, then the module);
//   inline_site F B I   one call site of F (block and instruction position)
//                       inlined with the module's function named by the call;
//   closure             the opaque-call closure, its names sorted;
//   indices             the recursive set and, per function, the callees;
//   count               each function's instruction count and frame check
//                       against the first function.
// "; options level=N opt_size=N inlining=N" sets the options (level 2 by
// default); "; attr NAME WORD..." sets properties of a function (exported,
// weak, always_inline, noinline, flatten, returns_twice, saveds, stdargs,
// interrupt); "; reloc GLOBAL SYMBOL" adds a global whose initial data holds
// SYMBOL's address; "; size_names NAME" puts a function on the size list.
// Functions are static unless marked exported. Every function after the
// step is verified and the verifier's messages follow the module.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/inline/inline.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

struct Setup {
  std::vector<std::string> step;
  OptFlags flags;
  HashSet<std::string> size_names;
};

Setup apply_directives(const std::string& text, IrModule& m) {
  Setup s;
  s.flags.level = 2;
  for (auto& f : m.functions) f.external = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string semi, key;
    w >> semi >> key;
    if (semi != ";") continue;
    std::vector<std::string> words;
    for (std::string x; w >> x;) words.push_back(x);
    if (key == "step") s.step = words;
    if (key == "size_names")
      for (const auto& n : words) s.size_names.insert(n);
    if (key == "options")
      for (const auto& kv : words) {
        const auto eq = kv.find('=');
        const std::string k = kv.substr(0, eq);
        const auto v = static_cast<std::uint8_t>(std::stoi(kv.substr(eq + 1)));
        if (k == "level") s.flags.level = v;
        if (k == "opt_size") s.flags.opt_size = v;
        if (k == "inlining") s.flags.inlining = v;
      }
    if (key == "reloc" && words.size() == 2) {
      IrGlobal g;
      g.name = words[0];
      g.size = 4;
      g.init = std::vector<std::uint8_t>(4, 0);
      g.relocs.push_back({0, words[1]});
      m.globals.push_back(std::move(g));
    }
    if (key == "attr" && !words.empty())
      for (auto& f : m.functions) {
        if (f.name != words[0]) continue;
        for (std::size_t k = 1; k < words.size(); ++k) {
          const std::string& a = words[k];
          if (a == "exported") f.external = true;
          if (a == "weak") f.weak = true;
          if (a == "always_inline") f.always_inline = true;
          if (a == "noinline") f.noinline = true;
          if (a == "flatten") f.flatten = true;
          if (a == "returns_twice") f.returns_twice = true;
          if (a == "saveds") f.saveds = true;
          if (a == "stdargs") f.conv = IrCallConv::Stdargs;
          if (a == "interrupt") f.conv = IrCallConv::Interrupt;
        }
      }
  }
  return s;
}

template <class Set>
std::string sorted_names(const Set& set) {
  std::vector<std::string> v(set.begin(), set.end());
  std::sort(v.begin(), v.end());
  std::string out;
  for (const auto& n : v) out += (out.empty() ? "" : " ") + n;
  return out;
}

std::string inline_case(const GoldenCase& c) {
  auto parsed = ir::parse_module(c.input);
  if (!parsed.ok()) return "parse error: " + parsed.error() + "\n";
  IrModule m = std::move(*parsed);
  const Setup s = apply_directives(c.input, m);
  if (s.step.empty()) return "no step\n";
  const std::string& step = s.step[0];
  std::string head = "; " + step + "\n";
  bool dump = true;
  if (step == "inline_calls") {
    head += fmt::format("; changed: {}\n", inline_::inline_calls(m, s.flags, s.size_names));
  } else if (step == "inline_site" && s.step.size() == 4) {
    auto fi = std::find_if(m.functions.begin(), m.functions.end(),
                           [&](const IrFunction& f) { return f.name == s.step[1]; });
    if (fi == m.functions.end()) return "no function " + s.step[1] + "\n";
    const std::size_t b = std::stoul(s.step[2]), i = std::stoul(s.step[3]);
    const auto* call = inst_as<inst::Call>(fi->blocks.at(b).insts.at(i));
    IrFunction callee;
    if (call && call->data->fn_name)
      for (const auto& g : m.functions)
        if (g.name == *call->data->fn_name) callee = g;
    const ValueMap map = inline_::inline_call_site(*fi, b, i, callee);
    std::vector<std::pair<ValId, IrOperand>> entries(map.begin(), map.end());
    std::sort(entries.begin(), entries.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    head += "; map:";
    for (const auto& [k, v] : entries)
      head += v.is_value() ? fmt::format(" %{}->%{}", k, v.id()) : fmt::format(" %{}->{}", k, v.constant());
    head += "\n";
  } else if (step == "closure") {
    head += "; closure: " + sorted_names(inline_::opaque_call_closure(m)) + "\n";
    dump = false;
  } else if (step == "indices") {
    const auto graph = inline_::index_calls(m.functions);
    head += "; recursive: " + sorted_names(inline_::find_recursive_functions(graph)) + "\n";
    for (const auto& f : m.functions) {
      std::string callees;
      for (const auto& n : graph.find(f.name)->second) callees += " " + n;
      head += fmt::format("; calls {}:{}\n", f.name, callees);
    }
    const auto eligible =
        inline_::collect_eligible_functions(m.functions, inline_::find_recursive_functions(graph));
    head += "; eligible: " + sorted_names([&] {
              std::vector<std::string> v;
              for (const auto& [n, f] : eligible) v.push_back(n);
              return v;
            }()) + "\n";
    dump = false;
  } else if (step == "count") {
    for (const auto& f : m.functions)
      head += fmt::format("; {}: count {} real_calls {} fits {}\n", f.name,
                          inline_cost::count_instructions(f.blocks, 0),
                          inline_::has_real_calls(f.blocks),
                          inline_::frame_fits(m.functions.front(), f));
    dump = false;
  } else {
    return "unknown step " + step + "\n";
  }
  std::string tail;
  for (const auto& f : m.functions)
    if (!f.blocks.empty())
      for (const auto& e : ir_verify::verify_ir(f)) tail += fmt::format("; {}\n", e);
  return head + (dump ? ir::dump_module(m) : "") + tail;
}

KZ_GOLDEN_SUITE(OptInline, KZ_TEST_DATA_DIR "/opt/inline", ".ir", inline_case);

// The copies of the operand map: every use follows the map, a result
// mapped to a constant keeps its id, phi edges move by the offset, and the
// copy loses the marks that belong to one place.
TEST(OptInlineRemap, InstructionsAndTerminators) {
  ValueMap map{{1, IrOperand::v(10)}, {2, IrOperand::c(7)}, {3, IrOperand::v(30)}};
  struct Row {
    IrInst in;
    IrInst out;
  };
  CallData call;
  call.dst = 3;
  call.func = IrOperand::v(2);
  call.args = {IrOperand::v(1), IrOperand::v(4)};
  call.regcall_regs = {"d0"};
  CallData call_out = call;
  call_out.dst = 30;
  call_out.func = IrOperand::c(7);
  call_out.args = {IrOperand::v(10), IrOperand::v(4)};
  call_out.regcall_regs.clear();
  AsmData asm_in{"move.l %1,%0", {{"=d", 3, IrType::I32}}, {{"d", IrOperand::v(1)}}, {}, true, true};
  AsmData asm_out = asm_in;
  asm_out.outputs[0].value = 30;
  asm_out.inputs[0].operand = IrOperand::v(10);
  asm_out.unresolved_pc_equate = false;
  const std::vector<Row> rows = {
      {inst::BinOp{3, IrBinOp::Add, IrType::I32, IrOperand::v(1), IrOperand::v(2)},
       inst::BinOp{30, IrBinOp::Add, IrType::I32, IrOperand::v(10), IrOperand::c(7)}},
      {inst::Cast{2, IrCastKind::Zext, IrType::U8, IrType::I32, IrOperand::v(1)},
       inst::Cast{2, IrCastKind::Zext, IrType::U8, IrType::I32, IrOperand::v(10)}},
      {inst::Load{3, IrType::I32, IrOperand::v(1), true, true},
       inst::Load{30, IrType::I32, IrOperand::v(10), false, true}},
      {inst::Store{IrType::I16, IrOperand::v(2), IrOperand::v(1), true, false},
       inst::Store{IrType::I16, IrOperand::c(7), IrOperand::v(10), false, false}},
      {inst::Phi{3, IrType::I32, {{IrOperand::v(1), 0}, {IrOperand::v(5), 2}}},
       inst::Phi{30, IrType::I32, {{IrOperand::v(10), 5}, {IrOperand::v(5), 7}}}},
      {inst::Call{call}, inst::Call{call_out}},
      {inst::Asm{asm_in}, inst::Asm{asm_out}},
      {inst::Nop{}, inst::Nop{}},
  };
  for (const auto& r : rows) EXPECT_EQ(inline_cost::remap_instruction(r.in, map, 5), r.out);
  // An empty map copies exactly, but for the marks of one place.
  EXPECT_EQ(inline_cost::remap_instruction(inst::Load{3, IrType::I8, IrOperand::v(1), true, false},
                                           {}, 0),
            (IrInst{inst::Load{3, IrType::I8, IrOperand::v(1), false, false}}));

  EXPECT_EQ(inline_cost::remap_terminator(term::Ret{IrOperand::v(1)}, map),
            (IrTerminator{term::Ret{IrOperand::v(10)}}));
  EXPECT_EQ(inline_cost::remap_terminator(term::Ret{}, map), (IrTerminator{term::Ret{}}));
  EXPECT_EQ(inline_cost::remap_terminator(term::Br{IrOperand::v(2), 1, 2}, map),
            (IrTerminator{term::Br{IrOperand::c(7), 1, 2}}));
  EXPECT_EQ(inline_cost::remap_terminator(term::Switch{IrOperand::v(3), 4, {{1, 5}}}, map),
            (IrTerminator{term::Switch{IrOperand::v(30), 4, {{1, 5}}}}));
  EXPECT_EQ(inline_cost::remap_terminator(term::Jmp{3}, map), (IrTerminator{term::Jmp{3}}));
}

}  // namespace
}  // namespace cc_core
