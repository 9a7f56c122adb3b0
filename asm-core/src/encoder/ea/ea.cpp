// Mode selection: the 6-bit mode/register field of an operand under the
// allowed-mode mask of its instruction, and the size-saving choices made
// at this point ((0,An) as (An), absolute as (d16,PC) or as a short
// address, (d16,An) as the 68020 (bd,An)). A form the mask refuses is
// reported and still yields its field, so that an instruction's size never
// depends on a diagnostic and pass 1 lays out what the last pass writes.
#include "encoder/ea/ea.hpp"

#include <fmt/format.h>

#include "encoder/ea/stage.hpp"

namespace asm_core::ea {

namespace ok = operand_kind;

// Supplies the sink and file from the environment, so that callers in the encoders pass only a
// category, a span and a text.
void error_at(EncodeEnv& env, DiagnosticCategory c, std::uint32_t s, std::uint32_t e,
              std::string_view message) {
  error::report_error(env.sink, c, env.file, s, e, message);
}

void policy_at(EncodeEnv& env, DiagnosticCategory c, std::uint32_t s, std::uint32_t e,
               std::string_view message) {
  error::report_by_policy(env.sink, c, env.file, s, e, message);
}

void warning_at(EncodeEnv& env, DiagnosticCategory c, std::uint32_t s, std::uint32_t e,
                std::string_view message) {
  error::report_warning(env.sink, c, env.file, s, e, message);
}

namespace {

// The weak symbol an expression names as symbol plus constants, when that
// symbol is defined in a section of this unit.
std::optional<std::int32_t> weak_defined_addend(EncodeEnv& env, const AsmExpr& e) {
  // Two cheap tests come first, because this is reached for each relocatable value: a unit that
  // declares no weak symbol stops at once.
  if (!env.symbols.weak_declared || !expr::mentions_symbol(e)) return std::nullopt;
  const auto so = expr::symbol_plus_offset(env.ctx, e);
  if (!so || so->is_local) return std::nullopt;
  const SymbolEntry* entry = symbol::lookup(env.symbols, so->name);
  if (!entry || !entry->weak) return std::nullopt;
  const auto k = entry->section.kind;
  // An external symbol is already relocated by name, and an absolute one has no section to
  // relocate against.
  if (k == SymbolSection::External || k == SymbolSection::Absolute) return std::nullopt;
  // The addend leaves out the symbol's own position. For a weak w defined at offset 0x100, w+4
  // answers 4 and not 0x104.
  return so->addend;
}

}  // namespace

// The encoders' way to get a value, on top of expr::evaluate. A reference to a weak symbol defined
// here is turned into an external value, so the relocation names the symbol and the linker can
// still bind it to another definition.
AsmValue evaluate(EncodeEnv& env, const AsmExpr& e) {
  // Most operands are plain numbers.
  if (e.kind == ExprKind::Int) return AsmValue::absolute(e.int_value);
  AsmValue v = expr::evaluate(env.ctx, e);
  if (v.kind == AsmValue::Kind::Relocatable && v.section.kind != SymbolSection::External) {
    if (auto addend = weak_defined_addend(env, e))
      return AsmValue::relocatable(*addend, SymbolSection::external());
  }
  return v;
}

// Answers only for a value known as a plain number now. A null expression, a label, an undefined
// name or a float gives none, so callers can test ranges without looking at the kind.
std::optional<std::int64_t> plain_number(EncodeEnv& env, const AsmExpr* e) {
  if (!e) return std::nullopt;
  const AsmValue v = evaluate(env, *e);
  if (v.kind == AsmValue::Kind::Absolute) return v.value;
  return std::nullopt;
}

std::optional<std::int64_t> plain_number(EncodeEnv& env, const AsmOperand& op) {
  // The order goes from cheap to costly: an expression the operand already holds, then a held
  // number, and only then the expression obtained through address().
  if (const AsmExpr* e = op.boxed_address()) return plain_number(env, e);
  // A held number is read without its tree; a held name is evaluated.
  if (const std::optional<std::int64_t> n = op.literal_address()) return n;
  if (!op.has_address()) return std::nullopt;
  const OperandExprRef address = op.address();
  return plain_number(env, address.get());
}

std::uint32_t location(EncodeEnv& env) {
  return section::current_address(env.sections);
}
std::uint32_t offset(EncodeEnv& env) {
  return section::current_offset(env.sections);
}

// Section number 0 stands for no current section and matches nothing. Extra sections share one
// kind, so they must agree in index as well.
bool is_current_section(EncodeEnv& env, const SymbolSection& s) {
  const SymbolSection cur = SymbolSection::from_number(env.ctx.section_number);
  if (env.ctx.section_number == 0) return false;
  if (s.kind != cur.kind) return false;
  return s.kind != SymbolSection::Extra || s.index == cur.index;
}

bool is_external(const AsmValue& v) {
  return v.kind == AsmValue::Kind::Relocatable && v.section.kind == SymbolSection::External;
}

// Reports and returns nothing, so a refused mode does not stop the caller from answering with its
// field.
void report_mode_not_allowed(std::uint16_t allowed, std::uint16_t bit, std::string_view name,
                             EncodeEnv& env, std::uint32_t s, std::uint32_t e,
                             DiagnosticCategory c) {
  if (allowed & bit) return;
  error::report_by_policy_owned(env.sink, c, env.file, s, e,
                                fmt::format("EA mode '{}' not allowed here", name));
}

namespace {

// GNU syntax keeps a reference to a global or weak name absolute, as GNU
// as does: the linker may bind the name to another definition. (A name
// declared global after the reference is left to the layout.)
bool linker_binds(const AsmOperand& op, EncodeEnv& env) {
  // Other dialects settle such references within the unit. Scope-local names are excluded because
  // the linker does not see them as global or weak.
  if (env.settings.dialect != kDialectGas) return false;
  const auto so = expr::symbol_plus_offset(env.ctx, *op.address());
  if (!so || so->is_local) return false;
  const SymbolEntry* e = symbol::lookup(env.symbols, so->name);
  return e && (e->global || e->weak);
}

}  // namespace

namespace {

// An operand's address, evaluated once however many questions ask for it.
class AddressValue {
 public:
  // Keeps references only, so the expression and the environment must outlive this object. Callers
  // hold the OperandExprRef in a variable of its own for that reason.
  AddressValue(const AsmExpr& e, EncodeEnv& env) : e_(e), env_(env) {}
  const AsmValue& get() {
    if (!known_) {
      v_ = evaluate(env_, e_);
      known_ = true;
    }
    return v_;
  }

 private:
  const AsmExpr& e_;
  EncodeEnv& env_;
  AsmValue v_;
  bool known_ = false;
};

// Tells whether an absolute operand can be encoded as (d16,PC) now. The flag, mask and switch
// tests come before value.get(), so the address is not evaluated for operands that could not be
// rewritten anyway.
bool pcrel_reachable_value(const AsmOperand& op, std::uint16_t allowed, EncodeEnv& env,
                           AddressValue& value) {
  if (env.ctx.flag(encode_flag::kNoAbsToPcrel) || !(allowed & 0x200) ||
      !env.ctx.has(switch_bit::kAbsToPcrel) || env.ctx.section_number == 0 || !op.has_address() ||
      linker_binds(op, env))
    return false;
  const AsmValue& v = value.get();
  if (v.kind != AsmValue::Kind::Relocatable || !is_current_section(env, v.section)) return false;
  // One unsigned comparison checks both ends. It accepts distances of -32766 to 32769 from
  // ctx.location, which are -32768 to 32767 counted from two bytes further on, where a first
  // extension word lies. A distance of -32767 wraps to 0xFFFFFFFF and fails.
  const std::uint32_t d = static_cast<std::uint32_t>(v.value) - env.ctx.location + 32766u;
  return d < 65536u;
}

}  // namespace

// The same question for callers outside mode_reg. It records no site, so asking does not change
// what write_extension later writes.
bool pcrel_reachable(const AsmOperand& op, std::uint16_t allowed, EncodeEnv& env) {
  const OperandExprRef address = op.address();
  if (!address) return false;
  AddressValue value(*address, env);
  return pcrel_reachable_value(op, allowed, env, value);
}

namespace {

// Notes an operand by its start position in the first free slot. write_abs in extension.cpp looks
// up the same position to learn what mode_reg chose for the operand.
void take_slot(std::array<std::uint32_t, 2>& slots, std::uint32_t site) {
  for (auto& s : slots)
    if (s == kNoSite) {
      s = site;
      return;
    }
}

// Tells whether a reference that must be written long for now may still turn out to be in reach of
// the PC: a name not yet defined, an external, or a place in the current section.
bool absolute_candidate(const AsmOperand& op, EncodeEnv& env, AddressValue& value) {
  if (linker_binds(op, env)) return false;
  const AsmValue& v = value.get();
  if (v.kind == AsmValue::Kind::Undefined) {
    if (op.address()->kind == ExprKind::NumericLabel ||
        expr::symbol_plus_offset(env.ctx, *op.address()))
      return true;
    // An undefined value that is not one symbol plus a constant still qualifies as exactly two
    // terms, both of kind 1 and both with sign 1.
    const auto terms = expr::relocatable_terms(env.ctx, *op.address());
    return terms && terms->second && terms->first.kind == 1 && terms->first.sign == 1 &&
           terms->second->kind == 1 && terms->second->sign == 1;
  }
  if (v.kind != AsmValue::Kind::Relocatable) return false;
  if (is_external(v)) return expr::symbol_plus_offset(env.ctx, *op.address()).has_value();
  return is_current_section(env, v.section);
}

}  // namespace

// Picks the mode and register field, and with it the number of extension words that
// write_extension must produce. Call it first for an operand: the choice made for an absolute
// address is handed over through the slots in env.ctx.
ModeReg mode_reg(const AsmOperand& op, std::uint16_t allowed, EncodeEnv& env) {
  auto check = [&](std::uint16_t bit, std::string_view name, DiagnosticCategory c) {
    report_mode_not_allowed(allowed, bit, name, env, op.start, op.end, c);
  };
  const auto illegal = DiagnosticCategory::IllegalEa;
  const auto eamode = DiagnosticCategory::EaMode;
  switch (op.kind) {
    case ok::kDataReg:
      check(0x001, "Dn", illegal);
      return {0, op.reg};
    case ok::kAddrReg:
      check(0x002, "An", illegal);
      return {1, op.reg};
    case ok::kSp:
      check(0x002, "SP", illegal);
      return {1, 7};
    case ok::kAddrInd:
      check(0x004, "(An)", illegal);
      return {2, op.reg};
    case ok::kAddrPostInc:
      check(0x008, "(An)+", illegal);
      return {3, op.reg};
    case ok::kAddrPreDec:
      check(0x010, "-(An)", illegal);
      return {4, op.reg};
    case ok::kAddrDisp: {
      const auto n = plain_number(env, op);
      // A size hint of 1 keeps the 16-bit form. Hints 0 and 2 ask for the full format, and 255
      // stands for no hint, where only a known number outside -32768 to 32767 needs it.
      // write_d16an repeats this test, and the two must agree or the field and the words differ.
      if (env.ctx.flag(encode_flag::kFullExtension) && op.size_hint != 1) {
        const bool long_hint = op.size_hint == 0 || op.size_hint == 2;
        if (long_hint || (op.size_hint == 255 && n && (*n < -32768 || *n > 32767))) {
          check(0x040, "(bd,An)", eamode);
          return {6, op.reg};
        }
      }
      // A displacement known to be zero needs no extension word: (0,A3) becomes mode 2, register
      // 3, field 0x13. write_d16an omits the word under the same switch.
      if (env.ctx.has(switch_bit::kZeroDispToInd) && n && *n == 0) {
        check(0x004, "(An)", eamode);
        return {2, op.reg};
      }
      check(0x020, "(d16,An)", eamode);
      return {5, op.reg};
    }
    case ok::kAddrIdx:
      check(0x040, "(d8,An,Xn)", eamode);
      return {6, op.reg};
    case ok::kNoBaseIdx:
      check(0x040, "(Xn,bd)", eamode);
      // Without a written base register the field holds 0.
      return {6, static_cast<std::uint8_t>(op.za_written ? op.reg : 0)};
    case ok::kMemIndirectPost:
    case ok::kMemIndirectPre: {
      const MemoryIndirect* m = op.extra().indirect.get();
      // A PC base uses the field of the PC index form, and an address register base that of the An
      // index form. With no base the register part is 0. The details go into the full extension
      // word.
      if (m && m->pc_relative) return {7, 3};
      if (m && m->base_present) return {6, m->base_reg};
      return {6, 0};
    }
    case ok::kPcDisp:
      check(0x200, "(d16,PC)", eamode);
      return {7, 2};
    case ok::kPcIdx:
      check(0x400, "(d8,PC,Xn)", eamode);
      return {7, 3};
    case ok::kAbsShort:
      check(0x080, "(xxx).W", eamode);
      return {7, 0};
    case ok::kAbs: {
      // A written long suffix rules out both rewrites below, so such an address stays long even
      // where it would fit a word.
      if (op.long_written || !op.has_address()) {
        check(0x100, "(xxx).L", eamode);
        return {7, 1};
      }
      const OperandExprRef address = op.address();
      AddressValue value(*address, env);
      // The processor sign-extends a short address, hence the signed range: 0x7FFF can be short,
      // 0x8000 cannot. Only plain numbers are shortened here, since a label has no final address
      // yet.
      if ((allowed & 0x080) && env.ctx.has(switch_bit::kAbsLongToShort)) {
        const AsmValue& n = value.get();
        if (n.kind == AsmValue::Kind::Absolute && n.value >= -32768 && n.value <= 32767)
          return {7, 0};
      }
      if (pcrel_reachable_value(op, allowed, env, value)) {
        // write_abs finds this site and writes one PC-relative word. Without the note it would
        // write an absolute address under a PC-relative field.
        take_slot(env.ctx.pcrel_sites, op.start);
        return {7, 2};
      }
      // Still encoded as long, but noted so that write_abs can stage a fragment that may shrink
      // later. The final pass records nothing, because sizes are fixed by then.
      if ((allowed & 0x200) && !env.ctx.final_pass && !env.ctx.flag(encode_flag::kNoAbsToPcrel) &&
          env.ctx.has(switch_bit::kAbsToPcrel) && absolute_candidate(op, env, value))
        take_slot(env.ctx.pcrel_candidates, op.start);
      check(0x100, "(xxx).L", eamode);
      return {7, 1};
    }
    case ok::kImmediate:
    case ok::kFpuRaw:
      check(0x800, "#imm", eamode);
      return {7, 4};
    case ok::kFpReg:
      return {0, op.reg};
    case ok::kRegList:
    case ok::kFpRegList:
      return {4, 0};
    case ok::kRegPair:
      // Earlier passes stay silent so that the message appears once.
      if (env.ctx.final_pass)
        error_at(env, eamode, op.start, op.end, "register pairs are not valid effective addresses");
      return {0, 0};
    case ok::kFpRegPair:
      if (env.ctx.final_pass)
        error_at(env, eamode, op.start, op.end,
                 "floating-point register pairs are not valid effective addresses");
      return {0, 0};
    case ok::kIndirectPair:
      if (env.ctx.final_pass)
        error_at(env, eamode, op.start, op.end,
                 "indirect register pairs are not valid effective addresses");
      return {0, 0};
    case ok::kMacShift:
      error_at(env, DiagnosticCategory::OperandError, op.start, op.end,
               "`<<`/`>>` is only valid as a ColdFire MAC scale factor");
      return {0, 0};
    default:
      return {0, 0};
  }
}

// The counterpart of mode_reg for operands built by the encoder. They have no source position of
// their own, so the caller passes the span to report. An operand that wraps a parsed one is handed
// to mode_reg and uses its own span.
ModeReg synthetic_mode_reg(const TypedOperand& op, std::uint16_t allowed, EncodeEnv& env,
                           std::uint32_t s, std::uint32_t e) {
  auto check = [&](std::uint16_t bit, std::string_view name) {
    report_mode_not_allowed(allowed, bit, name, env, s, e, DiagnosticCategory::IllegalEa);
  };
  switch (op.tag) {
    case TypedOperand::DataReg:
      check(0x001, "Dn");
      return {0, op.reg};
    case TypedOperand::AddrReg:
      check(0x002, "An");
      return {1, op.reg};
    case TypedOperand::AddrInd:
      check(0x004, "(An)");
      return {2, op.reg};
    case TypedOperand::AddrPostInc:
      check(0x008, "(An)+");
      return {3, op.reg};
    case TypedOperand::AddrPreDec:
      check(0x010, "-(An)");
      return {4, op.reg};
    case TypedOperand::RegList:
      return {4, 0};
    case TypedOperand::FpReg:
      return {0, op.reg};
    case TypedOperand::Other:
      if (op.parsed) return mode_reg(*op.parsed, allowed, env);
      return {0, 0};
    default:
      return {0, 0};
  }
}

void synthetic_write_extension(const TypedOperand& op, EncodeEnv& env) {
  // The register and register-indirect tags carry no extension words, so only a wrapped parsed
  // operand has something to write.
  if (op.tag == TypedOperand::Other && op.parsed) write_extension(*op.parsed, env);
}

}  // namespace asm_core::ea
