// Loops whose trip count is known when compiling: the induction variable,
// its start and step, how often the body runs and the variable's value
// when the loop exits. One loop shape only: the header's branch is the one
// exit and tests a header phi stepping by a constant against a constant or
// a bound from outside the loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "opt/loop_del/loop_del.hpp"

namespace cc_core::scev_final_value {

struct LoopEvolution {
  // Always a constant: how many times the body runs.
  IrOperand trip_count;
  // The constant start, or a value defined outside the loop.
  IrOperand start;
  // The variable's value at the exit: start + step x trip count for a
  // constant start, else the bound value of the exit test.
  IrOperand final_value;
  HashSet<BlockId> blocks;
  // Per iteration; in bytes for a pointer stepped by a gep.
  std::int64_t step = 0;
  ValId iv = 0;
  BlockId header = 0;
  BlockId latch = 0;
  // The block outside the loop the start value arrives from.
  BlockId entry_block = 0;
};

// The exit test as `iv REL bound`, under which the loop keeps running.
enum class ExitRelation : std::uint8_t { Lt, Le, Gt, Ge, Ne };

struct TripCount {
  std::int64_t n = 0;
  std::int64_t final_value = 0;
};
// The trip count and final value of a counter of type `ty` from a by s
// while `iv REL b`; nothing when the loop may not end or the values leave
// the signed 32-bit range or the counter's type.
std::optional<TripCount> relational_trip_count(IrType ty, ExitRelation rel, std::int64_t a,
                                               std::int64_t s, std::int64_t b);
std::optional<TripCount> ne_trip_count(IrType ty, std::int64_t a, std::int64_t s, std::int64_t b);

struct BaseOffset {
  ValId root = 0;
  std::optional<std::string> global;
  std::int64_t offset = 0;
};

// A function's block graph and the first definition of every value,
// indexed once for all its loops. New definitions are noted as a pass
// appends them.
class LoopIndex {
 public:
  struct Site {
    std::size_t block = 0;
    std::size_t index = 0;
  };
  explicit LoopIndex(const IrFunction& f);
  const IrFunction& function() const { return f_; }
  const loop_del::BlockGraph& graph() const { return graph_; }
  loop_del::BlockGraph& graph() { return graph_; }
  const IrInst* def(ValId v) const;
  std::optional<Site> def_site(ValId v) const;
  void note_def(ValId v, Site s) { defs_.try_emplace(v, s); }

 private:
  const IrFunction& f_;
  loop_del::BlockGraph graph_;
  HashMap<ValId, Site> defs_;
};

// The chain of constant pointer offsets above x, at most 16 definitions.
std::optional<BaseOffset> split_base_offset(const LoopIndex& index, ValId x);

// The record of the back edge latch -> header (positions), if it is a
// counted loop.
std::optional<LoopEvolution> analyze_loop(const IrFunction& f, std::size_t header,
                                          std::size_t latch);
std::optional<LoopEvolution> analyze_loop(const LoopIndex& index, std::size_t header,
                                          std::size_t latch);

// One record per counted back edge, latch position ascending, then in
// successor order.
std::vector<LoopEvolution> find_counted_loops(const IrFunction& f);

// Replaces the uses after each counted loop of its induction variable and
// simple accumulators by their exit values. True for every counted loop.
bool run_scev_final_value(IrFunction& f);

}  // namespace cc_core::scev_final_value
