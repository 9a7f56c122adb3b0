// The list scheduler over a function's final machine-instruction list.
//
// Instructions are only permuted, never changed, and only inside runs of
// instructions between barriers (branches, calls, returns, labels, data and
// text lines, volatile accesses). Each run is ordered by a list scheduler
// over its dependency graph: register, memory and condition-code edges,
// latencies from the CPU's timing model and a critical-path priority, with
// choice rules per CPU.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "backend/machine/mi_instr.hpp"

namespace cc_core::schedule {

using machine::MiInstr;
using m680x0::RegSet;

// Stall after a load by the candidate's source form (entries 0-12, AddrInd
// to PcIdxEnc), then the loop-carried priority bonus by CPU index (13-18).
inline constexpr std::array<std::int32_t, 19> SCHED_PENALTY_TABLE = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                                                     2, 1, 2, 8, 6, 6, 4, 4, 5};

// Runs longer than this are cut (each cut acts as a barrier), so the
// pairwise dependency test stays linear in the length of the list.
inline constexpr std::size_t kMaxRunLength = 64;

struct RunMasks {
  RegSet written = 0;  // condition codes removed
  RegSet read = 0;
};

struct MemAccess {
  std::uint8_t kind = 0;  // 0 none, 1 A5 frame slot, 2 load, 3 store, 4 both or volatile
  std::uint8_t width = 4;
  bool store = false;
  std::int32_t offset = 0;
};

struct SchedNode {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> succs;  // node, edge latency
  std::uint32_t preds = 0;
  std::uint32_t latency = 1;
  std::uint32_t priority = 0;
};

struct ReadyEntry {
  std::uint32_t node = 0;
  std::uint32_t priority = 0;
  std::int32_t pressure = 0;
};

using UseCounters = std::array<std::uint32_t, 16>;  // D0-D7, A0-A7

// The registers an entry writes and reads, call clobbers and argument
// records applied, the condition codes removed.
RunMasks register_masks(const MiInstr& mi);
MemAccess memory_access(const MiInstr& mi, bool a5_frame);
// Whether an entry changes or tests the condition codes (X included): the
// timing model's condition-code bit, and a call's clobbers.
bool sets_condition_codes(const MiInstr& mi);
bool reads_condition_codes(const MiInstr& mi);
// Whether the walk keeps an entry in place and starts a new run after it.
bool is_barrier(const MiInstr& mi);

// The run in scheduled order (copies). `flags_live_after` keeps the run's
// last condition-code setter last; `closes_loop` raises the priority of
// loop-carried writes.
std::vector<MiInstr> schedule_block(std::span<const MiInstr> run, std::uint8_t cpu, bool flags_live_after,
                                    bool closes_loop, bool a5_frame);
// Every run of the list scheduled in place; on the 68000 a run's new order
// is kept only when it forms more pairs than the old one.
void schedule_function(std::vector<MiInstr>& list, std::uint8_t cpu);

std::uint32_t stall_cycles(const MiInstr& prev, const MiInstr& cand, std::uint8_t cpu, bool a5_frame);
std::int32_t pressure_score(std::span<const RunMasks> masks, std::uint32_t node, const UseCounters& counters);

}  // namespace cc_core::schedule
