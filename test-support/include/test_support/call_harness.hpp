// A register-call harness on the qemu rig: calls one routine by a register
// contract for every vector of arguments and reports what came back. Before
// each call every register d0-d7/a0-a6 gets a pattern that changes from
// call to call, then the arguments go into d0, d1, ... in order; after the
// call the harness records d0-d3, which registers differ from what they
// held (the arguments, the patterns) and whether SP came back unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support/qemu_rig.hpp"

namespace test_support {

// Register bits of a changed-register mask: d0-d7 are bits 0-7, a0-a6 bits
// 8-14; bit 15 stands for SP.
inline constexpr std::uint16_t kRegD0 = 1u << 0;
inline constexpr std::uint16_t kSpBit = 1u << 15;
constexpr std::uint16_t d_regs(int first, int last) {
  std::uint16_t m = 0;
  for (int r = first; r <= last; ++r) m = static_cast<std::uint16_t>(m | (1u << r));
  return m;
}
constexpr std::uint16_t a_regs(int first, int last) {
  std::uint16_t m = 0;
  for (int r = first; r <= last; ++r) m = static_cast<std::uint16_t>(m | (1u << (8 + r)));
  return m;
}
// The register names of a mask, "d2 a3 sp".
std::string register_names(std::uint16_t mask);

struct CallResult {
  std::array<std::uint32_t, 4> d{};  // d0-d3 after the call
  std::uint16_t changed = 0;         // registers that differ, SP as kSpBit
};

struct CallHarness {
  std::string routine;  // the symbol called with jsr
  int arguments = 2;    // argument registers d0 .. d(arguments-1), 1 to 4
  std::vector<RigInput> libraries;  // objects and archives that define it
  std::string cpu = "m68000";
  int time_limit_seconds = 60;
};

struct HarnessRun {
  RigRun run;
  std::vector<CallResult> results;  // one per vector, in order
};

// Runs the vectors (each `arguments` longs, laid end to end in `args`).
HarnessRun run_call_harness(const CallHarness& h, const std::vector<std::uint32_t>& args);

}  // namespace test_support
