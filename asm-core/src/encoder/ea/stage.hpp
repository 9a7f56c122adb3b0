// Relaxation records of the encoders: which rewrite rule an instruction or
// operand belongs to, the form written now, the forms the layout may pick,
// and the target that decides. Only staged outside the final pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "asm-core/encoder.hpp"

namespace asm_core::stage {

enum class Rule : std::uint8_t {
  Branch68000,
  Branch68020,
  FpuBranch,
  JmpToBranch,
  JsrToBsr,
  MovelImmToMoveq,
  MovemPostincSplit,
  AddsubImmQuickL,
  AddsubImmQuickW,
  AddaImmLea,
  D16AnToAn,
  AbsToPcrel,
  PcidxBriefLong,
  PcidxBriefWordLong,
  JccToJump,
};

struct Fragment {
  std::uint32_t span_start = 0, span_end = 0;
  Rule rule = Rule::Branch68000;
  std::uint8_t form = 0, form_again = 0, form_lowest = 0, form_highest = 0, form_pass1 = 0;
  std::uint32_t target_offset = 0;
  std::int32_t addend = 0;
  std::int32_t scale = 1, pre_addend = 0, divisor = 1;
  std::uint32_t numeric_label = 0;  // numeric local targets
  std::uint8_t numeric_dir = 0;     // 1 forward, 2 backward, 0 none
  bool symbolic = false, long_hint = false, nop_allowed = false, short_absolute = false;
  bool short_size = false, value_known = false, scaled = false, lea_rewrite = false;
  bool far_when_placed = false;  // a J-form: see StagedFragment
  bool absolute_only = false;    // the operand takes no PC-relative form: see StagedFragment
};

// How the record names its target.
struct Names {
  enum Kind : std::uint8_t { None, Global, Local, Difference, Sum } kind = None;
  std::string first;   // the symbol (Local: the unqualified label)
  std::string second;  // Difference: the subtracted symbol; Sum: the added one
};

// The index of the first form of a rule whose range holds v (or the last).
std::uint8_t first_form(Rule rule, std::int64_t v);
std::uint8_t last_form(Rule rule);
std::uint8_t form_of_size(Rule rule, std::uint32_t bytes, bool& found);

// Stages through the slot rules of the section set (bind a second record
// of the same section, else keep the first).
void stage(EncodeEnv& env, Fragment f, const Names& names);
// Replaces whatever the slot held.
void stage_replace(EncodeEnv& env, Fragment f, const Names& names);
// Marks the staged record as the JMP or JSR rewrite of a branch.
void retag_staged_branch(EncodeEnv& env, bool jsr);

// Names of a symbol-plus-constants expression (global or local), or of a
// difference or sum of two symbols; none for other shapes.
std::optional<std::pair<Names, std::int32_t>> names_of(EncodeEnv& env, const AsmExpr& e,
                                                       bool allow_difference, bool allow_sum);

}  // namespace asm_core::stage
