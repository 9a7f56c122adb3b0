// Stand-ins for the steps and services of optimisation subsystems that are
// not part of the compiler yet.
//
// Each stand-in is named after the operation it stands for and gives the
// neutral answer its caller expects: a pass reports no change, an analysis
// reports nothing known, a budget check reports that everything fits, the
// strength allocation is absent. Tests can make a named stand-in report
// "changed" a number of times, so that the branches it gates run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core {

namespace stand_in {

// Whether the named pass reports a change this time (false unless a test
// asked for a change).
bool changed(std::string_view pass);

// Test control: within its scope the named passes report "changed" the
// given number of times each (on the current thread).
class ScopedAnswers {
 public:
  explicit ScopedAnswers(std::vector<std::pair<std::string, int>> answers);
  ~ScopedAnswers();
  ScopedAnswers(const ScopedAnswers&) = delete;
  ScopedAnswers& operator=(const ScopedAnswers&) = delete;

 private:
  void* previous_;
};

}  // namespace stand_in
}  // namespace cc_core
