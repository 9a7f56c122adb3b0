// Relative branches (Bcc, BRA, BSR), DBcc and Scc.
//
// A branch is written at the size the facts of this pass allow and, before
// the final pass, a record tells the layout which size ladder it is on and
// which rung was written, so that the passes settle the sizes and the last
// pass reproduces them. A target this section cannot resolve (an external,
// a weak symbol, another section) gets a PC-relative relocation instead.
#include <fmt/format.h>

#include <algorithm>

#include "encoder/ea/stage.hpp"
#include "encoder/m68000/m68000.hpp"

namespace asm_core::m68000 {
namespace {

namespace ok = operand_kind;

void branch_emit(EncodeEnv& env, std::uint32_t w) {
  section::emit_word(env.sections, w & 0xFFFF);
}

struct Target {
  enum Kind : std::uint8_t { Address, Symbol, Unknown, Error } kind = Unknown;
  std::uint32_t value = 0;  // Address
  bool absolute = false;    // Address: a plain number, not an offset in the section
  std::string name;         // Symbol
  std::int32_t addend = 0;
  bool undeclared = false;
  std::string_view message;
};

constexpr std::string_view kWordRange =
    "branch displacement {} does not fit the 16-bit word form (-32768..=32767) and the 68000 has "
    "no long conditional branch — this target cannot be encoded (vasm: error 2029)";
// From the 68020 on a branch has a long form, which the user asks for;
// DBcc has none on any processor.
constexpr std::string_view kWordRangeLongForm =
    "branch displacement {} does not fit the 16-bit word form (-32768..=32767) — write the branch "
    "with .L to reach this target";
constexpr std::string_view kWordRangeDbcc =
    "DBcc displacement {} does not fit the 16-bit word form (-32768..=32767), its only form — "
    "this target cannot be encoded";

void check_word(EncodeEnv& env, bool known, std::int64_t d, std::uint32_t s, std::uint32_t e,
                bool dbcc = false) {
  if (!known || !env.ctx.final_pass || (d >= -32768 && d <= 32767)) return;
  const std::string_view text = dbcc                     ? kWordRangeDbcc
                                : env.settings.cpu >= 2 ? kWordRangeLongForm
                                                         : kWordRange;
  error::report_error_owned(env.sink, DiagnosticCategory::BranchRange, env.file, s, e,
                            fmt::format(fmt::runtime(text), d));
}

Target resolve(EncodeEnv& env, const AsmExpr& e, AsmValue v) {
  Target t;
  if (!env.ctx.final_pass && ea::is_external(v) && expr::symbol_plus_offset(env.ctx, e) &&
      !ea::reloc_symbol_name(e, env).empty()) {
    // An early-pass forward reference is not an external yet, unless the
    // name is declared as one.
    const std::string n = ea::reloc_symbol_name(e, env);
    const SymbolEntry* entry = symbol::lookup(env.symbols, n);
    if (!entry) v = AsmValue::undefined();
  }
  switch (v.kind) {
    case AsmValue::Kind::Absolute:
      t.kind = Target::Address;
      t.value = static_cast<std::uint32_t>(v.value);
      t.absolute = true;
      return t;
    case AsmValue::Kind::Relocatable: {
      if (ea::is_current_section(env, v.section)) {
        t.kind = Target::Address;
        t.value = static_cast<std::uint32_t>(v.value);
        return t;
      }
      t.kind = Target::Symbol;
      if (auto so = expr::symbol_plus_offset(env.ctx, e)) {
        t.name = so->is_local ? symbol::qualify_local(env.ctx.scope, so->name,
                                                      env.ctx.flag(encode_flag::kLocalLabels) ||
                                                          (env.ctx.flags & kFlagLPrefixLocals))
                              : std::string(so->name);
        t.addend = so->addend;
      } else if (auto n = ea::first_relocatable_symbol_name(e, env.symbols)) {
        t.name = *n;
        t.addend = static_cast<std::int32_t>(v.value);
      }
      if (v.section.kind != SymbolSection::External && !t.name.empty()) {
        // Another section of this unit: the relocation names the symbol,
        // whose section the linker places.
        const SymbolEntry* entry = symbol::lookup(env.symbols, t.name);
        if (!entry) t.addend = static_cast<std::int32_t>(v.value);
      }
      t.undeclared = !t.name.empty() && symbol::lookup(env.symbols, t.name) == nullptr;
      return t;
    }
    case AsmValue::Kind::Undefined:
      return t;
    case AsmValue::Kind::Error:
      t.kind = Target::Error;
      t.message = v.message;
      return t;
    default:
      t.kind = Target::Error;
      t.message = "branch target expression does not evaluate to an address";
      return t;
  }
}

// The expression behind a branch operand: registers written where a label
// was meant name labels spelt like them.
struct TargetExpr {
  const AsmExpr* expr = nullptr;
  AsmExpr built;
  bool register_named = false;
};

bool target_expr(const AsmOperand& op, EncodeEnv& env, TargetExpr& out) {
  static constexpr std::string_view kD[] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
  static constexpr std::string_view kA[] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"};
  switch (op.kind) {
    case ok::kDataReg:
      out.built = AsmExpr::symbol(kD[op.reg & 7]);
      break;
    case ok::kAddrReg:
      out.built = AsmExpr::symbol(kA[op.reg & 7]);
      break;
    case ok::kSp:
      out.built = AsmExpr::symbol("sp");
      break;
    case ok::kCtrlReg:
      out.built = AsmExpr::symbol(op.extra().name);
      break;
    case ok::kAbsShort:
    case ok::kAbs:
      if (!op.has_address()) return false;
      out.expr = op.boxed_address();
      if (!out.expr) {
        // A number held in the operand: the copy lives as long as `out`.
        out.built = op.address()->clone();
        out.expr = &out.built;
      }
      if (env.ctx.final_pass)
        if (auto left = trailing_comment_target(env, *out.expr)) out.expr = *left;
      return true;
    default:
      return false;
  }
  out.register_named = true;
  out.expr = &out.built;
  return true;
}

bool word_pinned(EncodeEnv& env, std::uint32_t at) {
  if (!env.ctx.word_pinned) return false;
  const std::uint16_t code = env.ctx.section_number;
  WordPinnedSite site;
  site.key_kind = code >= 4 ? 3 : code >= 1 ? static_cast<std::uint16_t>(code - 1) : 0;
  site.key_index = code >= 4 ? static_cast<std::uint16_t>(code - 4) : 0;
  site.offset = at;
  return std::binary_search(env.ctx.word_pinned->begin(), env.ctx.word_pinned->end(), site);
}

// The ladder of a J-form: it ends in a form that reaches any address, the
// long branch on a 68020, else an absolute JMP or JSR (behind the
// inverted condition for a Bcc).
stage::Rule jump_form_rule(const EncodeEnv& env, std::uint8_t cc) {
  if (env.settings.cpu >= 2) return stage::Rule::Branch68020;
  if (cc == 1) return stage::Rule::JsrToBsr;
  return cc == 0 ? stage::Rule::JmpToBranch : stage::Rule::JccToJump;
}

// The far form of a J-form to a symbol the linker places: the field is
// zero and the relocation carries the symbol and addend, as GNU as writes
// it.
void emit_far(EncodeEnv& env, std::uint8_t cc, std::uint32_t at, const std::string& name,
              std::int32_t addend, const AsmInstruction& in) {
  auto reloc = [&](std::uint32_t field, RelocKind kind) {
    ea::push_reloc(env, name, field, addend, kind, in.span_start, in.span_end);
  };
  if (env.settings.cpu >= 2) {
    branch_emit(env, 0x60FF | cc << 8);
    section::emit_long(env.sections, 0);
    reloc(at + 2, RelocKind::Pc32);
    return;
  }
  std::uint32_t field = at + 2;
  if (cc > 1) {
    branch_emit(env, 0x6006 | (cc ^ 1) << 8);
    field += 2;
  }
  branch_emit(env, cc == 1 ? 0x4EB9 : 0x4EF9);
  section::emit_long(env.sections, 0);
  reloc(field, RelocKind::Abs32);
}

}  // namespace

std::optional<std::uint8_t> branch_condition(std::string_view u) {
  // Every spelling is B and one or two letters; the two letters are
  // switched on as one number.
  if (u.size() < 2 || u.size() > 3 || u[0] != 'B') return std::nullopt;
  if (u.size() == 2) {
    switch (u[1]) {
      case 'Z':
      case 'S':
        return 7;
      case 'T':
        return 0;
      default:
        return std::nullopt;
    }
  }
  constexpr auto pair = [](char a, char b) {
    return (unsigned{static_cast<unsigned char>(a)} << 8) | static_cast<unsigned char>(b);
  };
  switch (pair(u[1], u[2])) {
    case pair('R', 'A'):
      return 0;
    case pair('S', 'R'):
      return 1;
    case pair('H', 'I'):
      return 2;
    case pair('L', 'S'):
      return 3;
    case pair('C', 'C'):
    case pair('H', 'S'):
      return 4;
    case pair('C', 'S'):
    case pair('L', 'O'):
      return 5;
    case pair('N', 'E'):
    case pair('N', 'Z'):
    case pair('N', 'S'):
      return 6;
    case pair('E', 'Q'):
    case pair('Z', 'E'):
    case pair('S', 'E'):
      return 7;
    case pair('V', 'C'):
      return 8;
    case pair('V', 'S'):
      return 9;
    case pair('P', 'L'):
      return 10;
    case pair('M', 'I'):
      return 11;
    case pair('G', 'E'):
      return 12;
    case pair('L', 'T'):
      return 13;
    case pair('G', 'T'):
      return 14;
    case pair('L', 'E'):
      return 15;
    default:
      return std::nullopt;
  }
}

std::optional<const AsmExpr*> trailing_comment_target(EncodeEnv& env, const AsmExpr& e) {
  if (!env.ctx.final_pass) return std::nullopt;
  const auto d = expr::symbol_displacement(env.ctx, e);
  if (!d || !d->left) return std::nullopt;
  ea::policy_at(env, DiagnosticCategory::ParserHeuristic, d->right_start, d->right_end,
                "branch target expression does not evaluate past this point — interpreting the "
                "trailing expression as a comment");
  return d->left;
}

BranchTarget resolve_branch_target(EncodeEnv& env, const AsmExpr& e) {
  const Target t = resolve(env, e, ea::evaluate(env, e));
  BranchTarget b;
  b.kind = static_cast<BranchTarget::Kind>(t.kind);
  b.value = t.value;
  b.absolute = t.absolute;
  b.name = t.name;
  b.addend = t.addend;
  b.undeclared = t.undeclared;
  b.message = t.message;
  return b;
}

namespace {

// One branch being encoded: its condition, target and size, and, once the
// target is known, the displacement.
struct BranchSite {
  const AsmInstruction& in;
  EncodeEnv& env;
  bool relaxing;
  std::uint8_t cc;
  const TargetExpr& te;
  std::uint32_t pc = 0;
  std::uint32_t at = 0;
  Target t{};
  bool found_locally = false;
  bool is_bsr = false;
  std::uint8_t size = 0;
  bool short_size = false;
  bool long020 = false;
  std::uint16_t op_word = 0;
  bool known = false;
  std::int64_t d = 0;
  bool nop = false;

  void word() {
    check_word(env, known, d, in.span_start, in.span_end);
    branch_emit(env, op_word);
    branch_emit(env, static_cast<std::uint32_t>(d));
  }
  void short_form() { branch_emit(env, op_word | (static_cast<std::uint32_t>(d) & 0xFF)); }
};

// The condition of a branch mnemonic, told when there is none.
std::optional<std::uint8_t> checked_branch_condition(const AsmInstruction& in, std::string_view u,
                                                     EncodeEnv& env) {
  const auto cond = branch_condition(u);
  if (cond) return cond;
  // BF would read as BSR (condition 1 is the call) and an unknown name
  // must not silently branch always.
  ea::error_at(env, DiagnosticCategory::OperandError, in.span_start, in.span_end,
               u == "BF" ? "BF (branch never) has no 680x0 encoding: condition F in a branch "
                           "opcode is BSR; remove the branch or write a NOP"
                         : "unknown branch condition");
  return std::nullopt;
}

// The branch's target: a symbol of this section's own is an address here,
// and a weak name is the linker's to place in every pass, defined yet or
// not.
void resolve_site_target(BranchSite& b) {
  EncodeEnv& env = b.env;
  Target& t = b.t;
  t = resolve(env, *b.te.expr, ea::evaluate(env, *b.te.expr));
  if (env.ctx.symtab_position && t.kind == Target::Symbol && !t.name.empty()) {
    const SymbolEntry* entry = symbol::lookup(env.symbols, t.name);
    if (entry && !entry->weak && ea::is_current_section(env, entry->section)) {
      t.kind = Target::Address;
      t.value = static_cast<std::uint32_t>(entry->value + t.addend);
      b.found_locally = true;
    }
  }
  if ((t.kind == Target::Unknown || t.kind == Target::Address) && !b.te.register_named &&
      env.symbols.weak_declared) {
    if (auto so = expr::symbol_plus_offset(env.ctx, *b.te.expr); so && !so->is_local) {
      const SymbolEntry* entry = symbol::lookup(env.symbols, so->name);
      if (entry && entry->weak) {
        t.kind = Target::Symbol;
        t.name = std::string(so->name);
        t.addend = so->addend;
      }
    }
  }
}

// A branch to a symbol the linker places: the size asked for with a
// PC-relative relocation, or for a J-form the far form.
void branch_to_symbol(BranchSite& b) {
  EncodeEnv& env = b.env;
  const AsmInstruction& in = b.in;
  const Target& t = b.t;
  if (t.undeclared) ea::report_implicit_extern(env, t.name, in.span_start, in.span_end);
  if (b.relaxing) {
    // A J-form to a symbol the linker places (an external, a weak
    // symbol, another section) may land anywhere: the far form.
    emit_far(env, b.cc, b.at, t.name, t.addend, in);
    return;
  }
  if (b.short_size) {
    branch_emit(env, b.op_word);
    ea::push_reloc(env, t.name, b.at + 1, t.addend - 1, RelocKind::Pc8, in.span_start, in.span_end);
  } else if (b.long020) {
    branch_emit(env, b.op_word | 0xFF);
    section::emit_long(env.sections, 0);
    ea::push_reloc(env, t.name, b.at + 2, t.addend, RelocKind::Pc32, in.span_start, in.span_end);
  } else {
    branch_emit(env, b.op_word);
    branch_emit(env, 0);
    ea::push_reloc(env, t.name, b.at + 2, t.addend, RelocKind::Pc16, in.span_start, in.span_end);
  }
}

// A branch sized .S or .B: short when the displacement fits, promoted to
// the word form (with a word) or the long form (a J-form on a 68020) when
// it does not, a NOP for a J-form to the next instruction.
void short_sized_branch(BranchSite& b) {
  EncodeEnv& env = b.env;
  const AsmInstruction& in = b.in;
  const bool known = b.known;
  const std::int64_t d = b.d;
  if (b.relaxing && ((known && d == 0) || (env.ctx.final_pass && word_pinned(env, b.at)))) {
    b.word();  // GNU as writes a J-form to the next instruction as the word form
  } else if (known && d == 0) {
    b.nop = true;
  } else if (!known || (d >= -128 && d <= 127)) {
    b.short_form();
  } else if (b.relaxing && env.settings.cpu >= 2 && (d < -32768 || d > 32767)) {
    // Out of the word range: the long branch of the 68020.
    branch_emit(env, 0x60FF | b.cc << 8);
    section::emit_long(env.sections, static_cast<std::uint32_t>(d));
  } else {
    check_word(env, known, d, in.span_start, in.span_end);
    if (!b.relaxing)
      error::report_by_policy_owned(
          env.sink, DiagnosticCategory::BranchPromotion, env.file, in.span_start, in.span_end,
          fmt::format("short branch (.S/.B) displacement {} is out of range (-128..=127) — "
                      "promoted to .W (vasm rejects this outright; use -Werror to fail here)",
                      d));
    branch_emit(env, b.op_word);
    branch_emit(env, static_cast<std::uint32_t>(d));
  }
}

// An unsized branch within the section: the word form unless the branch
// switch lets it be short (forward ones only with the forward-short switch
// too) or a NOP.
void unsized_branch(BranchSite& b) {
  EncodeEnv& env = b.env;
  const std::int64_t d = b.d;
  if (!env.ctx.has(switch_bit::kBranchShort) || (env.ctx.final_pass && word_pinned(env, b.at))) {
    b.word();
  } else if (b.known) {
    if (d == 0 && env.ctx.has(switch_bit::kZeroBranchToNop) && !b.is_bsr)
      b.nop = true;
    else if (d != 0 && d >= -128 && d <= 127 && (d < 0 || env.ctx.flag(encode_flag::kForwardShort)))
      b.short_form();
    else
      b.word();
  } else if (env.ctx.flag(encode_flag::kForwardShort)) {
    branch_emit(env, b.op_word);
  } else {
    b.word();
  }
}

// A branch to an address of this section (or one not known yet), at the
// size this pass's facts allow.
void branch_in_section(BranchSite& b) {
  EncodeEnv& env = b.env;
  const AsmInstruction& in = b.in;
  const bool known = b.known;
  const std::int64_t d = b.d;
  const bool pinned = b.is_bsr && (!known || d == 0 || d == 2) && word_pinned(env, b.at);
  if (b.found_locally && b.size == 255) {
    b.word();
  } else if (b.long020) {
    branch_emit(env, b.op_word | 0xFF);
    section::emit_long(env.sections, static_cast<std::uint32_t>(d));
  } else if (pinned && !env.ctx.final_pass && !in.carried && !(known && d == 0)) {
    branch_emit(env, b.op_word);
    branch_emit(env, static_cast<std::uint32_t>(d));
  } else if (b.is_bsr && (pinned || in.carried || (known && d == 0))) {
    if (b.short_size && !b.relaxing)
      ea::policy_at(env, DiagnosticCategory::NonstandardSize, in.span_start, in.span_end,
                    "BSR to the immediately-following instruction cannot use the short form — "
                    "promoted to .W");
    b.word();
  } else if (b.short_size) {
    short_sized_branch(b);
  } else if (b.size == 1 || b.size == 2) {
    b.word();
  } else {
    unsized_branch(b);
  }
}

// Before the final pass: the record of the size ladder the branch is on
// and the rung written, for the layout to settle.
void stage_branch(BranchSite& b) {
  EncodeEnv& env = b.env;
  const AsmInstruction& in = b.in;
  const std::uint32_t written = ea::offset(env) - b.at;
  const stage::Rule rule = b.relaxing  ? jump_form_rule(env, b.cc)
                           : b.long020 ? stage::Rule::Branch68020
                                       : stage::Rule::Branch68000;
  bool found = false;
  const std::uint8_t rung = stage::form_of_size(rule, b.nop ? 2 : written, found);
  if (!found && !b.nop) return;
  stage::Fragment f;
  f.span_start = in.span_start;
  f.span_end = in.span_end;
  f.rule = rule;
  f.form = f.form_again = f.form_pass1 = rung;
  // The lowest form is the shortest one a later pass may write: an
  // unsized branch is short only with the branch switch, forward ones
  // only with the forward-short switch too.
  if (b.short_size || b.nop)
    f.form_lowest = 0;
  else if (b.long020)
    f.form_lowest = rung;  // an explicit .L stays long
  else if (b.size != 255 || b.found_locally || !env.ctx.has(switch_bit::kBranchShort))
    f.form_lowest = 1;
  else
    f.form_lowest = (b.known && b.d < 0) || env.ctx.flag(encode_flag::kForwardShort) ? 0 : 1;
  // A J-form on a 68000 reaches a local target with the word form at
  // most (its far form is for targets the linker places).
  f.form_highest = b.relaxing && env.settings.cpu < 2 ? 1 : stage::last_form(rule);
  f.far_when_placed = b.relaxing;
  f.short_size = b.short_size;
  f.nop_allowed =
      !b.is_bsr && !b.relaxing && (env.ctx.has(switch_bit::kZeroBranchToNop) || b.short_size);
  stage::Names names;
  const TargetExpr& te = b.te;
  if (b.known) {
    // A label of this section is a position on the tape, which moves as
    // the forms before it settle; only a plain number stays where it is.
    f.target_offset = b.t.value;
    f.value_known = b.t.absolute;
  } else if (!te.register_named && te.expr->kind == ExprKind::NumericLabel) {
    f.numeric_label = te.expr->number;
    f.numeric_dir = te.expr->forward ? 1 : 2;
  } else if (!te.register_named) {
    if (auto named = stage::names_of(env, *te.expr, true, false)) {
      names = named->first;
      f.addend = named->second;
    }
  }
  stage::stage(env, f, names);
}

// With relocations asked for local branches: one of this section for the
// displacement written.
void local_branch_reloc(BranchSite& b) {
  EncodeEnv& env = b.env;
  const AsmInstruction& in = b.in;
  const std::uint32_t n = ea::offset(env) - b.at;
  const SymbolSection cur = SymbolSection::from_number(env.ctx.section_number);
  const auto target = static_cast<std::int32_t>(b.t.value);
  if (n == 6)
    ea::push_reloc(env, cur, b.at + 2, target, RelocKind::Pc32, in.span_start, in.span_end);
  else if (n == 4)
    ea::push_reloc(env, cur, b.at + 2, target, RelocKind::Pc16, in.span_start, in.span_end);
  else if (n == 2)
    ea::push_reloc(env, cur, b.at + 1, target - 1, RelocKind::Pc8, in.span_start, in.span_end);
}

}  // namespace

void encode_branch(const AsmInstruction& in, std::string_view u, EncodeEnv& env, bool relaxing) {
  const auto cond = checked_branch_condition(in, u, env);
  if (!cond) return;
  if (in.operand_count() == 0) {
    ea::error_at(env, DiagnosticCategory::OperandError, in.span_start, in.span_end,
                 "branch instruction requires a target operand");
    return;
  }
  const AsmOperand& op = in.op(0);
  TargetExpr te;
  if (!target_expr(op, env, te)) {
    ea::error_at(env, DiagnosticCategory::OperandError, op.start, op.end,
                 "branch target must be a label or expression");
    return;
  }
  BranchSite b{in, env, relaxing, *cond, te};
  b.pc = ea::location(env);
  b.at = ea::offset(env);
  resolve_site_target(b);
  b.is_bsr = b.cc == 1;
  // GNU syntax writes an unsized B-form as the word form; only the J-forms
  // relax.
  b.size = in.size == 255 && !relaxing && env.settings.dialect == kDialectGas ? 1 : in.size;
  b.short_size = b.size == 0 || b.size == 3;
  b.long020 = b.size == 2 && env.settings.cpu >= 2;
  b.op_word = static_cast<std::uint16_t>(0x6000 | b.cc << 8);
  if (b.t.kind == Target::Symbol) return branch_to_symbol(b);
  if (b.t.kind == Target::Error && env.ctx.final_pass)
    ea::error_at(env, DiagnosticCategory::ExprError, in.span_start, in.span_end, b.t.message);
  b.known = b.t.kind == Target::Address;
  b.d = b.known ? static_cast<std::int32_t>(b.t.value - b.pc - 2) : 0;
  branch_in_section(b);
  if (!env.ctx.final_pass) stage_branch(b);
  if (b.nop) branch_emit(env, 0x4E71);
  if (env.ctx.local_branch_relocs && b.known && !te.register_named && !(b.d == 0 && b.nop))
    local_branch_reloc(b);
}

bool encode_plain_branch(std::uint8_t cc, const AsmOperand& op, std::uint32_t span_start,
                         std::uint32_t span_end, EncodeEnv& env) {
  // What this road knows: a name, not a J-form, a BSR or a sized branch,
  // with no weak names about and no section relocations for local
  // branches asked for.
  if (cc == 1 || (op.kind != ok::kAbs && op.kind != ok::kAbsShort) || !op.has_address() ||
      (op.address()->kind != ExprKind::Symbol && op.address()->kind != ExprKind::LocalSymbol) ||
      env.symbols.weak_declared || env.ctx.local_branch_relocs)
    return false;
  const OperandExprRef address = op.address();
  const AsmExpr& e = *address;
  const AsmValue v = ea::evaluate(env, e);
  // A label of this section, or a name not defined yet.
  const bool known =
      v.kind == AsmValue::Kind::Relocatable && ea::is_current_section(env, v.section);
  if (!known && v.kind != AsmValue::Kind::Undefined) return false;
  const ExprContext& ctx = env.ctx;
  const std::uint32_t pc = ea::location(env);
  const std::uint32_t at = ea::offset(env);
  const std::uint32_t value = known ? static_cast<std::uint32_t>(v.value) : 0;
  const std::int64_t d = known ? static_cast<std::int32_t>(value - pc - 2) : 0;
  const std::uint16_t op_word = static_cast<std::uint16_t>(0x6000 | cc << 8);
  // GNU syntax writes an unsized B-form as the word form.
  const bool gas = env.settings.dialect == kDialectGas;
  const bool branch_short = ctx.has(switch_bit::kBranchShort);
  std::uint16_t words[2] = {op_word, 0};
  std::uint8_t count = 2;
  bool nop = false;
  if (gas || !branch_short || (ctx.final_pass && word_pinned(env, at))) {
    words[1] = static_cast<std::uint16_t>(d);
  } else if (known) {
    if (d == 0 && ctx.has(switch_bit::kZeroBranchToNop)) {
      nop = true;
      count = 0;
    } else if (d != 0 && d >= -128 && d <= 127 && (d < 0 || ctx.flag(encode_flag::kForwardShort))) {
      words[0] = static_cast<std::uint16_t>(op_word | (static_cast<std::uint32_t>(d) & 0xFF));
      count = 1;
    } else {
      words[1] = static_cast<std::uint16_t>(d);
    }
  } else if (ctx.flag(encode_flag::kForwardShort)) {
    count = 1;
  }
  if (count == 2) check_word(env, known, d, span_start, span_end);
  section::emit_words(env.sections, words, count);
  if (!ctx.final_pass) {
    const stage::Rule rule = stage::Rule::Branch68000;
    bool found = false;
    const std::uint8_t rung = stage::form_of_size(rule, nop ? 2 : 2u * count, found);
    if (found || nop) {
      stage::Fragment f;
      f.span_start = span_start;
      f.span_end = span_end;
      f.rule = rule;
      f.form = f.form_again = f.form_pass1 = rung;
      if (nop)
        f.form_lowest = 0;
      else if (gas || !branch_short)
        f.form_lowest = 1;
      else
        f.form_lowest = (known && d < 0) || ctx.flag(encode_flag::kForwardShort) ? 0 : 1;
      f.form_highest = stage::last_form(rule);
      f.nop_allowed = ctx.has(switch_bit::kZeroBranchToNop);
      stage::Names names;
      if (known) {
        f.target_offset = value;
      } else if (auto named = stage::names_of(env, e, true, false)) {
        names = named->first;
        f.addend = named->second;
      }
      stage::stage(env, f, names);
    }
  }
  if (nop) branch_emit(env, 0x4E71);
  return true;
}

bool is_scc_mnemonic(std::string_view u) {
  static constexpr std::string_view kNames[] = {"ST",  "SF",  "SHI", "SLS", "SCC", "SCS",
                                                "SNE", "SEQ", "SVC", "SVS", "SPL", "SMI",
                                                "SGE", "SLT", "SGT", "SLE", "SHS", "SLO"};
  for (auto n : kNames)
    if (n == u) return true;
  return false;
}

bool is_dbcc_mnemonic(std::string_view u) {
  static constexpr std::string_view kNames[] = {
      "DBT",  "DBF",  "DBRA", "DBHI", "DBLS", "DBCC", "DBCS", "DBNE", "DBEQ", "DBVC",
      "DBVS", "DBPL", "DBMI", "DBGE", "DBLT", "DBGT", "DBLE", "DBHS", "DBLO"};
  for (auto n : kNames)
    if (n == u) return true;
  return false;
}

namespace {

std::optional<std::uint8_t> cond2(std::string_view r) {
  static constexpr std::pair<std::string_view, std::uint8_t> kMap[] = {
      {"HI", 2}, {"LS", 3}, {"CC", 4},  {"HS", 4},  {"CS", 5},  {"LO", 5},  {"NE", 6},  {"EQ", 7},
      {"VC", 8}, {"VS", 9}, {"PL", 10}, {"MI", 11}, {"GE", 12}, {"LT", 13}, {"GT", 14}, {"LE", 15}};
  for (const auto& [n, c] : kMap)
    if (n == r) return c;
  return std::nullopt;
}

}  // namespace

std::uint8_t dbcc_condition(std::string_view u) {
  const std::string_view r = u.size() >= 2 ? u.substr(2) : std::string_view();
  if (r == "T") return 0;
  if (r == "Z") return 7;
  if (r == "NZ") return 6;
  if (r == "ZE") return 7;
  if (auto c = cond2(r)) return *c;
  return 1;
}

std::uint8_t scc_condition(std::string_view u) {
  const std::string_view r = u.size() >= 1 ? u.substr(1) : std::string_view();
  if (r == "T") return 0;
  if (r == "F") return 1;
  if (auto c = cond2(r)) return *c;
  return 0;
}

void encode_dbcc(const AsmInstruction& in, std::string_view u, EncodeEnv& env) {
  if (!need(in, 2, env, "DBcc requires 2 operands")) return;
  const std::uint8_t dn = expect_data_reg_eval(in.op(0), env);
  const std::uint32_t pc = ea::location(env);
  branch_emit(env, 0x50C8 | dbcc_condition(u) << 8 | dn);
  const std::uint32_t at = ea::offset(env);
  const AsmOperand& op = in.op(1);
  if ((op.kind != ok::kAbsShort && op.kind != ok::kAbs) || !op.has_address()) {
    branch_emit(env, 0);
    return;
  }
  const OperandExprRef address = op.address();
  const AsmExpr* e = address.get();
  if (env.ctx.final_pass)
    if (auto left = trailing_comment_target(env, *e)) e = *left;
  const Target t = resolve(env, *e, ea::evaluate(env, *e));
  switch (t.kind) {
    case Target::Symbol:
      if (t.undeclared) ea::report_implicit_extern(env, t.name, in.span_start, in.span_end);
      branch_emit(env, 0);
      ea::push_reloc(env, t.name, at, t.addend, RelocKind::Pc16, in.span_start, in.span_end);
      return;
    case Target::Error:
      if (env.ctx.final_pass)
        ea::error_at(env, DiagnosticCategory::ExprError, in.span_start, in.span_end, t.message);
      branch_emit(env, 0);
      return;
    case Target::Unknown:
      branch_emit(env, 0);
      return;
    case Target::Address: {
      const std::int64_t d = static_cast<std::int32_t>(t.value - (pc + 2));
      check_word(env, true, d, in.span_start, in.span_end, true);
      branch_emit(env, static_cast<std::uint32_t>(d));
      if (env.settings.dbcc_option) {
        const AsmValue v = ea::evaluate(env, *e);
        if (v.kind == AsmValue::Kind::Relocatable && ea::is_current_section(env, v.section))
          ea::push_reloc(env, v.section, at, static_cast<std::int32_t>(t.value), RelocKind::Pc16,
                         in.span_start, in.span_end);
      }
      return;
    }
  }
}

void encode_scc(const AsmInstruction& in, std::string_view u, EncodeEnv& env) {
  if (!need(in, 1, env, "Scc requires a destination operand")) return;
  const ea::ModeReg m = ea::mode_reg(in.op(0), ea::mask::kDataAlterablePc, env);
  branch_emit(env, 0x50C0 | scc_condition(u) << 8 | m.field());
  ea::write_extension(in.op(0), env);
}

bool near_in_section(const AsmOperand& op, EncodeEnv& env) {
  if (!env.ctx.has(switch_bit::kJumpRelax) || op.kind != ok::kAbs || !op.has_address()) return false;
  const AsmValue v = ea::evaluate(env, *op.address());
  if (v.kind != AsmValue::Kind::Relocatable || !ea::is_current_section(env, v.section))
    return false;
  const std::int64_t d =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(v.value) - ea::location(env) - 2);
  return d >= -32768 && d <= 32767;
}

bool encode_jsr_external_pcrel(const AsmOperand& op, EncodeEnv& env) {
  if ((op.kind != ok::kAbsShort && op.kind != ok::kAbs) || !op.has_address()) return false;
  const AsmValue v = ea::evaluate(env, *op.address());
  if (v.kind != AsmValue::Kind::Undefined && !ea::is_external(v)) return false;
  branch_emit(env, 0x4EBA);
  const std::uint32_t at = ea::offset(env);
  branch_emit(env, 0);
  ea::push_reloc(env, ea::reloc_symbol_name(*op.address(), env), at, -2, RelocKind::GstLink, op.start,
                 op.end);
  return true;
}

}  // namespace asm_core::m68000
