// The per-function driver: one optimised IR function to its final list of
// machine instructions, or a named failure.
//
// The order is fixed: checks that need no selection, selection, liveness,
// allocation, callee saves and frame layout, then the walk over the blocks
// that binds every instruction to its registers and writes the prologue,
// the epilogues and the calls, and last the clobber mask the callers read.
// Every way a function can fail ends here as a short kebab-case tag.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <span>
#include <string_view>

#include "backend/codegen/frame.hpp"
#include "backend/codegen/frame_omission.hpp"
#include "backend/codegen/frame_pointer.hpp"
#include "backend/codegen/stages.hpp"
#include "backend/layout/layout.hpp"
#include "backend/machine/mi_parse.hpp"
#include "backend/mi_immediate/mi_immediate.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/mi_peephole.hpp"
#include "backend/schedule/schedule.hpp"
#include "backend/vmir/vmir_bind.hpp"
#include "backend/vmir/vmir_usedefs.hpp"
#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select.hpp"
#include "backend/vmir_shrink_wrap/shrink_wrap.hpp"

namespace cc_core::codegen {

std::size_t ir_instruction_count(const IrFunction& f) {
  // The nops that passes leave behind select to nothing.
  std::size_t n = 0;
  for (const IrBlock& b : f.blocks)
    for (const IrInst& i : b.insts) n += !std::holds_alternative<inst::Nop>(i);
  return n;
}

namespace {

namespace ea = m680x0::ea;
using base::err;
using K = m680x0::InstrKind;
using machine::MachineSymbol;

FunctionFailure fail(const char* reason, std::optional<std::string> detail = std::nullopt) {
  return FunctionFailure{reason, std::move(detail)};
}

bool has_float_value(const IrFunction& f) {
  for (const auto& [id, ty] : f.value_types)
    if (ty == IrType::F32 || ty == IrType::F64 || ty == IrType::F80) return true;
  for (const IrParam& p : f.params)
    if (p.ty == IrType::F32 || p.ty == IrType::F64 || p.ty == IrType::F80) return true;
  return f.ret_ty == IrType::F32 || f.ret_ty == IrType::F64 || f.ret_ty == IrType::F80;
}

template <class T>
bool any_inst(const IrFunction& f) {
  for (const IrBlock& b : f.blocks)
    for (const IrInst& i : b.insts)
      if (inst_as<T>(i)) return true;
  return false;
}

void directive(std::vector<MiInstr>& out, std::string text) { out.push_back(machine::mi_directive(std::move(text))); }

void parse_lines(std::vector<MiInstr>& out, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) codegen::parse_asm_line(out, l);
}

// The assembler symbol of a call target.
std::optional<std::string> call_symbol(const MachineSymbol& s, bool fastcall_alias) {
  if (s.kind == MachineSymbol::Kind::Global) return s.name;
  if (s.kind != MachineSymbol::Kind::Fastcall) return std::nullopt;
  const std::string& n = s.name;
  if (n.size() >= 5 && n.compare(0, 5, "__tu_") == 0) return n;
  if (!fastcall_alias) return "_" + n;
  if (!n.empty() && n.front() == '_') return n;
  return "@" + n;
}

// The inline 64-bit multiply: D0:D1 times D2:D3 into D0:D1.
constexpr const char* kMulDi3Lines[] = {
    "move.l d3,d4", "move.l d2,d5", "move.l d1,d6", "move.l d0,d7", "move.l d5,d0", "mulu.w d6,d0", "move.l d5,d2",
    "move.l d6,d3", "swap d3",      "mulu.w d3,d2", "move.l d5,d3", "swap d3",      "mulu.w d6,d3", "add.l d3,d2",
    "swap d2",      "clr.w d2",     "add.l d2,d0",  "move.l d4,d1", "mulu.w d7,d1", "move.l d4,d2", "move.l d7,d3",
    "swap d3",      "mulu.w d3,d2", "move.l d4,d3", "swap d3",      "mulu.w d7,d3", "add.l d3,d2",  "swap d2",
    "clr.w d2",     "add.l d2,d1",  "add.l d1,d0",  "move.l d4,d1", "mulu.w d6,d1", "move.l d4,d2", "swap d2",
    "move.l d6,d3", "swap d3",      "mulu.w d3,d2", "move.l d4,d3", "move.l d6,d5", "swap d5",      "mulu.w d5,d3",
    "move.l d4,d5", "swap d5",      "mulu.w d6,d5", "move.l d3,d4", "swap d4",      "clr.w d4",     "move.l d3,d6",
    "clr.w d6",     "swap d6",      "add.l d4,d1",  "addx.l d6,d2", "move.l d5,d4", "swap d4",      "clr.w d4",
    "move.l d5,d6", "clr.w d6",     "swap d6",      "add.l d4,d1",  "addx.l d6,d2", "add.l d0,d2",  "move.l d2,d0",
};

struct ShiftRoutine {
  const char* name;
  const char* body[7];
  const char* tail[5];
};
constexpr ShiftRoutine kShifts[] = {
    {"__ashldi3_inline",
     {"move.l d1,d3", "lsl.l d2,d1", "lsl.l d2,d0", "neg.w d2", "add.w #32,d2", "lsr.l d2,d3", "or.l d3,d0"},
     {"move.l d1,d0", "moveq #0,d1", "and.w #31,d2", "lsl.l d2,d0", nullptr}},
    {"__lshrdi3_inline",
     {"move.l d0,d3", "lsr.l d2,d0", "lsr.l d2,d1", "neg.w d2", "add.w #32,d2", "lsl.l d2,d3", "or.l d3,d1"},
     {"move.l d0,d1", "moveq #0,d0", "and.w #31,d2", "lsr.l d2,d1", nullptr}},
    {"__ashrdi3_inline",
     {"move.l d0,d3", "asr.l d2,d0", "lsr.l d2,d1", "neg.w d2", "add.w #32,d2", "lsl.l d2,d3", "or.l d3,d1"},
     {"move.l d0,d1", "add.l d0,d0", "subx.l d0,d0", "and.w #31,d2", "asr.l d2,d1"}},
};

void routine_line(std::vector<MiInstr>& out, std::string text) {
  MiInstr mi = machine::mi_raw(std::move(text));
  mi.inline_routine_line = true;
  out.push_back(std::move(mi));
}

// Whether control leaves a block of inline assembly only at its end: each
// branch, jump or counted loop line targets a label of the block (a numeric
// local label referred to as 1b or 1f counts), and no line returns. Calls
// come back. A block that may leave elsewhere reads every register, the
// ones live where it goes.
bool flow_stays_in_block(std::string_view block) {
  auto lower = [](std::string_view w) {
    std::string out(w);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::vector<std::pair<std::string, std::string>> flows;  // mnemonic, last operand
  std::set<std::string> labels;
  for (std::size_t at = 0; at <= block.size();) {
    std::size_t nl = block.find('\n', at);
    if (nl == std::string_view::npos) nl = block.size();
    std::string_view line = block.substr(at, nl - at);
    at = nl + 1;
    auto skip = [&] {
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    };
    auto word = [&] {
      std::size_t e = 0;
      while (e < line.size() && !std::isspace(static_cast<unsigned char>(line[e]))) ++e;
      std::string_view w = line.substr(0, e);
      line.remove_prefix(e);
      skip();
      return w;
    };
    skip();
    if (line.empty() || line.front() == ';' || line.front() == '*') continue;
    std::string_view m = word();
    if (m.ends_with(':')) {
      labels.insert(std::string(m.substr(0, m.size() - 1)));
      if (line.empty() || line.front() == ';') continue;
      m = word();
    }
    std::string name = lower(m.substr(0, m.find('.')));
    const bool flow = name == "bra" || name == "jra" || name == "jmp" || (name.size() == 4 && name.starts_with("db")) ||
                      name == "dbra" || mi_liveness::is_conditional_branch_mnemonic(name) ||
                      mi_liveness::is_fpu_branch_mnemonic(name);
    if (name.starts_with("rt")) return false;
    if (!flow) continue;
    std::string_view operands = line.substr(0, line.find(';'));
    while (!operands.empty() && std::isspace(static_cast<unsigned char>(operands.back()))) operands.remove_suffix(1);
    const std::size_t comma = operands.rfind(',');
    flows.emplace_back(name, std::string(comma == std::string_view::npos ? operands : operands.substr(comma + 1)));
  }
  for (const auto& [m, target] : flows) {
    const bool numeric = target.size() >= 2 && (target.back() == 'b' || target.back() == 'f') &&
                         std::all_of(target.begin(), target.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
    if (!numeric && !labels.contains(target)) return false;
  }
  return true;
}

struct Emitter {
  const IrFunction& f;
  const BackendSwitches& sw;
  const FunctionEnv& env;
  const vmir::Assignment& assignment;
  const FrameFacts& frame;
  std::vector<MiInstr> out;
  std::uint32_t last_line = 0;
  std::uint32_t shift_counter = 0;
  bool drop_candidate = false;
  std::vector<std::size_t> frame_positions;  // the link and every unlk
  std::set<std::size_t> safe_calls;          // runtime calls a dropped frame may keep
  // A shrink-wrapped prologue: the blocks that run before the saves branch
  // to its label instead of the save block's own.
  const vmir_shrink_wrap::ShrinkWrapPlan* plan = nullptr;
  std::string prologue_label;
  std::string save_block_label;

  void frame_lines(const std::vector<std::string>& lines) {
    std::size_t from = out.size();
    parse_lines(out, lines);
    for (std::size_t i = from; i < out.size(); ++i)
      if (out[i].kind == K::Link || out[i].kind == K::Unlk) frame_positions.push_back(i);
  }

  std::optional<vmir::PhysReg> reg_of(const std::optional<vmir::VmOperand>& o) const {
    if (!o) return std::nullopt;
    auto r = o->as_reg();
    if (!r) return std::nullopt;
    if (r->is_phys()) return r->phys_reg();
    auto it = assignment.find(*r);
    if (it == assignment.end()) return std::nullopt;
    return it->second;
  }

  std::optional<FunctionFailure> call(const vmir::VmInstr& in) {
    auto sym = call_symbol(*in.target, sw.fastcall_alias);
    if (!sym) return fail("emit-operand");
    if (in.target->kind == MachineSymbol::Kind::Global) {
      const std::string& n = in.target->name;
      if (n == "__muldi3_inline") {
        for (const char* l : kMulDi3Lines) routine_line(out, l);
        return std::nullopt;
      }
      for (const ShiftRoutine& r : kShifts) {
        if (n != r.name) continue;
        std::string g = fmt::format(".sh_ge32_{}", shift_counter), d = fmt::format(".sh_done_{}", shift_counter);
        ++shift_counter;
        routine_line(out, "and.w #63,d2");
        routine_line(out, fmt::format("beq.s {}", d));
        routine_line(out, "cmp.w #32,d2");
        routine_line(out, fmt::format("bge.s {}", g));
        for (const char* l : r.body) routine_line(out, l);
        routine_line(out, fmt::format("bra.s {}", d));
        routine_line(out, g + ":");
        for (const char* l : r.tail)
          if (l) routine_line(out, l);
        routine_line(out, d + ":");
        return std::nullopt;
      }
    }
    if (sym->compare(0, 2, "__") != 0) {
      std::vector<std::string> regs;
      for (int n = 3; n <= 7; ++n)
        if (in.uses >> n & 1) regs.push_back(fmt::format("d{}", n));
      for (int n = 2; n <= 6; ++n)
        if (in.uses >> (8 + n) & 1) regs.push_back(fmt::format("a{}", n));
      if (!regs.empty()) out.push_back(machine::mi_raw(fmt::format("; regcall:{}", fmt::join(regs, ","))));
    }
    codegen::parse_asm_line(out, "jsr " + *sym);
    MiInstr& c = out.back();
    c.arg_data_regs = static_cast<std::uint8_t>(in.uses & 0xFF);
    c.arg_addr_regs = static_cast<std::uint8_t>((in.uses >> 8) & 0x7F);
    c.call_clobbers = in.clobbers;
    c.known_leaf_call = in.target->kind == MachineSymbol::Kind::Fastcall && env.leaf_functions &&
                        env.leaf_functions->contains(in.target->name);
    if (drop_candidate && in.soft_float) safe_calls.insert(out.size() - 1);
    return std::nullopt;
  }

  // Set while a block that runs before the saves is written: its branches
  // to the save block reach the prologue, and its returns restore nothing.
  bool retarget_ = false;
  bool frameless_ = false;

  // `line` with every branch to the save block's label sent to the prologue.
  std::string retargeted(const std::string& line) const {
    std::string out;
    std::size_t at = 0;
    for (std::size_t p; (p = line.find(save_block_label, at)) != std::string::npos;) {
      std::size_t end = p + save_block_label.size();
      bool whole = end == line.size() || !(std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_');
      out.append(line, at, p - at);
      out += whole ? prologue_label : save_block_label;
      at = end;
    }
    out.append(line, at, std::string::npos);
    return out;
  }

  std::optional<FunctionFailure> instr(const vmir::VmInstr& in) {
    if (sw.debug_lines && in.line != 0 && in.line != last_line) {
      directive(out, fmt::format("    .loc 1 {} 1", in.line));
      last_line = in.line;
    }
    if (in.text) {
      const std::size_t at = out.size();
      codegen::parse_asm_line(out, retarget_ ? retargeted(*in.text) : *in.text);
      // A statement of inline assembly that names its registers reads its
      // inputs and the frame, stack and base registers, and writes its
      // outputs, its clobbers and the condition codes; one that names none
      // may touch any.
      if (in.opaque && (in.uses | in.clobbers) != 0 && out.size() == at + 1 && out.back().kind == K::Illegal &&
          in.text->starts_with("; >>>kz-inline-asm") && flow_stays_in_block(*in.text))
        out.back().declared = machine::DeclaredRegs{
            in.uses | m680x0::reg_a(5) | m680x0::reg_a(6) | m680x0::reg_a(7), in.clobbers | m680x0::kRegCcr};
      return std::nullopt;
    }
    if (in.kind == K::Jsr && in.target) return call(in);
    if (in.kind == K::Rts) {
      if (!frameless_) frame_lines(epilogue_lines(frame));
      out.push_back(machine::mi_op(frame.interrupt ? K::Rte : K::Rts, std::nullopt, std::nullopt, std::nullopt));
      return std::nullopt;
    }
    if ((in.kind == K::Move || in.kind == K::Lea) && in.target) {
      if (in.target->kind != MachineSymbol::Kind::Global) return fail("emit-operand");
      std::string sym = symbol_of(*env.symbols, in.target->name);
      if (in.kind == K::Move) {
        auto b = vmir::bind_instr_registers(in, assignment);
        if (!b) return fail("lower-emit");
        if (!b->dst) return fail("emit-operand");
        codegen::parse_asm_line(out, fmt::format("move.l #{},{}", sym, machine::ea_to_string(*b->dst)));
        return std::nullopt;
      }
      auto an = reg_of(in.dst);
      if (!an || an->bank != 1) return fail("emit-operand");
      std::int32_t disp = in.src ? in.src->as_imm().value_or(0) : 0;
      out.push_back(machine::mi_op(K::Lea, machine::MiSize::Long, ea::Sym{sym, disp}, ea::AddrReg{an->num}));
      return std::nullopt;
    }
    if (in.kind == K::Scc && in.target) {
      if (in.target->kind != MachineSymbol::Kind::Global) return fail("emit-operand");
      auto dn = reg_of(in.dst);
      if (!dn || dn->bank != 0) return fail("emit-operand");
      codegen::parse_asm_line(out, fmt::format("{} d{}", in.target->name, dn->num));
      return std::nullopt;
    }
    // Bound in place, as the list's new last instruction.
    MiInstr& b = out.emplace_back();
    if (vmir::bind_instr_registers_into(in, assignment, b)) {
      out.pop_back();
      return fail("lower-emit");
    }
    // Branches keep their target and condition past binding.
    if (in.target && !in.is_label()) {
      b.target = in.target;
      if (retarget_ && machine::fmt_symbol(*in.target) == save_block_label)
        b.target = MachineSymbol::local_raw(prologue_label);
    }
    if (in.cond) b.cond = in.cond;
    return std::nullopt;
  }
};

// Tail forwarding: a function that only returns the result of calling an
// already emitted function of its own convention with its own parameters.
std::optional<std::string> forward_target(const IrFunction& f, const BackendSwitches& sw, const FunctionEnv& env) {
  if (sw.debug_lines || f.saveds || sw.opt_size || sw.level < 2 || f.conv == IrCallConv::Interrupt ||
      !f.param_regs.empty() || f.blocks.size() != 1 || f.blocks[0].insts.size() != 1)
    return std::nullopt;
  const auto* c = inst_as<inst::Call>(f.blocks[0].insts[0]);
  if (!c || !c->data->fn_name) return std::nullopt;
  const CallData& d = *c->data;
  const auto* ret = std::get_if<term::Ret>(&f.blocks[0].term);
  if (!ret) return std::nullopt;
  if (d.dst ? !(ret->value && ret->value->is_value_of(*d.dst)) : ret->value.has_value()) return std::nullopt;
  if (d.conv != f.conv || d.ret_ty != f.ret_ty || d.args.size() != f.params.size()) return std::nullopt;
  for (std::size_t i = 0; i < d.args.size(); ++i)
    if (!d.args[i].is_value_of(f.params[i].id)) return std::nullopt;
  if (!env.clobber_map || !env.clobber_map->contains(*d.fn_name)) return std::nullopt;
  return *d.fn_name;
}

std::string section_key(const OptionalString& section) {
  return !section || *section == ".text" ? std::string() : std::string(*section);
}

// Whether a symbol source of f may read pc-relative: only a symbol the
// unit defines in f's own section, which the assembler resolves itself
// without a relocation, so that no linker has to reach it, and reports when
// it lies beyond the word's reach. A unit that large takes the far-branch
// attempt, which reads no symbol pc-relative. Data in other sections is
// placed by the linker, possibly beyond the reach of a 16-bit
// displacement, so it stays absolute.
std::function<bool(const std::string&)> same_section(const IrFunction& f, const FunctionEnv& env) {
  return [key = section_key(f.section), sections = env.defined_sections](const std::string& name) {
    if (!sections) return false;
    auto it = sections->find(name);
    return it != sections->end() && it->second == key;
  };
}

using vmir_shrink_wrap::ShrinkWrapPlan;

bool ends_in_jump(const vmir::VmBlock& b) {
  if (b.instrs.empty()) return false;
  const vmir::VmInstr& last = b.instrs.back();
  if (last.kind == K::Rts || last.kind == K::Rte) return true;
  if (!last.text || !last.block_branch) return last.kind == K::Bra || last.kind == K::Jmp;
  return last.text->starts_with("bra ") || last.text->starts_with("jmp ");
}

// The shrink-wrap plan, when the emitted code can follow it. The prologue
// goes in front of the save block's label, so the blocks before the saves
// enter it through the prologue and a loop back to the save block skips it;
// what the plan cannot see keeps the prologue at the entry: inline assembly
// (its labels and jumps may pass the saves), lines kept as text before the
// saves, more than one save block, an early exit that goes on elsewhere, and
// a block of the body laid out to fall into the prologue.
std::optional<ShrinkWrapPlan> placement(const IrFunction& f, const vmir::VmFunction& fn, const Allocation& alloc,
                                        const FrameFacts& frame, const std::vector<std::size_t>& order) {
  if (frame.interrupt || frame.omitted) return std::nullopt;
  const bool refuse = frame.over_aligned || frame.arg_base || any_inst<inst::Asm>(f);
  auto plan = vmir_shrink_wrap::shrink_wrap(fn, {alloc.assignment, alloc.spill_slots}, frame.needs_frame, refuse,
                                            frame.saves.ints, frame.saves.fps);
  if (!plan || plan->save_blocks.size() != 1) return std::nullopt;
  auto plain = [&](std::size_t b) {
    return std::all_of(fn.blocks[b].instrs.begin(), fn.blocks[b].instrs.end(), [](const vmir::VmInstr& in) {
      return !in.opaque && (!in.text || in.block_branch) && in.kind != K::Pea;
    });
  };
  for (std::size_t x : plan->early_exits)
    if (!fn.blocks[x].succs.empty() || !plain(x)) return std::nullopt;
  for (std::size_t p : plan->pre_save)
    if (!plain(p)) return std::nullopt;
  const std::size_t save = *plan->save_blocks.begin();
  auto at = std::find(order.begin(), order.end(), save);
  if (at == order.begin() || at == order.end()) return std::nullopt;
  const std::size_t before = *(at - 1);
  if (!plan->pre_save.contains(before) && !plan->early_exits.contains(before) && !ends_in_jump(fn.blocks[before]))
    return std::nullopt;
  return plan;
}

// The registers live at return, and their widths one byte per data
// register (1 byte, 2 word, 3 long).
RegSet return_registers(IrType ret) {
  switch (ret) {
    case IrType::Void: return 0;
    case IrType::I64: case IrType::U64: case IrType::F64: case IrType::F80: return 3;
    default: return 1;
  }
}

std::uint64_t return_widths(IrType ret) {
  switch (ret) {
    case IrType::Void: return 0;
    case IrType::I8: case IrType::U8: return 1;
    case IrType::I16: case IrType::U16: return 2;
    case IrType::I64: case IrType::U64: case IrType::F64: case IrType::F80: return 0x303;
    default: return 3;
  }
}

}  // namespace

RegSet scratch_regs_written(const std::vector<MiInstr>& list, IrType ret, std::uint8_t fpu);

namespace {

// The frame facts the IR decides, and the checks that need no selection.
base::Result<FrameFacts, FunctionFailure> frame_facts(const IrFunction& f,
                                                      const BackendSwitches& sw) {
  if (sw.fpu == 0 && has_float_value(f)) return err(fail("no-fpu"));
  if (sw.fpu >= 2 && sw.cpu == 0) return err(fail("hard-fpu-incompatible-cpu"));
  FrameFacts frame;
  frame.align = frame_alignment(f);
  frame.stack_params = has_stack_params(f);
  frame.stdarg = any_inst<inst::StdArgBase>(f);
  frame.stack_args = frame.stack_params || frame.stdarg;
  frame.vla = any_inst<inst::DynAlloca>(f) || any_inst<inst::SaveSP>(f) || any_inst<inst::RestoreSP>(f);
  frame.calls_or_asm = any_inst<inst::Call>(f) || any_inst<inst::Asm>(f);
  frame.interrupt = f.conv == IrCallConv::Interrupt;
  if (frame.align > 4 && frame.stack_args) {
    if (frame.interrupt)
      return err(fail("aligned-frame-interrupt-stack-args",
                      "interrupt function with an over-aligned frame and stack-passed parameters"));
    if (sw.small_data)
      return err(fail("aligned-frame-stack-args-small-data",
                      "A6 holds __sda_base; the aligned argument base cannot share it"));
  }
  return frame;
}

// A selected function and its allocation.
struct Allocated {
  vmir::VmFunction fn;
  Allocation alloc{};
  // The selected function, kept for a second allocation without A5.
  std::optional<vmir::VmFunction> selected_copy{};
  bool from_fixture = false;
  // Given to the fallback allocator rather than copied.
  bool handed_over = false;
  // Whether `fn` and its assignment still need the validation: the
  // allocator's stage validates what it returns, so only the fixture's
  // allocation and a function rewritten after that check need another.
  bool needs_validation = false;
};

// Selection, or the fixture standing in for selection and allocation.
base::Result<vmir::VmFunction, FunctionFailure> select_function(
    const IrFunction& f, const BackendSwitches& sw, const FunctionEnv& env,
    std::optional<FixtureFunction>& fixture) {
  std::optional<vmir::VmFunction> selected;
  if (sw.fixture) {
    fixture = (*sw.fixture)(f);
    if (fixture) selected = std::move(fixture->fn);
  } else {
    selected = stages::select(f, env, sw);
  }
  if (!selected) {
    const char* reason = vmir_select::take_bailout_reason();
    if (sw.fpu == 0 && has_float_value(f)) reason = "no-fpu";
    else if (!sw.fixture)
      if (auto pre = stages::precheck(f, env)) reason = *pre;
    return err(fail(reason, vmir_select::take_bailout_detail()));
  }
  return std::move(*selected);
}

base::Result<Allocated, FunctionFailure> select_and_allocate(const IrFunction& f,
                                                             const BackendSwitches& sw,
                                                             const FunctionEnv& env,
                                                             const FrameFacts& frame) {
  std::optional<FixtureFunction> fixture;
  auto selected = select_function(f, sw, env, fixture);
  if (!selected) return err(std::move(selected).error());
  Allocated a{std::move(*selected)};
  a.from_fixture = a.needs_validation = fixture.has_value();
  vmir::VmFunction& fn = a.fn;
  if (fixture) {
    a.alloc.assignment = fixture->assignment;
    a.alloc.spill_slots = fixture->spill_slots;
    vmir::UsesDefs ud;
    for (const vmir::VmBlock& b : fn.blocks)
      for (const vmir::VmInstr& in : b.instrs) {
        vmir::instr_uses_defs_into(in, ud);
        for (const auto* list : {&ud.defs, &ud.uses})
          for (vmir::VReg r : *list)
            if (r.is_virtual() && !a.alloc.assignment.contains(r)) return err(fail("regalloc-spill"));
      }
    return a;
  }
  bool reserve_a6 = sw.small_data || (frame.align > 4 && frame.stack_args) || vmir_regalloc::function_touches_a6(fn);
  bool omit = false;
  if (!reserve_a6 && sw.frame_omit_m0 && ir_instruction_count(f) <= 4000 && !frame.interrupt && !frame.vla &&
      !frame.stdarg && !inline_asm_touches_frame(fn.blocks) && frame.align <= 4 &&
      vmir::lowest_frame_offset(fn) <= 32000)
    omit = can_omit_frame_pointer(fn.blocks);
  // A function above the main allocator's size goes to the fallback
  // allocator, which gives no value A5: nothing allocates it a second
  // time, so it is handed over instead of copied.
  a.handed_over = ir_instruction_count(f) > vmir_memfold::kLargeFunction;
  auto r = a.handed_over ? stages::allocate(std::move(fn), f, sw, reserve_a6, omit)
                         : stages::allocate(fn, f, sw, reserve_a6, omit);
  if (!r) return err(fail(alloc_failure_reason(r.error().kind), std::move(r.error().detail)));
  a.alloc = std::move(*r);
  // A second allocation without A5 starts again from the selected
  // function, not from what the first one rewrote.
  if (a.alloc.rewritten) {
    if (a.handed_over) fn = std::move(*a.alloc.rewritten);
    else a.selected_copy = std::exchange(fn, std::move(*a.alloc.rewritten));
  }
  return a;
}

// The callee saves and the frame's size an allocation asks for.
void measure_frame(FrameFacts& frame, const vmir::VmFunction& fn, const Allocation& alloc) {
  frame.saves = callee_saved_set(fn, alloc.assignment);
  std::int32_t spill_depth = 0;
  for (const auto& [r, off] : alloc.spill_slots) spill_depth = std::max<std::int32_t>(spill_depth, -off);
  const std::int32_t extent =
      std::max<std::int32_t>(spill_depth, static_cast<std::int32_t>(vmir::lowest_frame_offset(fn)));
  frame.size = (extent + 1) & ~1;
}

// A5 given to a value: the function runs without a frame pointer when its
// A5 operands can move to SP; otherwise it is allocated again without A5.
base::Result<void, FunctionFailure> settle_a5(Allocated& a, FrameFacts& frame, const IrFunction& f,
                                              const BackendSwitches& sw) {
  const bool a5_assigned = std::any_of(a.alloc.assignment.begin(), a.alloc.assignment.end(),
                                       [](const auto& kv) { return kv.second == vmir::PhysReg::a(5); });
  if (!a5_assigned) return {};
  std::int32_t save_size =
      static_cast<std::int32_t>(4 * frame.saves.ints.size() + 12 * frame.saves.fps.size());
  auto blocks = a.fn.blocks;
  if (omit_frame_pointer(blocks, frame.size, save_size)) {
    a.fn.blocks = std::move(blocks);
    a.needs_validation = true;
    frame.omitted = true;
    return {};
  }
  if (a.from_fixture || a.handed_over) return err(fail("regalloc-spill"));
  if (a.selected_copy) a.fn = std::move(*a.selected_copy);
  auto r = stages::allocate(a.fn, f, sw, false, false);
  if (!r) return err(fail(alloc_failure_reason(r.error().kind), std::move(r.error().detail)));
  a.alloc = std::move(*r);
  if (a.alloc.rewritten) a.fn = std::move(*a.alloc.rewritten);
  measure_frame(frame, a.fn, a.alloc);
  return {};
}

// Whether the function needs a frame, and an over-aligned one's saved
// registers and saved-SP word.
base::Result<void, FunctionFailure> settle_frame(FrameFacts& frame) {
  frame.needs_frame = !frame.omitted && !(frame.size == 0 && !frame.stack_params && !frame.vla);
  frame.over_aligned = frame.align > 4 && frame.needs_frame;
  frame.arg_base = frame.over_aligned && frame.stack_args;
  if (!frame.over_aligned) return {};
  for (std::uint8_t n : {6, 7})
    if (std::find(frame.saves.ints.begin(), frame.saves.ints.end(), vmir::PhysReg::d(n)) == frame.saves.ints.end())
      frame.saves.ints.push_back(vmir::PhysReg::d(n));
  std::sort(frame.saves.ints.begin(), frame.saves.ints.end(),
            [](vmir::PhysReg a, vmir::PhysReg b) { return a.bank != b.bank ? a.bank < b.bank : a.num < b.num; });
  frame.size += 4;
  if (frame.size >= 32769)
    return err(fail("aligned-frame-too-large",
                    fmt::format("frame is {} bytes including the saved-SP word", frame.size)));
  return {};
}

// The FPU registers an interrupt function keeps: all of them when it calls
// or holds inline assembly, else those its code names.
std::vector<vmir::PhysReg> interrupt_fp_registers(const FrameFacts& frame, const Allocated& a) {
  std::vector<vmir::PhysReg> fps;
  if (frame.calls_or_asm) {
    for (std::uint8_t n = 0; n < 8; ++n) fps.push_back(vmir::PhysReg::fp(n));
    return fps;
  }
  for (const auto& [v, p] : a.alloc.assignment)
    if (p.bank == 2) fps.push_back(p);
  for (const vmir::VmBlock& b : a.fn.blocks)
    for (const vmir::VmInstr& in : b.instrs) {
      auto ud = vmir::instr_uses_defs(in);
      for (const auto* list : {&ud.defs, &ud.uses})
        for (vmir::VReg r : *list)
          if (r.is_phys() && r.phys_reg().bank == 2) fps.push_back(r.phys_reg());
    }
  std::sort(fps.begin(), fps.end(), [](vmir::PhysReg a, vmir::PhysReg b) { return a.num < b.num; });
  fps.erase(std::unique(fps.begin(), fps.end()), fps.end());
  return fps;
}

// The blocks, in layout order, after the prologue or with it placed where
// the shrink-wrap plan saves. Code before a shrink-wrapped prologue runs
// without A5: what it reads of the incoming arguments it reads through SP.
base::Result<void, FunctionFailure> emit_blocks(Emitter& em, const vmir::VmFunction& fn,
                                                const std::vector<std::size_t>& order,
                                                const ShrinkWrapPlan* plan,
                                                const FrameFacts& frame) {
  std::vector<std::pair<std::size_t, std::size_t>> frameless_ranges;
  for (std::size_t bi : order) {
    const vmir::VmBlock& b = fn.blocks[bi];
    const bool pre_save = plan && plan->pre_save.contains(bi);
    const bool early_exit = plan && plan->early_exits.contains(bi);
    if (plan && plan->save_blocks.contains(bi)) {
      em.out.push_back(machine::mi_label(MachineSymbol::local_raw(em.prologue_label)));
      em.frame_lines(prologue_lines(frame));
      for (const vmir::VmInstr& in : plan->moved)
        if (auto failure = em.instr(in)) return err(std::move(*failure));
    }
    if (b.label) em.out.push_back(machine::mi_label(*b.label));
    const std::size_t from = em.out.size();
    em.retarget_ = pre_save && !em.save_block_label.empty();
    em.frameless_ = early_exit;
    for (std::size_t i = 0; i < b.instrs.size(); ++i) {
      if (pre_save && plan->moved_positions.contains({bi, i})) continue;
      if (auto failure = em.instr(b.instrs[i])) return err(std::move(*failure));
    }
    em.retarget_ = em.frameless_ = false;
    if ((pre_save || early_exit) && frame.needs_frame) frameless_ranges.emplace_back(from, em.out.size());
  }
  for (const auto& [from, to] : frameless_ranges)
    rebase_frame_to_sp(std::span<MiInstr>(em.out).subspan(from, to - from));
  return {};
}

// The late passes over the emitted code; the scratch registers written
// once the peephole is done, when the passes after it keep to them.
std::optional<RegSet> run_late_passes(std::vector<MiInstr>& out, const IrFunction& f,
                                      const BackendSwitches& sw, const FunctionEnv& env,
                                      const FrameFacts& frame, const Allocated& a,
                                      bool shrink_wrapped) {
  const Allocation& alloc = a.alloc;
  // The spill slots are the frame slots the peephole may track: A5
  // displacements, or SP offsets when the frame is omitted.
  std::vector<std::int16_t> slot_offsets;
  for (const auto& [r, off] : alloc.spill_slots) {
    const std::int32_t d = frame.omitted ? off + frame.size : off;
    if (d >= -32768 && d <= 32767) slot_offsets.push_back(static_cast<std::int16_t>(d));
  }
  std::sort(slot_offsets.begin(), slot_offsets.end());
  slot_offsets.erase(std::unique(slot_offsets.begin(), slot_offsets.end()), slot_offsets.end());
  // The passes after the peephole write no scratch register that is not
  // among those it leaves written, and leave every one written.
  std::optional<RegSet> late_scratch;
  if (alloc.region) {
    if (sw.level != 0) {
      mi_peephole::optimize_region_allocated(out, frame.omitted ? std::vector<std::int16_t>{} : slot_offsets);
      if (sw.pcrel_globals && !sw.far_branches) mi::use_pc_relative_symbols(out, same_section(f, env));
    }
  } else {
    mi_peephole::PeepholeSettings ps;
    ps.live_out = return_registers(f.ret_ty);
    ps.live_out_widths = return_widths(f.ret_ty);
    ps.multiuse_global_fold = sw.multiuse_global_fold;
    ps.scc_prezero = sw.scc_prezero;
    ps.opt_level = sw.level;
    ps.opt_size = sw.opt_size;
    ps.ambient = sw.ambient;
    ps.frame_slots = mi_peephole::FrameSlots{slot_offsets, sw.cpu};
    // The assembler turns a call of a function of this section into bsr;
    // the far-branch attempt is left to think every call absolute.
    if (!sw.far_branches) ps.bsr_callee = same_section(f, env);
    mi_peephole::run_mi_peephole(out, ps);
    late_scratch = scratch_regs_written(out, f.ret_ty, sw.fpu);
    mi_immediate::run(out, ps.live_out_widths, sw.cpu != 0, *late_scratch, f.saveds);
    if (sw.pcrel_globals && !sw.far_branches) mi::use_pc_relative_symbols(out, same_section(f, env));
    if (sw.schedule) schedule::schedule_function(out, sw.cpu);
  }
  // A frame with locals moves to SP when every access can.
  if (!shrink_wrapped && !alloc.region && sw.frame_omit_m0 && frame.needs_frame && !frame.interrupt &&
      !frame.over_aligned && !frame.vla && !frame.stdarg && !inline_asm_touches_frame(a.fn.blocks) &&
      frame.saves.fps.empty() && frame.size < 32769)
    eliminate_frame_pointer(out, frame.size, sw.opt_size);
  // Identical return tails are shared last: at -O2 and above or for size,
  // and for region-allocated code at every optimising level but a plain -O1.
  if (alloc.region ? sw.level != 0 && (sw.level != 1 || sw.opt_size) : sw.level >= 2 || sw.opt_size)
    mi_peephole::merge_return_tails(out);
  return late_scratch;
}

}  // namespace

base::Result<FunctionAsm, FunctionFailure> emit_function_asm(const IrFunction& original, const BackendSwitches& sw,
                                                             const FunctionEnv& env) {
  // Edges whose phi copies would overwrite a value live into another
  // successor get a block of their own first, and every later step (the
  // block layout among them) works on that function; an edge the IR refuses
  // to split leaves the function unselected rather than wrong.
  bool declined = false;
  const std::optional<IrFunction> split = sw.fixture ? std::nullopt : vmir_select::split_copy_edges(original, &declined);
  if (declined) return err(fail("phi-edge-split-declined"));
  const IrFunction& edges_split = split ? *split : original;
  const std::optional<IrFunction> shallow =
      sw.fixture ? std::nullopt : vmir_select::deep_slots_at_run_time(edges_split);
  const IrFunction& f = shallow ? *shallow : edges_split;
  auto facts = frame_facts(f, sw);
  if (!facts) return err(std::move(facts).error());
  FrameFacts frame = std::move(*facts);

  auto allocated = select_and_allocate(f, sw, env, frame);
  if (!allocated) return err(std::move(allocated).error());
  Allocated& a = *allocated;
  measure_frame(frame, a.fn, a.alloc);
  if (auto settled = settle_a5(a, frame, f, sw); !settled) return err(std::move(settled).error());
  // The selected function was kept only for that second allocation.
  a.selected_copy.reset();
  const std::size_t save_count = frame.saves.ints.size() + frame.saves.fps.size();
  if (auto settled = settle_frame(frame); !settled) return err(std::move(settled).error());
  const vmir::VmFunction& fn = a.fn;
  Allocation& alloc = a.alloc;
  // Validation over the final machine function; the failure names the first
  // complaint.
  if (a.needs_validation)
    if (auto complaints = vmir_regalloc::validate_allocation(fn, vmir::compute_liveness(fn), alloc.assignment,
                                                             frame.omitted))
      return err(fail("validate-fail", vmir_regalloc::validation_detail(*complaints)));
  if (frame.interrupt && sw.fpu >= 2) frame.interrupt_fps = interrupt_fp_registers(frame, a);
  if (frame.arg_base && frame.calls_or_asm && any_inst<inst::Asm>(f))
    return err(fail("aligned-frame-arg-base-clobbered", "inline assembly may name A6, which holds the argument base"));
  if (sw.ambient.frame_stats)
    std::fprintf(stderr, "FRAME_STATS\t%s\t%s\tframe_size=%d\tcallee_saves=%zu\n", f.name.c_str(), frame_class(frame),
                 frame.size, save_count);

  // Directive lines, the function's label and the prologue.
  FunctionAsm result;
  result.symbol = function_symbol_name(f, sw.fastcall_alias);
  Emitter em{f, sw, env, alloc.assignment, frame, {}, f.line, 0, false, {}, {}, nullptr, {}, {}};
  em.drop_candidate = sw.frame_omit_m0 && std::string_view(frame_class(frame)) == "omittable-m0" &&
                      frame.saves.fps.empty();
  if (f.weak) directive(em.out, "    weak " + result.symbol);
  else if (f.external) directive(em.out, "    xdef " + result.symbol);
  {
    std::size_t count = 0;
    for (const vmir::VmBlock& b : fn.blocks) count += b.instrs.size() + 1;
    em.out.reserve(count + 16);
  }
  em.out.push_back(machine::mi_label(MachineSymbol::global(result.symbol)));
  std::size_t label_end = em.out.size();
  if (sw.debug_lines) directive(em.out, fmt::format("    .loc 1 {} 1", f.line));
  std::vector<std::size_t> order = layout::order_blocks_or_identity(f);
  if (order.size() != fn.blocks.size()) return err(fail("block-layout"));
  for (std::size_t bi : order)
    if (bi >= fn.blocks.size()) return err(fail("block-layout"));
  const std::optional<ShrinkWrapPlan> plan = placement(f, fn, alloc, frame, order);
  if (plan) {
    std::string_view name = result.symbol;
    if (!name.empty() && name.front() == '@') name.remove_prefix(1);
    if (!name.empty() && name.front() == '_') name.remove_prefix(1);
    em.plan = &*plan;
    em.prologue_label = fmt::format(".Lprologue_{}", name);
    const vmir::VmBlock& save = fn.blocks[*plan->save_blocks.begin()];
    if (save.label) em.save_block_label = machine::fmt_symbol(*save.label);
  } else {
    em.frame_lines(prologue_lines(frame));
  }
  std::size_t prologue_end = em.out.size();
  if (auto emitted = emit_blocks(em, fn, order, plan ? &*plan : nullptr, frame); !emitted)
    return err(std::move(emitted).error());

  // The zero-size frame goes when nothing in the body needs A5.
  if (!plan && em.drop_candidate &&
      (zero_frame_omissible(em.out, em.frame_positions) ||
       zero_frame_omissible_with_calls(em.out, prologue_end, em.frame_positions, em.safe_calls))) {
    rebase_frame_to_sp(em.out);
    std::size_t counter = 0;
    remove_marked_positions(em.out, std::set<std::size_t>(em.frame_positions.begin(), em.frame_positions.end()),
                            counter);
  }
  std::optional<RegSet> late_scratch = run_late_passes(em.out, f, sw, env, frame, a, plan.has_value());

  result.clobber_mask = 0;
  if (auto callee = forward_target(f, sw, env); callee && !plan && prologue_end == label_end) {
    em.out.resize(label_end);
    std::string sym = callee->compare(0, 5, "__tu_") == 0 ? *callee
                      : (!sw.fastcall_alias || f.conv != IrCallConv::Fastcall)
                          ? "_" + *callee
                          : (!callee->empty() && callee->front() == '_' ? *callee : "@" + *callee);
    codegen::parse_asm_line(em.out, (sw.far_branches ? "jmp " : "bra ") + sym);
    RegSet mask = env.clobber_map->at(*callee);
    em.out.back().call_clobbers = mask;
    result.clobber_mask = mask;
    frame.size = 0;
    frame.saves = {};
    alloc.spill_slots.clear();
    late_scratch.reset();
  }
  result.clobber_mask |= late_scratch
                             ? scratch_regs_written_since(em.out, f.ret_ty, sw.fpu, *late_scratch)
                             : scratch_regs_written(em.out, f.ret_ty, sw.fpu);
  result.instrs = std::move(em.out);
  result.spill_slots = static_cast<std::uint32_t>(alloc.spill_slots.size());
  result.saved_int_regs = static_cast<std::uint32_t>(frame.saves.ints.size());
  result.saved_float_regs = static_cast<std::uint32_t>(frame.saves.fps.size());
  result.frame_size = frame.size;
  result.region_allocated = alloc.region;
  return result;
}

HashMap<std::string, std::string> defined_sections(const IrModule& m, const SymbolContext& ctx, bool fastcall_alias) {
  HashMap<std::string, std::string> out;
  for (const IrFunction& g : m.functions)
    if (!g.blocks.empty() && !g.weak) out.emplace(function_symbol_name(g, fastcall_alias), section_key(g.section));
  for (const IrGlobal& g : m.globals)
    // Without a section of its own a global lies in the data or BSS.
    if (g.init && !g.weak && g.section) out.emplace(symbol_of(ctx, g.name), section_key(g.section));
  return out;
}

RegSet scratch_regs_written(const std::vector<MiInstr>& list, IrType ret, std::uint8_t fpu) {
  bool hw = fpu >= 2;
  RegSet start = 0;
  switch (ret) {
    case IrType::I64: case IrType::U64: start = 0x3; break;
    case IrType::F32: case IrType::F80: start = hw ? m680x0::kRegFp0 : 0x1; break;
    case IrType::F64: start = hw ? m680x0::kRegFp0 : 0x3; break;
    case IrType::Void: start = 0; break;
    default: start = 0x1; break;
  }
  RegSet scratch = m680x0::reg_d(0) | m680x0::reg_d(1) | m680x0::reg_a(0) | m680x0::reg_a(1);
  if (hw) scratch |= m680x0::kRegFp0 | m680x0::reg_fp(1);
  // Only the scratch registers count: once all are written, the rest of the
  // list cannot add one.
  RegSet written = 0;
  for (const MiInstr& mi : list) {
    if ((written & scratch) == scratch) break;
    if (mi.kind == K::Nop && mi.label) continue;
    if (mi.call_clobbers && (mi.kind == K::Jsr || mi.kind == K::Bsr || mi.target)) {
      written |= *mi.call_clobbers;
      continue;
    }
    if (mi.kind == K::Illegal && mi.raw) {
      // A line kept as text may write any scratch register, FP0 and FP1 too.
      written |= 0xFFFFu | m680x0::kRegFp0 | m680x0::reg_fp(1);
      continue;
    }
    if (mi.kind == K::Nop) continue;
    std::optional<m680x0::OpSize> size;
    if (mi.size) size = static_cast<m680x0::OpSize>(static_cast<std::uint8_t>(*mi.size));
    written |= m680x0::timing::operand_reg_masks(mi.kind, size, mi.src, mi.dst).written;
  }
  return start | (written & scratch);
}

RegSet scratch_regs_written_since(const std::vector<MiInstr>& list, IrType ret, std::uint8_t fpu,
                                  RegSet earlier) {
  if (!mi_liveness::edit_checks()) return earlier;
  const RegSet fresh = scratch_regs_written(list, ret, fpu);
  if (fresh != earlier) mi_liveness::count_edit_check_failure();
  return fresh;
}

}  // namespace cc_core::codegen
