// The edit checks switched on for one scope and back to what they were at
// its end: the kept analyses are then compared with fresh ones.
#pragma once

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_liveness {

class EditChecksOn {
 public:
  EditChecksOn() { set_edit_checks(true); }
  ~EditChecksOn() { set_edit_checks(was_); }
  EditChecksOn(const EditChecksOn&) = delete;
  EditChecksOn& operator=(const EditChecksOn&) = delete;

 private:
  bool was_ = edit_checks();
};

}  // namespace cc_core::mi_liveness
