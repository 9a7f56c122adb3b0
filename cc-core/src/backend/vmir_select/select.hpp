// Instruction selection of one IR function into machine IR over virtual
// registers, with its pre-check and the convenience entries.
//
// Selection either returns the whole machine function or fails; the reason
// and the optional detail are then in the thread's bail-out state
// (bailout.hpp), which the caller takes before selecting anything else.
#pragma once

#include <optional>
#include <string>

#include "backend/vmir/vmir.hpp"
#include "backend/vmir_select/select_context.hpp"
#include "cc-core/context.hpp"
#include "cc-core/ir/ir.hpp"
#include "opt/range/range_facts.hpp"

namespace cc_core::vmir_select {

using vmir::VmFunction;

// Selects `func`; nothing on failure, with the reason in the bail-out slot.
std::optional<VmFunction> select_function(const IrFunction& func, const Prototypes& prototypes,
                                          std::uint8_t opt_level, std::uint8_t cpu, std::uint8_t fpu,
                                          bool inline_mulsi3, bool far_branches,
                                          const CalleeClobbers* callee_clobbers,
                                          const range::ReadonlyIntegerDomains* known_symbol_facts,
                                          const CcAmbient& ambient);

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
struct BankedArgs {
  std::vector<IrOperand> data;
  std::vector<IrOperand> addr;
  std::vector<std::pair<IrOperand, IrType>> stack;
};
std::optional<BankedArgs> bank_call_args(const IrFunction& func, IrCallConv conv,
                                         const std::optional<std::string>& callee,
                                         const std::vector<IrOperand>& args,
                                         const Prototypes& prototypes,
                                         const std::vector<IrType>& param_tys);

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

// Every value live immediately after some call.
HashSet<ValId> values_live_across_calls(const IrFunction& f);

// The recorded type of an operand's value; I32 for a constant or an untyped value.
IrType value_bank(const IrFunction& func, const IrOperand& o);

}  // namespace cc_core::vmir_select
