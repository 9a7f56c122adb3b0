// The tables one function's selection shares between its steps: block
// positions, branch targets, phi registers, the value-to-register maps and
// the layout successors. Private to the selection module.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/vmir_select/select.hpp"

namespace cc_core::vmir_select {

// The registers of one phi, its type and its incoming list.
struct PhiSlot {
  VReg first;                  // the high half of a pair
  std::optional<VReg> second;  // the low half of a pair
  IrType ty = IrType::I32;
  std::vector<PhiIncoming> incoming;
  // For a phi of many predecessors: the first incoming item of each one.
  HashMap<BlockId, std::uint32_t> first_from;
};

// One pending copy of a parallel copy group. An address source (a memory
// form of a register and a displacement) copies the address itself.
struct EdgeCopy {
  VmOperand src;
  VReg dst;
  IrType ty = IrType::I32;
};

using ValueRegs = HashMap<ValId, VReg>;
using PairRegs = HashMap<ValId, std::pair<VReg, VReg>>;

struct FunctionState {
  const IrFunction* func = nullptr;
  const IrModule* module = nullptr;  // the globals the alignment proof reads; may be absent
  const Prototypes* prototypes = nullptr;
  const CalleeClobbers* callee_clobbers = nullptr;
  SelectSettings settings;
  FunctionFacts facts;
  bool facts_prepared = false;  // the per-block driver's function-wide facts
  HashSet<ValId> compare_results;
  HashMap<BlockId, std::size_t> bid_to_idx;
  HashSet<BlockId> branch_targets;
  HashMap<BlockId, std::vector<PhiSlot>> phi_table;
  VRegCounter counter;
  ValueRegs value_regs;
  PairRegs pair_regs;
  HashSet<ValId> extended_values;
  HashSet<ValId> sign_kept;
  DefinitionIndex definitions;  // the casts and global_addrs the selectors look up
  std::vector<std::size_t> order;                      // block selection order
  std::vector<std::optional<std::size_t>> layout_next;  // per block position
};

struct TerminatorResult {
  std::vector<VmInstr> instrs;
  std::vector<std::size_t> succs;
};

// Orders one parallel copy group so no copy overwrites a register a later
// one reads, breaking cycles through fresh registers.
std::vector<VmInstr> sequence_copies(std::vector<EdgeCopy> copies, VRegCounter& counter);
void emit_copy(IrType ty, const VmOperand& src, VReg dst, std::vector<VmInstr>& out, VRegCounter& counter);

// The parameter moves at the start of the entry block.
std::vector<VmInstr> entry_parameter_moves(FunctionState& st);

// One block's body; nothing on failure (reason and detail set).
std::optional<std::vector<VmInstr>> select_block(FunctionState& st, std::size_t pos);

// The terminator of the block at `pos`; `so_far` is the block's list so far.
std::optional<TerminatorResult> select_terminator(FunctionState& st, std::size_t pos,
                                                  const std::vector<VmInstr>& so_far,
                                                  const ValueRegs& value_regs, const PairRegs& pair_regs);

// The value an instruction defines (an asm's first output), if any.
std::optional<ValId> first_def(const IrInst& i);

// I8, I16, I32, U8, U16 or U32.
bool is_small_int(IrType t);

// The memory-operand fusions of one block.
void scan_block_memory(const IrFunction& f, const IrBlock& b, const FunctionFacts& facts, BlockFacts& out);

// The IR size of a type in bytes (0 for Void).
std::uint32_t type_bytes(IrType t);

// The narrow-value width sets of the function (narrow results, narrow store
// truncations, 16-bit multiply extensions, narrow loads, short and plain
// sign extensions).
void analyze_narrow_widths(const IrFunction& f, FunctionFacts& facts, const Prototypes& prototypes, std::uint8_t cpu);

// Whether the switch lowering finds a dense cluster among arms sorted by
// their reduced values.
bool has_dense_cluster(const std::vector<SwitchArm>& sorted);
// Whether the arms as a whole are dense enough for one jump table.
bool is_dense_switch(const std::vector<SwitchArm>& arms);

// Switches on an extension compared at the source's width, and four byte
// loads assembled big-endian read as one 32-bit value.
void narrow_switches(const IrFunction& f, FunctionFacts& facts);
// `defs` is the defining instruction of each value, from first_defs; the
// caller skips a function whose use counts are empty (nothing is read).
void combine_byte_loads(const IrFunction& f, const IrModule* module, FunctionFacts& facts, bool census,
                        const HashMap<ValId, const IrInst*>& defs);
// Whether a base address is proven even; with `census` a refusal prints
// its reason on the error stream. A global's address is even for a
// function, and for a global `module` defines with 2 bytes or more or
// declares aligned to 2 or more; without the module no global is.
bool base_known_even(const IrOperand& base, const HashMap<ValId, const IrInst*>& defs, const IrFunction& f,
                     const IrModule* module, bool census);

// The defining instruction of each value (the first, for a repeated one).
HashMap<ValId, const IrInst*> first_defs(const IrFunction& f);

// What the block scans over one function's IR share: the function, its
// module, the facts they add to, whether refusals are reported, and the
// defining instruction of each value.
struct FactScan {
  const IrFunction& f;
  const IrModule* module;
  FunctionFacts& facts;
  bool census;
  const HashMap<ValId, const IrInst*>& defs;

  std::uint32_t uses(ValId v) const {
    auto it = facts.use_counts.find(v);
    return it == facts.use_counts.end() ? 0 : it->second;
  }
  bool single(const IrOperand& o) const { return o.is_value() && uses(o.id()) == 1; }
  const IrInst* def(const IrOperand& o) const {
    if (!o.is_value()) return nullptr;
    auto it = defs.find(o.id());
    return it == defs.end() ? nullptr : it->second;
  }
};

// An address as a base and the constant byte offset of the geps on the way
// to it; `dead` holds the geps that only lead to this address.
struct AddressParts {
  IrOperand base;
  std::int64_t offset = 0;
  std::vector<ValId> dead;
};
AddressParts decompose_address(const IrOperand& a, const HashMap<ValId, const IrInst*>& defs,
                               const HashMap<ValId, std::uint32_t>& use_counts);

// Shift, mask and or shapes done by one bit-field instruction (68020 and
// later), with the loads and stores they do on memory themselves.
void match_bit_fields(const IrFunction& f, FunctionFacts& facts, std::uint8_t cpu);

// Loads, one operation and stores back to the same address fused into one
// memory-destination instruction; a stored value the block's branch reads
// is then read from memory.
void fuse_read_modify_writes(const IrFunction& f, FunctionFacts& facts, std::uint8_t cpu);

// Four byte stores of one value most significant first, and runs of
// constant byte and word stores over an even word, each as one store;
// `defs` and the caller's test as for combine_byte_loads.
void merge_byte_stores(const IrFunction& f, const IrModule* module, FunctionFacts& facts, bool census,
                       const HashMap<ValId, const IrInst*>& defs);

// Shared by the terminator and switch selection.
bool is_signed(IrType t);
vmir::Size width_of(IrType t);
std::int32_t reduce(std::int64_t c, vmir::Size w, bool sign);
std::string_view branch_mnemonic(IrBinOp op, IrType ty);
std::string_view invert_branch(std::string_view m);
VmInstr branch_line(std::string text);
void emit_jump(std::vector<VmInstr>& out, BlockId target, bool far);
void emit_cond_branch(std::vector<VmInstr>& out, std::string_view m, BlockId target, bool far);
void extend_to_long(std::vector<VmInstr>& out, VReg r, IrType ty);

struct SwitchCtx {
  FunctionState& st;
  std::size_t pos;
  const IrBlock& block;
  const ValueRegs& regs;
  std::vector<VmInstr>& out;
  std::vector<std::size_t>& succs;
};
bool select_switch(SwitchCtx& c, const term::Switch& sw);

// The block loop: every block's body, phi copies and terminator.
std::optional<std::vector<vmir::VmBlock>> select_blocks(FunctionState& st);

// The registers of values hot in loops, for the allocator.
vmir::VRegSet loop_register_hints(const FunctionState& st);

// Register class rule of a value's type: a pair, or one register of a class.
bool takes_pair(IrType t, std::uint8_t fpu);
RegClass single_class(IrType t, bool data_bank_pointer, std::uint8_t fpu);

}  // namespace cc_core::vmir_select
