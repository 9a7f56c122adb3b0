// The walks before the passes (macro names, targets a label follows, the
// OPSYN search, the size optimiser, EQUR names, the label count) read only
// the top-level statements the parser's facts of the list name. With the
// facts ignored they read every statement; both must leave the same
// statements, alias names and OPSYN verdict, and give the same assembly,
// over the data corpus and over generated sources with the rare statement
// kinds present and absent.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "asm-core/assemble.hpp"
#include "asm-core/ast.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/size_opt.hpp"
#include "asm-core/stages.hpp"
#include "support/assembly_outcome.hpp"
#include "support/corpus_options.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

constexpr std::uint8_t kFactsIgnored = 0x80;  // of the second layout switch

// The statements as the walks leave them, nested lists included.
std::string dump_statements(const std::vector<AsmStatement>& list) {
  std::string out;
  std::vector<std::pair<const std::vector<AsmStatement>*, int>> work{{&list, 0}};
  while (!work.empty()) {
    const auto [l, depth] = work.back();
    work.pop_back();
    out += fmt::format("list at depth {}\n", depth);
    for (const AsmStatement& s : *l) {
      out += fmt::format("  {} {} {} {} '{}' {}", s.kind, s.span_start, s.target_follows ? 1 : 0,
                         s.size, s.mnemonic, s.label.name);
      for (const AsmOperand& o : s.operands) out += fmt::format(" op{}:{}", o.kind, o.reg);
      out += '\n';
      if (!s.extra().body.empty()) work.emplace_back(&s.extra().body, depth + 1);
      if (!s.extra().else_body.empty()) work.emplace_back(&s.extra().else_body, depth + 1);
    }
  }
  return out;
}

// What the walks left (recorded by the pass stage below) and the assembly.
struct Outcome {
  bool reached_passes = false;
  bool facts_used = false;
  std::string prepass;
  testing::AssemblyOutcome assembly;
};

Outcome* g_outcome = nullptr;

// The pass stage of the test: what the walks left, recorded, then the
// real passes.
void recording_passes(PassContext& ctx, AsmDiagnosticSink& sink) {
  if (g_outcome) {
    Outcome& r = *g_outcome;
    r.reached_passes = true;
    r.facts_used = ctx.facts.describes(ctx.statements);
    if (r.facts_used) {
      std::size_t labels = 0;
      for (const AsmStatement& s : ctx.statements) labels += ast::label_count(s);
      EXPECT_EQ(ctx.facts.labels, labels);
    }
    const encoder::PassState state =
        encoder::new_pass_state(ctx.fs, ctx.statements, ctx.expanded_text, ctx.expanded_text,
                                ctx.file_name, ctx.settings, ctx.include_dirs, {}, &ctx.facts);
    EXPECT_EQ(state.inputs.facts != nullptr, r.facts_used);
    r.prepass = dump_statements(ctx.statements);
    for (const std::string& n : state.alias_names) r.prepass += "alias " + n + "\n";
    r.prepass += fmt::format("opsyn {} {}\n", ctx.opsyn_present.value_or(false) ? 1 : 0,
                             state.opsyn_present ? 1 : 0);
  }
  encoder::pass_stage().run_passes(ctx, sink);
}

Outcome assemble(std::string_view text, AsmOptions o, bool ignore_facts) {
  Outcome r;
  if (ignore_facts) o.layout_switches[1] |= kFactsIgnored;
  g_outcome = &r;
  r.assembly = testing::assemble_outcome(text, o);
  g_outcome = nullptr;
  return r;
}

// Both ways over one source; whether the facts were used, and whether
// the source assembled.
std::pair<bool, bool> expect_same_walks(std::string_view text, const AsmOptions& o) {
  const Outcome sparse = assemble(text, o, false);
  const Outcome full = assemble(text, o, true);
  EXPECT_EQ(sparse.reached_passes, full.reached_passes);
  EXPECT_FALSE(full.facts_used);
  EXPECT_EQ(sparse.prepass, full.prepass);
  EXPECT_EQ(sparse.assembly.object, full.assembly.object);
  EXPECT_EQ(sparse.assembly.listing, full.assembly.listing);
  EXPECT_EQ(sparse.assembly.printed, full.assembly.printed);
  EXPECT_EQ(sparse.assembly.diagnostics, full.assembly.diagnostics);
  return {sparse.facts_used, !sparse.assembly.object.empty()};
}

TEST(ListFacts, SparseWalksMatchFullWalksOverTheCorpus) {
  testing::install_pass_stage(&recording_passes);
  const auto files = testing::corpus_and_seed_files();
  ASSERT_GT(files.size(), 50u);
  std::size_t used = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const std::string text = test_support::read_file_bytes(path);
    used += expect_same_walks(text, testing::corpus_options(text)).first ? 1 : 0;
  }
  EXPECT_GT(used, files.size() / 2);
}

// Generated sources: plain instructions, branches to labels that follow
// (some with passed-over statements between), and, each only in some
// sources, the kinds the walks look for: macro definitions (one of a
// label's name), EQUR (used before and after it), OPSYN, OPT, compares
// and moves of #0 the size optimiser rewrites, and repeat and conditional
// blocks holding any of them.
std::string generated_listing(std::mt19937& rng, unsigned rare) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const char* const kPlain[] = {"move.l d0,d1", "addq.w #1,d2", "nop",        "tst.l d3",
                                "lea 4(a0),a1", "cmpi.l #7,d4", "moveq #0,d5"};
  const char* const kTargets[] = {"bra", "bne", "jmp", "bsr", "jsr", "beq.s"};
  const char* const kPassedOver[] = {"X{} equ 3", "Y{} set 4", "Z{} rs.w 1"};
  const char* const kZero[] = {"cmp.l #0,d1", "cmpi.w #0,d2", "or.b #0,d3",    "eor.l #0,d4",
                               "cmp #0,d5",   "move.l #0,a2", "movea.w #0,a1", "move.w #0,d6"};
  const char* const kOpt[] = {"opt o+", "opt o-", "opt ~o", "opt o+,d-"};
  std::string out;
  int label = 0;
  const int lines = 30 + static_cast<int>(pick(20));
  for (int line = 0; line < lines; ++line) {
    std::string stmt;
    const std::size_t what = pick(16);
    const bool block = (rare & 64) && pick(6) == 0;
    if (what < 5) {
      stmt = fmt::format("\t{}\n", kPlain[pick(std::size(kPlain))]);
    } else if (what < 7) {
      stmt = fmt::format("L{}:\n", ++label);
    } else if (what < 9) {
      // A global target, or a local one of a label of its own.
      const bool local = pick(3) == 0;
      const std::string name = local ? fmt::format(".l{}", line) : fmt::format("L{}", label + 1);
      stmt = fmt::format("\t{} {}\n", kTargets[pick(std::size(kTargets))], name);
      if (pick(2) == 0)
        stmt += fmt::format("{}\n", fmt::format(fmt::runtime(kPassedOver[pick(3)]), line));
      if (local) {
        stmt += name + ":\n";
      } else if (pick(2) == 0) {
        stmt += fmt::format("L{}:\n", ++label);
      }
    } else if (what == 9 && (rare & 1)) {
      stmt = fmt::format("m{}\tmacro\n\tnop\n\tendm\n\tm{}\n", line, line);
      if (pick(2) == 0) stmt += fmt::format("L{}\tmacro\n\tdc.w 1\n\tendm\n", label + 1);
    } else if (what == 10 && (rare & 2)) {
      stmt = fmt::format("\tmove.l r{},d0\nr{}\tequr\td{}\n\tmove.l r{},d1\n", line, line, pick(8),
                         line);
    } else if (what == 11 && (rare & 4)) {
      stmt = pick(2) == 0 ? "\topsyn\tloadq,moveq\n\tloadq #1,d0\n" : "\topsyn\tcmp,add\n";
    } else if (what == 12 && (rare & 8)) {
      stmt = fmt::format("\t{}\n", kOpt[pick(std::size(kOpt))]);
    } else if (what >= 13 && (rare & 16)) {
      stmt = fmt::format("\t{}\n", kZero[pick(std::size(kZero))]);
    } else {
      stmt = fmt::format("\t{}\n", kPlain[pick(std::size(kPlain))]);
    }
    if (block) {
      stmt = pick(2) == 0 ? fmt::format("\trept 2\n{}\tendr\n", stmt)
                          : fmt::format("\tif {}\n{}\telse\n{}\tendif\n", pick(2), stmt, stmt);
    }
    out += stmt;
  }
  for (int l = label + 1; l <= label + 3; ++l) out += fmt::format("L{}:\n", l);
  out += "\trts\n";
  return out;
}

TEST(ListFacts, SparseWalksMatchFullWalksOverGeneratedSources) {
  testing::install_pass_stage(&recording_passes);
  struct Target {
    Dialect dialect;
    std::uint32_t switches;
  };
  const Target kTargets[] = {
      {Dialect::Vasm, kDefaultSwitchMask}, {Dialect::Vasm, 0},
      {Dialect::Vasm, size_opt::kTstRule}, {Dialect::Devpac3, kDefaultSwitchMask},
      {Dialect::Madmac, 0x20006},          {Dialect::Devpac2, size_opt::kSubaRule},
  };
  std::mt19937 rng(20261217);
  std::size_t used = 0, assembled = 0, runs = 0;
  for (const Target& t : kTargets) {
    for (unsigned rare = 0; rare < 128; rare += 3) {
      const std::string text = generated_listing(rng, rare);
      SCOPED_TRACE(fmt::format("dialect {} switches {:#x} rare {:#x}\n{}",
                               static_cast<int>(t.dialect), t.switches, rare, text));
      AsmOptions o = testing::corpus_options("");
      o.dialect = t.dialect;
      o.switch_mask = t.switches;
      o.listing = rare % 5 == 0;
      const auto [facts_used, ok] = expect_same_walks(text, o);
      used += facts_used ? 1 : 0;
      assembled += ok ? 1 : 0;
      ++runs;
    }
  }
  EXPECT_GT(used, runs * 3 / 4);
  EXPECT_GT(assembled, runs / 2);
}

ParsedStatements parse(std::string_view text, AsmDiagnosticSink& sink) {
  return frontend::parse_source(Dialect::Vasm, lib::dialect_syntax_defaults(lib::default_options()),
                                text, "case.s", nullptr, std::nullopt, sink);
}

// The facts the parser records: the positions of the top-level statements
// a walk acts on, the label searches it settled or left, the label count
// and the count of instructions that go to a name alone.
TEST(ListFacts, ParserRecordsTheStatementsTheWalksActOn) {
  encoder::install_stages();
  using Positions = std::vector<std::uint32_t>;
  struct Case {
    std::string_view text;
    Positions visits, marked, unsettled;
    std::size_t open_searches, labels, targets;
  };
  const Case kCases[] = {
      {" nop\n move.l d0,d1\n", {}, {}, {}, 0, 0, 0},
      {"a: nop\nb:\nc: d: rts\n", {}, {}, {}, 0, 4, 0},
      {" bra a\na: nop\n", {}, {0}, {}, 0, 1, 1},
      {" nop\n jmp a\nx equ 1\nb:\na:\n", {}, {1}, {}, 0, 2, 1},
      {" bra a\n nop\na:\n", {}, {}, {}, 0, 1, 1},
      {" jmp (a0)\n bra.s a\n dbra d0,a\na:\n", {}, {}, {}, 0, 1, 1},
      {" bra .x\n.x:\n nop\n", {}, {}, {0}, 0, 1, 1},
      {" bra a\n bsr b\n", {}, {}, {}, 1, 0, 2},
      {" cmp.l #1,d0\n cmp.l #0,d0\n move.l #0,a0\n tst.w d0\n", {1, 2}, {}, {}, 0, 0, 0},
      {" cmp.l d0,d1\n move.l #0\n", {}, {}, {}, 0, 0, 0},
      {" nop\n opt o-\n nop\n", {1}, {}, {}, 0, 0, 0},
      {" nop\n opsyn a,b\n", {1}, {}, {}, 0, 0, 0},
      {"r equr d3\n move.l r,d0\n", {0}, {}, {}, 0, 0, 0},
      {"m macro\n bra x\nx:\n endm\n nop\n m\n", {0}, {}, {}, 0, 0, 0},
      {" rept 2\n nop\n endr\n nop\n if 1\n cmp.l #0,d0\n endif\n", {0, 2}, {}, {}, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    AsmDiagnosticSink sink = error::new_sink(error::default_policy());
    const ParsedStatements p = parse(c.text, sink);
    EXPECT_TRUE(p.facts.describes(p.statements));
    EXPECT_EQ(p.facts.visits, c.visits);
    EXPECT_EQ(p.facts.marked, c.marked);
    EXPECT_EQ(p.facts.unsettled, c.unsettled);
    EXPECT_EQ(p.facts.searches.size(), c.open_searches);
    EXPECT_EQ(p.facts.labels, c.labels);
    EXPECT_EQ(p.facts.targets, c.targets);
    // Facts describe only the list they were made for.
    std::vector<AsmStatement> longer(p.statements.size() + 1);
    EXPECT_FALSE(p.facts.describes(longer));
  }
  // Facts that missed a statement describe no list, though the last one
  // noted ends it.
  std::vector<AsmStatement> list(3);
  for (const bool gap : {false, true}) {
    ListFacts facts;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (!gap || i != 1) ast::note_statement(facts, list[i], i);
    EXPECT_EQ(facts.describes(list), !gap);
  }
}

// Whether the size optimiser could change a list: only with an OPT it
// follows, or with a rewrite bit and a statement of a literal #0 first
// operand. Where it says no, the optimiser indeed leaves the list alone.
TEST(ListFacts, SizeOptimiserKnowsWhenItCannotChangeAList) {
  encoder::install_stages();
  struct Case {
    std::string_view text;
    std::uint32_t mask;
    int follow_opt;
    bool may_change;
  };
  const Case kCases[] = {
      {" cmp.l #1,d0\n move.l #4,a0\n", kDefaultSwitchMask, 1, false},
      {" cmp.l #0,d0\n", kDefaultSwitchMask, 1, true},
      {" cmp.l #0,d0\n", size_opt::kTstRule, 1, true},
      {" move.l #0,a0\n", size_opt::kSubaRule, 0, true},
      {" cmp.l #0,d0\n move.l #0,a0\n", kDefaultSwitchMask & ~size_opt::kRewriteRules, 1, false},
      {" opt o+\n cmp.l #0,d0\n", 0, 1, true},
      {" opt o+\n cmp.l #0,d0\n", 0, 0, false},
      {" opt o-\n nop\n", kDefaultSwitchMask, 1, true},
      {" rept 1\n cmp.l #0,d0\n endr\n", kDefaultSwitchMask, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    AsmDiagnosticSink sink = error::new_sink(error::default_policy());
    ParsedStatements p = parse(c.text, sink);
    EXPECT_EQ(size_opt::may_change(p.statements, &p.facts, c.mask, c.follow_opt), c.may_change);
    EXPECT_EQ(size_opt::may_change(p.statements, nullptr, c.mask, c.follow_opt), c.may_change);
    if (!c.may_change) {
      const std::string before = dump_statements(p.statements);
      size_opt::apply_size_optimizations(p.statements, c.mask, Dialect::Vasm, c.follow_opt);
      EXPECT_EQ(dump_statements(p.statements), before);
    }
  }
}

}  // namespace
}  // namespace asm_core
