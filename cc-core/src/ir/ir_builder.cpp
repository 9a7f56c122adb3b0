// The function builder.
//
// Every value-defining operation takes the next id and records its type
// before anything is emitted, so values are numbered in creation order even
// when the instruction itself is dropped because its block is closed. Stack
// slots always go to the entry block and stay frame slots at any frame size
// (the back end reaches deep slots through a long offset, and promotion can
// still remove them); only a single slot larger than a 16-bit displacement
// reaches becomes a DynAlloca placed right after the entry block's saved
// stack pointer.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "cc-core/ir/builder.hpp"

namespace cc_core::ir {
namespace {

constexpr std::uint32_t kMaxStaticSlot = 32767;

ValId take_value(FunctionBuilder& b, IrType ty) {
  ValId v = b.next_value++;
  b.value_types.assign(v, ty);
  return v;
}

IrBlock& current_block(FunctionBuilder& b) {
  if (b.current >= b.blocks.size()) internal_error("builder: current block out of range");
  return b.blocks[b.current];
}

bool is_open(const IrBlock& bl) {
  return std::holds_alternative<term::Unreachable>(bl.term);
}

// Rounds up to a multiple of a, saturating at the largest multiple of a.
std::uint32_t round_up_sat(std::uint32_t x, std::uint32_t a) {
  std::uint64_t r = (static_cast<std::uint64_t>(x) + a - 1) / a * a;
  const std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
  if (r > max) return static_cast<std::uint32_t>(max / a * a);
  return static_cast<std::uint32_t>(r);
}

std::uint32_t add_sat(std::uint32_t a, std::uint32_t b) {
  std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  return s > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(s);
}

void entry_append(FunctionBuilder& b, IrInst inst) {
  if (b.checking) return;
  b.blocks[0].insts.push_back(std::move(inst));
  b.blocks[0].lines.push_back(b.cur_line);
}

void entry_insert(FunctionBuilder& b, std::size_t pos, IrInst inst) {
  if (b.checking) return;
  IrBlock& e = b.blocks[0];
  e.insts.insert(e.insts.begin() + static_cast<std::ptrdiff_t>(pos), std::move(inst));
  e.lines.insert(e.lines.begin() + static_cast<std::ptrdiff_t>(pos), 0);
}

// Puts the held run-time slots in place, in the order they were made.
void place_entry_run(FunctionBuilder& b) {
  if (b.entry_run.empty()) return;
  IrBlock& e = b.blocks[0];
  const auto at = static_cast<std::ptrdiff_t>(b.entry_run_at);
  e.insts.insert(e.insts.begin() + at, b.entry_run.size(), IrInst{inst::DynAlloca{}});
  for (std::size_t i = 0; i < b.entry_run.size(); ++i)
    e.insts[b.entry_run_at + i] =
        inst::DynAlloca{b.entry_run[i].dst, IrOperand::c(b.entry_run[i].size)};
  e.lines.insert(e.lines.begin() + at, b.entry_run.size(), 0);
  b.entry_run.clear();
}

// A run-time slot goes after the saved stack pointer and the run-time
// slots made before it. Inserting each into the entry block would move
// everything behind it every time, so the run grows aside, at a fixed
// place of the block, while nothing else joins it there.
void entry_insert_run_slot(FunctionBuilder& b, FunctionBuilder::HeldSlot slot) {
  if (b.checking) return;
  const IrBlock& e = b.blocks[0];
  const bool joined = b.entry_run_at < e.insts.size() &&
                      inst_as<inst::DynAlloca>(e.insts[b.entry_run_at]) != nullptr;
  if (b.entry_run.empty() || joined) {
    place_entry_run(b);
    std::size_t pos = 1;
    while (pos < e.insts.size() && inst_as<inst::DynAlloca>(e.insts[pos])) ++pos;
    b.entry_run_at = pos;
  }
  b.entry_run.push_back(slot);
}

CallResult emit_call_common(FunctionBuilder& b, IrType ret_ty, IrCallConv conv, IrOperand func,
                            std::optional<std::string> name, std::vector<IrOperand> args,
                            std::vector<IrType> param_tys) {
  CallResult r;
  if (ret_ty != IrType::Void) {
    r.has_value = true;
    r.value = take_value(b, ret_ty);
  }
  if (b.checking) return r;
  CallData cd;
  if (r.has_value) cd.dst = r.value;
  cd.ret_ty = ret_ty;
  cd.conv = conv;
  cd.func = func;
  cd.fn_name = std::move(name);
  cd.args = std::move(args);
  cd.param_tys = std::move(param_tys);
  emit_inst(b, inst::Call{Box<CallData>(std::move(cd))});
  return r;
}

}  // namespace

std::int64_t f64_bits(double x) {
  return std::bit_cast<std::int64_t>(x);
}

std::int64_t f32_bits_shifted(float x) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(x))
                                   << 32);
}

FunctionBuilder new_function_builder(std::string name, IrType ret_ty) {
  FunctionBuilder b;
  b.name = std::move(name);
  b.ret_ty = ret_ty;
  IrBlock entry;
  entry.id = 0;
  b.blocks.push_back(std::move(entry));
  return b;
}

BlockId new_block(FunctionBuilder& b) {
  IrBlock bl;
  bl.id = b.next_block++;
  b.blocks.push_back(std::move(bl));
  return b.blocks.back().id;
}

void switch_to_block(FunctionBuilder& b, BlockId id) {
  // Builder ids are unique and usually equal their position: try that first.
  if (id < b.blocks.size() && b.blocks[id].id == id) {
    b.current = id;
    return;
  }
  for (std::size_t i = 0; i < b.blocks.size(); ++i) {
    if (b.blocks[i].id == id) {
      b.current = i;
      return;
    }
  }
  internal_error("builder: switch to a block that does not exist");
}

void set_line(FunctionBuilder& b, std::uint32_t line) {
  b.cur_line = line;
}

ValId add_param(FunctionBuilder& b, IrType ty) {
  ValId v = take_value(b, ty);
  b.params.push_back(IrParam{v, ty});
  return v;
}

ValId new_value(FunctionBuilder& b, IrType ty) {
  return take_value(b, ty);
}

void set_param_reg(FunctionBuilder& b, ValId v, std::string reg) {
  if (!b.checking) b.param_regs[v] = std::move(reg);
}
void set_param_pointee_align(FunctionBuilder& b, ValId v, std::uint32_t align) {
  if (!b.checking) b.param_pointee_align[v] = align;
}
void add_noalias_param(FunctionBuilder& b, ValId v) {
  if (!b.checking) b.noalias_params.insert(v);
}

void name_param(FunctionBuilder& b, std::string_view name, std::uint32_t line) {
  if (b.checking) return;
  b.param_names.emplace_back(name);
  b.param_lines.push_back(line);
}

void set_param_slot(FunctionBuilder& b, ValId param, ValId slot) {
  if (!b.checking) b.param_slots.insert_or_assign(param, slot);
}

void add_local_var(FunctionBuilder& b, LocalVar var) {
  if (!b.checking) b.local_vars.push_back(std::move(var));
}

void note_block_line(FunctionBuilder& b, std::uint32_t line) {
  if (!b.checking && !b.block_lines.contains(b.current)) b.block_lines.emplace(b.current, line);
}

void emit_inst(FunctionBuilder& b, IrInst inst) {
  IrBlock& bl = current_block(b);
  if (!is_open(bl) || b.checking) return;
  bl.insts.push_back(std::move(inst));
  bl.lines.push_back(b.cur_line);
}

void emit_entry_inst(FunctionBuilder& b, IrInst inst) {
  if (b.checking) return;
  b.blocks[0].insts.push_back(std::move(inst));
  b.blocks[0].lines.push_back(0);
}

ValId emit_binop(FunctionBuilder& b, IrBinOp op, IrType ty, IrOperand lhs, IrOperand rhs) {
  ValId d = take_value(b, is_comparison(op) ? IrType::I32 : ty);
  if (b.checking) return d;
  emit_inst(b, inst::BinOp{d, op, ty, lhs, rhs});
  return d;
}

IrOperand emit_cast(FunctionBuilder& b, IrCastKind kind, IrType from, IrType to, IrOperand src) {
  if (kind == IrCastKind::IntToFloat && src.is_const() &&
      (to == IrType::F64 || to == IrType::F80 || to == IrType::F32)) {
    std::int64_t c = src.constant();
    bool is_unsigned =
        from == IrType::U8 || from == IrType::U16 || from == IrType::U32 || from == IrType::U64;
    std::int64_t bits;
    if (to == IrType::F32) {
      float f;
      if (is_unsigned) {
        std::uint64_t u = static_cast<std::uint64_t>(c);
        if (from == IrType::U8) u &= 0xFF;
        if (from == IrType::U16) u &= 0xFFFF;
        if (from == IrType::U32) u &= 0xFFFFFFFFu;
        f = static_cast<float>(u);
      } else {
        f = static_cast<float>(c);
      }
      bits = f32_bits_shifted(f);
    } else {
      double d;
      if (is_unsigned) {
        std::uint64_t u = static_cast<std::uint64_t>(c);
        if (from == IrType::U8) u &= 0xFF;
        if (from == IrType::U16) u &= 0xFFFF;
        if (from == IrType::U32) u &= 0xFFFFFFFFu;
        d = static_cast<double>(u);
      } else {
        d = static_cast<double>(c);
      }
      bits = f64_bits(d);
    }
    ValId dst = take_value(b, to);
    if (!b.checking)
      emit_inst(b, inst::Cast{dst, IrCastKind::Bitcast, IrType::I64, to, IrOperand::c(bits)});
    return IrOperand::v(dst);
  }
  if (from == to) {
    if (src.is_value()) return src;
    ValId dst = take_value(b, to);
    if (!b.checking) emit_inst(b, inst::Cast{dst, IrCastKind::Bitcast, to, to, src});
    return IrOperand::v(dst);
  }
  ValId dst = take_value(b, to);
  if (!b.checking) emit_inst(b, inst::Cast{dst, kind, from, to, src});
  return IrOperand::v(dst);
}

ValId emit_neg(FunctionBuilder& b, IrType ty, IrOperand src) {
  ValId d = take_value(b, ty);
  if (b.checking) return d;
  emit_inst(b, inst::Neg{d, ty, src});
  return d;
}

ValId emit_not(FunctionBuilder& b, IrType ty, IrOperand src) {
  ValId d = take_value(b, ty);
  if (b.checking) return d;
  emit_inst(b, inst::Not{d, ty, src});
  return d;
}

ValId emit_load(FunctionBuilder& b, IrType ty, IrOperand ptr, bool noalias, bool is_volatile) {
  ValId d = take_value(b, ty);
  if (b.checking) return d;
  emit_inst(b, inst::Load{d, ty, ptr, noalias, is_volatile});
  return d;
}
ValId emit_plain_load(FunctionBuilder& b, IrType ty, IrOperand ptr) {
  return emit_load(b, ty, ptr, false, false);
}
ValId emit_noalias_load(FunctionBuilder& b, IrType ty, IrOperand ptr) {
  return emit_load(b, ty, ptr, true, false);
}

void emit_store(FunctionBuilder& b, IrType ty, IrOperand val, IrOperand ptr, bool noalias,
                bool is_volatile) {
  if (b.checking) return;
  emit_inst(b, inst::Store{ty, val, ptr, noalias, is_volatile});
}
void emit_plain_store(FunctionBuilder& b, IrType ty, IrOperand val, IrOperand ptr) {
  emit_store(b, ty, val, ptr, false, false);
}
void emit_noalias_store(FunctionBuilder& b, IrType ty, IrOperand val, IrOperand ptr) {
  emit_store(b, ty, val, ptr, true, false);
}

ValId emit_gep(FunctionBuilder& b, IrType ty, IrOperand base, IrOperand offset) {
  return emit_scaled_gep(b, ty, base, offset, 1);
}

ValId emit_scaled_gep(FunctionBuilder& b, IrType ty, IrOperand base, IrOperand offset,
                      std::uint32_t stride) {
  ValId d = take_value(b, IrType::Ptr);
  if (b.checking) return d;
  emit_inst(b, inst::Gep{d, ty, base, offset, stride < 1 ? 1u : stride});
  return d;
}

ValId emit_global_addr(FunctionBuilder& b, std::string_view name) {
  ValId d = take_value(b, IrType::Ptr);
  if (b.checking) return d;
  emit_inst(b, inst::GlobalAddr{d, std::string(name)});
  return d;
}

ValId emit_stdarg_base(FunctionBuilder& b, std::uint32_t named_bytes) {
  ValId d = take_value(b, IrType::Ptr);
  emit_inst(b, inst::StdArgBase{d, named_bytes});
  return d;
}

ValId emit_dynalloca(FunctionBuilder& b, IrOperand size) {
  ValId d = take_value(b, IrType::Ptr);
  emit_inst(b, inst::DynAlloca{d, size});
  return d;
}

ValId emit_save_sp(FunctionBuilder& b) {
  ValId d = take_value(b, IrType::Ptr);
  emit_inst(b, inst::SaveSP{d});
  return d;
}

void emit_restore_sp(FunctionBuilder& b, IrOperand sp) {
  emit_inst(b, inst::RestoreSP{sp});
}

ValId emit_phi(FunctionBuilder& b, IrType ty, std::vector<PhiIncoming> args) {
  ValId d = take_value(b, ty);
  if (b.checking) return d;
  emit_inst(b, inst::Phi{d, ty, std::move(args)});
  return d;
}

void emit_asm(FunctionBuilder& b, std::string templ, std::vector<AsmOutput> outputs,
              std::vector<AsmInput> inputs, std::vector<std::string> clobbers, bool is_volatile) {
  if (b.checking) return;
  AsmData a;
  a.templ = std::move(templ);
  a.outputs = std::move(outputs);
  a.inputs = std::move(inputs);
  a.clobbers = std::move(clobbers);
  a.is_volatile = is_volatile;
  emit_inst(b, inst::Asm{Box<AsmData>(std::move(a))});
}

CallResult emit_call(FunctionBuilder& b, IrType ret_ty, IrCallConv conv, std::string name,
                     std::vector<IrOperand> args, std::vector<IrType> param_tys) {
  return emit_call_common(b, ret_ty, conv, IrOperand::c(0), std::move(name), std::move(args),
                          std::move(param_tys));
}

CallResult emit_call_indirect(FunctionBuilder& b, IrType ret_ty, IrCallConv conv, IrOperand func,
                              std::vector<IrOperand> args, std::vector<IrType> param_tys) {
  return emit_call_common(b, ret_ty, conv, func, std::nullopt, std::move(args),
                          std::move(param_tys));
}

void attach_call_param_regs(FunctionBuilder& b, std::vector<std::string> regs) {
  IrBlock& bl = current_block(b);
  if (bl.insts.empty()) return;
  // The entry block's last instruction is a held run-time slot.
  if (b.current == 0 && !b.entry_run.empty() && b.entry_run_at == bl.insts.size()) return;
  if (auto* c = inst_as<inst::Call>(bl.insts.back())) c->data->regcall_regs = std::move(regs);
}

void define_int_const(FunctionBuilder& b, ValId dst, IrType ty, std::int64_t c) {
  emit_inst(b, inst::BinOp{dst, IrBinOp::Add, ty, IrOperand::c(c), IrOperand::c(0)});
}
void define_f64_const(FunctionBuilder& b, ValId dst, double x) {
  emit_inst(
      b, inst::Cast{dst, IrCastKind::Bitcast, IrType::I64, IrType::F64, IrOperand::c(f64_bits(x))});
}
void define_f80_const(FunctionBuilder& b, ValId dst, double x) {
  emit_inst(
      b, inst::Cast{dst, IrCastKind::Bitcast, IrType::I64, IrType::F80, IrOperand::c(f64_bits(x))});
}
void define_f32_const(FunctionBuilder& b, ValId dst, double x) {
  emit_inst(b, inst::Cast{dst, IrCastKind::Bitcast, IrType::I64, IrType::F32,
                          IrOperand::c(f32_bits_shifted(static_cast<float>(x)))});
}

ValId emit_scalar_slot(FunctionBuilder& b, IrType ty, std::uint32_t align) {
  std::uint32_t a = align <= 4 ? 4 : align;
  std::uint32_t s = type_slot_size(ty);
  b.frame_size = add_sat(round_up_sat(b.frame_size, a), round_up_sat(s, a));
  ValId d = take_value(b, IrType::Ptr);
  entry_append(b, inst::Alloca{d, ty, 0, align < 1 ? 1u : align, b.alloca_scope});
  return d;
}

ValId emit_alloca(FunctionBuilder& b, std::uint32_t size, std::uint32_t align) {
  ValId d = take_value(b, IrType::Ptr);
  if (size <= kMaxStaticSlot) {
    std::uint32_t a = align <= 4 ? 4 : align;
    b.frame_size = add_sat(round_up_sat(b.frame_size, a), round_up_sat(size < 4 ? 4 : size, a));
    entry_append(b, inst::Alloca{d, IrType::I8, size, align < 1 ? 1u : align, b.alloca_scope});
    return d;
  }
  save_entry_sp(b);
  entry_insert_run_slot(b, {d, size});
  return d;
}

std::uint32_t open_alloca_scope(FunctionBuilder& b) {
  const std::uint32_t outer = b.alloca_scope;
  if (b.checking) return outer;
  if (b.scope_parents.size() == 0) b.scope_parents.push_back(0);
  b.alloca_scope = static_cast<std::uint32_t>(b.scope_parents.size());
  b.scope_parents.push_back(outer);
  return outer;
}

void close_alloca_scope(FunctionBuilder& b, std::uint32_t outer) {
  b.alloca_scope = outer;
}

void reserve_entry_block(FunctionBuilder& b, std::size_t n) {
  if (b.checking) return;
  n = std::max<std::size_t>(n, 8);
  b.blocks.front().insts.reserve(n);
  b.blocks.front().lines.reserve(n);
}

void save_entry_sp(FunctionBuilder& b) {
  if (b.entry_sp) return;
  ValId t = take_value(b, IrType::Ptr);
  entry_insert(b, 0, inst::SaveSP{t});
  b.entry_sp = t;
}

void set_terminator(FunctionBuilder& b, IrTerminator term) {
  IrBlock& bl = current_block(b);
  if (!is_open(bl)) return;
  bl.term = std::move(term);
  if (b.cur_line != 0 && !b.checking) b.term_lines[b.current] = b.cur_line;
}

void set_ret(FunctionBuilder& b, std::optional<IrOperand> value) {
  set_terminator(b, term::Ret{value});
}
void set_jmp(FunctionBuilder& b, BlockId target) {
  set_terminator(b, term::Jmp{target});
}
void set_br(FunctionBuilder& b, IrOperand cond, BlockId then_bb, BlockId else_bb) {
  set_terminator(b, term::Br{cond, then_bb, else_bb});
}
void set_switch(FunctionBuilder& b, IrOperand val, std::vector<SwitchArm> arms,
                BlockId default_bb) {
  set_terminator(b, term::Switch{val, default_bb, std::move(arms)});
}

void record_terminator_line(FunctionBuilder& b) {
  IrBlock& bl = current_block(b);
  if (is_open(bl) && b.cur_line != 0 && !b.checking) b.term_lines[b.current] = b.cur_line;
}

IrFunction finish_function(FunctionBuilder b) {
  place_entry_run(b);
  if (b.entry_sp && !b.checking) {
    for (IrBlock& bl : b.blocks) {
      if (std::holds_alternative<term::Ret>(bl.term)) {
        bl.insts.push_back(inst::RestoreSP{IrOperand::v(*b.entry_sp)});
        bl.lines.push_back(0);
      }
    }
  }
  IrFunction f;
  f.name = std::move(b.name);
  f.params = std::move(b.params);
  f.blocks = std::move(b.blocks);
  f.value_types = std::move(b.value_types);
  f.param_regs = std::move(b.param_regs);
  f.param_pointee_align = std::move(b.param_pointee_align);
  f.noalias_params = std::move(b.noalias_params);
  f.param_slots = std::move(b.param_slots);
  f.param_names = std::move(b.param_names);
  f.param_lines = std::move(b.param_lines);
  f.local_vars = std::move(b.local_vars);
  f.scope_parents = std::move(b.scope_parents);
  f.block_lines = std::move(b.block_lines);
  f.term_lines = std::move(b.term_lines);
  f.line = b.line;
  f.next_value = b.next_value;
  f.external = b.external;
  f.saveds = b.saveds;
  f.conv = b.conv;
  f.ret_ty = b.ret_ty;
  return f;
}

}  // namespace cc_core::ir
