// The function builder: the only way lowering makes an IrFunction.
//
// It keeps the blocks under construction, the current block and the value
// and block counters. Three rules hold for everything built through it:
// nothing is appended to a block once it has a terminator, every stack slot
// is declared in the entry block, and a slot that does not fit the 68000's
// 16-bit frame displacement becomes a run-time allocation bracketed by a
// saved stack pointer.
//
// A builder that is `checking` serves a body lowered for its diagnostics
// alone: values are numbered and typed and blocks take their terminators as
// always (lowering reads the types and whether a block is still open), but
// no instruction and nothing only the finished function reads is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core {

struct FunctionBuilder {
  std::string name;
  std::vector<IrParam> params;
  std::vector<IrBlock> blocks;
  // Kept as the finished function keeps them, so finishing moves them over.
  RunVector<std::string> param_names;
  RunVector<std::uint32_t> param_lines;
  RunVector<LocalVar> local_vars;
  // The scope new frame objects belong to, and each scope's parent (see
  // `IrFunction::scope_parents`).
  std::uint32_t alloca_scope = 0;
  RunVector<std::uint32_t> scope_parents;
  std::optional<ValId> entry_sp;
  // Run-time slots not yet placed in the entry block, and the place they go.
  // Each is a constant-sized dynalloca, held as its value and size: a
  // function of many large locals holds tens of thousands of them beside
  // its growing entry block.
  struct HeldSlot {
    ValId dst = 0;
    std::uint32_t size = 0;
  };
  std::vector<HeldSlot> entry_run;
  std::size_t entry_run_at = 0;
  IndexMap<ValId, IrType> value_types;
  HashMap<ValId, std::string> param_regs;
  HashMap<ValId, std::uint32_t> param_pointee_align;
  HashSet<ValId> noalias_params;
  IndexMap<ValId, ValId> param_slots;
  IndexMap<std::size_t, std::uint32_t> block_lines;
  IndexMap<std::size_t, std::uint32_t> term_lines;
  std::size_t current = 0;
  std::uint32_t frame_size = 0;
  std::uint32_t line = 1;
  std::uint32_t next_value = 1;
  std::uint32_t next_block = 1;
  std::uint32_t cur_line = 0;
  bool external = true;
  bool saveds = false;
  bool checking = false;
  IrCallConv conv = IrCallConv::Fastcall;
  IrType ret_ty = IrType::Void;
};

// The result of a call emission: whether the call has a result, and the
// result value (0 when none).
struct CallResult {
  bool has_value = false;
  ValId value = 0;
};

namespace ir {

FunctionBuilder new_function_builder(std::string name, IrType ret_ty);
BlockId new_block(FunctionBuilder& b);
void switch_to_block(FunctionBuilder& b, BlockId id);
void set_line(FunctionBuilder& b, std::uint32_t line);
ValId add_param(FunctionBuilder& b, IrType ty);
ValId new_value(FunctionBuilder& b, IrType ty);
void set_param_reg(FunctionBuilder& b, ValId v, std::string reg);
void set_param_pointee_align(FunctionBuilder& b, ValId v, std::uint32_t align);
void add_noalias_param(FunctionBuilder& b, ValId v);
// The name and line of the next parameter, the parameter a slot holds and
// a local variable, for the finished function's debug information.
void name_param(FunctionBuilder& b, std::string_view name, std::uint32_t line);
void set_param_slot(FunctionBuilder& b, ValId param, ValId slot);
void add_local_var(FunctionBuilder& b, LocalVar var);
// The first line of the current block, unless it has one.
void note_block_line(FunctionBuilder& b, std::uint32_t line);

// Appends to the current block while it is open; otherwise drops the
// instruction silently.
void emit_inst(FunctionBuilder& b, IrInst inst);
// Appends to the entry block whether or not it is still open, at line 0:
// a value that code after a jump uses past a later label.
void emit_entry_inst(FunctionBuilder& b, IrInst inst);

ValId emit_binop(FunctionBuilder& b, IrBinOp op, IrType ty, IrOperand lhs, IrOperand rhs);
// Folds constant int-to-float conversions and same-type casts (see the
// builder's notes); answers the operand that holds the result.
IrOperand emit_cast(FunctionBuilder& b, IrCastKind kind, IrType from, IrType to, IrOperand src);
ValId emit_neg(FunctionBuilder& b, IrType ty, IrOperand src);
ValId emit_not(FunctionBuilder& b, IrType ty, IrOperand src);
ValId emit_load(FunctionBuilder& b, IrType ty, IrOperand ptr, bool noalias, bool is_volatile);
ValId emit_plain_load(FunctionBuilder& b, IrType ty, IrOperand ptr);
ValId emit_noalias_load(FunctionBuilder& b, IrType ty, IrOperand ptr);
void emit_store(FunctionBuilder& b, IrType ty, IrOperand val, IrOperand ptr, bool noalias,
                bool is_volatile);
void emit_plain_store(FunctionBuilder& b, IrType ty, IrOperand val, IrOperand ptr);
void emit_noalias_store(FunctionBuilder& b, IrType ty, IrOperand val, IrOperand ptr);
ValId emit_gep(FunctionBuilder& b, IrType ty, IrOperand base, IrOperand offset);
ValId emit_scaled_gep(FunctionBuilder& b, IrType ty, IrOperand base, IrOperand offset,
                      std::uint32_t stride);
ValId emit_global_addr(FunctionBuilder& b, std::string_view name);
ValId emit_stdarg_base(FunctionBuilder& b, std::uint32_t named_bytes);
ValId emit_dynalloca(FunctionBuilder& b, IrOperand size);
ValId emit_save_sp(FunctionBuilder& b);
void emit_restore_sp(FunctionBuilder& b, IrOperand sp);
ValId emit_phi(FunctionBuilder& b, IrType ty, std::vector<PhiIncoming> args);
void emit_asm(FunctionBuilder& b, std::string templ, std::vector<AsmOutput> outputs,
              std::vector<AsmInput> inputs, std::vector<std::string> clobbers, bool is_volatile);
CallResult emit_call(FunctionBuilder& b, IrType ret_ty, IrCallConv conv, std::string name,
                     std::vector<IrOperand> args, std::vector<IrType> param_tys = {});
CallResult emit_call_indirect(FunctionBuilder& b, IrType ret_ty, IrCallConv conv, IrOperand func,
                              std::vector<IrOperand> args, std::vector<IrType> param_tys = {});
void attach_call_param_regs(FunctionBuilder& b, std::vector<std::string> regs);

void define_int_const(FunctionBuilder& b, ValId dst, IrType ty, std::int64_t c);
void define_f64_const(FunctionBuilder& b, ValId dst, double x);
void define_f80_const(FunctionBuilder& b, ValId dst, double x);
void define_f32_const(FunctionBuilder& b, ValId dst, double x);

ValId emit_scalar_slot(FunctionBuilder& b, IrType ty, std::uint32_t align = 1);
ValId emit_alloca(FunctionBuilder& b, std::uint32_t size, std::uint32_t align = 1);
// A block scope opens inside the current one: the frame objects made until
// it closes are its own. Gives the scope that was current, for the close.
std::uint32_t open_alloca_scope(FunctionBuilder& b);
void close_alloca_scope(FunctionBuilder& b, std::uint32_t outer);
void save_entry_sp(FunctionBuilder& b);
// Room for `n` instructions in the entry block (at least a few), taken
// once instead of by doubling, which holds the old and new rooms together.
// A builder that only checks emits nothing and takes none.
void reserve_entry_block(FunctionBuilder& b, std::size_t n);

void set_terminator(FunctionBuilder& b, IrTerminator term);
void set_ret(FunctionBuilder& b, std::optional<IrOperand> value);
void set_jmp(FunctionBuilder& b, BlockId target);
void set_br(FunctionBuilder& b, IrOperand cond, BlockId then_bb, BlockId else_bb);
void set_switch(FunctionBuilder& b, IrOperand val, std::vector<SwitchArm> arms, BlockId default_bb);
void record_terminator_line(FunctionBuilder& b);

IrFunction finish_function(FunctionBuilder b);

// IEEE bit patterns of float constants as the IR carries them.
std::int64_t f64_bits(double x);
std::int64_t f32_bits_shifted(float x);

}  // namespace ir
}  // namespace cc_core
