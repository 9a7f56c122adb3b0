// What the per-instruction selectors read and write while one IR block is
// selected: the facts of the whole-function analyses, the facts of the
// block, the register tables that carry over from block to block, and the
// output list with its line marks.
//
// The function selector owns everything behind the context's pointers and
// fills the facts before block selection starts; the selectors only read
// them. `value_regs`, `pair_regs`, the register counter and the extension
// sets are the tables whose additions reach later blocks and terminators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/vmir/vmir.hpp"
#include "cc-core/ir/ir.hpp"
#include "opt/range/range_facts.hpp"

namespace cc_core::vmir_select {

using vmir::RegClass;
using vmir::RegSet;
using vmir::VmInstr;
using vmir::VmOperand;
using vmir::VReg;

// A store or other instruction named by its block and its position there.
using InstrPos = std::pair<BlockId, std::uint32_t>;
using Prototypes = HashMap<std::string, std::vector<IrType>>;
using CalleeClobbers = HashMap<std::string, RegSet>;

// A table of facts that most functions (or blocks) leave empty: a lookup
// in an empty table answers without hashing the key. Read through these
// types; a lookup through a plain HashSet or HashMap reference gives the
// same answer, only without the shortcut.
template <class K>
struct FactSet : HashSet<K> {
  using Base = HashSet<K>;
  FactSet() = default;
  FactSet(const Base& b) : Base(b) {}
  FactSet(Base&& b) : Base(std::move(b)) {}
  bool contains(const K& k) const { return !this->empty() && Base::contains(k); }
  auto find(const K& k) const { return this->empty() ? this->end() : Base::find(k); }
};
template <class K, class V>
struct FactMap : HashMap<K, V> {
  using Base = HashMap<K, V>;
  FactMap() = default;
  FactMap(const Base& b) : Base(b) {}
  FactMap(Base&& b) : Base(std::move(b)) {}
  bool contains(const K& k) const { return !this->empty() && Base::contains(k); }
  auto find(const K& k) const { return this->empty() ? this->end() : Base::find(k); }
  auto find(const K& k) { return this->empty() ? this->end() : Base::find(k); }
};

// The function's one counter of virtual registers, shared by all classes.
struct VRegCounter {
  std::uint32_t next = 0;
  std::uint8_t opt_level = 0;
  VReg fresh(RegClass c) { return VReg::virt(next++, c); }
};

// ---- records of the whole-function analyses -------------------------------

// A comparison read only by branch conditions.
struct FusedCompare {
  IrOperand lhs;
  IrType ty = IrType::I32;
  IrBinOp op = IrBinOp::CmpEq;
  IrOperand rhs;
  bool operator==(const FusedCompare&) const = default;
};

// base + displacement.
struct DisplacementFold {
  IrOperand base;
  std::int16_t displacement = 0;
  bool operator==(const DisplacementFold&) const = default;
};

// base + index * index_multiplier * scale + displacement.
struct IndexedAddress {
  IrOperand base;
  ValId index = 0;
  std::int32_t displacement = 0;
  std::uint32_t index_multiplier = 1;  // 0xffffffff: too large for 32 bits
  bool index_is_long = true;
  std::uint8_t scale = 1;
  bool operator==(const IndexedAddress&) const = default;
};

// Four byte stores of one 32-bit value merged into one access.
struct MergedStore {
  IrOperand value;
  IrOperand base;
  std::int16_t displacement = 0;
  bool aligned = false;
  bool is_volatile = false;
  bool operator==(const MergedStore&) const = default;
};

struct MergedConstantStore {
  IrOperand base;
  std::uint32_t value = 0;  // the four bytes, big-endian
  std::int16_t displacement = 0;
  bool operator==(const MergedConstantStore&) const = default;
};

enum class RmwOp : std::uint8_t {
  BitSet, BitClear, BitChange, AddImm, SubImm, AddReg, SubReg, AndImm, AndReg,
  OrImm, OrReg, XorImm, XorReg, Neg, Not,
};

// A load, an operation and a store back fused into one memory-destination
// instruction.
struct RmwStore {
  IrOperand address;
  RmwOp op = RmwOp::AddImm;
  std::uint8_t bit = 0;
  std::uint8_t byte_offset = 0;
  ValId operand = 0;
  std::int64_t imm = 0;
  bool is_volatile = false;
  IrType ty = IrType::I32;
  bool operator==(const RmwStore&) const = default;
};

// Four byte loads combined into one big-endian long.
struct CombinedLoad {
  IrOperand base;
  std::int16_t displacement = 0;
  bool aligned = false;
  bool operator==(const CombinedLoad&) const = default;
};

// A rotate (no `low`, no byte swap), a half-word pack (`low` present) or a
// byte swap.
struct IdiomMatch {
  IrOperand value;
  IrOperand amount;
  std::optional<IrOperand> low;
  bool byte_swap = false;
  bool operator==(const IdiomMatch&) const = default;
};

struct BitFieldOperand {
  bool memory = false;  // true: the word at the address `operand`
  IrOperand operand;
  bool operator==(const BitFieldOperand&) const = default;
};

struct BitFieldMatch {
  enum class Kind : std::uint8_t { ExtractUnsigned, ExtractSigned, Insert, Set, Clear, Change };
  Kind kind = Kind::ExtractUnsigned;
  BitFieldOperand operand;
  IrOperand value;  // Insert only
  std::uint8_t offset = 0;  // from the most significant bit
  std::uint8_t width = 1;
  bool operator==(const BitFieldMatch&) const = default;
};

// The source a switch really tests, behind a widening of its selector.
struct SwitchNarrowing {
  IrCastKind extension = IrCastKind::Sext;
  IrType source_ty = IrType::I32;
  IrOperand source;
  bool operator==(const SwitchNarrowing&) const = default;
};

// A branch on one bit of a value or of a byte in memory.
struct BitTestBranch {
  std::uint8_t form = 1;  // 0 memory, 1 register
  std::uint8_t bit = 0;
  bool polarity = false;  // taken when the bit is clear
  std::uint16_t displacement = 0;
  IrOperand operand;
  bool operator==(const BitTestBranch&) const = default;
};

// A memory address and the width of the value that sits there.
struct MemoryValue {
  IrOperand address;
  IrType ty = IrType::I32;
  bool operator==(const MemoryValue&) const = default;
};

// A division's result mapped to its remainder's, and back.
using DivRemPairs = HashMap<ValId, ValId>;

// Everything the whole-function phases found, read by the per-block driver,
// the selectors and the terminator selection.
struct FunctionFacts {
  HashMap<ValId, FusedCompare> fused_compares;
  FactSet<ValId> data_bank_pointers;
  HashSet<ValId> values_live_across_calls;
  HashSet<ValId> clobbered_pointer_params;
  HashMap<ValId, IrType> negated_float_zeros;
  HashMap<ValId, DisplacementFold> displacement_folds;
  HashMap<ValId, IndexedAddress> indexed_addresses;
  FactSet<ValId> folded_values;
  range::RangeFacts range_facts;
  DivRemPairs long_div_pairs;    // helper calls (68000)
  DivRemPairs udiv_const_pairs;  // constant divisors
  DivRemPairs short_div_pairs;   // word divisions
  DivRemPairs divl_pairs;        // long divides (68020-68040)
  DivRemPairs i64_div_pairs;     // 64-bit pairs
  HashMap<ValId, std::uint32_t> use_counts;
  FactSet<ValId> hot_i64_muls;
  FactSet<ValId> inline_i64_shifts;
  FactSet<ValId> high_word_read;
  FactSet<ValId> low_word_read;
  FactSet<ValId> hot_i32_muls;
  FactSet<ValId> narrow_muls;
  HashMap<ValId, BitFieldMatch> bit_field_matches;
  FactSet<ValId> bit_field_claimed;
  FactSet<InstrPos> absorbed_stores;
  HashMap<BlockId, SwitchNarrowing> switch_narrowing;
  HashSet<ValId> narrowed_selectors;
  HashMap<ValId, CombinedLoad> combined_loads;
  FactMap<InstrPos, MergedStore> merged_byte_stores;
  FactSet<InstrPos> merged_byte_skips;
  FactMap<InstrPos, MergedConstantStore> merged_constant_stores;
  FactSet<InstrPos> merged_constant_skips;
  FactMap<InstrPos, RmwStore> rmw_stores;
  HashMap<ValId, MemoryValue> rmw_memory_values;
  HashMap<ValId, MemoryValue> branch_memory_operands;
  HashMap<ValId, BitTestBranch> bit_test_branches;
  HashMap<ValId, std::string> stored_global_addresses;
  HashMap<ValId, IdiomMatch> idiom_matches;
  HashMap<ValId, std::int32_t> slot_offsets;  // negative frame offsets from A5
  bool fell_back = false;  // the block selection order fell back to the identity

  // Function-wide facts the per-block driver prepares once.
  HashSet<ValId> increment_stepped;  // stepped values of the increment table
  HashSet<ValId> decrement_stepped;
  // The address builder's step tables: a pointer every access of which is
  // (An)+ of this many bytes, and the pointer an access goes through as
  // -(An) with the register of the pointer before the step.
  HashMap<ValId, std::uint64_t> pointer_steps;
  HashMap<ValId, std::pair<ValId, std::uint64_t>> pre_decrements;
  HashMap<ValId, std::int64_t> const_extensions;
  HashMap<ValId, std::uint32_t> read_counts;
  // Narrow-value width sets.
  FactSet<ValId> narrow_results;
  FactSet<ValId> narrow_store_truncs;
  FactSet<ValId> mul16_extensions;
  FactSet<ValId> narrow_loads;
  FactSet<ValId> short_sign_extensions;
  FactSet<ValId> plain_sign_extensions;
};

// ---- records of one block's memory scans (keyed by the load's position) ---

struct SteppedCopy {
  IrOperand src, dst;
  IrType ty = IrType::I32;
  bool is_volatile = false;
  bool operator==(const SteppedCopy&) const = default;
};
struct MemoryMove {
  IrOperand src, dst;
  IrType ty = IrType::I32;
  std::uint32_t store_pos = 0;
  bool is_volatile = false;
  bool operator==(const MemoryMove&) const = default;
};
struct MemoryRmw {
  IrOperand ptr;
  vmir::InstrKind kind = vmir::InstrKind::Add;
  IrType ty = IrType::I32;
  std::optional<IrOperand> other;  // absent for neg and not
  std::uint32_t op_pos = 0;
  std::uint32_t store_pos = 0;
  bool is_volatile = false;
  bool operator==(const MemoryRmw&) const = default;
};
struct LoadOperand {
  IrOperand other;
  IrOperand ptr;
  IrType ty = IrType::I32;
  vmir::InstrKind kind = vmir::InstrKind::Add;
  std::uint32_t op_pos = 0;
  bool operator==(const LoadOperand&) const = default;
};

struct BlockFacts {
  FactMap<std::uint32_t, SteppedCopy> stepped_copies;
  FactSet<std::uint32_t> copied_stores;
  FactMap<std::uint32_t, MemoryMove> memory_moves;
  FactMap<std::uint32_t, MemoryRmw> memory_rmw;
  FactMap<std::uint32_t, LoadOperand> load_operands;
};

// Working caches the selectors fill while they walk one block; created
// empty for every block.
struct WorkingMaps {
  FactSet<std::uint32_t> copy_absorbed_stores;  // stores done by memory-to-memory moves
  FactSet<std::uint32_t> rmw_absorbed;          // instructions done by load-operate-store forms
  HashMap<std::uint64_t, VReg> scaled_index_cache;
  HashMap<std::uint32_t, VmOperand> deposits;   // memory operands folded into a later binop
  HashMap<ValId, std::pair<VReg, VReg>> div_done;  // a pair's partner already computed
};

// A machine-instruction position and the source line that starts there.
struct LineMark {
  std::size_t pos = 0;
  std::uint32_t line = 0;
  bool operator==(const LineMark&) const = default;
};

// The compilation settings selection reads.
struct SelectSettings {
  std::uint8_t opt_level = 0;
  std::uint8_t cpu = 0;  // 0 68000, 1 68020, 2 68030, 3 68040, 4 68060
  std::uint8_t fpu = 1;  // 0 none, 1 software, 2 and above a hardware unit
  bool inline_mulsi3 = false;
  bool far_branches = false;
  bool narrow_copy = false;
};

// Where the casts and global_addrs of one function sit, by their
// destination. The selection of a function owns one for all its blocks and
// hands it to the selectors that ask. It is made at the first question and
// made again when asked about another function or when the function's
// length changed, and every answer is checked against the function itself,
// so a stale index can never hand out another function's record.
struct DefinitionIndex {
  const IrFunction* f = nullptr;
  const IrBlock* first_block = nullptr;
  std::size_t blocks = 0;
  std::size_t insts = 0;
  std::uint32_t next_value = 0;
  std::string name;
  HashMap<ValId, std::pair<std::uint32_t, std::uint32_t>> defs;
};

struct SelectionContext {
  // The block being selected and its function.
  const IrFunction* func = nullptr;
  const IrBlock* block = nullptr;
  std::size_t block_index = 0;  // the block's position in the function
  const FunctionFacts* facts = nullptr;
  const BlockFacts* block_facts = nullptr;
  const Prototypes* prototypes = nullptr;
  const CalleeClobbers* callee_clobbers = nullptr;  // may be absent
  SelectSettings settings;

  // Tables that carry over to later blocks and the terminators.
  HashMap<ValId, VReg>* value_regs = nullptr;
  HashMap<ValId, std::pair<VReg, VReg>>* pair_regs = nullptr;  // high word first
  VRegCounter* counter = nullptr;
  HashSet<ValId>* extended_values = nullptr;  // registers holding the value extended to 32 bits
  HashSet<ValId>* sign_kept = nullptr;        // values that must stay sign-extended
  DefinitionIndex* definitions = nullptr;     // none: the block's driver makes its own when asked

  WorkingMaps working;
  std::vector<VmInstr>* out = nullptr;
  std::vector<LineMark>* line_marks = nullptr;
  std::optional<std::size_t> current;  // position of the IR instruction being selected
};

// Selects the instructions of the context's block (not its terminator),
// appending to `out`; false with the bail-out reason set when the function
// cannot be selected.
bool select_instruction(SelectionContext& ctx);

}  // namespace cc_core::vmir_select
