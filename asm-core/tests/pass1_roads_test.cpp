// The probe pass runs plain instructions and label lines on short roads
// beside the dispatcher's general road. Both roads must leave the same
// probe pass behind (tape, sections, symbols, journal, trace, reports)
// and the same assembly (object, listing, PRINT output, reports), over
// the data corpus and over generated sources that mix the shapes the
// short roads take with the near misses they must leave to the general
// road.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "asm-core/assemble.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/stages.hpp"
#include "asm-core/tape.hpp"
#include "support/assembly_outcome.hpp"
#include "support/corpus_options.hpp"
#include "support/section_text.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

constexpr std::uint8_t kGeneralRoad = 0x10;
// The passes check the rarely changing state afresh for every statement.
constexpr std::uint8_t kNoMemos = 0x40;
// Every alignment takes the section's general alignment.
constexpr std::uint8_t kGeneralAlignment = 0x80;

// What the probe pass of the first round left: the tape, the sections,
// the symbols and journal, the trace and the reports, as text.
struct ProbeRecord {
  std::string text;
  std::uint64_t plain = 0;
};

std::string dump_probe(const encoder::PassState& state, const AsmDiagnosticSink& sink) {
  std::string out;
  if (state.tape) {
    const LayoutTape& t = *state.tape;
    for (std::size_t n = 0; n < t.items.size(); ++n) {
      const TapeItem& i = t.items[n];
      const TapeFit fit = tape::fit_of(t, n);
      out += fmt::format(
          "item {}..{} al {}+{} frag {} run {} at {} size {}/{} org {} "
          "key {}:{} kind {}\n",
          i.source_start, i.source_end, fit.alignment, fit.alignment_offset, i.fragment, i.run,
          i.start, i.recorded_size, i.layout_size, fit.org_target, i.key.kind, i.key.payload,
          i.item_kind);
    }
    for (const StagedFragment& f : t.fragments) {
      out += fmt::format(
          "fragment {}:{} {}..{} kind {} forms {} {} {} {} {} target {} {} pool {}\n", f.key_kind,
          f.key_index, f.span_start, f.span_end, f.candidate_kind, f.derived_form, f.recorded_form,
          f.lowest_form, f.highest_form, f.encoder_form, f.fixed_target, f.addend, f.pool_mark);
    }
    for (const SectionRun& r : t.runs)
      out += fmt::format("run {}:{} at {} from {} fixed {}\n", r.key.kind, r.key.payload, r.start,
                         r.first_item, r.fixed_origin);
    for (const TapeLabel& l : tape::labels_this_pass(t))
      out += fmt::format("label {} {}:{} run {} item {} value {}\n", tape::label_name(t, l),
                         l.key.kind, l.key.payload, l.run, l.item_index, l.value);
    for (const TapeEquate& e : t.equates)
      out += fmt::format("equate {} item {} order {} {}\n", tape::equate_name(t, e), e.item_index,
                         e.order1, e.order2);
    out += fmt::format("pool {}\ndepth {} tape_length {}\n", t.pool.size(), t.depth,
                       state.tape_length);
    for (const StatementNote& n : t.notes)
      out += fmt::format("note {} key {} quiet {}\n", n.first_item, n.key, n.quiet);
    for (const EncodingKey& k : t.keys)
      out += fmt::format("key mask {} cpu {} fpu {} dialect {} pic {} even {} switch {}\n",
                         k.switch_mask, k.cpu, k.fpu, k.dialect, k.pic_mode, k.auto_even,
                         k.encoder_switch);
  }
  const SectionSet& set = state.sections;
  out += fmt::format("selection {} {} {}\n", set.current_is_extra, set.current_extra,
                     set.current_standard);
  out += "text\n" + testing::section_text(set.text) + "data\n" + testing::section_text(set.data) +
         "bss\n" + testing::section_text(set.bss);
  for (const NamedSection& e : set.extras) out += e.name + "\n" + testing::section_text(e.section);
  std::vector<SnapshotRecord> symbols;
  symbol::snapshot(state.symbols, symbols);
  for (const SnapshotRecord& r : symbols)
    out += fmt::format("symbol {} {} {}\n", r.name, r.value, r.section_code);
  out += fmt::format("journal {} trace {} switches {} counter {} scope {}\n", state.pending.size(),
                     state.probe_trace.size(), state.section_switches.size(),
                     state.top_level_counter, state.scope);
  for (const AsmDiagnostic& d : sink.records)
    out += fmt::format("report {}..{} {}\n", d.start, d.end, d.message);
  return out;
}

ProbeRecord* g_probe = nullptr;

// The pass stage of the test: the probe pass of a first round, recorded,
// then the real passes on the context as the assembler gives it.
void recording_passes(PassContext& ctx, AsmDiagnosticSink& sink) {
  if (g_probe) {
    encoder::PassState state =
        encoder::new_pass_state(ctx.fs, ctx.statements, ctx.expanded_text, ctx.expanded_text,
                                ctx.file_name, ctx.settings, ctx.include_dirs, ctx.opsyn_present);
    encoder::seed_include_once(state, ctx.once_set);
    state.defines = ctx.defines;
    state.line_table = ctx.source_map;
    state.path_aliases = ctx.path_aliases;
    for (const auto& [name, value] : ctx.defines)
      symbol::define_symbol(state.symbols, name, static_cast<std::int32_t>(value),
                            SymbolSection::absolute(), 0, 0);
    AsmDiagnosticSink probe = error::new_sink(sink.policy);
    encoder::reset_round(state);
    encoder::run_pass(state, false, probe);
    g_probe->text = dump_probe(state, probe);
    g_probe->plain = state.plain_statements;
  }
  encoder::pass_stage().run_passes(ctx, sink);
}

void install_recording_stages() {
  testing::install_pass_stage(&recording_passes);
}

struct Outcome {
  ProbeRecord probe;
  std::vector<std::uint8_t> object;
  std::string listing;
  std::vector<std::string> printed;
  std::vector<AsmDiagnostic> diagnostics;
};

Outcome assemble(std::string_view text, AsmOptions o, std::uint8_t switches) {
  Outcome r;
  o.layout_switches[0] = switches;
  o.text_hook = [&](std::uint32_t, std::uint32_t, std::string_view t) {
    r.printed.emplace_back(t);
  };
  g_probe = &r.probe;
  auto out = lib::assemble_in_memory(text, "case.s", o);
  g_probe = nullptr;
  if (out) {
    r.object = std::move(out->object);
    r.listing = out->listing.value_or("");
    r.diagnostics = std::move(out->diagnostics);
  } else {
    r.diagnostics = std::move(out.error());
  }
  return r;
}

void expect_same(const Outcome& a, const Outcome& b) {
  EXPECT_EQ(a.probe.text, b.probe.text);
  EXPECT_EQ(a.object, b.object);
  EXPECT_EQ(a.listing, b.listing);
  EXPECT_EQ(a.printed, b.printed);
  EXPECT_EQ(a.diagnostics.size(), b.diagnostics.size());
  const std::size_t n = std::min(a.diagnostics.size(), b.diagnostics.size());
  for (std::size_t i = 0; i < n; ++i)
    EXPECT_EQ(a.diagnostics[i], b.diagnostics[i]) << b.diagnostics[i].message;
}

// Both roads, and the short roads without the memos or the aligned-word
// shortcut, over one source; the number of statements the short roads
// took.
std::uint64_t expect_same_roads(std::string_view text, const AsmOptions& o) {
  const Outcome plain = assemble(text, o, 0);
  const Outcome general = assemble(text, o, kGeneralRoad);
  EXPECT_EQ(general.probe.plain, 0u);
  expect_same(plain, general);
  for (const std::uint8_t switches : {kNoMemos, kGeneralAlignment}) {
    SCOPED_TRACE(fmt::format("switches {:#x}", switches));
    expect_same(plain, assemble(text, o, switches));
  }
  return plain.probe.plain;
}

TEST(Pass1Roads, ShortRoadsMatchTheGeneralRoadOverTheCorpus) {
  install_recording_stages();
  const auto files = testing::corpus_and_seed_files();
  ASSERT_GT(files.size(), 50u);
  std::uint64_t plain = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const std::string text = test_support::read_file_bytes(path);
    for (bool listing : {false, true}) {
      AsmOptions o = testing::corpus_options(text);
      o.listing = listing;
      plain += expect_same_roads(text, o);
    }
  }
  EXPECT_GT(plain, 1000u);
}

// Generated sources: plain instructions and label lines between what the
// short roads must leave alone or must survive (odd data before an
// instruction, equates, section switches, alignment, OFFSET blocks,
// macros, among them macros of instruction names, repeat blocks,
// instructions that fail).
std::string generated_source(std::mt19937& rng, bool gas) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const char* const kPlain[] = {
      "move.l d0,d1",
      "addi.w #5,d2",
      "lea 8(a0),a1",
      "move.w 6(a1),d3",
      "cmpi.l #1000,d4",
      "subq.l #1,d5",
      "nop",
      "rts",
      "moveq #3,d0",
      "clr.l -(a7)",
      "move.l (a0)+,d6",
      "jsr sub",
      "move.l #L1,a0",
      "pea L2(pc)",
      "lsl.w #2,d1",
      "tst.b 1(a0,d1.w)",
      "move.l $400.w,d0",
      "mulu.w #3,d2",
      "dbra d0,L1",
      "move.b d0,d1",
      "movem.l d0-d3,-(sp)",
      "add.l d1,d2",
      "inc d3",
      "clr.w d7",
  };
  const char* const kOther[] = {
      "dc.b 1",
      "dc.w 2,3",
      "ds.b 3",
      "even",
      "cnop 0,4",
      "align 2",
      "data",
      "text",
      "bss",
      "section extra",
      "section text",
      "dc.l L1",
      "move.l d0",
      "frob d0,d1",
      "moveq #300,d0",
      "bra nowhere",
      "rept 2\n\tnop\n\tendr",
      "if 1\n\taddq.w #1,d0\n\tendif",
      "inc d4",
      "clr.w d6",
      "dc.b 'ab',0",
      "ds.w 1",
      "xdef sub",
      "offset 0\nfld\tds.w 1\n\ttext",
      "org $1000",
      "fail oops",
      // Changes of the settings instructions are encoded under.
      "opt p=68020",
      "opt p=68000",
      "mc68020",
      "mc68000",
      "pic",
  };
  std::string out;
  // A macro of a name that is no instruction, and one of an instruction's
  // name, defined at a random point.
  const std::size_t inc_at = pick(40), clr_at = pick(40);
  int label = 0;
  for (std::size_t line = 0; line < 40; ++line) {
    if (line == inc_at)
      out +=
          gas ? ".macro inc r\n\taddq.l #1,\\r\n.endm\n" : "inc\tmacro\n\taddq.l #1,\\1\n\tendm\n";
    if (line == clr_at)
      out += gas ? ".macro clr r\n\tmoveq #0,\\r\n.endm\n" : "clr\tmacro\n\tmoveq #0,\\1\n\tendm\n";
    switch (pick(6)) {
      case 0:
        out += fmt::format("L{}:\n", ++label);
        break;
      case 1:
        out += fmt::format("L{}:\t{}\n", ++label, kPlain[pick(std::size(kPlain))]);
        break;
      case 2:
        out += fmt::format("\t{}\n", kOther[pick(std::size(kOther))]);
        break;
      case 3:
        out += fmt::format("X{}\tequ\tL{}-L{}\n", line, 1 + pick(4), 1 + pick(4));
        break;
      default:
        out += fmt::format("\t{}\n", kPlain[pick(std::size(kPlain))]);
        break;
    }
    if (pick(8) == 0) out += fmt::format("\tbne\tL{}\n", 1 + pick(label + 2));
  }
  out += "sub:\trts\nL1:\nL2:\nL3:\nL4:\n\tnop\n";
  return out;
}

TEST(Pass1Roads, ShortRoadsMatchTheGeneralRoadOverGeneratedSources) {
  install_recording_stages();
  struct Target {
    Dialect dialect;
    std::uint8_t cpu;
  };
  const Target kTargets[] = {
      {Dialect::Vasm, 0},   {Dialect::Devpac3, 0}, {Dialect::Madmac, 0},
      {Dialect::Alcyon, 0}, {Dialect::Vasm, 2},    {Dialect::Vasm, 6},
      {Dialect::Gas, 0},    {Dialect::Devpac1, 0}, {Dialect::Brainstorm, 0},
  };
  std::mt19937 rng(20261217);
  std::uint64_t plain = 0;
  for (const Target& t : kTargets) {
    for (int n = 0; n < 25; ++n) {
      const std::string text = generated_source(rng, t.dialect == Dialect::Gas);
      SCOPED_TRACE(fmt::format("dialect {} cpu {}\n{}", static_cast<int>(t.dialect), t.cpu, text));
      AsmOptions o = lib::default_options();
      o.fixed_date = 0;
      o.fixed_time = 0;
      o.dialect = t.dialect;
      o.cpu = t.cpu;
      o.listing = n % 5 == 0;
      if (n % 7 == 3) o.output = OutputKind::RawImage;
      plain += expect_same_roads(text, o);
    }
  }
  EXPECT_GT(plain, 2000u);
}

// The file of each statement of a unit assembled from several files: a
// statement entered after one that ran on a short road (kept) finds the
// name that statement had, unless it lies in another file; after any
// other statement the name may have been changed and is set again.
TEST(Pass1Roads, StatementFilesKeepTheNameOnlyAfterShortRoads) {
  const std::string text(30, ' ');
  const std::vector<AsmStatement> none;
  const PassSettings settings;
  encoder::PassState state =
      encoder::new_pass_state(nullptr, none, text, text, "main.s", settings, {});
  SourceMap map;
  map.segments = {{"", 0, 1}, {"a.s", 10, 1}, {"b.s", 20, 1}};
  state.line_table = &map;
  struct Step {
    std::uint32_t start;
    bool kept;
    std::string_view changed;  // the name the statement before left, if any
    std::string_view file;
  };
  const Step kSteps[] = {
      {1, false, "", "main.s"}, {2, true, "", "main.s"},   {11, true, "", "a.s"},
      {12, true, "", "a.s"},    {13, false, "x.s", "a.s"}, {21, true, "", "b.s"},
      {3, true, "", "main.s"},  {4, false, "", "main.s"},  {22, false, "y.s", "b.s"},
      {23, true, "", "b.s"},    {14, false, "a.s", "a.s"}, {15, true, "", "a.s"},
  };
  {
    encoder::StatementFiles files(state);
    for (const Step& step : kSteps) {
      SCOPED_TRACE(step.start);
      if (!step.changed.empty()) state.inputs.current_file_name = std::string(step.changed);
      AsmStatement s;
      s.span_start = step.start;
      s.span_end = step.start + 1;
      files.enter(s, step.kept);
      EXPECT_EQ(state.inputs.current_file_name, step.file);
    }
  }
  EXPECT_EQ(state.inputs.current_file_name, "main.s");
}

}  // namespace
}  // namespace asm_core
