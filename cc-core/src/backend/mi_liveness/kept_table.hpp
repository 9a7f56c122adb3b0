// A table of one function kept from one step to the next while no step
// reports a change. With the edit checks on, a kept table is compared with
// a fresh one before it answers, and a difference is counted as a failed
// check and answered with the fresh table.
#pragma once

#include <optional>
#include <utility>

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_liveness {

template <typename Table>
class KeptTable {
 public:
  // The kept table, else the one `count` makes now; `same` compares a
  // fresh table with the kept one.
  template <typename Count, typename Same>
  const Table& get(Count count, Same same) {
    if (kept_ && edit_checks()) {
      Table fresh = count();
      if (!same(fresh, *kept_)) {
        count_edit_check_failure();
        kept_ = std::move(fresh);
      }
    }
    if (!kept_) kept_ = count();
    return *kept_;
  }
  void forget() { kept_.reset(); }

 private:
  std::optional<Table> kept_;
};

}  // namespace cc_core::mi_liveness
