// What one pipeline step did, as the after-step hooks record it.
//
// Each outcome has a one-byte code that the hooks compare: a pass that
// answers "changed" r gives 4 - r (Applied 3, Missed 4); Executed (6) is
// for steps whose pass answers nothing; Declined (0 to 2) for steps that did
// not run or whose change was refused.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace cc_core {

enum class GrowthScope : std::uint8_t { Module = 0, Caller = 1, Loop = 2 };

struct DeclineReason {
  enum class Kind : std::uint8_t { Disabled = 0, WorkBudget = 1, GrowthBudget = 2 };
  Kind kind = Kind::Disabled;
  std::uint64_t visits = 0;                 // WorkBudget
  std::uint64_t limit = 0;                  // WorkBudget
  GrowthScope scope = GrowthScope::Module;  // GrowthBudget

  static DeclineReason disabled() { return {}; }
  static DeclineReason work_budget(std::uint64_t visits, std::uint64_t limit) {
    return {Kind::WorkBudget, visits, limit, GrowthScope::Module};
  }
  static DeclineReason growth_budget(GrowthScope s) { return {Kind::GrowthBudget, 0, 0, s}; }
  bool operator==(const DeclineReason&) const = default;
};

struct PassOutcome {
  enum class Kind : std::uint8_t { Applied, Missed, Declined, Executed };
  Kind kind = Kind::Executed;
  DeclineReason reason;

  static PassOutcome applied() { return {Kind::Applied, {}}; }
  static PassOutcome missed() { return {Kind::Missed, {}}; }
  static PassOutcome executed() { return {Kind::Executed, {}}; }
  static PassOutcome declined(DeclineReason r) { return {Kind::Declined, r}; }
  // 4 - r: Applied when the pass changed something, else Missed.
  static PassOutcome from_changed(bool changed) { return changed ? applied() : missed(); }

  // 3 Applied, 4 Missed, 6 Executed, the reason's code for Declined.
  std::uint8_t code() const;
  // Applied and Executed.
  bool changed() const { return kind == Kind::Applied || kind == Kind::Executed; }
  bool operator==(const PassOutcome&) const = default;
};

// "Applied", "Missed", "Executed", "Declined(Disabled)",
// "Declined(WorkBudget { visits: 3, limit: 4 })", "Declined(GrowthBudget(Loop))".
std::string debug_text(const PassOutcome& o);

}  // namespace cc_core
