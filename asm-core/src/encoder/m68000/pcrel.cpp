// MOVEA.L #address,An as LEA (d16,PC),An when the address is near in the
// current section, and the records of JMP and JSR with absolute targets
// that the layout may turn into BRA and BSR.
#include "encoder/ea/stage.hpp"
#include "encoder/m68000/m68000.hpp"

namespace asm_core::m68000 {

namespace ok = operand_kind;

bool encode_pcrel_lea(const AsmOperand& src, std::uint8_t size, std::uint8_t an, EncodeEnv& env,
                      std::uint32_t, std::uint32_t) {
  if (size != 2 || src.kind != ok::kImmediate || !src.has_address()) return false;
  const bool enabled =
      !env.ctx.flag(encode_flag::kNoAbsToPcrel) && env.ctx.has(switch_bit::kAbsToPcrel);
  if (!enabled) return false;
  const AsmValue v = ea::evaluate(env, *src.address());
  if (env.ctx.section_number != 0 && v.kind == AsmValue::Kind::Relocatable &&
      ea::is_current_section(env, v.section)) {
    const std::int64_t d =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(v.value) - env.ctx.location - 2);
    if (d >= -32768 && d <= 32767) {
      section::emit_word(env.sections, 0x41FA | an << 9);
      const std::uint32_t here = ea::location(env);
      section::emit_word(env.sections, (static_cast<std::uint32_t>(v.value) - here) & 0xFFFF);
      if (!env.ctx.final_pass) {
        stage::Fragment f;
        f.span_start = src.start;
        f.span_end = src.end;
        f.rule = stage::Rule::AbsToPcrel;
        f.form = f.form_again = 0;
        f.form_highest = 1;
        f.form_pass1 = 1;
        f.target_offset = static_cast<std::uint32_t>(v.value);
        f.lea_rewrite = true;
        stage::stage(env, f, {});
      }
      return true;
    }
  }
  if (!env.ctx.final_pass && (v.kind == AsmValue::Kind::Undefined || ea::is_external(v))) {
    if (auto so = expr::symbol_plus_offset(env.ctx, *src.address())) {
      stage::Fragment f;
      f.span_start = src.start;
      f.span_end = src.end;
      f.rule = stage::Rule::AbsToPcrel;
      f.form = f.form_again = 1;
      f.form_highest = 1;
      f.form_pass1 = 1;
      f.addend = so->addend;
      f.lea_rewrite = true;
      stage::Names n;
      n.kind = so->is_local ? stage::Names::Local : stage::Names::Global;
      n.first = std::string(so->name);
      stage::stage(env, f, n);
    }
  }
  return false;
}

void stage_jump_candidate(const AsmOperand& target, EncodeEnv& env, std::uint32_t start, bool jsr,
                          std::uint8_t size, bool cpu020) {
  if (env.ctx.final_pass || !env.ctx.has(switch_bit::kJumpRelax)) return;
  if ((target.kind != ok::kAbsShort && target.kind != ok::kAbs) || !target.has_address()) return;
  const std::uint32_t len = ea::offset(env) - start;
  if (len != 2 && len != 4 && len != 6) return;
  const std::uint8_t rung = static_cast<std::uint8_t>(len / 2 - 1);
  const bool short_size = size == 0 || size == 3;
  const bool branch_opt = env.ctx.has(switch_bit::kBranchShort);
  std::uint8_t lowest, lowest_backward;
  if (short_size) {
    lowest = lowest_backward = 0;
  } else if (size == 1 || (size == 255 && env.settings.dialect == kDialectGas)) {
    // GNU syntax writes the unsized branch a near jump becomes as the word
    // form.
    lowest = lowest_backward = 1;
  } else if (size == 2) {
    lowest = lowest_backward = cpu020 ? rung : 1;
  } else {
    lowest = branch_opt && env.ctx.flag(encode_flag::kForwardShort) ? 0 : 1;
    lowest_backward = branch_opt ? 0 : 1;
  }
  stage::Fragment f;
  f.span_start = target.start;
  f.span_end = target.end;
  f.rule = jsr ? stage::Rule::JsrToBsr : stage::Rule::JmpToBranch;
  f.form = f.form_again = f.form_highest = f.form_pass1 = rung;
  f.form_lowest = lowest;
  f.nop_allowed = !jsr && (short_size || env.ctx.has(switch_bit::kZeroBranchToNop));
  f.short_absolute = target.kind == ok::kAbsShort ||
                     (env.ctx.has(switch_bit::kAbsLongToShort) && !target.long_written);
  f.short_size = short_size;
  const AsmValue v = ea::evaluate(env, *target.address());
  stage::Names names;
  if (v.kind == AsmValue::Kind::Undefined && target.address()->kind == ExprKind::NumericLabel) {
    // A numeric local label ahead is found on the tape by its number.
    f.numeric_label = target.address()->number;
    f.numeric_dir = target.address()->forward ? 1 : 2;
  } else if (v.kind == AsmValue::Kind::Undefined || ea::is_external(v)) {
    const auto so = expr::symbol_plus_offset(env.ctx, *target.address());
    if (!so) return;
    names.kind = so->is_local ? stage::Names::Local : stage::Names::Global;
    names.first = std::string(so->name);
    f.addend = so->addend;
  } else if (v.is_absolute()) {
    // An absolute address is no place in the section: the final pass
    // keeps the jump as written, so the layout must not size it as a
    // branch.
    return;
  } else if (v.kind == AsmValue::Kind::Relocatable && ea::is_current_section(env, v.section)) {
    f.target_offset = static_cast<std::uint32_t>(v.value);
    const AsmSection& s = section::current(env.sections);
    const std::int64_t d =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(v.value) - (s.base + start) - 2);
    if (d < 0) f.form_lowest = lowest_backward;
  } else {
    return;
  }
  stage::stage_replace(env, f, names);
}

}  // namespace asm_core::m68000
