// What one machine instruction costs: its size, its cycles on the selected
// CPU and the registers and memory it reads and writes.
#pragma once

#include <680x0/disasm.hpp>
#include <680x0/timing.hpp>

#include "backend/machine/mi_instr.hpp"

#include <cstdint>
#include <optional>

namespace cc_core::codegen {

// An amount and how sure it is: exact, typical of one case but depending on
// the data, or not known at all.
struct CostValue {
  enum class Kind : std::uint8_t { Known = 0, Dynamic = 1, Unknown = 2 };
  Kind kind = Kind::Unknown;
  std::uint64_t amount = 0;

  static CostValue known(std::uint64_t v) { return {Kind::Known, v}; }
  static CostValue dynamic(std::uint64_t v) { return {Kind::Dynamic, v}; }
  static CostValue unknown() { return {Kind::Unknown, 0}; }
  bool is_known() const { return kind == Kind::Known; }
  friend bool operator==(const CostValue&, const CostValue&) = default;
};

// Unknown on either side is unknown; otherwise the amounts add, Known only
// when both are, and an overflow is unknown.
CostValue operator+(const CostValue& a, const CostValue& b);

struct CallCost {
  bool clobbers_known = false;
  m680x0::RegSet clobbers = 0;
  std::optional<std::uint8_t> arg_data_regs;
  std::optional<std::uint8_t> arg_addr_regs;
  friend bool operator==(const CallCost&, const CallCost&) = default;
};

struct MemoryAccess {
  bool reads_memory = false;
  bool writes_memory = false;
  friend bool operator==(const MemoryAccess&, const MemoryAccess&) = default;
};

struct InstrCost {
  CostValue size;
  CostValue cycles;
  std::optional<CallCost> call;                         // Bsr and Jsr
  std::optional<m680x0::timing::OperandAccess> regs;    // absent for text-only lines
  std::optional<MemoryAccess> memory;                   // absent with regs
  bool extension = false;  // a Jmp or Jsr on a CPU other than the 68000
  friend bool operator==(const InstrCost&, const InstrCost&) = default;
};

// `cpu` is the compiler's CPU index: 0 68000, 1 68020, 2 68030, 3 68040,
// 4 68060.
InstrCost instruction_cost(const machine::MiInstr& mi, std::uint8_t cpu);
InstrCost timing_record(const m680x0::DecodedInstr& d, std::uint8_t cpu, CostValue size, bool extension);

}  // namespace cc_core::codegen
