// Every test of this program runs with the edit checks on: a kept analysis
// answered from the edit reports is also compared with the list, and a
// change that a family made without reporting it fails the program at its
// end, whichever test made the family run.
#include <gtest/gtest.h>

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_liveness {
namespace {

class EditChecks : public ::testing::Environment {
 public:
  void SetUp() override { set_edit_checks(true); }
  void TearDown() override {
    EXPECT_EQ(edit_check_failures(), 0u) << "edits a family made without reporting them";
  }
};

// The tests that plant a failure take it back out of the count, so only
// unplanned ones reach the end.
[[maybe_unused]] ::testing::Environment* const kEditChecks = ::testing::AddGlobalTestEnvironment(new EditChecks);

}  // namespace
}  // namespace cc_core::mi_liveness
