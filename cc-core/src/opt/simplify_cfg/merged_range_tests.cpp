// The range test a boolean merge leaves behind, as one unsigned compare.
// The combiner keeps its range-check fold out of functions compiled for
// size, but after a merge the Or or And of two compares would select to
// set-on-condition code that is larger than the two branches it replaced,
// while the subtract and unsigned compare of the fold are smaller than
// either form; so the fold follows a merge whatever the size setting.
#include "opt/combine/branch_rules.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"

namespace cc_core::simplify_cfg {

bool fold_merged_range_tests(IrFunction& f, const OptFlags& flags) {
  OptFlags forced = flags;
  forced.strength_reduce = 1;
  return combine::combine_range_checks(f, forced);
}

}  // namespace cc_core::simplify_cfg
