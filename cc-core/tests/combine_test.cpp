// The instruction combiner, IR files in, IR out: every function of a file
// goes through the combiner under the option settings of the file's
// "; run KEY=VALUE ..." lines (level, opt_size, const_fold, dce, gvn,
// strength_reduce; "; run level=1" when there is none), and the output
// shows each function's result and the rewritten module. A line
// "; literal NAME TEXT" makes TEXT (with \0 for a zero byte) the bytes of
// the read-only global NAME; "; main_only NAME ..." names the globals only
// main refers to; "; writable NAME N" gives the writable global NAME N zero
// bytes; "; init NAME HH HH ..." gives it those bytes (hex) and "; zeroed
// NAME" makes it zero-filled; "; reloc NAME OFFSET TARGET" stores the
// address of TARGET at OFFSET of NAME; "; excluded NAME ..." and
// "; preserved NAME ..." fill the excluded and call-preserved sets;
// "; noalias FN N" marks parameter %N of @FN as one no other pointer of the
// function reaches.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/combine/bit_constraints.hpp"
#include "opt/combine/branch_rules.hpp"
#include "opt/combine/combine.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

// The option block of one run line; an error text for an unknown key.
std::string parse_run(const std::string& line, OptFlags& o) {
  std::istringstream w(line);
  std::string word;
  while (w >> word) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) return "bad run item " + word;
    const std::string key = word.substr(0, eq);
    const auto value = static_cast<std::uint8_t>(std::stoi(word.substr(eq + 1)));
    if (key == "level") o.level = value;
    else if (key == "opt_size") o.opt_size = value;
    else if (key == "const_fold") o.const_fold = value;
    else if (key == "dce") o.dce = value;
    else if (key == "gvn") o.gvn = value;
    else if (key == "strength_reduce") o.strength_reduce = value;
    else return "unknown run key " + key;
  }
  return "";
}

std::string combine_case(const GoldenCase& c) {
  std::vector<std::string> runs;
  fold::ReadonlyInits ro;
  fold::NameSet main_only;
  fold::WritableInits wr;
  fold::GlobalRelocs relocs;
  fold::NameSet excluded, preserved;
  std::vector<std::pair<std::string, ValId>> noalias;
  std::istringstream lines(c.input);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("; run ", 0) == 0) runs.push_back(line.substr(6));
    if (line.rfind("; main_only ", 0) == 0) {
      std::istringstream w(line.substr(12));
      for (std::string name; w >> name;) main_only.insert(name);
    }
    if (line.rfind("; literal ", 0) == 0) {
      std::istringstream w(line.substr(10));
      std::string name, text, bytes;
      w >> name >> text;
      for (std::size_t k = 0; k < text.size(); ++k) {
        if (text.compare(k, 2, "\\0") == 0) {
          bytes += '\0';
          ++k;
        } else {
          bytes += text[k];
        }
      }
      ro[name] = bytes;
    }
    if (line.rfind("; writable ", 0) == 0) {
      std::istringstream w(line.substr(11));
      std::string name;
      std::size_t n = 0;
      w >> name >> n;
      wr[name] = std::vector<std::uint8_t>(n, 0);
    }
    if (line.rfind("; init ", 0) == 0) {
      std::istringstream w(line.substr(7));
      std::string name, byte;
      w >> name;
      std::vector<std::uint8_t> bytes;
      while (w >> byte) bytes.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
      wr[name] = std::move(bytes);
    }
    if (line.rfind("; zeroed ", 0) == 0) wr[line.substr(9)] = std::nullopt;
    if (line.rfind("; reloc ", 0) == 0) {
      std::istringstream w(line.substr(8));
      std::string name, target;
      std::uint32_t off = 0;
      w >> name >> off >> target;
      relocs[name].push_back({off, target});
    }
    for (auto [tag, set] : {std::pair{"; excluded ", &excluded}, std::pair{"; preserved ", &preserved}})
      if (line.rfind(tag, 0) == 0) {
        std::istringstream w(line.substr(std::string(tag).size()));
        for (std::string name; w >> name;) set->insert(name);
      }
    if (line.rfind("; noalias ", 0) == 0) {
      std::istringstream w(line.substr(10));
      std::string fn;
      ValId v = 0;
      w >> fn >> v;
      noalias.emplace_back(fn, v);
    }
  }
  if (runs.empty()) runs.push_back("level=1");
  std::string out;
  for (const auto& run : runs) {
    OptFlags o;
    if (std::string e = parse_run(run, o); !e.empty()) return e + "\n";
    auto m = ir::parse_module(c.input);
    if (!m.ok()) return "parse error: " + m.error() + "\n";
    out += "; run " + run + "\n";
    for (auto& f : m->functions) {
      for (const auto& [fn, v] : noalias)
        if (fn == f.name) f.noalias_params.insert(v);
      const bool changed =
          fold::run_fold(f, o, ro, wr, relocs, excluded, preserved, main_only, CcAmbient{});
      out += fmt::format("; {}: {}\n", f.name, changed);
    }
    out += ir::dump_module(*m);
    for (const auto& f : m->functions)
      if (!f.blocks.empty())
        for (const auto& e : ir_verify::verify_ir(f)) out += fmt::format("; {}: {}\n", f.name, e);
  }
  return out;
}

KZ_GOLDEN_SUITE(OptCombine, KZ_TEST_DATA_DIR "/opt/combine", ".ir", combine_case);

// A chain of constant xors whose blocks are listed against the order in
// which they run: each round of the rule body settles one more link (no
// whole-function step of the round folds xors), so the round loop stops at
// its limit of 100 rounds with links left and still reports the change.
TEST(OptCombineRounds, StopAfterHundredRounds) {
  constexpr int kLinks = 150;
  std::string text = "fn @chain() -> i32 {\nbb0:\n  jmp bb" + std::to_string(kLinks) + "\n";
  for (int k = 1; k <= kLinks; ++k) {
    text += fmt::format("bb{}:\n", k);
    if (k == kLinks)
      text += fmt::format("  %{} = xor.i32 {}, 1\n", k, 3 * k);
    else
      text += fmt::format("  %{} = xor.i32 %{}, {}\n", k, k + 1, 3 * k);
    if (k == 1)
      text += "  ret %1\n";
    else
      text += fmt::format("  jmp bb{}\n", k - 1);
  }
  text += "}\n";
  auto m = ir::parse_module(text);
  ASSERT_TRUE(m.ok()) << m.error();
  OptFlags o;
  o.level = 1;
  const fold::ReadonlyInits ro;
  const fold::WritableInits wr;
  const fold::GlobalRelocs relocs;
  const fold::NameSet none;
  IrFunction& f = m->functions.front();
  EXPECT_TRUE(fold::run_fold(f, o, ro, wr, relocs, none, none, none, CcAmbient{}));
  int adds = 0;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) adds += inst_as<inst::BinOp>(i) != nullptr;
  EXPECT_EQ(adds, kLinks - 100);
  // The next call finishes the chain and the one after it finds nothing.
  EXPECT_TRUE(fold::run_fold(f, o, ro, wr, relocs, none, none, none, CcAmbient{}));
  EXPECT_FALSE(fold::run_fold(f, o, ro, wr, relocs, none, none, none, CcAmbient{}));
  EXPECT_EQ(ir::terminator_text(f.blocks[1].term), "  ret 380");
}

// A remainder compared with its divisor behind `pads` instructions that
// read nothing, one of them reading a value when `extra_read` is set: the
// census costs 8 + 2 * pads units, one more with the extra read.
std::string padded_remainder(int pads, bool extra_read) {
  std::string text = "fn @f(u32 %1) -> i32 {\nbb0:\n  %2 = rem.u32 %1, 7\n  %3 = clt.u32 %2, 7\n";
  for (int k = 0; k < pads; ++k)
    text += fmt::format("  %{} = add.i32 {}, 1\n", k + 4, (k == 0 && extra_read) ? "%1" : "2");
  return text + "  ret %3\n}\n";
}

TEST(OptCombineBudget, RemainderFoldStopsPastItsBudget) {
  OptFlags o;
  o.level = 1;
  for (const bool extra : {false, true}) {
    auto m = ir::parse_module(padded_remainder(2044, extra));
    ASSERT_TRUE(m.ok()) << m.error();
    IrFunction& f = m->functions.front();
    const IrFunction before = f;
    EXPECT_EQ(fold_remainder::fold_remainder(f, o), !extra);
    if (extra) EXPECT_TRUE(f == before);
    else EXPECT_EQ(ir::dump_module(*m).find("clt.u32"), std::string::npos);
  }
}

// 102 chains of eight equality branches, each head also holding a store
// so that no chain runs on into the next: one call converts 101 of them,
// the next the last, and a third finds nothing.
TEST(OptCombineRounds, CompareChainsStopAfterHundredAndOneRounds) {
  constexpr int kChains = 102;
  std::string text = "fn @chains(i32 %1, ptr %2) -> i32 {\n";
  int v = 3;
  const int exit_block = kChains * 8;
  for (int c = 0; c < kChains; ++c)
    for (int k = 0; k < 8; ++k) {
      text += fmt::format("bb{}:\n", c * 8 + k);
      if (k == 0) text += fmt::format("  store.i32 {}, %2\n", c);
      text += fmt::format("  %{} = ceq.i32 %1, {}\n", v, k);
      text += fmt::format("  br %{}, bb{}, bb{}\n", v, exit_block, c * 8 + k + 1);
      ++v;
    }
  text += fmt::format("bb{}:\n  ret 1\n}}\n", exit_block);
  auto m = ir::parse_module(text);
  ASSERT_TRUE(m.ok()) << m.error();
  IrFunction& f = m->functions.front();
  auto switches = [&] {
    int n = 0;
    for (const auto& b : f.blocks) n += std::holds_alternative<term::Switch>(b.term);
    return n;
  };
  EXPECT_TRUE(fold::convert_compare_chains(f));
  EXPECT_EQ(switches(), 101);
  EXPECT_TRUE(fold::convert_compare_chains(f));
  EXPECT_EQ(switches(), kChains);
  EXPECT_FALSE(fold::convert_compare_chains(f));
}

// The guarded-mask chain of a loop behind `pads` instructions that read
// nothing (one unit each): the call's budget of 4096 units covers the
// chain with 4040 of them and is spent with one more, and then the
// function is left as it was.
std::string padded_guard_chain(int pads) {
  std::string text =
      "fn @f(ptr %1, i32 %2, i32 %3) -> i32 {\nbb0:\n  jmp bb1\nbb1:\n"
      "  %4 = phi.i32 [0, bb0], [%12, bb6]\n  %5 = phi.i32 [0, bb0], [%11, bb6]\n"
      "  %6 = gep.i32 %1, %4, stride=4\n  %7 = load.i32 %6\n  %8 = and.i32 %7, 5\n"
      "  br %8, bb4, bb2\nbb2:\n  %9 = and.i32 %3, 64\n  br %9, bb5, bb3\n"
      "bb3:\n  %10 = and.i32 %7, 64\n  br %10, bb4, bb5\nbb4:\n  %14 = add.i32 %5, 1\n"
      "  jmp bb6\nbb5:\n  %15 = mul.i32 %5, 3\n  jmp bb6\nbb6:\n"
      "  %11 = phi.i32 [%14, bb4], [%15, bb5]\n  %12 = add.i32 %4, 1\n"
      "  %13 = clt.i32 %12, %2\n  br %13, bb1, bb7\nbb7:\n";
  for (int k = 0; k < pads; ++k) text += fmt::format("  %{} = add.i32 2, 1\n", k + 100);
  return text + "  ret %11\n}\n";
}

TEST(OptCombineBudget, GuardedMasksStopPastTheirBudget) {
  for (const int pads : {4040, 4041}) {
    auto m = ir::parse_module(padded_guard_chain(pads));
    ASSERT_TRUE(m.ok()) << m.error();
    IrFunction& f = m->functions.front();
    const IrFunction before = f;
    const bool fits = pads == 4040;
    EXPECT_EQ(guarded_masks::fold_guarded_masks(f), fits) << pads;
    if (fits) EXPECT_NE(ir::dump_module(*m).find("or.i32"), std::string::npos);
    else EXPECT_TRUE(f == before);
  }
}

// A test of x | 2 against 5 behind `pads` instructions that read nothing
// (a unit in the table and one in the search each): the budget of 4096
// visits decides it with 2040 of them, and with one more it runs out and
// nothing changes, the decision found before the stop included.
std::string padded_bit_test(int pads) {
  std::string text = "fn @f(i32 %1) -> i32 {\nbb0:\n  %2 = or.i32 %1, 2\n  %3 = ceq.i32 %2, 5\n";
  for (int k = 0; k < pads; ++k) text += fmt::format("  %{} = add.i32 2, 1\n", k + 4);
  return text + "  ret %3\n}\n";
}

TEST(OptCombineBudget, BitConstraintsStopPastTheirBudget) {
  OptFlags o;
  o.level = 1;
  for (const int pads : {2040, 2041}) {
    auto m = ir::parse_module(padded_bit_test(pads));
    ASSERT_TRUE(m.ok()) << m.error();
    IrFunction& f = m->functions.front();
    const IrFunction before = f;
    const bool fits = pads == 2040;
    EXPECT_EQ(fold_bit_constraints::fold_bit_constraints(f, o), fits) << pads;
    if (fits) EXPECT_NE(ir::dump_module(*m).find("cne.i32 0, 0"), std::string::npos);
    else EXPECT_TRUE(f == before);
  }
}

}  // namespace
}  // namespace cc_core
