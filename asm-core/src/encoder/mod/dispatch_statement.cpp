// The statement dispatcher: the one place every statement of every pass
// goes through.
//
// In the probe pass each statement that is not an expansion frame is
// bracketed by the tape's begin and end, so that what it emitted becomes
// tape items; the prologue (word alignment, ORG) is measured on its own
// because a label stands after it. Expansion frames (macro calls, repeat
// blocks, conditionals, includes) are not recorded themselves: the
// statements they run are. The order within one statement is fixed and
// pass 2 repeats it exactly, so the layout pass 2 writes is the layout the
// probe pass recorded, moved by relaxation.
#include <fmt/format.h>

#include "asm-core/directives.hpp"
#include "asm-core/file_operands.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/listing.hpp"
#include "asm-core/recorder.hpp"
#include "asm-core/source.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

using K = StatementKind;

bool upper_eq(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

bool is_instruction(std::uint8_t k) {
  return k == stmt_kind::kInstruction || k == stmt_kind::kMarkedInstruction;
}

bool opens_frame(PassState& state, const AsmStatement& s) {
  const auto k = kind_of(s);
  switch (k) {
    case K::Align:
      return state.macros.is_defined("ALIGN");
    case K::Include:
    case K::MacroCall:
    case K::Rept:
    case K::RepeatUntil:
    case K::While:
    case K::Irp:
    case K::Irpc:
    case K::Conditional:
      return true;
    case K::Fail:
      return s.flag == 0 && (state.macros.is_defined("fail") || state.macros.is_defined("error"));
    case K::Instruction:
    case K::MarkedInstruction:
      return state.macros.is_macro_name(s.mnemonic) && !probe_instruction_in_state(state, s);
    case K::LabelsOnly:
      return label_is_macro_call(state, s);
    default:
      return false;
  }
}

bool measures_padding(PassState& state, const AsmStatement& s) {
  const auto k = kind_of(s);
  switch (k) {
    case K::Even:
    case K::Odd:
    case K::Balign:
    case K::P2align:
    case K::Cnop:
      return true;
    case K::Align:
      return !state.macros.is_defined("ALIGN");
    case K::Instruction:
    case K::MarkedInstruction:
      return upper_eq(s.mnemonic, "ALIGN") && !state.macros.is_defined("ALIGN");
    default:
      return false;
  }
}

std::uint64_t& child_counter(PassState& state) {
  return state.expansion_stack.empty() ? state.top_level_counter
                                       : state.expansion_stack.back().children;
}

struct Selection {
  bool is_extra = false;
  std::uint64_t extra = 0;
  std::uint8_t standard = 0;
  friend bool operator==(const Selection&, const Selection&) = default;
};

Selection selection_of(const SectionSet& set) {
  return Selection{set.current_is_extra, set.current_is_extra ? set.current_extra : 0,
                   set.current_is_extra ? std::uint8_t{0} : set.current_standard};
}

bool must_mark(PassState& state, const AsmStatement& s) {
  const bool in_offset = state.sections.offset_block.has_value();
  const auto k = kind_of(s);
  if (!in_offset) {
    if (k == K::DefineStorage || k == K::DefineConstantBlock) return true;
    // The names first: the probe assembles the statement on the side.
    if (is_instruction(s.kind) &&
        (upper_eq(s.mnemonic, "TXTLONG") || upper_eq(s.mnemonic, "DATLONG") ||
         upper_eq(s.mnemonic, "BSSLONG")) &&
        !probe_macro_named_instruction(state, s))
      return true;
  }
  if (state.deferred_reservations.empty()) return false;
  return state.deferred_reservations.back().tape_item == tape_of(state).items.size();
}

// A statement whose line reads differently now (a label-column macro
// call, an OPSYN synonym, a register list naming an alias) runs as the statements of its new parse, each
// in the file its span lies in. They are kept with the pass state, as
// expansions are: what they define may point into them.
bool run_reparsed(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  // Each needs a label, a source that uses OPSYN or one with aliases.
  if (!s.label.present() && !state.opsyn_present && state.alias_names.empty()) return false;
  auto produced = reparse_label_macro_call(state, s, sink);
  if (!produced) produced = reparse_with_opsyn(state, s);
  if (!produced) produced = reparse_for_register_aliases(state, s);
  if (!produced) return false;
  state.expansion_statements.push_back(
      std::make_unique<std::vector<AsmStatement>>(std::move(*produced)));
  const std::vector<AsmStatement>& statements = *state.expansion_statements.back();
  const bool whole = state.inputs.current_text.data() == state.inputs.whole_text.data();
  for (const AsmStatement& n : statements) {
    const std::string saved = state.inputs.current_file_name;
    if (whole && n.span_start < n.span_end && state.line_table) {
      if (auto f = error::file_name_at(*state.line_table, n.span_start); f && !f->empty())
        state.inputs.current_file_name = std::move(*f);
    }
    dispatch_statement(state, n, layout, sink);
    state.inputs.current_file_name = saved;
    if (stop_requested(state)) break;
  }
  return true;
}

// The short roads of the probe pass. A plain instruction (no macro or
// mnemonic-field directive of its name, no label that names a macro, no
// register aliases or OPSYN synonyms to re-read it with, no recorder) and
// a line of labels only that names no macro are no frame and are not
// parsed again; their prologue, label and execution are the dispatcher's
// steps in the dispatcher's order, without the executor's family layers,
// and they are bracketed on the tape by the plain start and close, which
// record their one item without snapshots. Everything else, and every
// statement once the replay's layout pass runs, takes the general road.
bool plain_surroundings(const PassState& state, const LayoutTape& tape) {
  return !state.recorder && !state.opsyn_present && state.opsyn.empty() &&
         state.sections.stage_state == 0 && !tape.pending_org && !tape.pending_align;
}

void close_plain(PassState& state, LayoutTape& tape, const AsmStatement& s,
                 const tape::PlainStart& start, const Selection& before) {
  state.pending_alignment_marker = false;
  if (!(selection_of(state.sections) == before))
    tape::push_run(tape, current_key(state.sections), section_address(state), false);
  // Neither road takes a statement that must_mark names by its kind or
  // mnemonic: only a reservation deferred to this item marks it.
  const bool mark = !state.deferred_reservations.empty() &&
                    state.deferred_reservations.back().tape_item == tape.items.size();
  tape::end_plain_statement(tape, state.sections, start, tape_item_class(s.kind), s.span_start,
                            s.span_end, mark);
  state.tape_length = static_cast<std::uint32_t>(tape.items.size());
  ++state.plain_statements;
  state.last_plain = &s;
}

bool run_plain_instruction(PassState& state, const AsmStatement& s, AsmDiagnosticSink& sink) {
  if (!is_instruction(s.kind) || !state.alias_names.empty() || state.sections.offset_block)
    return false;
  if (state.macros.is_macro_name(s.mnemonic) || is_directive_like_mnemonic(s.mnemonic) ||
      label_names_macro(state, s))
    return false;
  LayoutTape& tape = tape_of(state);
  tape::PlainStart start;
  if (!plain_surroundings(state, tape) || !tape::plain_start(state.sections, start)) return false;
  ++child_counter(state);
  const Selection before = selection_of(state.sections);
  if (state.settings.auto_even != 0) {
    align_checked(state, 2, s, sink);
    tape::record_plain_prologue(tape, start, s.span_start, s.span_end);
  }
  if (s.label.present() || !s.extra().extra_labels.empty()) define_labels(state, s, false, sink);
  state.pending_alignment_marker = false;
  run_instruction(state, s, false, sink);
  close_plain(state, tape, s, start, before);
  return true;
}

bool run_plain_labels(PassState& state, const AsmStatement& s, AsmDiagnosticSink& sink) {
  if (s.kind != stmt_kind::kLabelsOnly || label_names_macro(state, s)) return false;
  LayoutTape& tape = tape_of(state);
  tape::PlainStart start;
  if (!plain_surroundings(state, tape) || !tape::plain_start(state.sections, start)) return false;
  ++child_counter(state);
  const Selection before = selection_of(state.sections);
  define_labels(state, s, false, sink);
  close_plain(state, tape, s, start, before);
  return true;
}

}  // namespace

std::uint8_t tape_item_class(std::uint8_t k) {
  if ((k >= 2 && k <= 6) || (k >= 15 && k <= 22) || k == 66 || k == 69 || k == 70) return 1;
  if (k == 63 || k == 71) return 0;
  return 2;
}

void record_padding(PassState& state, std::uint32_t start, bool layout) {
  if (!state.trace_recording) return;
  record_trace(state, layout, TracePosition{section_address(state) - start});
}

void record_expansion_context(PassState& state, bool layout) {
  // Only while the GOTO machinery is in use: a target is pending, or a
  // macro whose body has a GOTO is being expanded.
  if (!layout || (!state.goto_target && state.goto_macro_depth == 0)) return;
  ContextStack copy = state.expansion_stack;
  for (auto& f : copy) f.children = 0;
  const std::uint64_t count = child_counter(state);
  state.expansion_history.emplace_back(copy, count);
  if (!copy.empty() && copy.back().flag == 1) {
    copy.back().iteration += 1;
    state.context_set.emplace(std::move(copy), 0);
  }
}

void dispatch_statement(PassState& state, const AsmStatement& s, bool layout,
                        AsmDiagnosticSink& sink) {
  if (!layout && !plain_roads_blocked(state.settings) &&
      (run_plain_instruction(state, s, sink) || run_plain_labels(state, s, sink)))
    return;
  if (state.recorder && recorder_holds_statement(state, s, layout)) return;
  if (run_reparsed(state, s, layout, sink)) return;
  resolve_file_operands(state, &s, 1);
  const bool frame = opens_frame(state, s);
  const std::uint64_t iteration = child_counter(state)++;
  LayoutTape& tape = tape_of(state);
  const bool recorded = !layout && !frame;
  const Selection before = selection_of(state.sections);

  if (frame) {
    ExpansionFrame f;
    f.iteration = iteration;
    if (state.expansion_depth == 0) {
      f.start = s.span_start;
      f.end = s.span_end;
    }
    state.expansion_stack.push_back(f);
    align_and_origin(state, s, layout, sink);
  } else if (recorded) {
    ++tape.depth;
    tape::begin_statement(tape, state.sections);
    const std::uint32_t offset0 = section::current_offset(state.sections);
    const std::uint32_t address0 = section_address(state);
    align_and_origin(state, s, layout, sink);
    const std::uint32_t offset1 = section::current_offset(state.sections);
    const std::uint32_t address1 = section_address(state);
    const bool org = kind_of(s) == K::Org;
    if (org) {
      // ORG either fills the gap up to its address or moves the origin.
      if (offset1 != offset0) {
        tape.pending_org = address1;
      } else if (address1 != address0) {
        tape::push_anchored_run(tape, current_key(state.sections), address1);
      }
    }
    // The prologue writes to the current section only: when that did not
    // move, there is nothing to record.
    if (org || offset1 != offset0 || address1 != address0)
      tape::record_prologue(tape, state.sections, s.span_start, s.span_end);
  } else {
    align_and_origin(state, s, layout, sink);
  }

  define_statement_label(state, s, layout, sink);

  std::optional<std::uint32_t> padding_start;
  if (state.trace_recording && !state.sections.offset_block && measures_padding(state, s))
    padding_start = section_address(state);

  state.pending_alignment_marker = false;

  // The listing records what each statement of the layout pass emitted;
  // an expansion's statements are recorded one by one instead of it.
  std::optional<StatementPosition> listed;
  if (layout && !frame && state.listing_cpus) listed = statement_position(state);

  execute_directive(state, s, layout, sink);
  if (state.recorder) recorder_note_cpu(state, s, layout);

  if (listed) record_listing_line(state, s, *listed);

  if (padding_start && !state.pending_alignment_marker)
    record_padding(state, *padding_start, layout);
  state.pending_alignment_marker = false;
  if (!recorded) tape.pending_align.reset();

  if (recorded) {
    // A section switch opens a run that follows the section's earlier runs.
    if (!(selection_of(state.sections) == before))
      tape::push_run(tape, current_key(state.sections), section_address(state), false);
    tape::end_statement(tape, state.sections, tape_item_class(s.kind), s.span_start, s.span_end,
                        must_mark(state, s));
    --tape.depth;
    state.tape_length = static_cast<std::uint32_t>(tape.items.size());
  } else if (!layout && frame) {
    state.tape_length = static_cast<std::uint32_t>(tape.items.size());
  }

  if (frame) {
    record_expansion_context(state, layout);
    state.expansion_stack.pop_back();
  }
}

}  // namespace asm_core::encoder
