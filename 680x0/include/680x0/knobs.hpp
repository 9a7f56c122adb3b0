// Timing knobs: named settings read from a map of knob names to text values,
// the label of the active switch combination, and the small routines that go
// with them (number and range parsing, a cached list membership test, I/O
// address classifiers, cost-term names, effective-address costing by opcode
// fields and the condition-code update of a status word).
//
// The cycle model does not depend on any of this; the knob set stands beside
// it for experiments with the timing of Atari ST memory and I/O.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "680x0/instr_kind.hpp"
#include "680x0/isa.hpp"

namespace m680x0::knobs {

using Range = std::pair<std::uint64_t, std::uint64_t>;

struct QwCarryAll {
  friend bool operator==(const QwCarryAll&, const QwCarryAll&) = default;
};

// The settings parsed from the knob map.
struct KnobSettings {
  std::uint32_t extra_cap = 400;          // QWEXTRA_CAP
  std::uint32_t extra_max = 200000;       // QWEXTRA_MAX
  std::uint32_t win_cap = 24;             // QWWIN_CAP (0 also means 24)
  Range carry_clk{0, ~std::uint64_t{0}};  // QWCARRY_CLK
  std::optional<Range> arm_clk, carry_win, extra_clk, fillhm_clk, line_clk, win_clk;
  std::optional<std::variant<QwCarryAll, std::uint32_t>> carry;  // QWCARRY
  std::optional<std::uint32_t> write, reg;                       // QWWRITE, QWREG
  std::optional<std::uint32_t> fillhm;                           // QWFILLHM
  std::vector<std::uint32_t> extra, arm;                         // QWEXTRA, QWARM
  bool cache_addr = false, fill_pc = false, cost_pc = false, pipe_all = false,
       memwin_pc = false;                // presence flags
  std::map<std::string, bool> switches;  // every switch by name
};

struct TimingKnobs {
  std::map<std::string, std::string> map;  // knob name -> text value
  KnobSettings settings;
};

bool knob_switch(const TimingKnobs& knobs, std::string_view name);
KnobSettings load_timing_knobs(const TimingKnobs& knobs);
std::string knob_label(const TimingKnobs& knobs);
std::string default_knob_label();

std::optional<std::uint32_t> parse_knob_number(std::string_view text);
std::optional<Range> parse_knob_range(std::string_view text);
bool knob_list_contains(std::string_view list, std::uint32_t value);

// I/O address classifiers over 24-bit addresses.
std::pair<bool, std::uint32_t> io_slow_access(std::uint32_t address);
std::pair<bool, std::uint32_t> io_wait_class(std::uint32_t address);
std::pair<std::uint32_t, std::uint32_t> io_access_kind(std::uint32_t address,
                                                       std::uint32_t fallback);

// "3=PHASED-cost(godbox)", or "<n>=UNNAMED".
std::string cost_term_text(std::uint32_t term);

// The availability test with the processor passed by reference.
bool mnemonic_available_ref(InstrKind kind, const Cpu& cpu);

// Effective-address costs from the mode and register fields of an opcode
// word; column 0 is byte and word, 1 long.
using EaCostTable = std::uint32_t[12][2];
std::uint32_t ea_field_cost(unsigned mode, unsigned reg, unsigned column);
std::uint32_t ea_field_dest_cost(unsigned mode, unsigned reg, unsigned column);
std::uint32_t ea_field_dest_cost_long(unsigned mode, unsigned reg, unsigned column);
std::uint32_t ea_field_move_dest_cost(unsigned mode, unsigned reg, unsigned column);
std::uint32_t ea_field_move_dest_cost_in(unsigned mode, unsigned reg, unsigned column,
                                         const EaCostTable& table);

// Rewrites the condition codes (X 0x10, N 0x08, Z 0x04, V 0x02, C 0x01) of
// `status` from a result, by operand fields and class; returns the new word.
std::uint16_t update_result_flags(std::uint16_t& status, unsigned mode, unsigned reg,
                                  std::uint8_t cls, std::uint8_t sw, std::uint32_t result,
                                  std::uint8_t flags);

}  // namespace m680x0::knobs
