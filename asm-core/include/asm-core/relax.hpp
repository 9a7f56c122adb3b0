// Branch and displacement relaxation over the layout tape: the fifteen
// families of instruction forms, the acceptance test of one form, and the
// growth-only search that picks one form per tape item so that every form
// holds the value it encodes in the layout those forms produce.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace asm_core {

struct LayoutTape;

namespace relax {

struct RelaxForm {
  std::uint64_t bounded = 1;  // nonzero: lowest..highest applies
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  std::uint64_t size = 0;  // bytes of the instruction in this form
};

struct RelaxFamily {
  std::string_view name;
  std::span<const RelaxForm> forms;
};

// The families. Encoders stage a pointer to one of these.
extern const RelaxFamily kBranch68000;
extern const RelaxFamily kBranch68020;
extern const RelaxFamily kJsrToBsr;
extern const RelaxFamily kJmpToBranch;
extern const RelaxFamily kFpuBranch;
extern const RelaxFamily kD16AnToAn;
extern const RelaxFamily kAbsToPcrel;
extern const RelaxFamily kAddaImmLea;
extern const RelaxFamily kPcidxBriefLong;
extern const RelaxFamily kPcidxBriefWordLong;
extern const RelaxFamily kAddsubImmQuickL;
extern const RelaxFamily kAddsubImmQuickW;
extern const RelaxFamily kMovelImmToMoveq;
extern const RelaxFamily kMovemPostincSplit;
// The conditional J-form of GNU syntax on the 68000: short, word, then
// the inverted short branch over an absolute JMP (8 bytes).
extern const RelaxFamily kJccToJump;

// All fifteen, in the order above.
std::span<const RelaxFamily* const> all_families();
const RelaxFamily* family_by_name(std::string_view name);

struct RelaxOutcome {
  std::vector<std::uint32_t> forms;  // one per tape item
  bool converged = false;
  // The item sizes under `forms`, as tape::item_sizes gives them, when the
  // search could hand them over: converged, on a tape without alignment
  // or ORG items, whose sizes follow from the forms alone. Else empty.
  std::vector<std::uint32_t> sizes;
};

// Relaxation with at most `limit` passes; limit 0 gives the initial
// choices, not converged.
RelaxOutcome relax_layout(const LayoutTape& tape, std::uint64_t limit);
RelaxOutcome relax_with_limit(const LayoutTape& tape, std::uint64_t limit);
RelaxOutcome relax_unbounded(const LayoutTape& tape);
// 1 + the total growth the candidates may make, saturating.
std::uint64_t default_pass_limit(const LayoutTape& tape);

// Whether form `form` of `family` takes `value`; short branches refuse a
// zero displacement (it would read as the word form) unless the item says
// the encoding allows it, and JSR_TO_BSR always refuses it.
bool form_accepts(const RelaxFamily& family, std::uint32_t form, std::int64_t value,
                  bool zero_displacement_ok);
// The first form that is unbounded or holds the value: (true, index), or
// (false, number of forms).
std::pair<bool, std::uint32_t> first_fitting_form(const RelaxFamily& family, std::int64_t value);
// Size of a form; past the end the last form's, no forms 0.
inline std::uint16_t form_size(const RelaxFamily& family, std::uint32_t form) {
  if (family.forms.empty()) return 0;
  const std::size_t i = form < family.forms.size() ? form : family.forms.size() - 1;
  return static_cast<std::uint16_t>(family.forms[i].size);
}
std::optional<std::uint32_t> widest_bounded_form(const RelaxFamily& family);
bool family_is_ordered(const RelaxFamily& family);

// The report when relaxation stopped at its pass limit.
std::string non_convergence_message(std::uint64_t limit);

}  // namespace relax
}  // namespace asm_core
