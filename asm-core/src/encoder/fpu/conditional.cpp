// The FPU's conditional families: FBcc (with the word and long forms the
// layout settles), FDBcc, FScc and FTRAPcc, and the table of the 32 FPU
// predicates they share.
#include <fmt/format.h>

#include "encoder/ea/stage.hpp"
#include "encoder/fpu/fpu.hpp"
#include "encoder/m68000/m68000.hpp"

namespace asm_core::fpu {
namespace {

namespace ok = operand_kind;
using DC = DiagnosticCategory;
using m68000::BranchTarget;

void emit(EncodeEnv& env, std::uint32_t w) {
  section::emit_word(env.sections, w & 0xFFFF);
}

constexpr std::string_view kConditions[32] = {
    "F",   "EQ",  "OGT",  "OGE", "OLT", "OLE", "OGL", "OR",  "UN",  "UEQ", "UGT",
    "UGE", "ULT", "ULE",  "NE",  "T",   "SF",  "SEQ", "GT",  "GE",  "LT",  "LE",
    "GL",  "GLE", "NGLE", "NGL", "NLE", "NLT", "NGE", "NGT", "SNE", "ST"};

std::optional<std::uint8_t> condition(std::string_view name) {
  for (std::uint8_t i = 0; i < 32; ++i)
    if (kConditions[i] == name) return i;
  return std::nullopt;
}

// The target expression of a branch operand, or none (displacement 0,
// nothing reported). A number held in the operand is copied into `kept`.
const AsmExpr* target_of(const AsmInstruction& in, std::size_t i, EncodeEnv& env, AsmExpr& kept) {
  if (in.operand_count() <= i) return nullptr;
  const AsmOperand& op = in.op(i);
  if ((op.kind != ok::kAbsShort && op.kind != ok::kAbs) || !op.has_address()) return nullptr;
  const AsmExpr* e = op.boxed_address();
  if (!e) {
    kept = op.address()->clone();
    e = &kept;
  }
  if (auto left = m68000::trailing_comment_target(env, *e)) e = *left;
  return e;
}

}  // namespace

std::optional<std::uint8_t> condition_after_prefix(std::string_view u, std::string_view prefix) {
  if (u.size() < prefix.size() || u.substr(0, prefix.size()) != prefix) return std::nullopt;
  return condition(u.substr(prefix.size()));
}

void encode_fscc(const AsmInstruction& in, std::uint8_t cond, EncodeEnv& env) {
  if (!m68000::need(in, 1, env, "FScc requires a destination operand")) return;
  const AsmOperand& dst = in.op(0);
  if (dst.kind == ok::kPcDisp || dst.kind == ok::kPcIdx) {
    ea::error_at(env, DC::OperandError, dst.start, dst.end,
                 "FScc destination cannot be PC-relative");
    return;
  }
  const ea::ModeReg m = ea::mode_reg(dst, ea::mask::kDataAlterable, env);
  emit(env, 0xF240 | m.field());
  emit(env, cond);
  ea::write_extension(dst, env);
}

void encode_fdbcc(const AsmInstruction& in, std::uint8_t cond, EncodeEnv& env) {
  if (!m68000::need(in, 2, env, "FDBcc requires 2 operands")) return;
  const std::uint8_t dn = m68000::expect_data_reg_eval(in.op(0), env);
  const std::uint32_t pc = ea::location(env);
  emit(env, 0xF248 | dn);
  emit(env, cond);
  const std::uint32_t at = ea::offset(env);
  AsmExpr kept;
  const AsmExpr* e = target_of(in, 1, env, kept);
  if (!e) return emit(env, 0);
  const BranchTarget t = m68000::resolve_branch_target(env, *e);
  switch (t.kind) {
    case BranchTarget::Address: {
      const std::int64_t d = static_cast<std::int32_t>(t.value - pc - 4);
      // Cut to 16 bits the branch would land elsewhere without a word.
      if (env.ctx.final_pass && (d < -32768 || d > 32767))
        error::report_error_owned(
            env.sink, DC::BranchRange, env.file, in.span_start, in.span_end,
            fmt::format("FDBcc displacement {} does not fit in 16 bits (-32768..=32767)", d));
      return emit(env, static_cast<std::uint32_t>(d));
    }
    case BranchTarget::Symbol:
      if (t.undeclared) ea::report_implicit_extern(env, t.name, in.span_start, in.span_end);
      emit(env, 0);
      ea::push_reloc(env, t.name, at, t.addend, RelocKind::Pc16, in.span_start, in.span_end);
      return;
    case BranchTarget::Error:
      if (env.ctx.final_pass)
        ea::error_at(env, DC::ExprError, in.span_start, in.span_end, t.message);
      return emit(env, 0);
    case BranchTarget::Unknown:
      return emit(env, 0);
  }
}

void encode_ftrapcc(const AsmInstruction& in, std::uint8_t cond, std::uint8_t size,
                    EncodeEnv& env) {
  if (in.operand_count() == 0) {
    emit(env, 0xF27C);
    emit(env, cond);
    return;
  }
  const AsmOperand& op = in.op(0);
  if (op.kind != ok::kImmediate || !op.has_address()) {
    ea::error_at(env, DC::OperandError, op.start, op.end, "FTRAPcc immediate must be #imm");
    return;
  }
  const AsmValue v = ea::evaluate(env, *op.address());
  std::int64_t value = 0;
  if (v.kind == AsmValue::Kind::Absolute)
    value = v.value;
  else if (env.ctx.final_pass || v.kind != AsmValue::Kind::Undefined)
    ea::error_at(env, DC::ImmediateRange, op.start, op.end,
                 "FTRAPcc immediate must be a constant integer");
  const auto u = static_cast<std::uint64_t>(value);
  if (size == fsize::kL) {
    emit(env, 0xF27B);
    emit(env, cond);
    section::emit_long(env.sections, static_cast<std::uint32_t>(u));
  } else {
    emit(env, 0xF27A);
    emit(env, cond);
    emit(env, static_cast<std::uint32_t>(u));
  }
}

void encode_fbcc(const AsmInstruction& in, std::string_view u, std::uint8_t size, EncodeEnv& env,
                 bool jump) {
  std::string_view rest = u;
  if (jump)
    rest.remove_prefix(2);
  else
    while (rest.size() >= 2 && rest.substr(0, 2) == "FB") rest.remove_prefix(2);
  const auto cond = condition(rest);
  if (!cond) {
    ea::error_at(env, DC::OperandError, in.span_start, in.span_end,
                 "unknown FPU branch condition (FBCC/FBRA/FBSR/FBUNE are not valid FP "
                 "predicates)");
    return;
  }
  const bool long_written = size == fsize::kL;
  const std::uint32_t pc = ea::location(env);
  const std::uint32_t at = ea::offset(env);
  AsmExpr kept;
  const AsmExpr* e = target_of(in, 0, env, kept);
  BranchTarget t;
  if (e) t = m68000::resolve_branch_target(env, *e);
  if (t.kind == BranchTarget::Symbol) {
    // A jump form reaches a symbol of another section or object through
    // the long displacement, as a word may not be enough.
    const bool long_reloc = long_written || jump;
    if (t.undeclared) ea::report_implicit_extern(env, t.name, in.span_start, in.span_end);
    emit(env, 0xF280 | *cond | (long_reloc ? 0x40 : 0));
    if (long_reloc) {
      section::emit_long(env.sections, 0);
      ea::push_reloc(env, t.name, at + 2, t.addend, RelocKind::Pc32, in.span_start, in.span_end);
    } else {
      emit(env, 0);
      ea::push_reloc(env, t.name, at + 2, t.addend, RelocKind::Pc16, in.span_start, in.span_end);
    }
    return;
  }
  if (t.kind == BranchTarget::Error && env.ctx.final_pass)
    ea::error_at(env, DC::ExprError, in.span_start, in.span_end, t.message);
  const bool known = t.kind == BranchTarget::Address;
  const std::int64_t d = known ? static_cast<std::int32_t>(t.value - pc - 2) : 0;
  const bool long_form = long_written || d < -32768 || d > 32767;
  if (!env.ctx.final_pass) {
    stage::Fragment f;
    f.span_start = in.span_start;
    f.span_end = in.span_end;
    f.rule = stage::Rule::FpuBranch;
    f.form = f.form_again = f.form_pass1 = long_form ? 1 : 0;
    f.form_lowest = long_written ? 1 : 0;
    f.form_highest = stage::last_form(f.rule);
    f.long_hint = long_written;
    stage::Names names;
    bool staged = true;
    if (known) {
      f.target_offset = t.value;
      f.value_known = t.absolute;
    } else if (t.kind == BranchTarget::Unknown && e && e->kind == ExprKind::NumericLabel) {
      f.numeric_label = e->number;
      f.numeric_dir = e->forward ? 1 : 2;
    } else if (t.kind == BranchTarget::Unknown && e) {
      auto named = stage::names_of(env, *e, false, false);
      staged = named.has_value();
      if (named) {
        names = named->first;
        f.addend = named->second;
      }
    } else {
      staged = false;
    }
    if (staged) stage::stage(env, f, names);
  }
  if (long_form) {
    emit(env, 0xF2C0 | *cond);
    section::emit_long(env.sections, static_cast<std::uint32_t>(d));
  } else {
    emit(env, 0xF280 | *cond);
    emit(env, static_cast<std::uint32_t>(d));
  }
}

}  // namespace asm_core::fpu
