// Pass 2 as a replay of the statements the probe pass ran.
//
// The layout pass runs the same statements in the same order as the probe
// pass; what changes is only where relaxation moved things. An instruction
// statement whose surroundings are plain (no macro of its name, no
// register aliases or OPSYN synonyms to re-read it with, no recorder)
// needs none of the dispatcher's machinery: it is converted to its typed
// record and encoded through the typed entry of the target CPU, with the
// dispatcher's prologue, label and epilogue done in the same order, so the
// bytes, relocations and reports are those of a full re-run. A line of
// plain labels only has its labels defined in the same way. Everything
// else, and every record the typed road declines, goes through the
// dispatcher as in a full re-run.
//
// With scheduling asked for, runs of consecutive equal-size instructions
// without labels or relocations are reordered by the list scheduler as
// they are emitted.
#include "680x0/instr_kind.hpp"
#include "asm-core/directives.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/file_operands.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/listing.hpp"
#include "asm-core/source.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

bool is_instruction(std::uint8_t k) {
  return k == stmt_kind::kInstruction || k == stmt_kind::kMarkedInstruction;
}

// The statement numbering the dispatcher keeps for the expansion contexts.
void count_statement(PassState& state) {
  if (state.expansion_stack.empty()) {
    ++state.top_level_counter;
  } else {
    ++state.expansion_stack.back().children;
  }
}

// The typed record of an instruction statement that the replay may encode
// directly: the dispatcher would run it as a plain instruction (no frame,
// no re-parse, no alias repair, no OPSYN, no recorder capture), so doing
// its steps here gives the same result.
std::optional<TypedInstr> replay_record(const PassState& state, const AsmStatement& s) {
  if (!is_instruction(s.kind) || state.recorder || state.settings.cpu == 6) return std::nullopt;
  if (!state.alias_names.empty() || !state.opsyn.empty() || state.opsyn_present)
    return std::nullopt;
  // A statement of a directive-like mnemonic (XDEF, ALIGN, ...) has no
  // instruction kind, so decode_statement declines it below.
  if (state.macros.is_macro_name(s.mnemonic)) return std::nullopt;
  if (s.label.present() && !s.label.name.empty() && state.macros.is_defined(s.label.name))
    return std::nullopt;
  for (const AsmOperand& op : s.operands)
    if (op.kind == operand_kind::kEmpty) return std::nullopt;
  return mnemonic::decode_statement(s);
}

// A line of labels only that the dispatcher would run as just that: no
// macro of the label's name to call, no OPSYN synonym to re-read it with,
// no recorder, no listing line. All the layout pass does for it is
// defining its labels.
bool plain_labels(const PassState& state, const AsmStatement& s) {
  if (s.kind != stmt_kind::kLabelsOnly || state.recorder || state.listing_cpus) return false;
  if (state.opsyn_present || !state.opsyn.empty()) return false;
  return !s.label.present() || s.label.name.empty() || !state.macros.is_defined(s.label.name);
}

// The dispatcher's steps for such a line, in its order.
void define_plain_labels(PassState& state, const AsmStatement& s, AsmDiagnosticSink& sink) {
  count_statement(state);
  define_statement_label(state, s, true, sink);
  state.pending_alignment_marker = false;
  tape_of(state).pending_align.reset();
}

struct Placed {
  bool encoded = false;
  bool relocated = false;
  std::uint32_t offset = 0, size = 0;
};

// The steps of the dispatcher and of the instruction statement handler
// for a plain instruction, around the typed entry, in the dispatcher's
// order.
Placed encode_record(PassState& state, const TypedInstr& t, AsmDiagnosticSink& sink) {
  const AsmStatement* s = t.statement;
  Placed placed;
  if (s) resolve_file_operands(state, s, 1);
  if (state.settings.auto_even != 0 && !state.sections.offset_block) {
    if (s) {
      align_checked(state, 2, *s, sink);
    } else {
      align_instruction_word(state, t.span_start, t.span_start + t.span_len, true, sink);
    }
  }
  if (s) define_statement_label(state, *s, true, sink);
  state.pending_alignment_marker = false;
  std::optional<StatementPosition> listed;
  if (s && state.listing_cpus) listed = statement_position(state);

  const std::uint32_t location = section_address(state);
  const std::uint32_t offset = section::current_offset(state.sections);
  const std::size_t relocs = section::current(state.sections).relocs.size();
  const bool bss = !state.sections.current_is_extra && state.sections.current_standard == 2;
  const std::uint32_t saved_mask = state.settings.switch_mask;
  if (s && s->kind == stmt_kind::kMarkedInstruction) state.settings.switch_mask = 0;
  ExprContext ctx = instruction_context(state, true);
  const EncodeSettings settings = encode_settings(state);
  const std::uint8_t answer = encode_replayed_by_cpu(
      t, ctx, state.sections, state.symbols, settings, sink, state.inputs.current_file_name);
  state.settings.switch_mask = saved_mask;

  if (answer == 2) {
    // The typed road declined before writing anything: the statement runs
    // as the dispatcher runs it. Alignment is done and the label stands at
    // the same place; defining it again in the layout pass is silent.
    if (s) {
      dispatch_statement(state, *s, true, sink);
    } else {
      error::report_error(sink, DiagnosticCategory::Internal, state.inputs.current_file_name,
                          t.span_start, t.span_start + t.span_len,
                          "internal error: synthetic instruction could not be encoded by the "
                          "typed path");
    }
    return placed;
  }
  if (s) count_statement(state);
  if (answer == 1) {
    if (s) {
      check_cpu(state, *s, 255, sink);
      if (dialect_pass_flags_for(state.settings.dialect).record_instruction_starts)
        section::current(state.sections).word_sites.push_back(offset);
    }
    if (!bss) queue_cycle_entry(state, location, offset);
    placed.encoded = true;
    placed.offset = offset;
    placed.size = section::current_offset(state.sections) - offset;
    placed.relocated = section::current(state.sections).relocs.size() != relocs;
  }
  state.pending_alignment_marker = false;
  if (listed) record_listing_line(state, *s, *listed);
  tape_of(state).pending_align.reset();
  return placed;
}

// Whether an instruction may join a run the scheduler reorders: written
// without a label as a plain instruction, in the text section, not a
// change of control flow, with only register, simple memory, absolute and
// immediate operands.
bool schedulable(const PassState& state, const TypedInstr& t) {
  const AsmStatement* s = t.statement;
  if (!s || s->kind != stmt_kind::kInstruction) return false;
  if (s->label.present() || !s->extra_labels.empty()) return false;
  if (state.sections.current_is_extra || state.sections.current_standard != 0) return false;
  using m680x0::InstrKind;
  static constexpr InstrKind kFlow[] = {
      InstrKind::Bra, InstrKind::Bsr, InstrKind::Bcc, InstrKind::Dbcc, InstrKind::Jmp,
      InstrKind::Jsr, InstrKind::Rts, InstrKind::Rtr, InstrKind::Rte,  InstrKind::Rtd};
  for (InstrKind k : kFlow)
    if (t.kind == m680x0::kind_code(k)) return false;
  for (const AsmOperand& op : s->operands) {
    const std::uint8_t k = op.kind;
    if (!(k <= 7 || (k >= 13 && k <= 15))) return false;
  }
  return true;
}

}  // namespace

bool full_rerun_needed(const PassState& state) {
  return full_rerun_wanted(state.settings) || state.settings.gst_historical || state.opsyn_present;
}

void encode_typed_instruction(PassState& state, const TypedInstr& instr, AsmDiagnosticSink& sink) {
  (void)encode_record(state, instr, sink);
}

void run_fast_replay(PassState& state, AsmDiagnosticSink& sink) {
  start_pass(state, true);
  const bool scheduling = scheduling_wanted(state.settings) && !state.listing_cpus;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> batch;
  {
    StatementFiles files(state);
    for (const AsmStatement& statement : *state.inputs.statements) {
      files.enter(statement);
      if (auto record = replay_record(state, statement)) {
        const bool joins = scheduling && schedulable(state, *record);
        if (!joins) reschedule_equal_size_run(state, batch);
        const Placed placed = encode_record(state, *record, sink);
        if (joins) {
          if (!placed.encoded || placed.relocated ||
              (!batch.empty() && placed.size != batch.front().second)) {
            reschedule_equal_size_run(state, batch);
          }
          if (placed.encoded && !placed.relocated) batch.emplace_back(placed.offset, placed.size);
        }
      } else if (plain_labels(state, statement)) {
        reschedule_equal_size_run(state, batch);
        define_plain_labels(state, statement, sink);
      } else {
        reschedule_equal_size_run(state, batch);
        dispatch_statement(state, statement, true, sink);
      }
    }
  }
  reschedule_equal_size_run(state, batch);
}

}  // namespace asm_core::encoder
