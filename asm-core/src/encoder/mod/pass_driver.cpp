// The pass driver: rounds of a probe pass and a layout, until the layout
// decides what the probe pass decided.
//
// Conditionals, repeat counts and equates may depend on symbols defined
// further down, so one walk is not enough. Each round starts from the
// symbols the previous round's last pass defined and nothing else; a round
// is final when its layout trace equals its probe trace. A round that
// repeats an earlier one exactly (same trace, same symbols) can never
// settle, and neither can a source that has not settled in 64 rounds.
// Only the last round's diagnostics are returned: those of abandoned
// rounds describe values that were not yet known.
#include "asm-core/assemble.hpp"
#include "asm-core/directives.hpp"
#include "asm-core/elf.hpp"
#include "asm-core/listing.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/size_opt.hpp"
#include "asm-core/stages.hpp"
#include "asm-core/straight_road.hpp"

namespace asm_core::encoder {
namespace {

constexpr std::uint32_t kRoundLimit = 64;
constexpr std::string_view kNotConverged = "conditional execution did not converge";

struct RoundKey {
  DecisionTrace trace;
  std::vector<SnapshotRecord> snapshot;
};

bool keys_equal(const RoundKey& a, const RoundKey& b) {
  return traces_equal(a.trace, b.trace) && a.snapshot == b.snapshot;
}

bool probe_left_nothing_pending(const PassState& state) {
  if (!state.pending.empty()) return false;
  for (const auto& e : state.probe_trace) {
    if (std::holds_alternative<TraceCondition>(e) || std::holds_alternative<TraceOffset>(e)) {
      return false;
    }
  }
  return true;
}

void fail_round(PassState& state, AsmDiagnosticSink& sink, DiagnosticCategory category,
                std::string_view message) {
  error::emit(sink, error::make_error(category, state.inputs.current_file_name, 0, 0, message));
}

}  // namespace

bool run_rounds(PassState& state, AsmDiagnosticSink& sink) {
  const AsmDiagnosticSink entry = sink;
  std::vector<RoundKey> history;
  std::uint32_t round = 0;
  for (;;) {
    sink = entry;
    reset_round(state);
    run_pass(state, false, sink);

    bool result = false;
    if (!sink.has_errors) {
      result = run_layout(state, sink, false);
    } else if (!probe_left_nothing_pending(state)) {
      // The errors may come from values not known yet: let the layout
      // decide on a fresh sink, and keep the probe's reports only when
      // the layout confirms them.
      AsmDiagnosticSink probe = std::move(sink);
      sink = error::new_sink(probe.policy);
      result = run_layout(state, sink, probe.has_symbol_redef_error);
      if (!result && !state.rerun) {
        error::keep_symbol_redef_errors(probe);
        error::merge_sink(probe, std::move(sink));
        sink = std::move(probe);
      }
    }

    if (state.shared_state_poisoned->exchange(false)) {
      fail_round(state, sink, DiagnosticCategory::Internal,
                 "internal: SETSTR state lock was poisoned");
      flush_host_hooks(state);
      return false;
    }
    if (result || !state.rerun) {
      flush_host_hooks(state);
      return result;
    }

    RoundKey key;
    key.trace = state.layout_trace;
    SymbolTable carried = symbol::carry_over(std::move(state.symbols));
    state.symbols = SymbolTable{};
    symbol::snapshot(carried, key.snapshot);
    for (const auto& earlier : history) {
      if (keys_equal(earlier, key)) {
        fail_round(state, sink, DiagnosticCategory::MacroError, kNotConverged);
        return false;
      }
    }
    history.push_back(std::move(key));

    PassState next = next_round_state(state, std::move(carried));
    state = std::move(next);
    if (++round == kRoundLimit) {
      fail_round(state, sink, DiagnosticCategory::MacroError, kNotConverged);
      return false;
    }
  }
}

namespace {

// The pass stage seen by the assembler's entry: a pass state built from
// the run's context, the rounds, and the final round's results handed back.
void run_passes(PassContext& ctx, AsmDiagnosticSink& sink) {
  PassState state =
      new_pass_state(ctx.fs, ctx.statements, ctx.expanded_text, ctx.expanded_text, ctx.file_name,
                     ctx.settings, ctx.include_dirs, ctx.opsyn_present, &ctx.facts);
  seed_include_once(state, ctx.once_set);
  if (ctx.listing_cpus) select_cycle_cpus(state, *ctx.listing_cpus);
  state.defines = ctx.defines;
  state.shared_state = ctx.shared_state;
  state.line_table = ctx.source_map;
  state.path_aliases = ctx.path_aliases;
  state.dependencies = std::move(ctx.dependencies);
  state.symbols = std::move(ctx.symbols);
  // A unit of plain statements needs no rounds.
  if (straight::assemble(state, sink) || run_rounds(state, sink)) emit_debug_line(state);
  ctx.listing = std::move(state.listing);
  ctx.comment_text = state.comment_text;
  ctx.unit_origin = state.unit_origin;
  ctx.sections = std::move(state.sections);
  ctx.symbols = std::move(state.symbols);
  ctx.dependencies = std::move(state.dependencies);
  ctx.prg_flags = state.prg_flags;
  ctx.module_text = state.module_name;
}

bool probe_statement(const AsmStatement& statement, const PassSettings& settings) {
  return probe_instruction(nullptr, {}, {}, settings, statement);
}

}  // namespace

stages::PassStage pass_stage() {
  stages::PassStage st;
  st.apply_size_optimizations = &size_opt::apply_size_optimizations;
  st.run_passes = &run_passes;
  st.probe_statement = &probe_statement;
  return st;
}

void install_stages() {
  stages::Stages s;
  s.parser = parser::parser_stage();
  s.passes = pass_stage();
  stages::install(std::move(s));
  elf::install_writer();
}

}  // namespace asm_core::encoder
