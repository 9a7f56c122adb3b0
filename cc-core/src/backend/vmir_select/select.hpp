// Instruction selection of one IR function into machine IR over virtual
// registers, with its pre-check and the convenience entries.
//
// Selection either returns the whole machine function or fails; the reason
// and the optional detail are then in the thread's bail-out state
// (bailout.hpp), which the caller takes before selecting anything else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "backend/vmir/vmir.hpp"
#include "backend/vmir_select/select_context.hpp"
#include "cc-core/context.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/liveness.hpp"
#include "opt/range/range_facts.hpp"

namespace cc_core::vmir_select {

using vmir::VmFunction;

// Selects `func`; nothing on failure, with the reason in the bail-out slot.
// `module` (may be absent) holds the globals whose alignment lets byte
// accesses combine into word and long ones.
std::optional<VmFunction> select_function(const IrFunction& func, const Prototypes& prototypes,
                                          std::uint8_t opt_level, std::uint8_t cpu, std::uint8_t fpu,
                                          bool inline_mulsi3, bool far_branches,
                                          const CalleeClobbers* callee_clobbers,
                                          const range::ReadonlyIntegerDomains* known_symbol_facts,
                                          const CcAmbient& ambient, const IrModule* module = nullptr);

std::optional<VmFunction> select_function_plain(const IrFunction& func);
std::optional<VmFunction> select_function_with_prototypes(const IrFunction& func, const Prototypes& p);
std::optional<VmFunction> select_function_at_level(const IrFunction& func, const Prototypes& p,
                                                   std::uint8_t opt_level);
std::optional<VmFunction> select_function_for_cpu(const IrFunction& func, const Prototypes& p,
                                                  std::uint8_t opt_level, std::uint8_t cpu);
std::optional<VmFunction> select_function_for_target(const IrFunction& func, const Prototypes& p,
                                                     std::uint8_t opt_level, std::uint8_t cpu,
                                                     std::uint8_t fpu);
// The inline cost model's entry: short branches, no tables, no edge splitting.
std::optional<VmFunction> select_function_for_cost(const IrFunction& func, const Prototypes& p,
                                                   std::uint8_t opt_level, std::uint8_t cpu,
                                                   std::uint8_t fpu, bool inline_mulsi3);
std::optional<VmFunction> select_function_forward(const IrFunction& func, const Prototypes& p,
                                                  std::uint8_t opt_level, std::uint8_t cpu,
                                                  std::uint8_t fpu, bool inline_mulsi3,
                                                  bool far_branches,
                                                  const CalleeClobbers* callee_clobbers,
                                                  const CcAmbient& ambient);

// Splits the edges on which the phi copies at the end of a block would
// overwrite a value live into another successor, and some loop exits; a copy
// of the function when some edge was split. `declined` tells that the IR
// refused to split an edge whose copies would overwrite a live value: the
// function must then not be selected ("phi-edge-split-declined").
std::optional<IrFunction> split_copy_edges(const IrFunction& func, bool* declined = nullptr);

// A frame deeper than a 16-bit displacement reaches keeps its largest
// slots of alignment 4 or less at run time (after a stack pointer saved at
// the entry and restored before each return) until the rest fits: a copy
// of the function when any slot moved.
std::optional<IrFunction> deep_slots_at_run_time(const IrFunction& func);

// The first reason the function cannot be selected, or nothing. An
// unsupported call (other than an interrupt call) also stores a detail.
std::optional<const char*> precheck_function(const IrFunction& func, const Prototypes& prototypes);
bool is_selectable(const IrFunction& func);
bool is_selectable_with(const IrFunction& func, const Prototypes& prototypes);

// The comparisons whose results only branch conditions read; nothing when a
// comparison has the type Void.
std::optional<HashMap<ValId, FusedCompare>> build_fused_compares(const std::vector<IrBlock>& blocks);

// Argument banking of a call: the arguments passed in data registers, in
// address registers and on the stack; nothing when some argument can be
// given neither a register nor a stack slot.
struct CallArgBanks {
  std::vector<IrOperand> data;
  std::vector<IrOperand> addr;
  std::vector<std::pair<IrOperand, IrType>> stack;
};
std::optional<CallArgBanks> bank_call_args(const IrFunction& func, IrCallConv conv,
                                           const std::optional<std::string>& callee,
                                           const std::vector<IrOperand>& args,
                                           const Prototypes& prototypes,
                                           const std::vector<IrType>& param_tys);
// The register a `__reg` or `#pragma regcall` name gives an argument or a
// parameter: a data or address register, or with a hardware FPU a
// floating-point register; nothing sends it over the stack.
std::optional<vmir::PhysReg> named_register(std::string_view name, bool hard_fpu);
// Whether a value of type `ty` can travel in the register `name` names:
// integers of at most 32 bits and pointers in data and address registers,
// floating values in floating-point registers, anything over the stack.
// The stack pointer and the frame registers A5 and A6 carry nothing.
bool named_register_fits(std::string_view name, IrType ty);

// The registers a runtime arithmetic helper routine changes; nothing for
// any other name.
std::optional<RegSet> helper_clobber_set(std::string_view name);

// An order of the blocks in which every block follows the blocks defining
// the values it reads; the identity with `fell_back` when there is none.
struct BlockOrder {
  std::vector<std::size_t> order;
  bool fell_back = false;
};
BlockOrder block_selection_order(const IrFunction& func);

// Negative frame offsets of every alloca; nothing when the slots need more
// than 32768 bytes.
std::optional<HashMap<ValId, std::int32_t>> stack_slot_offsets(const IrFunction& func);

// Every sext or zext of a constant to a 64-bit type, as the constant it gives.
HashMap<ValId, std::int64_t> const_extensions(const IrFunction& func);

// A switch whose cases reach one block besides the default within a span of
// at most 32 values, as a bit mask over the span.
struct BitTestShape {
  std::int64_t low = 0;
  std::uint32_t span = 0;
  std::uint32_t mask = 0;
  BlockId target = 0;
  BlockId default_bb = 0;
  bool operator==(const BitTestShape&) const = default;
};
std::optional<BitTestShape> switch_bit_test(BlockId default_bb, const std::vector<SwitchArm>& cases);

// Orders a parallel copy group (source, destination, type); for tests of
// the copy order.
struct CopyForTest {
  VmOperand src;
  VReg dst;
  IrType ty;
};
std::vector<vmir::VmInstr> sequence_copies_for_test(std::vector<CopyForTest> copies, VRegCounter& counter);

// Division and remainder pairs of the same operands, per block: 68000
// helper calls, constant unsigned divisors, word divisions, long divides
// (68020 to 68040); and 64-bit pairs across dominating blocks.
DivRemPairs long_div_pairs(const IrFunction& f, const range::RangeFacts& r, std::uint8_t cpu);
DivRemPairs udiv_const_pairs(const IrFunction& f);
DivRemPairs pair_div_rem_short(const IrFunction& f, const range::RangeFacts& r);
DivRemPairs divl_pairs(const IrFunction& f, std::uint8_t cpu);
DivRemPairs pair_div_rem_i64(const IrFunction& f);
// At most four 64-bit multiplies in loops, deepest first.
HashSet<ValId> hot_i64_multiplies(const IrFunction& f, std::uint8_t opt_level);
// With the inline 32-bit multiply flag: at most eight multiplies of other
// than small or 64-bit types in loops, deepest first.
HashSet<ValId> hot_i32_multiplies(const IrFunction& f, bool inline_mulsi3);
// From level 2: at most 32 64-bit shifts by a variable or by 64 or more.
HashSet<ValId> inline_i64_shifts(const IrFunction& f, std::uint8_t opt_level);
// The values whose high or low 32-bit word some reader needs.
struct WordUse {
  HashSet<ValId> high;
  HashSet<ValId> low;
};
WordUse word_use_sets(const IrFunction& f);
// Adds one to the count of every value an instruction reads, per operand.
void probe_inst_operands(const IrInst& i, HashMap<ValId, std::uint32_t>& counts);
// Every value operand of the instructions and terminators, counted. A named
// call's callee operand is an operand but no read: `unread`, when given,
// gets it once per call.
HashMap<ValId, std::uint32_t> use_counts(const IrFunction& f, std::vector<ValId>* unread = nullptr);
// The reads (what ir::for_each_used_value visits, and the terminators'):
// the counts of use_counts less its `unread` operands.
HashMap<ValId, std::uint32_t> read_counts(HashMap<ValId, std::uint32_t> counts,
                                          const std::vector<ValId>& unread);
// Multiplies all of whose reads use at most the low 16 bits.
HashSet<ValId> narrow_multiplies(const IrFunction& f, const HashMap<ValId, std::uint32_t>& counts);

// The register banks of pointer values: which values are addresses, which
// pointers may sit in data registers, which pointer parameters a call
// overwrites while they are live, and the negated floating zeros.
struct BankFacts {
  HashSet<ValId> clobbered_pointer_params;
  HashSet<ValId> values_live_across_calls;
  HashSet<ValId> address_uses;
  // The phi inputs that something other than a phi reads.
  HashSet<ValId> nonphi_uses;
  HashSet<ValId> phi_results;
  HashMap<ValId, std::vector<ValId>> phi_inputs;
  HashSet<ValId> data_bank_pointers;
  HashSet<ValId> compare_results;
  HashMap<ValId, IrType> negated_float_zeros;
};
BankFacts analyze_register_banks(const IrFunction& f, const HashMap<ValId, FusedCompare>& fused,
                                 const Prototypes& prototypes, const CalleeClobbers* callee_clobbers,
                                 std::uint8_t fpu);
// The registers a call overwrites (bits 0-7 D0-D7, 8-15 A0-A7).
RegSet call_clobber_mask(const CallData& call, const CalleeClobbers* callee_clobbers);
HashMap<ValId, IrType> collect_negated_float_zeros(const IrFunction& f);

// Pointer values addressed as base plus a 16-bit displacement; those no
// use needs in a register are added to `folded`.
HashMap<ValId, DisplacementFold> fold_displacements(const IrFunction& f, const HashSet<ValId>& data_bank_pointers,
                                                    HashSet<ValId>& folded);

// Geps with a variable index that their one load or store (or one load and
// store back) addresses as base + index * scale + displacement, keyed by
// the address; the address and the arithmetic it swallows join `folded`.
HashMap<ValId, IndexedAddress> find_indexed_addresses(const IrFunction& f, std::uint8_t cpu,
                                                      const HashMap<ValId, DisplacementFold>& displacement_folds,
                                                      const HashSet<ValId>& data_bank_pointers,
                                                      const HashMap<ValId, std::uint32_t>& use_counts,
                                                      HashSet<ValId>& folded);

// Branches comparing a value that is only a load of the same block: the
// load's address and type, keyed by the loaded value, which is added to
// `folded`.
HashMap<ValId, MemoryValue> find_branch_memory_operands(const IrFunction& f, const FunctionFacts& facts,
                                                         std::uint8_t cpu, HashSet<ValId>& folded);
// Conditional branches on one bit of a value, keyed by the branch
// condition and the tested and; the values the bit tests make unneeded are
// added to `folded`.
HashMap<ValId, BitTestBranch> find_bit_test_branches(const IrFunction& f, const FunctionFacts& facts,
                                                     std::uint8_t cpu, HashSet<ValId>& folded);
// Whether the phi copies placed before a block's conditional branch leave
// every register the address is formed from unchanged.
bool address_survives_edge_copies(const std::vector<IrBlock>& blocks, const IrBlock& block, const IrOperand& address,
                                  const HashMap<ValId, DisplacementFold>& displacement_folds,
                                  const HashMap<ValId, IndexedAddress>& indexed_addresses);
// Global addresses read only as the value of a 32-bit store, with their
// symbols.
HashMap<ValId, std::string> stored_global_addresses(const IrFunction& f,
                                                    const HashMap<ValId, std::uint32_t>& use_counts);

// Adds, ors and xors that spell a rotate, a half-word pack or a byte swap,
// and the values inside those shapes that then need no code.
std::pair<HashMap<ValId, IdiomMatch>, HashSet<ValId>> recognize_idioms(const IrFunction& f,
                                                                       const HashMap<ValId, std::uint32_t>& use_counts,
                                                                       const HashSet<ValId>& folded_values,
                                                                       const HashSet<ValId>& bit_field_claimed,
                                                                       const range::RangeFacts& ranges,
                                                                       std::uint8_t opt_level);

// The recorded type of an operand's value; I32 for a constant or an untyped value.
IrType value_bank(const IrFunction& func, const IrOperand& o);

}  // namespace cc_core::vmir_select
