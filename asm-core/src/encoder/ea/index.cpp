// Index and full-format extension words: (d8,An,Xn) and (d8,PC,Xn) in the
// brief format, their promotion to the 68020 full format when the
// displacement outgrows 8 bits, (bd,An), and the memory-indirect forms.
// A PC-relative displacement counts from the extension word; its
// relocation sits on the low byte (addend value + 1) or, in the full
// format, on the long after the word (addend value + 2).
#include <fmt/format.h>

#include "encoder/ea/ea.hpp"
#include "encoder/ea/stage.hpp"

namespace asm_core::ea {

IndexReg index_register(const IndexSpec& ix, EncodeEnv& env, std::uint32_t s, std::uint32_t e) {
  if (ix.kind == 0) return {ix.reg, false};
  if (ix.kind == 1) return {ix.reg, true};
  if (ix.kind == 2) {
    const AsmExpr sym = AsmExpr::symbol(ix.extra().name);
    const AsmValue v = evaluate(env, sym);
    if (v.is_absolute() && v.value >= 0 && v.value <= 15)
      return {static_cast<std::uint8_t>(v.value & 7), v.value >= 8};
    if (env.ctx.final_pass)
      error::report_by_policy_owned(
          env.sink, DiagnosticCategory::ExprFallback, env.file, s, e,
          fmt::format("index register '{}' does not resolve to D0-A7; using D0", ix.extra().name));
  }
  return {0, false};
}

std::uint8_t index_scale(const IndexSpec& ix, EncodeEnv& env, std::uint32_t s, std::uint32_t e) {
  std::int64_t n = ix.scale;
  if (ix.extra().scale_expr) {
    const AsmValue v = evaluate(env, *ix.extra().scale_expr);
    if (!v.is_absolute()) {
      if (env.ctx.final_pass)
        error_at(env, DiagnosticCategory::OperandError, s, e,
                 "symbolic index scale must evaluate to an integer (1, 2, 4, or 8)");
      return 0;
    }
    n = v.value;
  }
  switch (n) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    case 8:
      return 3;
    default:
      if (env.ctx.final_pass)
        error::report_error_owned(env.sink, DiagnosticCategory::OperandError, env.file, s, e,
                                  fmt::format("index scale must be 1, 2, 4, or 8 (got {})", n));
      return 0;
  }
}

std::uint16_t index_fields(const IndexSpec& ix, EncodeEnv& env, std::uint32_t s, std::uint32_t e) {
  const IndexReg r = index_register(ix, env, s, e);
  const std::uint8_t sc = index_scale(ix, env, s, e);
  return static_cast<std::uint16_t>((r.is_addr ? 0x8000 : 0) | r.reg << 12 |
                                    (ix.size == 2 ? 0x800 : 0) | sc << 9);
}

namespace {

std::uint8_t disp_size(std::int64_t d, EncodeEnv& env) {
  if (d == 0) return 1;
  if (env.ctx.has(switch_bit::kWordBaseDisp) && d >= -32768 && d <= 32767) return 2;
  return 3;
}

void emit_disp(EncodeEnv& env, std::uint8_t size, std::int64_t d) {
  if (size == 2) section::emit_word(env.sections, static_cast<std::uint32_t>(d) & 0xFFFF);
  if (size == 3) section::emit_long(env.sections, static_cast<std::uint32_t>(d));
}

// Stages the index operand's record for the layout; false when the
// displacement has no shape the layout can follow. A PC-relative
// displacement is a distance: the record binds to its target, and a target
// the linker places takes the long form. Any other displacement is a
// value: its form follows the number a name stands for, and a name the
// linker places keeps the long form the writer gives it.
bool stage_pcidx(EncodeEnv& env, const AsmExpr& disp, bool pc, bool long_hint,
                 std::optional<std::int64_t> resolved, std::uint32_t s, std::uint32_t e) {
  const stage::Rule rule = env.ctx.has(switch_bit::kWordBaseDisp) ? stage::Rule::PcidxBriefWordLong
                                                                  : stage::Rule::PcidxBriefLong;
  auto named = stage::names_of(env, disp, !pc, false);
  if (!named) return false;
  stage::Fragment f;
  f.span_start = s;
  f.span_end = e;
  f.rule = rule;
  f.form_highest = stage::last_form(rule);
  f.addend = named->second;
  if (resolved) {
    f.form = f.form_again = stage::first_form(rule, *resolved);
    f.form_pass1 = stage::last_form(rule);
  } else if (pc) {
    f.far_when_placed = true;
  } else {
    f.form = f.form_again = f.form_pass1 = stage::last_form(rule);
    f.symbolic = true;
    f.long_hint = long_hint;
  }
  stage::stage(env, f, named->first);
  return true;
}

// The full word with a 32-bit base displacement (BS 0, IS 0, no memory
// indirection).
void emit_full_long_word(std::uint16_t fields, EncodeEnv& env) {
  section::emit_word(env.sections, fields | 0x100 | 3 << 4);
}

}  // namespace

void write_full_from_brief(std::int64_t disp, std::uint16_t fields, EncodeEnv& env) {
  const std::uint8_t bd = disp_size(disp, env);
  section::emit_word(env.sections, fields | 0x100 | bd << 4);
  emit_disp(env, bd, disp);
}

void write_brief_index(const AsmExpr* disp, const IndexSpec& index, bool pc, bool long_hint,
                       EncodeEnv& env, std::uint32_t s, std::uint32_t e) {
  const std::uint16_t fields = index_fields(index, env, s, e);
  const std::uint32_t loc = location(env);
  const std::uint32_t at = offset(env);
  const bool full = env.ctx.flag(encode_flag::kFullExtension);
  const AsmValue v = disp ? evaluate(env, *disp) : AsmValue::absolute(0);
  const bool unknown = v.kind == AsmValue::Kind::Undefined || is_external(v);
  // Whether the layout follows this displacement while it is not known:
  // only then may the writer commit to a form before the value settles.
  bool followed = false;
  if (!env.ctx.final_pass && full && unknown && disp)
    followed = stage_pcidx(env, *disp, pc, long_hint, std::nullopt, s, e);
  const std::string_view range_msg = pc ? "PC-relative displacement out of range for (d8,PC,Xn) — "
                                          "too far for 8-bit (needs a 68020+ "
                                          "target for the full extension format)"
                                        : "displacement out of range for (d8,An,Xn) — too far for "
                                          "8-bit (needs a 68020+ target for "
                                          "the full extension format)";
  auto plain = [&](std::int64_t d) {
    if (!full) {
      if (long_hint)
        error_at(
            env, DiagnosticCategory::ImmediateRange, s, e,
            "base-displacement size hint requires a 68020+ target for the full extension format");
      else if (d < -128 || d > 127)
        error_at(env, DiagnosticCategory::ImmediateRange, s, e, range_msg);
      section::emit_word(env.sections, fields | (static_cast<std::uint32_t>(d) & 0xFF));
      return;
    }
    if (long_hint) {
      emit_full_long_word(fields, env);
      section::emit_long(env.sections, static_cast<std::uint32_t>(d));
      return;
    }
    if (d >= -128 && d <= 127) {
      section::emit_word(env.sections, fields | (static_cast<std::uint32_t>(d) & 0xFF));
      return;
    }
    write_full_from_brief(d, fields, env);
  };
  if (!pc) {
    // A displacement the linker places: with the full format, the 32-bit
    // base displacement with its relocation (an address may lie anywhere);
    // without, the extension word's low byte with an 8-bit relocation. A
    // name not yet defined takes the long form too, when the layout follows
    // it (should the name turn out a number, the layout picks that
    // number's form, which the final pass then writes).
    if (full && disp &&
        (v.kind == AsmValue::Kind::Relocatable ||
         (v.kind == AsmValue::Kind::Undefined &&
          (followed || (env.ctx.final_pass && stage::names_of(env, *disp, true, false)))))) {
      emit_full_long_word(fields, env);
      write_absolute(*disp, true, env, s, e);
      return;
    }
    if (!full && disp) {
      if (const auto byte = relocate_low_byte(*disp, v, at, env, s, e)) {
        section::emit_word(env.sections, fields | *byte);
        return;
      }
    }
    if (!v.is_absolute()) {
      if (env.ctx.final_pass)
        policy_at(env, DiagnosticCategory::ExprFallback, s, e,
                  "displacement does not evaluate to a constant; using 0");
      section::emit_word(env.sections, fields);
      return;
    }
    plain(v.value);
    return;
  }
  switch (v.kind) {
    case AsmValue::Kind::Absolute:
      plain(v.value);
      return;
    case AsmValue::Kind::Relocatable: {
      if (is_current_section(env, v.section)) {
        const std::int64_t d = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.value) - loc);
        if (!env.ctx.final_pass && full && disp) stage_pcidx(env, *disp, true, false, d, s, e);
        if (d < -128 || d > 127) {
          if (full) {
            write_full_from_brief(d, fields, env);
            return;
          }
          if (env.ctx.final_pass)
            error_at(env, DiagnosticCategory::ImmediateRange, s, e, range_msg);
        }
        section::emit_word(env.sections, fields | (static_cast<std::uint32_t>(d) & 0xFF));
        if (env.ctx.flag(encode_flag::kKeepPcrelRelocs))
          push_reloc(env, v.section, at + 1, static_cast<std::int32_t>(v.value + 1), RelocKind::Pc8,
                     s, e);
        return;
      }
      // A target in another section or object: with the full format, a
      // 32-bit displacement (the linker's distance may be anything), its
      // relocation on the long two bytes past the extension word; without,
      // the word's low byte.
      std::variant<std::string, SymbolSection> target = v.section;
      if (v.section.kind == SymbolSection::External) {
        std::string name = disp ? reloc_symbol_name(*disp, env) : std::string();
        if (!name.empty() && !symbol::lookup(env.symbols, name))
          report_implicit_extern(env, name, s, e);
        target = std::move(name);
      }
      if (full) {
        emit_full_long_word(fields, env);
        section::emit_long(env.sections, 0);
        push_reloc(env, std::move(target), at + 2, static_cast<std::int32_t>(v.value + 2),
                   RelocKind::Pc32, s, e);
        return;
      }
      section::emit_word(env.sections, fields);
      push_reloc(env, std::move(target), at + 1, static_cast<std::int32_t>(v.value + 1),
                 RelocKind::Pc8, s, e);
      return;
    }
    default:
      section::emit_word(env.sections, fields);
      return;
  }
}

void write_full_extension(bool base_present, bool pc, const AsmExpr* base_disp,
                          std::uint8_t base_hint, const IndexSpec* index, const AsmExpr* outer,
                          bool post_indexed, bool indirect, EncodeEnv& env, std::uint32_t s,
                          std::uint32_t e) {
  const std::uint32_t loc = location(env);
  const AsmValue bv = base_disp ? evaluate(env, *base_disp) : AsmValue::absolute(0);
  std::int64_t bdv = 0;
  if (pc) {
    if (bv.kind == AsmValue::Kind::Relocatable && is_current_section(env, bv.section))
      bdv = static_cast<std::int32_t>(static_cast<std::uint32_t>(bv.value) - loc);
    else if (bv.is_absolute())
      bdv = bv.value;
  } else if (bv.is_absolute() || bv.kind == AsmValue::Kind::Relocatable) {
    bdv = bv.value;
  }
  std::uint8_t bd;
  if (base_hint < 2)
    bd = 2;
  else if (base_hint != 255)
    bd = 3;
  else if (!pc && (bv.kind == AsmValue::Kind::Undefined || bv.kind == AsmValue::Kind::Relocatable))
    bd = 3;
  else
    bd = disp_size(bdv, env);
  if (bv.is_absolute() && ((bd == 2 && (bdv < -32768 || bdv > 32767)) ||
                           (bd == 3 && (bdv < -2147483648LL || bdv > 4294967295LL))))
    error_at(env, DiagnosticCategory::ImmediateRange, s, e,
             "base displacement out of range for full-format effective address");
  std::uint8_t od = 0;
  std::int64_t odv = 0;
  if (indirect) {
    if (auto n = plain_number(env, outer)) odv = *n;
    od = disp_size(odv, env);
  }
  std::uint16_t w = 0x100;
  if (!pc && !base_present) w |= 0x80;
  if (!index) {
    w |= 0x40 | od;
  } else {
    w |= index_fields(*index, env, s, e);
    w |= od;
    if (indirect && post_indexed) w |= 4;
  }
  w |= bd << 4;
  section::emit_word(env.sections, w);
  if (bd >= 2) {
    if (pc || !base_disp)
      emit_disp(env, bd, bdv);
    else
      write_absolute(*base_disp, bd == 3, env, s, e);
  }
  if (indirect) emit_disp(env, od, odv);
}

}  // namespace asm_core::ea
