// Instruction statements: in a fixed order, a machine instruction for the
// target CPU (and its FPU), a macro call, one of the directives some
// dialects write in the mnemonic field, or an unknown mnemonic.
//
// The same statement runs in the probe pass and in pass 2; reports about
// values only pass 2 knows are made there, so each statement is reported
// once per round. Empty operands (two adjacent commas) and OPSYN synonyms
// change what the encoders see, never what a macro call receives.
#include <fmt/format.h>

#include "680x0/disasm.hpp"
#include "680x0/isa.hpp"
#include "680x0/timing.hpp"
#include "asm-core/asm_instruction.hpp"
#include "asm-core/ast.hpp"
#include "asm-core/directives.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/source.hpp"
#include "encoder/mod/directive_families.hpp"

namespace asm_core::encoder {
namespace {

// Compared with state.expansion_depth, the same counter that expand_irp_text tests against its own
// limit of 32. Raising only one of the two limits leaves the other to stop mixed nesting at the
// old depth.
constexpr std::uint32_t kMacroDepthLimit = 32;
constexpr std::uint32_t kOpsynChainLimit = 16;

// Only the first argument is folded, and only for a to z, so the second must already be in upper
// case: "Push" equals "PUSH", but nothing ever equals a word listed as "Push".
bool upper_eq(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

template <std::size_t N>
bool upper_in(std::string_view a, const std::string_view (&list)[N]) {
  for (std::string_view w : list)
    if (upper_eq(a, w)) return true;
  return false;
}

}  // namespace

// Builds the context handed to encode_by_cpu. The directive context has to be filled first,
// because the encode flags below are cut out of the ctx.flags it leaves.
ExprContext instruction_context(PassState& state, bool layout) {
  ExprContext ctx;
  fill_directive_context(state, ctx);
  ctx.switch_mask = state.settings.switch_mask;
  // PIC, the L-prefix locals, ELF output and the truncated immediates of
  // devpac1/devpac2 are bits the evaluator's flag word already holds, at
  // the same places.
  static_assert(encode_flag::kPic == kFlagPic && encode_flag::kLocalLabels == kFlagLPrefixLocals &&
                encode_flag::kElfOutput == 0x0100 && encode_flag::kTruncateImmediates == 0x0800);
  // Only these four bits mean the same in both flag words; the mask keeps every other evaluator
  // bit from being read as an encoder flag.
  constexpr std::uint16_t kShared = encode_flag::kPic | encode_flag::kLocalLabels |
                                    encode_flag::kElfOutput | encode_flag::kTruncateImmediates;
  auto flags = static_cast<std::uint16_t>(ctx.flags & kShared);
  const std::uint8_t cpu = state.settings.cpu;
  if (cpu >= 2 && cpu <= 5) flags |= encode_flag::kFullExtension;
  if (state.settings.encoder_switch) flags |= encode_flag::kForwardShort;
  ctx.encode_flags = flags;
  ctx.final_pass = layout;
  // The pointer borrows the plan that state.relax_plan keeps alive, so the context must not
  // outlive it. run_layout fills and sorts the pinned sites before it starts pass 2; the probe
  // pass gets no pins.
  if (layout && state.relax_plan) ctx.word_pinned = &state.relax_plan->pinned;
  return ctx;
}

EncodeSettings encode_settings(const PassState& state) {
  EncodeSettings e;
  e.fpu = state.settings.fpu;
  e.cpu = state.settings.cpu;
  e.dialect = static_cast<std::uint8_t>(state.settings.dialect);
  e.cf_fpu = state.settings.coldfire_core[4] != 0;
  return e;
}

namespace {

// OPSYN: follow the synonyms of the mnemonic; the size is the statement's
// own, else the first suffix met along the chain.
void apply_opsyn(const PassState& state, AsmInstruction& instr) {
  if (state.opsyn.empty()) return;
  // Lookups use at most the first 32 bytes in upper case, just as opsyn_in_label_field does, so
  // the two agree on which names are synonyms.
  std::string name = uppercase_name32(instr.text());
  std::vector<std::string> seen;
  std::uint8_t chain_size = 255;
  bool substituted = false;
  for (std::uint32_t n = 0; n < kOpsynChainLimit; ++n) {
    auto it = state.opsyn.find(name);
    if (it == state.opsyn.end()) break;
    // A name met before ends a loop of synonyms. With A for B and B for A, a statement A goes to
    // B, back to A, and stops there with A as its mnemonic.
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) break;
    seen.push_back(name);
    const auto [base, size] = parser::split_size_suffix(it->second);
    // 255 means that no size was given. If FOO stands for BAR.W and BAR for MOVE.L, a plain FOO
    // becomes MOVE with the size of .W, while FOO.B keeps its own size.
    if (chain_size == 255) chain_size = size;
    name = uppercase_name32(base);
    substituted = true;
  }
  // Without a substitution the mnemonic stays as written, rather than being replaced by its
  // upper-case form cut to 32 bytes.
  if (!substituted) return;
  // The name is a local string, so the instruction has to own its text instead of viewing it.
  instr.mnemonic = MnemonicText::owned(name);
  if (instr.size == 255) instr.size = chain_size;
}

// The macro arguments as written, one for each operand. An empty slot stays in the list as an
// empty string, so in "FOO a,,b" the argument b is still the third. The views point into the
// current source text and last no longer than it does.
std::vector<std::string_view> operand_texts(const PassState& state, const AsmStatement& s) {
  std::vector<std::string_view> out;
  const std::string_view text = state.inputs.current_text;
  for (const AsmOperand& o : s.operands) {
    // A span that is empty, reversed or runs past the text also yields an empty argument; this
    // keeps substr from being called with a start beyond the end, which would throw.
    if (o.kind == operand_kind::kEmpty || o.end <= o.start || o.end > text.size()) {
      out.emplace_back();
      continue;
    }
    out.push_back(lib::trim_spaces(text.substr(o.start, o.end - o.start)));
  }
  return out;
}

// With by_policy the sink's policy decides how the category is treated; without it the report is
// an error outright. Both forms mark the whole statement.
void report(PassState& state, AsmDiagnosticSink& sink, DiagnosticCategory c, const AsmStatement& s,
            std::string message, bool by_policy) {
  if (by_policy) {
    error::report_by_policy_owned(sink, c, state.inputs.current_file_name, s.span_start, s.span_end,
                                  std::move(message));
  } else {
    error::report_error_owned(sink, c, state.inputs.current_file_name, s.span_start, s.span_end,
                              std::move(message));
  }
}

// The name an operand consists of, for directives that declare symbols. A word parsed as a control
// register still counts as a name here; an expression such as a+4 does not. The view borrows from
// the operand.
std::optional<std::string_view> named_symbol(const AsmOperand& op) {
  if (op.kind == operand_kind::kCtrlReg && !op.extra().name.empty()) return op.extra().name;
  if ((op.kind == operand_kind::kAbsShort || op.kind == operand_kind::kAbs) && op.has_address() &&
      (op.address()->kind == ExprKind::Symbol || op.address()->kind == ExprKind::LocalSymbol))
    return op.address()->name;
  return std::nullopt;
}

void fail_in_mnemonic_field(PassState& state, const AsmStatement& s, AsmDiagnosticSink& sink) {
  if (state.recorder) return;
  std::string_view text;
  const std::string_view src = state.inputs.current_text;
  if (!s.operands.empty()) {
    // The message runs from the first operand's start to the last one's end in the source, so
    // commas inside it survive although the parser split the text at them.
    const std::uint32_t a = s.operands.front().start, b = s.operands.back().end;
    if (a <= b && b <= src.size()) text = src.substr(a, b - a);
  }
  text = lib::trim_spaces(text);
  auto strip = [&](char q) {
    while (!text.empty() && text.front() == q) text.remove_prefix(1);
    while (!text.empty() && text.back() == q) text.remove_suffix(1);
  };
  // Double quotes go first, then single ones, and repeated quotes go together. "'x'" is reduced to
  // x, but '"x"' keeps its inner double quotes, as the first strip finds none at the ends.
  strip('"');
  strip('\'');
  const bool as_error = dialect_pass_flags_for(state.settings.dialect).fail_is_error != 0;
  report(state, sink, DiagnosticCategory::DirectiveIgnored, s, fmt::format("fail: {}", text),
         !as_error);
}

void align_in_mnemonic_field(PassState& state, const AsmStatement& s, bool layout,
                             AsmDiagnosticSink& sink) {
  auto is_value = [](const AsmOperand& o) {
    return o.kind == operand_kind::kAbsShort || o.kind == operand_kind::kAbs ||
           o.kind == operand_kind::kImmediate;
  };
  EvalContext ctx = directive_context(state, layout);
  ctx.switch_mask = kDefaultSwitchMask;
  // Stands when there is no operand or the first one is not a plain value.
  std::int64_t a = 2;
  if (!s.operands.empty() && is_value(s.operands[0]) && s.operands[0].address())
    a = eval_fill_value(state, ctx, *s.operands[0].address(), 2, "ALIGN", layout, sink,
                        s.operands[0].start, s.operands[0].end);
  std::uint32_t alignment = static_cast<std::uint32_t>(a);
  // In the classic dialects the operand is an exponent: ALIGN 4 asks for 16 bytes and a bare ALIGN
  // for 4. The clamp to 0..31 keeps the shift defined, so a negative operand gives an alignment of
  // 1.
  if (state.settings.classic_dialect)
    alignment = 1u << std::min<std::int64_t>(std::max<std::int64_t>(a, 0), 31);
  request_alignment(state, alignment, 0);
  std::int64_t fill = 0;
  if (s.operands.size() > 1 && is_value(s.operands[1]) && s.operands[1].address())
    fill = eval_fill_value(state, ctx, *s.operands[1].address(), 0, "ALIGN fill", layout, sink,
                           s.operands[1].start, s.operands[1].end);
  // A fill of zero takes the ordinary alignment path, which is given the sink for its own reports;
  // align_with_fill only returns false, so its failure is reported here.
  if (fill != 0) {
    if (!section::align_with_fill(state.sections, alignment, static_cast<std::uint16_t>(fill)))
      report_section_limit(state, sink, s, alignment);
  } else {
    align_checked(state, alignment, s, sink);
  }
}

// The directives some dialects write in the mnemonic field.
enum class FieldDirective {
  Run,
  Push,
  Pop,
  PushAll,
  PopAll,
  Fail,
  Weak,
  Extern,
  Global,
  Align,
  Long
};

struct FieldDirectiveRow {
  std::string_view word;
  FieldDirective action;
};

// Words must be in upper case, since upper_eq folds only the statement's side. The table is
// consulted after the encoders and the macros, so a macro named XDEF takes precedence over the
// directive.
constexpr FieldDirectiveRow kFieldDirectives[] = {
    {"RUN", FieldDirective::Run},       {"PUSH", FieldDirective::Push},
    {"POP", FieldDirective::Pop},       {"PUSHALL", FieldDirective::PushAll},
    {"POPALL", FieldDirective::PopAll}, {"FAIL", FieldDirective::Fail},
    {"WEAK", FieldDirective::Weak},     {"XREF", FieldDirective::Extern},
    {"EXTRN", FieldDirective::Extern},  {"EXTERN", FieldDirective::Extern},
    {"IMPORT", FieldDirective::Extern}, {"XDEF", FieldDirective::Global},
    {"GLOBL", FieldDirective::Global},  {"GLOBAL", FieldDirective::Global},
    {"ENTRY", FieldDirective::Global},  {"EXPORT", FieldDirective::Global},
    {"ALIGN", FieldDirective::Align},   {"TXTLONG", FieldDirective::Long},
    {"DATLONG", FieldDirective::Long},  {"BSSLONG", FieldDirective::Long},
};

std::optional<FieldDirective> field_directive_of(std::string_view mnemonic) {
  for (const FieldDirectiveRow& row : kFieldDirectives)
    if (upper_eq(mnemonic, row.word)) return row.action;
  return std::nullopt;
}

// Runs a mnemonic-field directive; the handler's result.
bool run_field_directive(PassState& state, const AsmStatement& s, FieldDirective action,
                         bool layout, AsmDiagnosticSink& sink);

// PUSHALL and POPALL become a synthetic MOVEM through A7. Its operands carry the span of the
// original statement, so anything reported about them points at the line the user wrote.
bool push_pop_all(PassState& state, const AsmStatement& s, bool push, bool layout,
                  AsmDiagnosticSink& sink) {
  AsmStatement synth;
  synth.kind = stmt_kind::kInstruction;
  synth.mnemonic = "movem";
  synth.size = 2;
  synth.span_start = s.span_start;
  synth.span_end = s.span_end;
  AsmOperand list;
  list.kind = operand_kind::kRegList;
  // Bits 0 to 14 are set and bit 15 is clear. In MOVEM's normal order bit 15 is A7, the register
  // the transfer itself moves.
  list.mask = 0x7FFF;
  list.start = s.span_start;
  list.end = s.span_end;
  AsmOperand stack;
  stack.kind = push ? operand_kind::kAddrPreDec : operand_kind::kAddrPostInc;
  stack.reg = 7;
  stack.start = s.span_start;
  stack.end = s.span_end;
  // Operand order is source, then destination: a push reads the register list, a pop reads the
  // stack.
  if (push) {
    synth.operands.push_back(std::move(list));
    synth.operands.push_back(std::move(stack));
  } else {
    synth.operands.push_back(std::move(stack));
    synth.operands.push_back(std::move(list));
  }
  // Going back through the statement handler gives the MOVEM the same CPU checks and cycle entry
  // as a written one. The recursion ends because movem is not among the field directives.
  return handle_instruction_statement(state, synth, layout, sink);
}

bool run_field_directive(PassState& state, const AsmStatement& s, FieldDirective action,
                         bool layout, AsmDiagnosticSink& sink) {
  // Operands that are not a bare name are passed over without a report; the remaining names are
  // still declared.
  auto for_each_name = [&](auto&& declare) {
    for (const AsmOperand& o : s.operands)
      if (auto n = named_symbol(o)) declare(state.symbols, *n);
  };
  switch (action) {
    case FieldDirective::Run:
      // RUN is accepted and has no effect.
      return false;
    case FieldDirective::Push:
      return push_pop(state, s, true, layout, sink);
    case FieldDirective::Pop:
      return push_pop(state, s, false, layout, sink);
    case FieldDirective::PushAll:
      return push_pop_all(state, s, true, layout, sink);
    case FieldDirective::PopAll:
      return push_pop_all(state, s, false, layout, sink);
    case FieldDirective::Fail:
      fail_in_mnemonic_field(state, s, sink);
      return false;
    case FieldDirective::Weak:
      for_each_name(symbol::declare_weak);
      return false;
    case FieldDirective::Extern:
      for_each_name(symbol::declare_external);
      return false;
    case FieldDirective::Global:
      for_each_name(symbol::declare_global);
      return false;
    case FieldDirective::Align:
      align_in_mnemonic_field(state, s, layout, sink);
      return false;
    case FieldDirective::Long:
      reserve_checked(state, 4, s, sink);
      return false;
  }
  return false;
}

}  // namespace

// Decodes the instruction just written at offset and queues its cycle count for the host hook,
// under the given address. Both numbers must have been taken before the instruction was encoded.
void queue_cycle_entry(PassState& state, std::uint32_t address, std::uint32_t offset) {
  // Only a host hook reads the queue: without one, decoding is wasted.
  if (!state.settings.value_hook) return;
  // Standard section 2 is BSS, which has no instruction bytes to decode.
  if (!state.sections.current_is_extra && state.sections.current_standard == 2) return;
  AsmSection& sec = section::current(state.sections);
  if (sec.size() <= offset) return;
  // An instruction's bytes are written, never left as pending fill.
  if (sec.bytes.size() <= offset) return;
  const std::span<const std::uint8_t> tail(sec.bytes.data() + offset, sec.bytes.size() - offset);
  const auto cpu = static_cast<m680x0::Cpu>(std::min<std::uint8_t>(state.settings.cpu, 6));
  const auto decoded = m680x0::disasm::decode_instruction(tail, address, cpu, false);
  // Bytes that do not decode to an instruction come back with length 0 or as a dc.w word, and
  // neither has a timing.
  if (decoded.length == 0 || decoded.mnemonic == "dc.w") return;
  const auto timing = m680x0::timing::instruction_timing(decoded, 0);
  state.hook_calls.emplace_back(HookCycles{address, timing.total});
}

void align_instruction_word(PassState& state, std::uint32_t start, std::uint32_t end, bool layout,
                            AsmDiagnosticSink& sink) {
  // Inside an OFFSET block the location is a bare counter, so there is no section to pad.
  if (state.settings.auto_even == 0 || state.sections.offset_block) return;
  // Has to be read before align_to moves the location: record_padding needs the old address to
  // know where the padding began.
  const std::uint32_t before = section_address(state);
  if (!section::align_to(state.sections, 2))
    error::report_error(sink, DiagnosticCategory::LayoutError, state.inputs.current_file_name,
                        start, end,
                        "section exceeds the 256 MiB limit (needs 2 more bytes) — no 68k program "
                        "is this large, so the source or its inputs are malformed");
  record_padding(state, before, layout);
}

bool is_mnemonic_field_directive(std::string_view mnemonic) {
  return field_directive_of(mnemonic).has_value();
}

// Returns true when an instruction was encoded. Macro calls, most field directives and failed
// statements return false; PUSH, POP and their ALL forms pass on the result of their own handlers.
bool handle_instruction_statement(PassState& state, const AsmStatement& s, bool layout,
                                  AsmDiagnosticSink& sink) {
  if (!state.alias_names.empty()) {
    // A value here means the repair has dealt with the statement completely, so its result is
    // final and nothing below may run again for it.
    if (auto repaired = repair_register_aliases(state, s, layout, sink)) return *repaired;
  }
  // The register operands of PUSH and POP have their own reports.
  if (layout && !field_directive_of(s.mnemonic) &&
      report_register_name_before_definition(state, s, sink))
    return false;
  const std::string& file = state.inputs.current_file_name;
  // Where the instruction starts matters to the layout pass's cycle queue only.
  const std::uint32_t location = layout ? section_address(state) : 0;
  // Taken before encoding, because afterwards the offset would point past the instruction that
  // queue_cycle_entry has to decode.
  const std::uint32_t offset = layout ? section::current_offset(state.sections) : 0;
  const bool bss = !state.sections.current_is_extra && state.sections.current_standard == 2;

  // The encoders read the statement's operands in place; only a list with
  // empty slots is copied, without them.
  AsmInstruction instr = ast::view_of(s);
  bool has_empty = false;
  for (const AsmOperand& op : s.operands)
    if (op.kind == operand_kind::kEmpty) has_empty = true;
  // The copy owns its operands, so the borrowed view has to be dropped with it. The statement
  // itself keeps its empty slots, which operand_texts needs for a macro call.
  if (has_empty) {
    std::vector<OperandEntry> kept;
    for (const AsmOperand& op : s.operands)
      if (op.kind != operand_kind::kEmpty)
        kept.push_back({ast::clone_operand(op), op.start, op.end});
    instr.operands = OperandList::from_vec(std::move(kept));
    instr.borrowed = {};
    instr.borrows = false;
  }
  // Only the encoder's view changes. The macro call, the field directives and the reports below
  // use s.mnemonic, the name as written.
  if (!state.opsyn.empty()) apply_opsyn(state, instr);

  // Encoders normally come before macros; VSYNC is the exception, where a macro of that name wins
  // once it is defined.
  const bool skip_primary =
      upper_eq(instr.text(), "VSYNC") && state.macros.is_defined(instr.text());
  if (!skip_primary) {
    ExprContext ctx = instruction_context(state, layout);
    const EncodeSettings settings = encode_settings(state);
    if (encode_by_cpu(instr, ctx, state.sections, state.symbols, settings, sink, file)) {
      if (layout) {
        if (state.settings.cpu == 6) {
          check_coldfire(state, s, sink);
        } else {
          check_cpu(state, s, 255, sink);
        }
        if (!bss) queue_cycle_entry(state, location, offset);
      }
      return true;
    }
  }

  const std::vector<std::string_view> texts = operand_texts(state, s);
  // Tested before the name is looked up as a macro. At depth 31 a call still goes ahead; at 32
  // every statement the encoders did not take ends here.
  if (state.expansion_depth >= kMacroDepthLimit) {
    report(state, sink, DiagnosticCategory::MacroError, s,
           fmt::format("macro '{}' exceeded recursion limit of {}", s.mnemonic, kMacroDepthLimit),
           false);
    return false;
  }
  if (run_macro_call(state, s, s.mnemonic, texts, layout, sink)) return false;

  if (const auto action = field_directive_of(s.mnemonic))
    return run_field_directive(state, s, *action, layout, sink);

  const std::uint8_t kind = mnemonic::match_mnemonic(s.mnemonic, s.size);
  const std::uint8_t cpu = state.settings.cpu;
  // CPU 6, the ColdFire target, always gets the plain report. So does a mnemonic the target does
  // have, since then the CPU is not what kept it from being encoded. kNoKind must be tested before
  // the cast, as it names no instruction.
  if (cpu == 6 || kind == mnemonic::kNoKind ||
      m680x0::isa::mnemonic_available(static_cast<m680x0::InstrKind>(kind),
                                      static_cast<m680x0::Cpu>(cpu))) {
    report(state, sink, DiagnosticCategory::UnknownMnemonic, s,
           fmt::format("unknown mnemonic '{}'", s.mnemonic), true);
  } else {
    report(state, sink, DiagnosticCategory::CpuAvailability, s,
           fmt::format("'{}' requires {} (target is {})", lib::to_upper_ascii(s.mnemonic),
                       cpu_requirement_text(kind), cpu_display_name(cpu)),
           true);
  }
  return false;
}

}  // namespace asm_core::encoder
