// The 68000 native-word work of a small straight-line function: the cycles
// that do not depend on data, kept apart from the MULU and MULS whose
// operands are traced back to a parameter or a constant.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::inline_native_word {

// What is known of the low 16 bits of a data register.
struct WordOfValue {
  ValId id = 0;
  bool operator==(const WordOfValue&) const = default;
};
struct WordConst {
  std::uint64_t value = 0;
  bool operator==(const WordConst&) const = default;
};
using WordValue = std::optional<std::variant<WordOfValue, WordConst>>;

struct NativeWordMultiply {
  bool is_signed = false;  // MULS rather than MULU
  WordValue lhs;           // the destination register: the multiplicand
  WordValue rhs;           // the source register: the multiplier
  bool operator==(const NativeWordMultiply&) const = default;
};

struct NativeWordWork {
  std::uint64_t fixed_min_cycles = 0;
  std::uint64_t fixed_max_cycles = 0;
  std::vector<NativeWordMultiply> multiplies;
  bool operator==(const NativeWordWork&) const = default;
};

// One line of the cycle listing as the analysis reads it.
struct ListingLine {
  std::string_view opcodes;  // two-digit hexadecimal tokens; empty for labels
  std::optional<std::uint32_t> address;
  std::optional<std::uint32_t> cycles;
  std::optional<std::uint32_t> second_cycles;
};

struct NativeWordState {
  std::vector<NativeWordMultiply> multiplies;
  std::optional<std::uint32_t> next_address;
  std::array<WordValue, 8> regs{};
  std::uint64_t fixed_min_cycles = 0;
  std::uint64_t fixed_max_cycles = 0;
  std::uint64_t listed_total = 0;
  bool ended = false;
};

// Whether a function is a candidate: fastcall, not saveds, no pre-coloured
// registers, at most two parameters of 16 or 32 bits.
bool is_candidate(const IrFunction& f);
// A candidate's starting state: D0 and D1 hold its parameters.
NativeWordState start_state(const IrFunction& f);

// Feeds one listing line of the function; false drops the state.
bool native_word_work(NativeWordState& state, const ListingLine& line);

// The published work: only a state that ended on RTS and whose listed
// total equals the function's model cycles.
std::optional<NativeWordWork> publish(const NativeWordState& state,
                                      std::optional<std::uint64_t> model_cycles);

}  // namespace cc_core::inline_native_word
