// Relaxation records into the section set's staging slot, in the shape
// the layout tape reads: the rule's form family, the forms written now and
// allowed later, the target and the flags.
#include "asm-core/relax.hpp"
#include "encoder/ea/ea.hpp"
#include "encoder/ea/stage.hpp"

namespace asm_core::stage {
namespace {

const relax::RelaxFamily* family(Rule r) {
  switch (r) {
    case Rule::Branch68000:
      return &relax::kBranch68000;
    case Rule::Branch68020:
      return &relax::kBranch68020;
    case Rule::FpuBranch:
      return &relax::kFpuBranch;
    case Rule::JmpToBranch:
      return &relax::kJmpToBranch;
    case Rule::JsrToBsr:
      return &relax::kJsrToBsr;
    case Rule::MovelImmToMoveq:
      return &relax::kMovelImmToMoveq;
    case Rule::MovemPostincSplit:
      return &relax::kMovemPostincSplit;
    case Rule::AddsubImmQuickL:
      return &relax::kAddsubImmQuickL;
    case Rule::AddsubImmQuickW:
      return &relax::kAddsubImmQuickW;
    case Rule::AddaImmLea:
      return &relax::kAddaImmLea;
    case Rule::D16AnToAn:
      return &relax::kD16AnToAn;
    case Rule::AbsToPcrel:
      return &relax::kAbsToPcrel;
    case Rule::PcidxBriefLong:
      return &relax::kPcidxBriefLong;
    case Rule::PcidxBriefWordLong:
      return &relax::kPcidxBriefWordLong;
    case Rule::JccToJump:
      return &relax::kJccToJump;
  }
  return nullptr;
}

StagedFragment to_staged(EncodeEnv& env, const Fragment& f, const Names& names) {
  StagedFragment s;
  const std::uint16_t code = env.ctx.section_number;
  s.key_kind = code >= 4 ? 3 : code >= 1 ? static_cast<std::uint16_t>(code - 1) : 0;
  s.key_index = code >= 4 ? static_cast<std::uint16_t>(code - 4) : 0;
  s.span_start = f.span_start;
  s.span_end = f.span_end;
  s.family = family(f.rule);
  s.encoder_form = f.form;
  s.recorded_form = f.form_again;
  s.derived_form = f.form_pass1;
  s.lowest_form = f.form_lowest;
  s.highest_form = f.form_highest;
  s.fixed_target = f.target_offset;
  s.addend = f.addend;
  s.multiplier = f.scale;
  s.second_addend = f.pre_addend;
  s.divisor = f.divisor;
  s.numeric_label = f.numeric_label;
  // The tape's operand tag: 1 a forward numeric label, 2 a plain number,
  // anything else a backward one. Every candidate is staged as kind 0;
  // target resolution binds the ones it can to tape positions (kind 1).
  s.operand_tag = f.numeric_dir == 1 ? 1 : f.numeric_dir == 2 ? 0 : 2;
  s.candidate_kind = 0;
  s.pc_bias = 2;  // displacements count from the first extension word
  s.zero_displacement_ok = f.nop_allowed;
  s.scaled = f.scaled;
  s.plain_number = f.value_known && names.kind == Names::None;
  // A value (an immediate, a displacement) rather than a distance: its
  // form follows the number the name stands for, and a name the linker
  // places keeps the form that holds a relocation. Short absolute
  // addresses keep the target binding, as do PC-relative index
  // displacements (staged without `symbolic`).
  s.is_expression = f.symbolic && f.rule != Rule::AbsToPcrel;
  // An index displacement written .L is long whatever its value.
  s.take_last_form = s.is_expression && f.long_hint;
  s.far_when_placed = f.far_when_placed;
  s.absolute_only = f.absolute_only;
  s.short_written = f.short_size;
  // An address that turns out a plain number is written short when it may
  // be and fits a word, as the final pass writes it; a jump to it stays a
  // jump.
  s.absolute_selects_form = f.short_absolute;
  s.tail[12] = 2;
  return s;
}

bool l_prefix(EncodeEnv& env) {
  return env.ctx.flag(encode_flag::kLocalLabels) || (env.ctx.flags & kFlagLPrefixLocals) != 0;
}

}  // namespace

void stage(EncodeEnv& env, Fragment f, const Names& names) {
  StagedFragment s = to_staged(env, f, names);
  SectionSet& set = env.sections;
  switch (names.kind) {
    case Names::None:
      section::stage_fragment_symbol(set, s, std::nullopt);
      break;
    case Names::Global:
      section::stage_fragment_symbol(set, s, names.first);
      break;
    case Names::Local:
      section::stage_fragment_local_symbol(set, s, names.first, env.ctx.scope, l_prefix(env));
      break;
    case Names::Difference:
      section::stage_fragment_symbol_pair_alt(set, s, names.first, names.second);
      break;
    case Names::Sum:
      section::stage_fragment_symbol_pair(set, s, names.first, names.second);
      break;
  }
}

void stage_replace(EncodeEnv& env, Fragment f, const Names& names) {
  StagedFragment s = to_staged(env, f, names);
  if (names.kind == Names::Local) {
    const auto [start, end] =
        section::intern_local_name(env.sections, names.first, env.ctx.scope, l_prefix(env));
    s.name_a = NameSpan{1, start, end - start};
    env.sections.staged = s;
    env.sections.stage_state = 1;
    return;
  }
  section::stage_fragment(
      env.sections, s,
      names.kind == Names::None ? std::nullopt : std::optional<std::string_view>(names.first));
}

void retag_staged_branch(EncodeEnv& env, bool jsr) {
  if (env.sections.stage_state != 1) return;
  StagedFragment& s = env.sections.staged;
  s.family = jsr ? &relax::kJsrToBsr : &relax::kJmpToBranch;
  if (s.encoder_form != s.recorded_form) s.recorded_form = 2;
  // The branch was staged with the branch family's reach, but a later pass
  // that finds the target out of a branch's reach writes the absolute JMP
  // or JSR again: the rewrite may grow up to that last form.
  s.highest_form = static_cast<std::uint32_t>(s.family->forms.size() - 1);
}

}  // namespace asm_core::stage
