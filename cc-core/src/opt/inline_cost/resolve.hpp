// The first step of every inlining trial: one call site checked and its
// callee found in the module, or refused with the reason.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::inline_cost {

// Why a trial produced no trial; the numbers are shared by every trial.
enum class TrialRefusal : std::uint8_t {
  TooLarge = 0,
  InvalidIr = 1,
  BlockOrder = 2,
  NoCallee = 3,
  SignatureMismatch = 4,
  NotInlinable = 5,
  DynamicStack = 6,
  Recursive = 7,
  NoInline = 8,
  NothingToBind = 9,
};

struct ResolvedSite {
  const IrFunction* caller = nullptr;
  const IrFunction* callee = nullptr;
  const CallData* call = nullptr;
};

// The site is given by positions: the caller in the module, the block in
// the caller, the instruction in the block. A weak callee is refused: the
// link may put another unit's strong definition in its place. `recursive`,
// when given, holds the functions of `functions` on a call cycle.
std::variant<ResolvedSite, TrialRefusal> resolve_call_site(const std::vector<IrFunction>& functions,
                                                           std::size_t caller, std::size_t block,
                                                           std::size_t inst,
                                                           std::uint64_t size_limit,
                                                           std::uint64_t repeat_limit,
                                                           const HashSet<std::string>* recursive = nullptr);

}  // namespace cc_core::inline_cost
