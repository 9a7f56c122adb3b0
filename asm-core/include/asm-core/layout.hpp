// The layout side of a round: what relaxation decided (kept in the pass
// state for pass 2), and the statement-level operations the dispatcher,
// the instruction statements and the layout driver share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/encoder.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/relax.hpp"
#include "asm-core/tape.hpp"

namespace asm_core {

// What pass 2 reads of the converged relaxation of a round: the branch
// sites relaxation left at their word form, as the branch encoders look
// them up.
struct RelaxPlan {
  std::vector<WordPinnedSite> pinned;
};

namespace encoder {

// The tape of the round, made on first use.
inline LayoutTape& tape_of(PassState& state) {
  if (!state.tape) state.tape = tape::make_tape();
  return *state.tape;
}

// 1 data-like kinds, 0 instructions, 2 everything else.
std::uint8_t tape_item_class(std::uint8_t statement_kind);
// Appends a Position entry (current address minus `start`) to the trace
// of the pass while trace recording is on.
void record_padding(PassState& state, std::uint32_t start, bool layout);
// Byte length + pending fill + origin delta of the current section.
inline std::uint32_t section_address(const PassState& state) {
  const AsmSection& s = section::current(const_cast<SectionSet&>(state.sections));
  return s.size() + s.base;
}
void record_expansion_context(PassState& state, bool layout);

// define_statement_label of a statement that carries a label.
void define_present_labels(PassState& state, const AsmStatement& statement, bool layout,
                           AsmDiagnosticSink& sink);
// Defines the labels of a statement at the current location; in the
// probe pass also records them on the tape and in the definition journal.
inline void define_statement_label(PassState& state, const AsmStatement& statement, bool layout,
                                   AsmDiagnosticSink& sink) {
  // Most statements carry no label: nothing applies to them.
  if (statement.label.present() || !statement.extra().extra_labels.empty())
    define_present_labels(state, statement, layout, sink);
}
bool label_has_colon(const LabelField& label, std::string_view source);
std::string uppercase_name32(std::string_view name);
std::optional<std::string> opsyn_in_label_field(const PassState& state,
                                                const AsmStatement& statement);

// The evaluation context and encoder settings an instruction is encoded
// with in the current pass.
ExprContext instruction_context(PassState& state, bool layout);
EncodeSettings encode_settings(const PassState& state);

// Encodes a typed instruction through the typed entry of the target CPU,
// with what the dispatcher gives an instruction statement around it (word
// alignment, labels, counting, the CPU check, the cycle entry); what the
// typed road declines goes back through the dispatcher.
void encode_typed_instruction(PassState& state, const TypedInstr& instr, AsmDiagnosticSink& sink);
// Pass 2 as a replay of the top-level statements: instructions through
// encode_typed_instruction, everything else through the dispatcher.
void run_fast_replay(PassState& state, AsmDiagnosticSink& sink);
// Whether pass 2 must re-run every statement through the dispatcher.
bool full_rerun_needed(const PassState& state);

// Bit 1 of the layout driver's first switch keeps the replay from reusing
// the probe pass's bytes: every instruction is encoded again.
inline bool byte_reuse_blocked(const PassSettings& s) {
  return (s.layout_switches[0] & 2) != 0;
}
// Bit 6 of the first switch makes the passes check, for every statement,
// the state that only a statement off the short roads can change (the
// settings an instruction is encoded under, the recorder, register aliases,
// OPSYN synonyms) instead of carrying the last check over.
inline bool state_memos_blocked(const PassSettings& s) {
  return (s.layout_switches[0] & 0x40) != 0;
}
// Bit 7 of the first switch sends every alignment through the section's
// general alignment, also where the section is already word aligned.
inline bool aligned_words_blocked(const PassSettings& s) {
  return (s.layout_switches[0] & 0x80) != 0;
}
EncodingKey encoding_key(const PassSettings& s);
// Whether the settings read as the key: compared in place, as most
// statements leave them as they were.
bool same_encoding(const EncodingKey& k, const PassSettings& s);
// How many instructions this thread's replays wrote from the probe
// pass's bytes, for tests to see that the copies happen.
std::uint64_t reused_instructions();

// The probe pass's notes for pass 2 (see StatementNote): opened before
// and closed after each top-level statement the probe pass runs.
class ProbeNotes {
 public:
  ProbeNotes(PassState& state, const AsmDiagnosticSink& sink);
  void open(const AsmStatement& statement) {
    // Only an instruction's note is read for its settings.
    const bool instruction = statement.kind == stmt_kind::kInstruction ||
                             statement.kind == stmt_kind::kMarkedInstruction;
    if (instruction && !settled_) key_settings();
    tape_.instruction_notes += instruction ? 1 : 0;
    keyed_ = settled_ || instruction;
    statement_ = &statement;
    first_item_ = static_cast<std::uint32_t>(tape_.items.size());
    reports_ = report_count();
  }
  void close() {
    tape_.notes.push_back({first_item_, static_cast<std::uint32_t>(tape_.keys.size() - 1),
                           report_count() == reports_});
    // A statement the short roads ran changed no setting: a key that stood
    // for the settings when it opened still does.
    settled_ = memos_ && keyed_ && state_.last_plain == statement_;
  }

 private:
  // The settings as the last key, which is added when they differ.
  void key_settings();
  // Everything the sink counts: a report that was deduplicated, suppressed
  // or capped still counts as one.
  std::uint64_t report_count() const {
    return sink_.records.size() + sink_.suppressed + sink_.capped + sink_.suppressed_symbol_redef;
  }
  PassState& state_;
  const AsmDiagnosticSink& sink_;
  LayoutTape& tape_;  // the round's tape, which lives as long as the pass
  std::uint32_t first_item_ = 0;
  std::uint64_t reports_ = 0;
  // Whether the last key stood for the settings when the open statement
  // began (keyed_), and still does at the next one (settled_): since an
  // instruction was keyed, only the short roads ran, which change no
  // setting.
  const AsmStatement* statement_ = nullptr;
  bool keyed_ = false;
  bool settled_ = false;
  bool memos_ = true;
};

// Word alignment of an instruction under the even-instructions switch.
void align_instruction_word(PassState& state, std::uint32_t start, std::uint32_t end, bool layout,
                            AsmDiagnosticSink& sink);
// Queues the cycle count of the instruction just written at `offset`.
void queue_cycle_entry(PassState& state, std::uint32_t address, std::uint32_t offset);

// The ColdFire restrictions of a statement the ColdFire encoder took.
void check_coldfire(PassState& state, const AsmStatement& statement, AsmDiagnosticSink& sink);

// Post-pass-2 audits of the outcome, whose item sizes are `sizes` (and,
// when at hand, their layout `at`).
bool check_sizing_law(PassState& state, AsmDiagnosticSink& sink, const relax::RelaxOutcome& out,
                      std::span<const std::uint32_t> sizes, const tape::RunLayout* at = nullptr);
bool audit_displacements(PassState& state, AsmDiagnosticSink& sink, const relax::RelaxOutcome& out,
                         std::span<const std::uint32_t> sizes);
std::optional<std::int64_t> emitted_displacement(const relax::RelaxFamily& family,
                                                 std::uint32_t form,
                                                 std::span<const std::uint8_t> bytes);

// Reorders a run of consecutive instructions of one size in the text
// section, given as (offset, size) in emission order, as the 680x0 list
// scheduler orders them for the target CPU; the run is emptied.
void reschedule_equal_size_run(PassState& state,
                               std::vector<std::pair<std::uint32_t, std::uint32_t>>& batch);

// The section key of the current section as the symbol table words it.
SymbolSection symbol_section_of(SectionKey key);

}  // namespace encoder
}  // namespace asm_core
