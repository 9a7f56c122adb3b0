// Test helper: a process-wide road switch turned off for a scope.
#pragma once

namespace asm_core::testing {

// Calls `set(false)` now and `set(true)` when the scope ends.
class RoadOff {
 public:
  explicit RoadOff(void (*set)(bool on)) : set_(set) { set_(false); }
  ~RoadOff() { set_(true); }
  RoadOff(const RoadOff&) = delete;
  RoadOff& operator=(const RoadOff&) = delete;

 private:
  void (*set_)(bool on);
};

}  // namespace asm_core::testing
