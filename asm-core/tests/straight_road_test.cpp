// The straight road of the pass driver against the rounds.
//
// Every source is assembled with the road and without it and must give
// the same object, the same prg flags and the same reports: the data
// corpus, generated units of plain lines at the edges of the branch forms
// and with the near misses the road must leave to the rounds, under every
// CPU, several dialects, switch masks and output kinds, and the
// benchmark's own source. The sources that qualify must actually take the
// road, and those that do not must leave it.
#include "asm-core/straight_road.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "asm-core/assemble.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/stages.hpp"
#include "support/corpus_options.hpp"
#include "support/road_switch.hpp"
#include "support/section_text.hpp"
#include "test_support/asm_bench_source.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

// What the pass stage handed back for the last source, as text: every
// field of the sections and of the symbol table (the hash maps by name),
// and the unit's other results.
std::string g_handed_back;

template <class Map>
std::vector<std::string> sorted_keys(const Map& m) {
  std::vector<std::string> keys;
  for (const auto& e : m) {
    if constexpr (requires { e.first; })
      keys.push_back(e.first);
    else
      keys.push_back(e);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::string handed_back(const PassContext& ctx) {
  const SectionSet& set = ctx.sections;
  std::string out = fmt::format(
      "selection {} {} {} flat {} named {} touched {} wrapped {} emitted {} since {} mask {} "
      "bss {} names {} aliases",
      set.current_is_extra, set.current_extra, set.current_standard, set.layout_not_flat,
      set.selected_by_name, set.touched, set.address_wrapped, set.emitted_since_origin,
      set.origin_since_select, set.named_standard_mask, set.bss_nonzero_bytes,
      fmt::join(set.standard_names, ","));
  for (std::size_t i = 0; i < 3; ++i)
    out +=
        fmt::format(" {}/{}", set.standard_alias[i].value_or(99), set.first_alias[i].value_or(99));
  out += "\ntext " + testing::section_text(set.text) + "data " + testing::section_text(set.data) +
         "bss " + testing::section_text(set.bss);
  for (const NamedSection& e : set.extras) out += e.name + " " + testing::section_text(e.section);
  const SymbolTable& t = ctx.symbols;
  out +=
      fmt::format("order {}\nstamp {} weak {} external {} tentative {}\n", fmt::join(t.order, ","),
                  t.pass_stamp, t.weak_declared, t.undefined_as_external, t.tentative_refs);
  for (const std::string& name : sorted_keys(t.entries)) {
    const SymbolEntry& e = t.entries.find(name)->second;
    out += fmt::format(
        "symbol {} {}:{}:{} = {} at {}..{} pass {} type {}{} flags {:d}{:d}{:d}{:d}{:d}{:d}{:d}"
        "{:d}{:d}{:d}{:d}{:d}{:d} kind {} mirror {} common {} size {}\n",
        name, e.section.kind, e.section.index, e.section.aux, e.value, e.def_start, e.def_end,
        e.defined_in_pass, e.has_type, e.type_code, e.global, e.tentative, e.weak, e.mirrored,
        e.label, e.hidden, e.declared_local, e.has_value, e.redefinable, e.in_order, e.referenced,
        e.referenced_firm, false, e.def_kind, e.register_mirror.value_or(0),
        e.common_size.value_or(0), e.elf_size.value_or(0));
  }
  for (const std::string& name : sorted_keys(t.referenced))
    out += fmt::format("referenced {} {}\n", name, t.referenced.find(name)->second);
  out += fmt::format("externs {}\npending {}\nsy2 {}\n", fmt::join(sorted_keys(t.externs), ","),
                     fmt::join(sorted_keys(t.pending), ","),
                     fmt::join(sorted_keys(t.sy2_values), ","));
  out += fmt::format("prg {} module {} comment {} origin {} listing {} dependencies {}\n",
                     ctx.prg_flags, ctx.module_text.value_or("-"), ctx.comment_text.value_or("-"),
                     ctx.unit_origin.value_or(0), ctx.listing != nullptr, ctx.dependencies.size());
  return out;
}

void recording_passes(PassContext& ctx, AsmDiagnosticSink& sink) {
  encoder::pass_stage().run_passes(ctx, sink);
  g_handed_back = handed_back(ctx);
}

void install_recording_stages() {
  encoder::install_stages();
  stages::Stages s = stages::installed();
  s.passes.run_passes = &recording_passes;
  stages::install(std::move(s));
}

struct Outcome {
  std::string passes;
  bool ok = false;
  std::vector<std::uint8_t> object;
  std::vector<AsmDiagnostic> diagnostics;
  std::uint32_t prg_flags = 0;
};

Outcome assemble(std::string_view text, const AsmOptions& o) {
  Outcome r;
  g_handed_back.clear();
  auto out = lib::assemble_in_memory(text, "case.s", o);
  r.passes = std::move(g_handed_back);
  r.ok = out.ok();
  if (out) {
    r.object = std::move(out->object);
    r.diagnostics = std::move(out->diagnostics);
    r.prg_flags = out->prg_flags;
  } else {
    r.diagnostics = std::move(out.error());
  }
  return r;
}

std::string messages(const Outcome& o) {
  std::string out;
  for (const AsmDiagnostic& d : o.diagnostics)
    out += fmt::format("{}:{} {} {}\n", d.line, d.column, d.severity, d.message);
  return out;
}

// Both ways over one source: whether the road took it.
bool expect_same(std::string_view text, const AsmOptions& o) {
  const Outcome rounds = [&] {
    const testing::RoadOff off(&straight::set_enabled);
    return assemble(text, o);
  }();
  const std::uint64_t before = straight::units_taken();
  const Outcome straight = assemble(text, o);
  const bool taken = straight::units_taken() != before;
  EXPECT_EQ(straight.passes, rounds.passes);
  EXPECT_EQ(straight.ok, rounds.ok);
  EXPECT_EQ(straight.object, rounds.object);
  EXPECT_EQ(straight.prg_flags, rounds.prg_flags);
  EXPECT_TRUE(straight.diagnostics == rounds.diagnostics)
      << messages(straight) << "\nwhere the rounds report\n"
      << messages(rounds);
  return taken;
}

AsmOptions options_for(Dialect dialect, std::uint8_t cpu, std::uint32_t switches,
                       OutputKind output = OutputKind::Elf) {
  AsmOptions o = lib::default_options();
  o.fixed_date = 0;
  o.fixed_time = 0;
  o.dialect = dialect;
  o.cpu = cpu;
  o.switch_mask = switches;
  o.output = output;
  return o;
}

TEST(StraightRoad, CorpusAssemblesAsTheRounds) {
  install_recording_stages();
  const auto files = testing::corpus_and_seed_files();
  ASSERT_GT(files.size(), 50u);
  int taken = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const std::string text = test_support::read_file_bytes(path);
    taken += expect_same(text, testing::corpus_options(text));
  }
  EXPECT_GE(taken, 7);
}

TEST(StraightRoad, BenchmarkSourceTakesTheRoad) {
  install_recording_stages();
  const std::string text = test_support::asm_bench_source(10000);
  EXPECT_TRUE(expect_same(text, lib::default_options()));
}

// The road keeps its records from one unit to the next: a small unit
// after a large one, with names the large one defined at other places,
// takes the road and agrees with the rounds whatever the records held.
TEST(StraightRoad, KeptRecordsServeTheNextUnit) {
  install_recording_stages();
  const std::string large = test_support::asm_bench_source(2000);
  const std::string small = "\tnop\nL1:\n\tbne L3\nL3:\n\tbra L1\n\trts\n";
  for (const std::string* text : {&large, &small, &small, &large, &small}) {
    SCOPED_TRACE(text->size());
    EXPECT_TRUE(expect_same(*text, lib::default_options()));
  }
}

// Stretches of code of an exact size: six-byte moves and two-byte NOPs,
// whose sizes no switch changes.
std::string filler(int bytes) {
  std::string t;
  for (; bytes >= 6; bytes -= 6) t += "\tmove.w 4(a0),6(a1)\n";
  for (; bytes >= 2; bytes -= 2) t += "\tnop\n";
  return t;
}

// A branch over `bytes` of code to a label after it, or back over them to
// a label before it.
struct Edge {
  const char* branch;
  int bytes;
  bool forward;
};

// The edges of the short and word forms: forward displacements of 126
// and 128 (the word form counts from its first extension word), back to
// -128 and -130, the word range's ends and one past them, the branch to
// the next instruction and to itself.
constexpr Edge kEdges[] = {
    {"bra", 0, true},      {"bne", 124, true},    {"beq", 126, true},   {"bra", 128, true},
    {"bcs", 130, true},    {"bra", 32764, true},  {"bgt", 32766, true}, {"bra", 0, false},
    {"bne", 124, false},   {"bmi", 126, false},   {"bra", 128, false},  {"ble", 32764, false},
    {"bhi", 32766, false}, {"bra", 32768, false}, {"Bne", 60, true},
};

std::string edge_source(const Edge& e, std::string_view label) {
  if (e.forward)
    return fmt::format("\tmove.l d0,d1\n\t{} {}\n{}{}:\n\tnop\n", e.branch, label, filler(e.bytes),
                       label);
  return fmt::format("\tmove.l d0,d1\n{}:\n{}\t{} {}\n\trts\n", label, filler(e.bytes), e.branch,
                     label);
}

// Units at the edges must take the road (or leave it where the rounds
// report) and agree with the rounds under every CPU and several dialects.
TEST(StraightRoad, BranchEdgesAssembleAsTheRounds) {
  install_recording_stages();
  int taken = 0, cases = 0;
  for (const Edge& e : kEdges) {
    const std::string text = edge_source(e, "target");
    for (Dialect d : {Dialect::Vasm, Dialect::Gas, Dialect::Devpac3, Dialect::Madmac})
      for (std::uint8_t cpu : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(fmt::format("{} {} {} dialect {} cpu {}", e.branch, e.bytes,
                                 e.forward ? "forward" : "back", static_cast<int>(d), cpu));
        ++cases;
        taken += expect_same(text, options_for(d, cpu, switch_bit::kDefaultMask));
      }
  }
  // Only the branches out of the word range go the general way.
  EXPECT_GT(taken, cases * 3 / 4);
}

// Branches whose form depends on the forms of the branches they jump
// over: a short branch over 124 bytes and an inner branch is short only
// while the inner one is; the inner one goes to a label near by or far
// away, before or after; chains of them grow one another.
TEST(StraightRoad, BranchesOverBranchesAssembleAsTheRounds) {
  install_recording_stages();
  struct Case {
    std::string text;
    const char* what;
  };
  const std::string far = filler(300);
  const Case kCases[] = {
      {"\tbra out\n" + filler(124) + "\tbne near\nnear:\n\tnop\nout:\n\trts\n", "inner to next"},
      {"\tbra out\n" + filler(124) + "\tbne away\nout:\n" + far + "away:\n\trts\n",
       "inner far forward"},
      {"back:\n" + far + "\tbra out\n" + filler(124) + "\tbne back\nout:\n\trts\n",
       "inner far back"},
      {"\tbra out\n" + filler(120) + "\tbeq away\n\tbne away\nout:\n" + far + "away:\n\trts\n",
       "two inner far"},
      {"\tbra o1\n\tbra o2\n\tbra o3\n" + filler(118) +
           "\tbne away\no1:\n\tnop\no2:\n\tnop\no3:\n" + far + "away:\n\trts\n",
       "chain"},
      {"top:\n" + filler(120) + "\tbne away\n\tbra top\n" + far + "away:\n\trts\n",
       "back over a growing one"},
  };
  for (const Case& c : kCases)
    for (Dialect d : {Dialect::Vasm, Dialect::Devpac3})
      for (std::uint8_t cpu : {0, 2}) {
        SCOPED_TRACE(fmt::format("{} dialect {} cpu {}", c.what, static_cast<int>(d), cpu));
        EXPECT_TRUE(expect_same(c.text, options_for(d, cpu, switch_bit::kDefaultMask)));
      }
}

// Lines of a generated unit. The plain ones first; the rest are near
// misses, each of which must send the unit the general way.
const std::vector<std::string> kPlainLines = {
    "move.l d1,d2",
    "addi.w #300,d3",
    "lea 10(a1),a2",
    "move.w 8(a3),d4",
    "cmpi.l #1001,d5",
    "subq.l #3,d6",
    "nop",
    "moveq #-1,d7",
    "clr.l d0",
    "tst.w (a0)+",
    "add.l #100000,d1",
    "move.l #5,d2",
    "lea 4(a2),a2",
    "adda.w #8,a3",
    "lsl.w #2,d1",
    "and.w #$ff,d2",
    "move.b d0,-(a1)",
    "swap d3",
    "ext.l d4",
    "pea 12(a6)",
    "move.l 0(a0),d0",
    "add.w #-1,d2",
    "rts",
    "eor.w d0,d1",
    "neg.l d5",
    "add.l #4,d1",
    "sub.w #8,a2",
    "adda.l #100,a1",
    "cmp.w #3,d0",
    "lea 3(a4),a4",
};
const std::vector<std::string> kNearMisses = {
    "bsr {}",
    "dbra d0,{}",
    "bne.s {}",
    "bra.w {}",
    "jmp {}",
    "dc.w 1",
    "dc.b 1",
    "even",
    "data",
    "bss",
    "move.l #{},d0",
    "lea {}(pc),a0",
    "bra {}+2",
    "bra nowhere",
    "xdef {}",
    "mulu.w d0,d1",
    "movem.l d0-d1,-(sp)",
    "{} equ 4",
    "cmpa.l a0,a1",
    "bra 1f",
    "section foo",
    "move.l d0,$400.w",
};

std::string generated_unit(std::mt19937& rng, int lines, bool miss) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const int labels = lines / 5 + 1;
  auto label = [&] { return fmt::format("L{}", pick(labels)); };
  const bool text_first = pick(2) == 0;
  std::string src = text_first ? "\t.text\n" : "";
  const int missed_at = miss ? static_cast<int>(pick(lines)) : -1;
  int defined = 0;
  for (int i = 0; i < lines; ++i) {
    if (i * labels / lines >= defined) {
      // Each label has a local one beside it, right after it or a line on.
      src += fmt::format("L{}:\n", defined++);
      if (pick(2) == 0) src += "\t" + kPlainLines[pick(kPlainLines.size())] + "\n";
      src += fmt::format(".loc{}:\n", defined);
    }
    if (i == missed_at) {
      src +=
          "\t" + fmt::format(fmt::runtime(kNearMisses[pick(kNearMisses.size())]), label()) + "\n";
      continue;
    }
    switch (pick(8)) {
      case 0:
        src += fmt::format("\t{} {}\n", pick(2) ? "bne" : "bra", label());
        break;
      case 1:
        src += fmt::format("\tbeq .loc{}\n", defined);
        break;
      case 2:
        src += filler(static_cast<int>(pick(3) * 60));
        break;
      default:
        src += "\t" + kPlainLines[pick(kPlainLines.size())] + "\n";
        break;
    }
  }
  while (defined < labels) src += fmt::format("L{}:\n", defined++);
  if (pick(2)) src += "\tnop\n";
  return src;
}

// Generated units: the clean ones in the default settings of their
// dialect must take the road; every one must agree with the rounds.
TEST(StraightRoad, GeneratedUnitsAssembleAsTheRounds) {
  install_recording_stages();
  std::mt19937 rng(1812);
  int clean = 0, clean_taken = 0, missed_taken = 0, missed = 0;
  struct Setting {
    Dialect dialect;
    std::uint32_t switches;
    OutputKind output;
  };
  const Setting kSettings[] = {
      {Dialect::Vasm, switch_bit::kDefaultMask, OutputKind::Elf},
      {Dialect::Gas, switch_bit::kGnuAsMask, OutputKind::Elf},
      {Dialect::Devpac3, switch_bit::kDefaultMask, OutputKind::Gst},
      {Dialect::Devpac2, switch_bit::kDefaultMask, OutputKind::Dri},
      {Dialect::Madmac, switch_bit::kDefaultMask, OutputKind::Aout},
      {Dialect::Vasm, 0, OutputKind::Elf},
      {Dialect::Vasm, switch_bit::kDefaultMask | switch_bit::kLeaToAddq, OutputKind::RawImage},
      {Dialect::Mri, switch_bit::kDefaultMask, OutputKind::Hunk},
  };
  for (int round = 0; round < 40; ++round) {
    const bool miss = round % 2 == 1;
    const std::string src = generated_unit(rng, 60 + round * 7, miss);
    for (const Setting& s : kSettings) {
      const auto cpu = static_cast<std::uint8_t>(round % 6);
      SCOPED_TRACE(fmt::format("round {} dialect {} switches {:#x} output {} cpu {}\n{}", round,
                               static_cast<int>(s.dialect), s.switches, static_cast<int>(s.output),
                               cpu, src));
      const bool taken = expect_same(src, options_for(s.dialect, cpu, s.switches, s.output));
      if (miss) {
        ++missed;
        missed_taken += taken;
      } else {
        ++clean;
        clean_taken += taken;
      }
    }
  }
  EXPECT_GT(clean_taken, clean / 2);
  EXPECT_EQ(missed_taken, 0) << "of " << missed;
}

// The empty unit, one of labels only and a branch to the unit's end take
// the road. Units that would be reported (a label defined twice, a branch
// out of range, a branch to no label, a label of a name the dialect
// defines) and settings the road does not take (listing, ColdFire, a
// define, the historical GST object) go the general way.
TEST(StraightRoad, TakesOnlyUnitsItIsSureOf) {
  install_recording_stages();
  const std::string clean = "L1:\n\tmove.l d0,d1\n\tbne L1\n\tbra L2\n\tnop\nL2:\n\trts\n";
  struct Case {
    std::string text;
    bool listing = false;
    std::uint8_t cpu = 0;
    bool define = false;
    bool taken = false;
    Dialect dialect = Dialect::Vasm;
    OutputKind output = OutputKind::Elf;
  };
  const Case kCases[] = {
      {clean, false, 0, false, true},
      {"", false, 0, false, true},
      {"only:\nlabels::\n\t.text\n", false, 0, false, true},
      {"\tbra end\nend:\n", false, 0, false, true},
      {clean, true, 0, false, false},
      {clean, false, 6, false, false},
      {clean, false, 0, true, false},
      {clean, false, 0, false, false, Dialect::Gstasm, OutputKind::Gst},
      {"__G2:\n\tnop\n", false, 0, false, false, Dialect::Devpac2},
      {"__G2:\n\tnop\n", false, 0, false, true, Dialect::Vasm},
      {clean, false, 0, false, true, Dialect::Gstasm, OutputKind::Elf},
      {"L1:\n\tnop\nL1:\n\tbra L1\n", false, 0, false, false},
      {"\tbra L9\nL1:\n\tnop\n", false, 0, false, false},
      {"\tbra far\n" + filler(40000) + "far:\n\tnop\n", false, 0, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    AsmOptions o = options_for(c.dialect, c.cpu, switch_bit::kDefaultMask, c.output);
    o.listing = c.listing;
    if (c.define) o.defines.emplace_back("LEVEL", 2);
    EXPECT_EQ(expect_same(c.text, o), c.taken);
  }
}

}  // namespace
}  // namespace asm_core
