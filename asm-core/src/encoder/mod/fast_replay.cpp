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
// Most instructions cannot encode differently in pass 2: their operands
// are registers and numbers only, the probe pass wrote them as one
// fixed-size item without a report, and the settings they read are those
// the probe pass had. For those the replay copies the probe pass's bytes
// instead of encoding the statement again, doing everything else the
// typed road does for it in the same order.
//
// With scheduling asked for, runs of consecutive equal-size instructions
// without labels or relocations are reordered by the list scheduler as
// they are emitted.
#include <cstring>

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

bool fast_replay_is_instruction(std::uint8_t k) {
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

// Whether the state lets the dispatcher run instruction statements as
// plain instructions: no recorder capture, no ColdFire checks, no alias
// repair, no OPSYN. Only a statement the dispatcher runs changes it.
bool plain_state(const PassState& state) {
  return !state.recorder && state.settings.cpu != 6 && state.alias_names.empty() &&
         state.opsyn.empty() && !state.opsyn_present;
}

// Whether the dispatcher would run an instruction statement as a plain
// instruction (no frame, no re-parse, no alias repair, no OPSYN, no
// recorder capture), so that doing its steps here gives the same result;
// `plain` is plain_state of the state.
bool plain_instruction(const PassState& state, const AsmStatement& s, bool plain) {
  if (!fast_replay_is_instruction(s.kind) || !plain) return false;
  if (state.macros.is_macro_name(s.mnemonic)) return false;
  if (label_names_macro(state, s)) return false;
  for (const AsmOperand& op : s.operands)
    if (op.kind == operand_kind::kEmpty) return false;
  // A register list named before its definition is the dispatcher's to report.
  return !register_name_before_definition(state, s);
}

// plain_instruction of a statement, asked at most once: `known` holds the
// answer once given (nothing a replay step does before it is used again
// changes it).
bool plain_instruction_once(const PassState& state, const AsmStatement& s, bool plain,
                            std::optional<bool>& known) {
  if (!known) known = plain_instruction(state, s, plain);
  return *known;
}

// Whether the typed road leaves a branch to the statement road whatever its
// operands: it writes only the spellings of a condition, so a J form
// (JRA, JBSR, JEQ, ...) always goes the dispatcher's way.
bool statement_road_branch(const TypedInstr& t) {
  using m680x0::InstrKind;
  const bool branch = t.kind == m680x0::kind_code(InstrKind::Bra) ||
                      t.kind == m680x0::kind_code(InstrKind::Bsr) ||
                      t.kind == m680x0::kind_code(InstrKind::Bcc);
  const std::string_view m = t.statement ? t.statement->mnemonic : std::string_view{};
  return branch && !m.empty() && (m[0] == 'j' || m[0] == 'J');
}

// The typed record of an instruction statement that the replay may encode
// directly. A statement of a directive-like mnemonic (XDEF, ALIGN, ...)
// has no instruction kind, so decode_statement declines it; a record the
// typed road would only decline goes to the dispatcher at once.
std::optional<TypedInstr> replay_record(const PassState& state, const AsmStatement& s, bool plain,
                                        std::optional<bool>& known) {
  if (!plain_instruction_once(state, s, plain, known)) return std::nullopt;
  std::optional<TypedInstr> t = mnemonic::decode_statement(s);
  if (t && statement_road_branch(*t)) return std::nullopt;
  return t;
}

// A line of labels only that the dispatcher would run as just that: no
// macro of the label's name to call, no OPSYN synonym to re-read it with,
// no recorder, no listing line. All the layout pass does for it is
// defining its labels.
bool plain_labels(const PassState& state, const AsmStatement& s) {
  if (s.kind != stmt_kind::kLabelsOnly || state.recorder || state.listing_cpus) return false;
  if (state.opsyn_present || !state.opsyn.empty()) return false;
  return !label_names_macro(state, s);
}

// The dispatcher's steps for such a line, in its order. Its label names
// no macro and no OPSYN synonym re-reads it: its labels are defined.
void define_plain_labels(PassState& state, const AsmStatement& s, AsmDiagnosticSink& sink) {
  count_statement(state);
  define_labels(state, s, true, sink);
  state.pending_alignment_marker = false;
  tape_of(state).pending_align.reset();
}

struct Placed {
  bool encoded = false;
  bool relocated = false;
  bool dispatched = false;  // the dispatcher ran the statement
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
      placed.dispatched = true;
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
      // The record's kind is the one its statement's mnemonic matches.
      check_cpu(state, *s, t.kind, sink);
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

// The value of an expression of numbers and the operators that cannot
// fail on them, as the evaluator computes it, when every value on the way
// lies in [-2^31, 2^32): there both readings of a 32-bit field agree.
// Names, `*`, numeric locals, strings, floats, functions, division and
// the operators whose result depends on the dialect are no such value.
std::optional<std::int64_t> constant_value(const AsmExpr& root) {
  constexpr std::int64_t kLow = -(std::int64_t{1} << 31), kHigh = std::int64_t{1} << 32;
  constexpr std::size_t kStack = 32;
  struct Step {
    const AsmExpr* e;
    bool done;
  };
  Step steps[kStack];
  std::int64_t values[kStack];
  std::size_t n_steps = 0, n_values = 0;
  steps[n_steps++] = {&root, false};
  while (n_steps > 0) {
    const Step step = steps[--n_steps];
    const AsmExpr& e = *step.e;
    if (!step.done) {
      if (e.kind == ExprKind::Int) {
        if (e.int_value < kLow || e.int_value >= kHigh || n_values == kStack) return std::nullopt;
        values[n_values++] = e.int_value;
        continue;
      }
      const bool unary = (e.kind == ExprKind::Unary && e.op == 0) || e.kind == ExprKind::HighWord ||
                         e.kind == ExprKind::LowByte;
      const bool binary = e.kind == ExprKind::Binary &&
                          e.op <= static_cast<std::uint8_t>(BinaryOp::Shr) &&
                          e.op != static_cast<std::uint8_t>(BinaryOp::Div) &&
                          e.op != static_cast<std::uint8_t>(BinaryOp::Mod);
      if (!(unary && e.left) && !(binary && e.left && e.right)) return std::nullopt;
      if (n_steps + 3 > kStack) return std::nullopt;
      steps[n_steps++] = {&e, true};
      if (binary) steps[n_steps++] = {e.right.get(), false};
      steps[n_steps++] = {e.left.get(), false};
      continue;
    }
    std::int64_t v = 0;
    if (e.kind == ExprKind::Binary) {
      const std::int64_t r = values[--n_values];
      const std::int64_t l = values[--n_values];
      // The evaluator shifts a value of 32 bits as a signed one.
      const std::int64_t base =
          l >= 0 && l < kHigh
              ? std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(l))}
              : l;
      switch (static_cast<BinaryOp>(e.op)) {
        case BinaryOp::Add:
          v = l + r;
          break;
        case BinaryOp::Sub:
          v = l - r;
          break;
        case BinaryOp::Mul:
          if (__builtin_mul_overflow(l, r, &v)) return std::nullopt;
          break;
        case BinaryOp::And:
          v = l & r;
          break;
        case BinaryOp::Or:
          v = l | r;
          break;
        case BinaryOp::Xor:
          v = l ^ r;
          break;
        case BinaryOp::Shl:
          if (r < 0 || r > 31) return std::nullopt;
          v = static_cast<std::int64_t>(static_cast<std::uint64_t>(base) << r);
          break;
        case BinaryOp::Shr:
          if (r < 0 || r > 31) return std::nullopt;
          v = base >> r;
          break;
        default:
          return std::nullopt;
      }
    } else {
      const std::int64_t x = values[--n_values];
      v = e.kind == ExprKind::Unary      ? -x
          : e.kind == ExprKind::HighWord ? (x >> 16) & 0xFFFF
                                         : x & 0xFF;
    }
    if (v < kLow || v >= kHigh) return std::nullopt;
    values[n_values++] = v;
  }
  return values[0];
}

// The instruction kinds of the mnemonics met, so that each spelling is
// matched once per replay: a small direct-mapped table keyed by the
// spelling's bytes (up to eight) and the size suffix.
class KindMemo {
 public:
  std::uint8_t kind(std::string_view text, std::uint8_t size) {
    if (text.size() > 8) return mnemonic::match_mnemonic(text, size);
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
      key |= std::uint64_t{static_cast<std::uint8_t>(text[i])} << (8 * i);
    Slot& slot = slots_[((key ^ size) * 0x9E3779B97F4A7C15ull) >> 58];
    if (!slot.used || slot.key != key || slot.size != size || slot.length != text.size()) {
      slot = {key, size, static_cast<std::uint8_t>(text.size()),
              mnemonic::match_mnemonic(text, size), true};
    }
    return slot.kind;
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint8_t size = 0, length = 0, kind = 0;
    bool used = false;
  };
  Slot slots_[64];
};

// constant_value of an operand's expression; a held number is read
// without its tree (it lies well within the range), a held name is none.
std::optional<std::int64_t> constant_address(const AsmOperand& op) {
  if (const AsmExpr* e = op.boxed_address()) return constant_value(*e);
  return op.literal_address();
}

// Whether an instruction's operands leave nothing to pass 2: registers,
// register lists, the indirect forms and numbers, in the shapes no check
// of the final pass alone refuses (a displacement beyond 16 bits, a quick
// immediate beyond its field), for a machine instruction that is no
// branch. Absolute and PC-relative operands are left to the encoder: what
// they encode may depend on where the instruction lands. The answer is the
// instruction's kind, which the replay's CPU check takes; none for any
// other instruction.
std::optional<std::uint8_t> constant_operands(const AsmStatement& s, KindMemo& kinds) {
  namespace ok = operand_kind;
  std::optional<std::int64_t> immediate;
  for (const AsmOperand& op : s.operands) {
    switch (op.kind) {
      case ok::kDataReg:
      case ok::kAddrReg:
      case ok::kSp:
      case ok::kAddrInd:
      case ok::kAddrPostInc:
      case ok::kAddrPreDec:
      case ok::kRegList:
        continue;
      case ok::kAddrDisp:
        if (op.size_hint != 255 && op.size_hint != 1) return std::nullopt;
        if (op.has_address()) {
          const auto d = constant_address(op);
          if (!d || *d < -32768 || *d > 32767) return std::nullopt;
        }
        continue;
      case ok::kAddrIdx:
        if (op.index().kind > 1 || op.index().scale != 1 || op.index().extra().scale_expr)
          return std::nullopt;
        if (op.has_address() && !constant_address(op)) return std::nullopt;
        continue;
      case ok::kImmediate:
        if (!op.has_address()) return std::nullopt;
        immediate = constant_address(op);
        if (!immediate) return std::nullopt;
        continue;
      default:
        return std::nullopt;
    }
  }
  using m680x0::InstrKind;
  const std::uint8_t kind = kinds.kind(s.mnemonic, s.size);
  auto is = [kind](InstrKind k) { return kind == m680x0::kind_code(k); };
  if (kind == mnemonic::kNoKind || is(InstrKind::Bra) || is(InstrKind::Bsr) || is(InstrKind::Bcc) ||
      is(InstrKind::Dbcc))
    return std::nullopt;
  if (immediate && (is(InstrKind::Addq) || is(InstrKind::Subq)) &&
      (*immediate < 1 || *immediate > 8))
    return std::nullopt;
  if (immediate && is(InstrKind::Moveq) && (*immediate < -128 || *immediate > 127))
    return std::nullopt;
  return kind;
}

// The probe pass's output, kept for pass 2 to copy from: each section's
// bytes (by dense index), and where a tape item begins in them, summed up
// to the item asked for. The replay asks for items in tape order, so the
// sums only move forward; a list of every item's place would hold a word
// per item for the whole pass.
struct ProbeBytes {
  bool on = false;
  LayoutTape* tape = nullptr;  // the round's tape
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<std::uint32_t> running;  // per dense index, the items before `next`
  std::size_t next = 0;
  std::size_t asked = 0;
  std::uint32_t place = 0;  // where item `asked` begins, once summed
  KindMemo kinds;
  // The key of the settings in force, while no statement that may change
  // them ran since it was compared; none: compare again.
  std::uint32_t matched_key = kNone;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
};

// Takes the probe pass's bytes before pass 2 empties the sections, when
// the replay may reuse them: not with a listing or the scheduler, which
// follow every statement's encoding, nor when the notes do not describe
// the statements or name no instruction (the bytes then stay where pass 2
// writes its own).
ProbeBytes take_probe_bytes(PassState& state, bool scheduling) {
  ProbeBytes out;
  LayoutTape& tape = tape_of(state);
  if (byte_reuse_blocked(state.settings) || scheduling || state.listing_cpus ||
      tape.notes.size() != state.inputs.statements->size() || tape.keys.empty() ||
      tape.instruction_notes == 0)
    return out;
  SectionSet& set = state.sections;
  out.bytes.reserve(3 + set.extras.size());
  out.bytes.push_back(std::move(set.text.bytes));
  out.bytes.push_back(std::move(set.data.bytes));
  out.bytes.push_back(std::move(set.bss.bytes));
  for (NamedSection& n : set.extras) out.bytes.push_back(std::move(n.section.bytes));
  out.running.assign(out.bytes.size(), 0);
  out.tape = &tape;
  out.on = true;
  return out;
}

// Where item `i` of the probe pass begins in its section's bytes: the
// sizes of the items of its section before it. Asking again for an item
// before the last one asked sums from the tape's start.
std::uint32_t probe_offset(ProbeBytes& probe, std::size_t i) {
  if (i < probe.next) {
    if (i + 1 == probe.next && i == probe.asked) return probe.place;
    std::fill(probe.running.begin(), probe.running.end(), 0);
    probe.next = 0;
  }
  const std::vector<TapeItem>& items = probe.tape->items;
  std::uint32_t place = 0;
  for (; probe.next <= i; ++probe.next) {
    const TapeItem& item = items[probe.next];
    const std::uint64_t d = dense_index(item.key);
    if (d >= probe.running.size()) {
      place = 0;
      continue;
    }
    place = probe.running[d];
    probe.running[d] += item.layout_size;
  }
  probe.asked = i;
  probe.place = place;
  return place;
}

// A tape item whose bytes the replay copies, and its statement's kind.
struct Reusable {
  std::size_t item = 0;
  std::uint8_t kind = 0;  // the statement's instruction kind
};

// The tape item whose bytes the replay may copy for top-level statement
// `index`: the statement is a plain instruction with constant operands,
// the probe pass ran it quietly under the settings in force now and left
// one instruction item (after any alignment prologue) with no relaxation
// descriptor, in the current section, whose bytes are at hand.
std::optional<Reusable> reusable_item(PassState& state, ProbeBytes& probe, const AsmStatement& s,
                                      std::size_t index, bool plain, std::optional<bool>& known) {
  if (!fast_replay_is_instruction(s.kind)) return std::nullopt;
  const LayoutTape& tape = *probe.tape;
  const StatementNote& note = tape.notes[index];
  if (!note.quiet) return std::nullopt;
  const std::size_t end =
      index + 1 < tape.notes.size() ? tape.notes[index + 1].first_item : tape.items.size();
  if (end <= note.first_item || end > tape.items.size()) return std::nullopt;
  const std::size_t last = end - 1;
  const TapeItem& item = tape.items[last];
  if (item.item_kind != tape_item_kind::kInstruction || item.is_candidate() ||
      item.fitted || item.layout_size == 0 ||
      item.layout_size != item.recorded_size || item.source_start != s.span_start ||
      item.source_end != s.span_end)
    return std::nullopt;
  for (std::size_t i = note.first_item; i < last; ++i)
    if (tape.items[i].item_kind != tape_item_kind::kPrologue) return std::nullopt;
  const SectionSet& set = state.sections;
  if (set.offset_block || !(item.key == current_key(set))) return std::nullopt;
  const std::uint64_t d = dense_index(item.key);
  if (d == 2 || d >= probe.bytes.size() ||
      std::uint64_t{probe_offset(probe, last)} + item.layout_size > probe.bytes[d].size())
    return std::nullopt;
  // Room for the bytes after a word alignment: at the section's limit
  // the encoder's own handling applies.
  const AsmSection& sec = section::current(const_cast<SectionSet&>(set));
  if (sec.overflowed || std::uint64_t{sec.size()} + item.layout_size + 1 > kSectionLimit)
    return std::nullopt;
  if (!plain_instruction_once(state, s, plain, known)) return std::nullopt;
  if (probe.matched_key != note.key) {
    if (!same_encoding(tape.keys[note.key], state.settings)) return std::nullopt;
    probe.matched_key = note.key;
  }
  const std::optional<std::uint8_t> kind = constant_operands(s, probe.kinds);
  if (!kind) return std::nullopt;
  return Reusable{last, *kind};
}

// The steps encode_record takes for an instruction the typed road
// encoded, with the probe pass's bytes written instead of encoding.
thread_local std::uint64_t reused_count = 0;

void reuse_bytes(PassState& state, ProbeBytes& probe, const AsmStatement& s,
                 const Reusable& reusable, AsmDiagnosticSink& sink) {
  ++reused_count;
  const std::size_t item_index = reusable.item;
  const TapeItem& item = probe.tape->items[item_index];
  // An instruction's operands name no file: there is nothing to resolve.
  if (state.settings.auto_even != 0 && !state.sections.offset_block)
    align_checked(state, 2, s, sink);
  define_statement_label(state, s, true, sink);
  state.pending_alignment_marker = false;

  const std::uint32_t location = section_address(state);
  const std::uint32_t offset = section::current_offset(state.sections);
  // reusable_item left room for the bytes, outside the BSS: they go in
  // at once.
  const std::uint8_t* b =
      probe.bytes[dense_index(item.key)].data() + probe_offset(probe, item_index);
  section::emit_items(state.sections, b, item.layout_size, 1);

  count_statement(state);
  check_cpu(state, s, reusable.kind, sink);
  if (dialect_pass_flags_for(state.settings.dialect).record_instruction_starts)
    section::current(state.sections).word_sites.push_back(offset);
  queue_cycle_entry(state, location, offset);
  state.pending_alignment_marker = false;
  probe.tape->pending_align.reset();
}

// Whether an instruction may join a run the scheduler reorders: written
// without a label as a plain instruction, in the text section, not a
// change of control flow, with only register, simple memory, absolute and
// immediate operands.
bool schedulable(const PassState& state, const TypedInstr& t) {
  const AsmStatement* s = t.statement;
  if (!s || s->kind != stmt_kind::kInstruction) return false;
  if (s->label.present() || !s->extra().extra_labels.empty()) return false;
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

std::uint64_t reused_instructions() {
  return reused_count;
}

EncodingKey encoding_key(const PassSettings& s) {
  EncodingKey k;
  k.switch_mask = s.switch_mask;
  k.coldfire_core = s.coldfire_core;
  k.pic_mode = s.pic_mode;
  k.hard_float = s.hard_float;
  k.elf_output = s.elf_output[0];
  k.elf_symbols = s.elf_output[1];
  k.raw_image = s.raw_image;
  k.dri_output = s.dri_output;
  k.devpac_compat = s.devpac_compat;
  k.classic_dialect = s.classic_dialect;
  k.gnu_tokens = s.gnu_tokens;
  k.gst_historical = s.gst_historical;
  k.encoder_switch = s.encoder_switch;
  k.auto_even = s.auto_even;
  k.fpu = s.fpu;
  k.cpu = s.cpu;
  k.dialect = static_cast<std::uint8_t>(s.dialect);
  return k;
}

bool same_encoding(const EncodingKey& k, const PassSettings& s) {
  return k.switch_mask == s.switch_mask && k.cpu == s.cpu && k.fpu == s.fpu &&
         k.dialect == static_cast<std::uint8_t>(s.dialect) &&
         std::memcmp(k.coldfire_core.data(), s.coldfire_core.data(), k.coldfire_core.size()) == 0 &&
         k.pic_mode == s.pic_mode && k.hard_float == s.hard_float &&
         k.elf_output == s.elf_output[0] && k.elf_symbols == s.elf_output[1] &&
         k.raw_image == s.raw_image && k.dri_output == s.dri_output &&
         k.devpac_compat == s.devpac_compat && k.classic_dialect == s.classic_dialect &&
         k.gnu_tokens == s.gnu_tokens && k.gst_historical == s.gst_historical &&
         k.encoder_switch == s.encoder_switch && k.auto_even == s.auto_even;
}

ProbeNotes::ProbeNotes(PassState& state, const AsmDiagnosticSink& sink)
    : state_(state),
      sink_(sink),
      tape_(tape_of(state)),
      memos_(!state_memos_blocked(state.settings)) {
  state.last_plain = nullptr;
  tape_.notes.clear();
  tape_.instruction_notes = 0;
  tape_.keys.assign(1, encoding_key(state.settings));
  tape_.notes.reserve(state.inputs.statements->size());
}

void ProbeNotes::key_settings() {
  if (!same_encoding(tape_.keys.back(), state_.settings))
    tape_.keys.push_back(encoding_key(state_.settings));
}

void run_fast_replay(PassState& state, AsmDiagnosticSink& sink) {
  const bool scheduling = scheduling_wanted(state.settings) && !state.listing_cpus;
  ProbeBytes probe = take_probe_bytes(state, scheduling);
  start_pass(state, true);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> batch;
  {
    StatementFiles files(state);
    const AsmStatement* first = state.inputs.statements->data();
    // What plain_state says, and the current file name, hold until a
    // statement runs through the dispatcher.
    const bool memos = !state_memos_blocked(state.settings);
    bool plain = plain_state(state);
    bool kept = false;
    for (const AsmStatement& statement : *state.inputs.statements) {
      files.enter(statement, kept);
      kept = memos;
      if (!memos) plain = plain_state(state);
      std::optional<bool> known;
      if (probe.on) {
        const auto index = static_cast<std::size_t>(&statement - first);
        if (auto reusable = reusable_item(state, probe, statement, index, plain, known)) {
          reuse_bytes(state, probe, statement, *reusable, sink);
          continue;
        }
      }
      if (auto record = replay_record(state, statement, plain, known)) {
        const bool joins = scheduling && schedulable(state, *record);
        if (!joins) reschedule_equal_size_run(state, batch);
        const Placed placed = encode_record(state, *record, sink);
        if (placed.dispatched) {
          probe.matched_key = ProbeBytes::kNone;
          plain = plain_state(state);
          kept = false;
        }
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
        probe.matched_key = ProbeBytes::kNone;
        plain = plain_state(state);
        kept = false;
      }
    }
  }
  reschedule_equal_size_run(state, batch);
}

}  // namespace asm_core::encoder
