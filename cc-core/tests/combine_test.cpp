// The instruction combiner, IR files in, IR out: every function of a file
// goes through the combiner under the option settings of the file's
// "; options KEY=VALUE ..." lines, one run each (level, opt_size,
// const_fold, dce, gvn, strength_reduce; "; options level=1" when there is
// none), and the output
// shows each function's result and the rewritten module. A line
// "; literal NAME TEXT" makes TEXT (with \0 for a zero byte) the bytes of
// the read-only global NAME; "; main_only NAME ..." names the globals only
// main refers to; "; writable NAME N" gives the writable global NAME N zero
// bytes; "; init NAME HH HH ..." gives it those bytes (hex) and "; zeroed
// NAME" makes it zero-filled; "; reloc NAME OFFSET TARGET" stores the
// address of TARGET at OFFSET of NAME; "; excluded NAME ..." and
// "; preserved NAME ..." fill the excluded and call-preserved sets;
// "; noalias FN N" marks parameter %N of @FN as one no other pointer of the
// function reaches. A line "; step slot-constant-bytes" runs the late
// slot-constant-bytes step instead of the combiner.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/combine/bit_constraints.hpp"
#include "opt/combine/branch_rules.hpp"
#include "opt/combine/queries.hpp"
#include "opt/combine/combine.hpp"
#include "opt/combine/early_groups.hpp"
#include "opt/combine/load_narrow.hpp"
#include "opt/combine/step_skip.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

// The option block of one options line; an error text for an unknown key.
std::string parse_options(const std::string& line, OptFlags& o) {
  std::istringstream w(line);
  std::string word;
  while (w >> word) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) return "bad option " + word;
    const std::string key = word.substr(0, eq);
    const auto value = static_cast<std::uint8_t>(std::stoi(word.substr(eq + 1)));
    if (key == "level") o.level = value;
    else if (key == "opt_size") o.opt_size = value;
    else if (key == "const_fold") o.const_fold = value;
    else if (key == "dce") o.dce = value;
    else if (key == "gvn") o.gvn = value;
    else if (key == "strength_reduce") o.strength_reduce = value;
    else return "unknown option " + key;
  }
  return "";
}

std::string combine_case(const GoldenCase& c) {
  const test_support::CaseHeader header = test_support::case_header(c.input);
  std::vector<std::string> runs = header.option_lines;
  combine::ReadonlyInits ro;
  combine::NameSet main_only;
  combine::WritableInits wr;
  combine::GlobalRelocs relocs;
  combine::NameSet excluded, preserved;
  std::vector<std::pair<std::string, ValId>> noalias;
  const bool slot_step = header.step == "slot-constant-bytes";
  std::istringstream lines(c.input);
  for (std::string line; std::getline(lines, line);) {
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
    if (std::string e = parse_options(run, o); !e.empty()) return e + "\n";
    auto m = ir::parse_module(c.input);
    if (!m.ok()) return "parse error: " + m.error() + "\n";
    out += "; options " + run + "\n";
    for (auto& f : m->functions) {
      for (const auto& [fn, v] : noalias)
        if (fn == f.name) f.noalias_params.insert(v);
      if (slot_step) {
        auto r = combine::slot_constant_bytes(f, o, excluded, CcAmbient{});
        if (const auto* e = std::get_if<PassFailure>(&r))
          for (const auto& text : e->errors) out += fmt::format("; {}: {} failed: {}\n", f.name, e->pass, text);
        else
          out += fmt::format("; {}: {}\n", f.name, std::get<bool>(r));
        continue;
      }
      // With the edit checks on, every step the outer rounds pass over is
      // run on a copy: one that would still find something is reported.
      const bool was = mi_liveness::edit_checks();
      mi_liveness::set_edit_checks(true);
      mi_liveness::take_edit_check_failures();
      const bool changed =
          combine::run_fold(f, o, ro, wr, relocs, excluded, preserved, main_only, CcAmbient{});
      const std::size_t failed = mi_liveness::take_edit_check_failures();
      mi_liveness::set_edit_checks(was);
      out += fmt::format("; {}: {}\n", f.name, changed);
      if (failed != 0) out += fmt::format("; {}: {} steps passed over would find something\n", f.name, failed);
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
  const combine::ReadonlyInits ro;
  const combine::WritableInits wr;
  const combine::GlobalRelocs relocs;
  const combine::NameSet none;
  IrFunction& f = m->functions.front();
  EXPECT_TRUE(combine::run_fold(f, o, ro, wr, relocs, none, none, none, CcAmbient{}));
  int adds = 0;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) adds += inst_as<inst::BinOp>(i) != nullptr;
  EXPECT_EQ(adds, kLinks - 100);
  // The next call finishes the chain and the one after it finds nothing.
  EXPECT_TRUE(combine::run_fold(f, o, ro, wr, relocs, none, none, none, CcAmbient{}));
  EXPECT_FALSE(combine::run_fold(f, o, ro, wr, relocs, none, none, none, CcAmbient{}));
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
    EXPECT_EQ(combine::remainder::fold_remainder(f, o), !extra);
    if (extra) {
      EXPECT_TRUE(f == before);
    } else {
      EXPECT_EQ(ir::dump_module(*m).find("clt.u32"), std::string::npos);
    }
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
  EXPECT_TRUE(combine::convert_compare_chains(f));
  EXPECT_EQ(switches(), 101);
  EXPECT_TRUE(combine::convert_compare_chains(f));
  EXPECT_EQ(switches(), kChains);
  EXPECT_FALSE(combine::convert_compare_chains(f));
}

// The chain search read plainly: every block in order tried as a head,
// its chain walked to the end, one conversion per round. The combiner's
// search judges the blocks that continue chains from the paths' ends
// instead; both must convert the same chains in the same rounds.
struct PlainChains {
  static bool dense(std::uint64_t c, std::uint64_t s) {
    return c * 5 >= (s + 1) * 4 || (c >= 10 && s < 64 && c * 100 >= (s + 1) * 25) ||
           (c >= 16 && s < 128 && c * 100 >= (s + 1) * 15);
  }
  static std::uint64_t span(std::int64_t lo, std::int64_t hi) {
    return static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
  }
  static bool worth(const std::vector<SwitchArm>& cases) {
    const std::size_t n = cases.size();
    std::vector<std::int64_t> k;
    for (const auto& c : cases) k.push_back(c.value);
    std::vector<std::int64_t> o = k;
    std::sort(o.begin(), o.end());
    if (n >= 8 && span(o.front(), o.back()) <= 255 && dense(n, span(o.front(), o.back())))
      return true;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 8; j <= n; ++j) {
        const std::uint64_t sp = span(o[i], o[j - 1]);
        if (sp > 255) break;
        if (j - i == n || !dense(j - i, sp)) continue;
        const bool left = i > 0 && span(o[i - 1], o[j - 1]) <= 255 && dense(j - i + 1, span(o[i - 1], o[j - 1]));
        const bool right = j < n && span(o[i], o[j]) <= 255 && dense(j - i + 1, span(o[i], o[j]));
        if (!left && !right) return true;
      }
    if (n < 8) return false;
    bool up = true, down = true;
    for (std::size_t i = 1; i < n; ++i) {
      up &= k[i] > k[i - 1];
      down &= k[i] < k[i - 1];
    }
    return up || down;
  }
  static const inst::BinOp* eq(const inst::BinOp* b) {
    const bool ok = b && b->op == IrBinOp::CmpEq && b->lhs.is_value() != b->rhs.is_value() &&
                    (b->ty == IrType::I8 || b->ty == IrType::I16 || b->ty == IrType::I32 ||
                     b->ty == IrType::U8 || b->ty == IrType::U16 || b->ty == IrType::U32);
    return ok ? b : nullptr;
  }
  static ValId value_of(const inst::BinOp& b) { return b.lhs.is_value() ? b.lhs.id() : b.rhs.id(); }
  static std::int64_t const_of(const inst::BinOp& b) {
    return ir::normalize_to_type(b.lhs.is_value() ? b.rhs.constant() : b.lhs.constant(), b.ty);
  }
  static bool one_round(IrFunction& f) {
    std::map<BlockId, std::size_t> pos;
    std::map<BlockId, int> preds;
    std::map<ValId, int> uses;
    for (std::size_t k = 0; k < f.blocks.size(); ++k) {
      pos.emplace(f.blocks[k].id, k);
      for (BlockId s : ir::unique_successors(f.blocks[k].term)) ++preds[s];
      for (const auto& i : f.blocks[k].insts)
        for (ValId v : ir::inst_used_values(i)) ++uses[v];
      ir::for_each_terminator_operand(f.blocks[k].term, [&](const IrOperand& o) {
        if (o.is_value()) ++uses[o.id()];
      });
    }
    auto phi_at = [&](BlockId b) {
      if (!pos.count(b)) return false;
      for (const auto& i : f.blocks[pos[b]].insts)
        if (std::holds_alternative<inst::Phi>(i)) return true;
      return false;
    };
    for (auto& b : f.blocks) {
      const auto* br = std::get_if<term::Br>(&b.term);
      if (!br || !br->cond.is_value() || uses[br->cond.id()] != 1) continue;
      const inst::BinOp* head = nullptr;
      for (const auto& i : b.insts)
        if (const auto* bo = std::get_if<inst::BinOp>(&i); bo && bo->dst == br->cond.id()) {
          head = eq(bo);
          break;
        }
      if (!head) continue;
      std::vector<SwitchArm> cases{{const_of(*head), br->then_bb}};
      std::set<std::int64_t> seen{cases[0].value};
      BlockId next = br->else_bb;
      bool abandoned = false;
      for (;;) {
        if (!pos.count(next) || preds[next] != 1) break;
        const IrBlock& n = f.blocks[pos[next]];
        const auto* nbr = std::get_if<term::Br>(&n.term);
        if (!nbr || !nbr->cond.is_value() || uses[nbr->cond.id()] != 1) break;
        std::vector<const IrInst*> live;
        for (const auto& i : n.insts)
          if (!std::holds_alternative<inst::Nop>(i)) live.push_back(&i);
        const inst::BinOp* t = live.size() == 1 ? eq(std::get_if<inst::BinOp>(live[0])) : nullptr;
        if (!t || t->dst != nbr->cond.id()) break;
        if (value_of(*t) != value_of(*head) || t->ty != head->ty || seen.count(const_of(*t))) {
          abandoned = true;
          break;
        }
        cases.push_back({const_of(*t), nbr->then_bb});
        seen.insert(const_of(*t));
        next = nbr->else_bb;
      }
      if (abandoned || !worth(cases)) continue;
      bool phi = phi_at(next);
      for (const auto& c : cases) phi = phi || phi_at(c.target);
      if (phi) continue;
      const ValId x = value_of(*head);
      const ValId cond = br->cond.id();
      for (auto& i : b.insts)
        if (const auto* bo = std::get_if<inst::BinOp>(&i); bo && bo->dst == cond) i = inst::Nop{};
      std::sort(cases.begin(), cases.end(),
                [](const SwitchArm& a, const SwitchArm& c) { return a.value < c.value; });
      b.term = term::Switch{IrOperand::v(x), next, std::move(cases)};
      return true;
    }
    return false;
  }
  static bool run(IrFunction& f) {
    bool changed = false;
    for (int round = 0; round <= 100 && one_round(f); ++round) changed = true;
    return changed;
  }
};

// Random chains: tests of two values of two types against constants near
// each other, far apart or repeated, heads with a store, else edges that
// jump back or share a block, and targets that begin with a phi.
std::string random_chains(std::uint32_t seed) {
  std::uint32_t st = seed * 2654435761u + 1;
  auto rnd = [&](std::uint32_t n) {
    st = st * 1103515245u + 12345u;
    return (st >> 8) % n;
  };
  // Segments of up to sixteen tests: a shuffled run of constants, spaced
  // by 1, 7 or 10 or in increasing order, a few changed into repeats or far
  // values.
  std::vector<std::int64_t> consts;
  while (consts.size() < 20 + rnd(60)) {
    const std::size_t len = 4 + rnd(13);
    const std::int64_t base = static_cast<std::int64_t>(rnd(300)) - 20;
    const std::int64_t step = rnd(3) == 0 ? 1 + rnd(10) : 1;
    std::vector<std::int64_t> seg;
    for (std::size_t i = 0; i < len; ++i) seg.push_back(base + static_cast<std::int64_t>(i) * step);
    if (rnd(4) != 0)
      for (std::size_t i = len; i > 1; --i) std::swap(seg[i - 1], seg[rnd(static_cast<std::uint32_t>(i))]);
    for (auto& c : seg) {
      const std::uint32_t r = rnd(100);
      if (r < 4) c = seg[0];
      else if (r < 8) c = 100000 + rnd(1000000);
    }
    consts.insert(consts.end(), seg.begin(), seg.end());
  }
  const int blocks = static_cast<int>(consts.size());
  const int exits = blocks, phi_exit = blocks + 1;
  std::string text = "fn @chains(i32 %1, i32 %2, i16 %3, ptr %4) -> i32 {\n";
  int v = 5;
  for (int k = 0; k < blocks; ++k) {
    text += fmt::format("bb{}:\n", k);
    const std::uint32_t shape = rnd(100);
    if (shape < 4) {
      text += fmt::format("  jmp bb{}\n", k + 1);
      continue;
    }
    if (shape < 10) text += fmt::format("  store.i32 {}, %4\n", k);
    const std::uint32_t pick = rnd(100);
    const char* x = pick < 92 ? "%1" : pick < 96 ? "%2" : "%3";
    const char* ty = pick < 96 ? "i32" : "i16";
    text += fmt::format("  %{} = ceq.{} {}, {}\n", v, ty, x, consts[static_cast<std::size_t>(k)]);
    const std::uint32_t t = rnd(100);
    const int then_bb = t < 5 ? phi_exit : t < 10 ? k + 1 : exits;
    const std::uint32_t e = rnd(100);
    const int else_bb = e < 94 ? k + 1 : e < 97 ? static_cast<int>(rnd(static_cast<std::uint32_t>(blocks))) : exits;
    text += fmt::format("  br %{}, bb{}, bb{}\n", v, then_bb, else_bb);
    ++v;
  }
  text += fmt::format("bb{}:\n  ret 0\n", blocks);
  text += fmt::format("bb{}:\n  %{} = phi.i32 [1, bb0], [2, bb1]\n  ret %{}\n}}\n", phi_exit, v, v);
  return text;
}

TEST(OptCombineRounds, CompareChainsAsThePlainSearchConvertsThem) {
  int converted = 0;
  for (std::uint32_t seed = 0; seed < 400; ++seed) {
    const std::string text = random_chains(seed);
    auto m = ir::parse_module(text);
    ASSERT_TRUE(m.ok()) << m.error() << "\n" << text;
    IrFunction f = m->functions.front();
    IrFunction plain = f;
    const bool a = combine::convert_compare_chains(f);
    const bool b = PlainChains::run(plain);
    EXPECT_EQ(a, b) << text;
    EXPECT_EQ(ir::dump_function(f), ir::dump_function(plain)) << text;
    converted += a;
  }
  // The cases reach both outcomes often.
  EXPECT_GT(converted, 40);
  EXPECT_LT(converted, 360);
}

// Tests that continue chains in a cycle no block enters from outside: every
// walk repeats a constant, and the search ends without converting.
TEST(OptCombineRounds, CompareChainsInACycleConvertNothing) {
  std::string text = "fn @cycle(i32 %1) -> i32 {\nbb0:\n  ret 0\n";
  for (int k = 1; k <= 9; ++k)
    text += fmt::format("bb{}:\n  %{} = ceq.i32 %1, {}\n  br %{}, bb0, bb{}\n", k, k + 1, k, k + 1,
                        k == 9 ? 1 : k + 1);
  text += "}\n";
  auto m = ir::parse_module(text);
  ASSERT_TRUE(m.ok()) << m.error();
  IrFunction& f = m->functions.front();
  const IrFunction before = f;
  EXPECT_FALSE(combine::convert_compare_chains(f));
  EXPECT_TRUE(f == before);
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
    EXPECT_EQ(combine::guarded_masks::fold_guarded_masks(f, nullptr), fits) << pads;
    if (fits) {
      EXPECT_NE(ir::dump_module(*m).find("or.i32"), std::string::npos);
    } else {
      EXPECT_TRUE(f == before);
    }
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
    EXPECT_EQ(combine::bit_constraints::fold_bit_constraints(f, o), fits) << pads;
    if (fits) {
      EXPECT_NE(ir::dump_module(*m).find("cne.i32 0, 0"), std::string::npos);
    } else {
      EXPECT_TRUE(f == before);
    }
  }
}

// The outer rounds pass over a step that found nothing until the count of
// changes moves, which is sound only while every step reports its edits.
// Each case runs a planted step twice with nothing noted between: the
// second call is passed over, and with the edit checks on it is run on a
// copy, which catches a step whose first call edited the function while
// reporting no change (so the second finds something) or one that edits
// without reporting it at all.
TEST(OptCombineStepSkip, ChecksCatchEditsAStepDidNotReport) {
  // A function of one block whose size the planted steps read and change.
  const auto fresh = [] {
    auto m = ir::parse_module("fn @f(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 1\n  ret %2\n}\n");
    return m.ok() ? m->functions.front() : IrFunction{};
  };
  using Step = bool (*)(IrFunction&);
  struct Case {
    const char* name;
    Step step;
    bool checks;
    std::size_t failures;
    std::size_t size_after;  // instructions of bb0 after both calls
  };
  // The silent step grows a one-instruction block without saying so and
  // shrinks a longer one, reporting that.
  static const auto silent_then_found = [](IrFunction& g) {
    auto& insts = g.blocks[0].insts;
    if (insts.size() > 1) {
      insts.pop_back();
      return true;
    }
    insts.push_back(insts.back());
    return false;
  };
  static const auto always_silent = [](IrFunction& g) {
    g.blocks[0].insts.push_back(g.blocks[0].insts.back());
    return false;
  };
  const Case cases[] = {
      {"honest step", [](IrFunction&) { return false; }, true, 0, 1},
      {"silent edit enabling itself", +silent_then_found, true, 1, 2},
      {"silent edit every call", +always_silent, true, 1, 2},
      {"silent edit, checks off", +silent_then_found, false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IrFunction f = fresh();
    ASSERT_EQ(f.blocks.size(), 1u);
    const bool was = mi_liveness::edit_checks();
    mi_liveness::set_edit_checks(c.checks);
    mi_liveness::take_edit_check_failures();
    combine::StepSkip<1> skip;
    EXPECT_FALSE(skip.run(0, f, c.step));
    const IrFunction after_first = f;
    EXPECT_FALSE(skip.run(0, f, c.step));
    const std::size_t failed = mi_liveness::take_edit_check_failures();
    mi_liveness::set_edit_checks(was);
    EXPECT_EQ(failed, c.failures);
    // The check works on a copy: the function is as the first call left it.
    EXPECT_TRUE(f == after_first);
    EXPECT_EQ(f.blocks[0].insts.size(), c.size_after);
  }
  // A noted change makes the step run again, and it finds what it finds.
  IrFunction f = fresh();
  combine::StepSkip<1> skip;
  EXPECT_FALSE(skip.run(0, f, +silent_then_found));
  skip.note(true);
  EXPECT_TRUE(skip.run(0, f, +silent_then_found));
  EXPECT_EQ(f.blocks[0].insts.size(), 1u);
}

// The use counts and definition positions kept between the combiner's
// steps: kept while no step reports a change, made afresh after one, never
// lent to another function; with the edit checks on, a change nobody
// reported is caught in each table and answered with a fresh one.
TEST(OptCombineTableMemo, KeptTablesFollowReportedChanges) {
  const auto fresh = [] {
    auto m = ir::parse_module("fn @f(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 1\n  %3 = add.i32 %1, %2\n  ret %3\n}\n");
    return m.ok() ? m->functions.front() : IrFunction{};
  };
  // What the next step is told through `tables`: the reads of %1 and
  // whether %3 has a definition.
  const auto told = [](const IrFunction& g, combine::TableMemo* tables) {
    return std::pair{combine::use_count(combine::use_counts(g, tables), 1),
                     combine::def_positions(g, tables).contains(3)};
  };
  // Drops the second add, which reads %1 once and defines %3.
  const auto drop_second = [](IrFunction& g) {
    g.blocks[0].insts.pop_back();
    g.blocks[0].term = term::Ret{IrOperand::v(2)};
  };
  const std::pair<std::uint64_t, bool> before{2, true}, after_drop{1, false};
  const struct {
    const char* name;
    bool report;
    bool checks;
    std::pair<std::uint64_t, bool> after;
    std::size_t failures;
  } cases[] = {
      {"reported change", true, true, after_drop, 0},
      {"reported change, checks off", true, false, after_drop, 0},
      {"unreported change caught in both tables", false, true, after_drop, 2},
      {"unreported change, checks off: the kept tables", false, false, before, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IrFunction f = fresh();
    ASSERT_EQ(f.blocks.size(), 1u);
    IrFunction other = f;
    const bool was = mi_liveness::edit_checks();
    mi_liveness::set_edit_checks(c.checks);
    mi_liveness::take_edit_check_failures();
    std::pair<std::uint64_t, bool> after;
    {
      combine::TableMemo memo(f);
      EXPECT_EQ(told(f, &memo), before);
      drop_second(f);
      EXPECT_EQ(memo.note(c.report), c.report);
      after = told(f, &memo);
      // Counting afresh and another function never take the kept tables.
      EXPECT_EQ(combine::use_count(combine::counted_uses(f), 1), 1u);
      EXPECT_FALSE(combine::counted_def_positions(f).contains(3));
      drop_second(other);
      EXPECT_EQ(told(other, &memo), after_drop);
    }
    const std::size_t failed = mi_liveness::take_edit_check_failures();
    mi_liveness::set_edit_checks(was);
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(failed, c.failures);
    // Without the memo nothing is kept.
    EXPECT_EQ(told(f, nullptr), after_drop);
  }
}

// The two early steps that act only on a value with one reader: a branch
// on a narrow test against zero of a logic operation branches on the
// operation itself, a wide load read only by its truncation reads narrow;
// a second reader keeps the function as it was.
TEST(OptCombine, OneReaderStepsLeaveASharedValue) {
  const auto branch = [](IrFunction& g) { return combine::branch_on_logic_values(g, nullptr); };
  const auto load = [](IrFunction& g) { return combine::narrow_truncated_loads(g, nullptr); };
  const struct {
    const char* name;
    bool (*step)(IrFunction&);
    const char* text;
    const char* want;  // null: unchanged
  } cases[] = {
      {"branch on a lone test", +branch,
       "fn @f(u8 %1, u8 %2) -> i32 {\nbb0:\n  %3 = and.u8 %1, %2\n  %4 = ceq.u8 %3, 0\n  br %4, bb1, bb2\n"
       "bb1:\n  ret 1\nbb2:\n  ret 2\n}\n",
       "fn @f(u8 %1, u8 %2) -> i32 {\nbb0:\n  %3 = and.u8 %1, %2\n  nop\n  br %3, bb2, bb1\n"
       "bb1:\n  ret 1\nbb2:\n  ret 2\n}\n"},
      {"branch on a test read twice", +branch,
       "fn @f(u8 %1, u8 %2) -> u8 {\nbb0:\n  %3 = and.u8 %1, %2\n  %4 = ceq.u8 %3, 0\n  br %4, bb1, bb2\n"
       "bb1:\n  ret %4\nbb2:\n  ret 2\n}\n",
       nullptr},
      {"lone truncated load", +load,
       "fn @g(ptr %1) -> i16 {\nbb0:\n  %2 = load.i32 %1\n  %3 = trunc.i32.i16 %2\n  ret %3\n}\n",
       "fn @g(ptr %1) -> i16 {\nbb0:\n  %4 = gep.i8 %1, 2\n  %2 = load.i16 %4\n  %3 = bitcast.i16.i16 %2\n"
       "  ret %3\n}\n"},
      {"truncated load read twice", +load,
       "fn @g(ptr %1) -> i16 {\nbb0:\n  %2 = load.i32 %1\n  %3 = trunc.i32.i16 %2\n  %4 = add.i32 %2, 1\n"
       "  store.i32 %4, %1\n  ret %3\n}\n",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = ir::parse_module(c.text);
    ASSERT_TRUE(m.ok());
    const std::string before = ir::dump_module(*m);
    EXPECT_EQ(c.step(m->functions.front()), c.want != nullptr);
    if (!c.want) {
      EXPECT_EQ(ir::dump_module(*m), before);
      continue;
    }
    auto w = ir::parse_module(c.want);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(ir::dump_module(*m), ir::dump_module(*w));
  }
}

}  // namespace
}  // namespace cc_core
