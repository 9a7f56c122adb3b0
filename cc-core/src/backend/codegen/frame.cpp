// Frame layout and the prologue and epilogue texts.
//
// A5 is the frame pointer: arguments from 8(a5) up, the return address at
// 4(a5), the caller's A5 at 0(a5), locals below. An over-aligned frame saves
// registers first, aligns SP with D6 and D7, links, and keeps the SP from
// before the alignment at -F(a5); with stack arguments A6 points at the
// first of them. A function whose frame pointer was given to a value
// addresses its F bytes of locals from SP instead.
#include "backend/codegen/frame.hpp"

#include "backend/vmir/vmir_usedefs.hpp"
#include "cc-core/reg_name.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace cc_core::codegen {
namespace {

bool callee_saved(vmir::PhysReg p) {
  if (p.bank == 0) return p.num >= 2 && p.num <= 7;
  if (p.bank == 1) return p.num >= 2 && p.num <= 6;
  return p.num >= 2 && p.num <= 7;
}

bool reg_less(vmir::PhysReg a, vmir::PhysReg b) { return a.bank != b.bank ? a.bank < b.bank : a.num < b.num; }

std::string runs(const std::vector<std::uint8_t>& nums, const char* p) {
  std::string out;
  std::size_t i = 0;
  while (i < nums.size()) {
    std::size_t j = i;
    while (j + 1 < nums.size() && nums[j + 1] == nums[j] + 1) ++j;
    if (!out.empty()) out += '/';
    out += fmt::format("{}{}-{}{}", p, nums[i], p, nums[j]);
    i = j + 1;
  }
  return out;
}

std::vector<std::uint8_t> numbers(const std::vector<vmir::PhysReg>& regs, std::uint8_t bank) {
  std::vector<std::uint8_t> out;
  for (auto r : regs)
    if (r.bank == bank) out.push_back(r.num);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

SaveLists callee_saved_set(const vmir::VmFunction& fn, const vmir::Assignment& a) {
  // The three banks as bits while the instructions are read; any other
  // bank (none is made) in a list of its own.
  std::uint32_t banks = 0;
  std::vector<vmir::PhysReg> all;
  auto add = [&](vmir::PhysReg p) {
    if (!callee_saved(p)) return;
    if (p.bank < 3) banks |= std::uint32_t{1} << (p.bank * 8 + p.num);
    else all.push_back(p);
  };
  for (const auto& [v, p] : a) add(p);
  vmir::UsesDefs ud;
  for (const vmir::VmBlock& b : fn.blocks)
    for (const vmir::VmInstr& in : b.instrs) {
      vmir::instr_uses_defs_into(in, ud);
      for (vmir::VReg r : ud.defs)
        if (r.is_phys()) add(r.phys_reg());
    }
  for (std::uint8_t bank = 0; bank < 3; ++bank)
    for (std::uint8_t n = 0; n < 8; ++n)
      if (banks >> (bank * 8 + n) & 1) all.push_back(vmir::PhysReg{bank, n});
  std::sort(all.begin(), all.end(), reg_less);
  all.erase(std::unique(all.begin(), all.end()), all.end());
  SaveLists s;
  for (auto p : all) (p.bank == 2 ? s.fps : s.ints).push_back(p);
  return s;
}

std::string int_reglist_text(const std::vector<vmir::PhysReg>& regs) {
  std::string d = runs(numbers(regs, 0), "d");
  std::string a = runs(numbers(regs, 1), "a");
  if (d.empty()) return a;
  if (a.empty()) return d;
  return d + "/" + a;
}

std::string fp_reglist_text(const std::vector<vmir::PhysReg>& regs) { return runs(numbers(regs, 2), "fp"); }

bool has_stack_params(const IrFunction& f) {
  // With parameters in named registers the convention's own register
  // parameters are off: every parameter without a data or address register
  // of its own comes over the stack (one named in a float register counts
  // as a stack one here; that only keeps the frame).
  if (!f.param_regs.empty()) {
    for (const IrParam& p : f.params) {
      auto it = f.param_regs.find(p.id);
      if (it == f.param_regs.end()) return true;
      const RegBank bank = parse_reg_name(it->second).bank;
      if (bank != RegBank::Data && bank != RegBank::Address) return true;
    }
    return false;
  }
  if (f.conv != IrCallConv::Fastcall && f.conv != IrCallConv::PureC) return !f.params.empty();
  int ptrs = 0, others = 0;
  for (const IrParam& p : f.params) {
    switch (p.ty) {
      case IrType::I64: case IrType::U64: case IrType::F32: case IrType::F64: case IrType::F80: return true;
      case IrType::Ptr: ++ptrs; break;
      default: ++others; break;
    }
  }
  int limit = f.conv == IrCallConv::Fastcall ? 2 : 3;
  return ptrs > 2 || others > limit;
}

std::uint32_t frame_alignment(const IrFunction& f) {
  std::uint32_t a = 4;
  for (const IrBlock& b : f.blocks)
    for (const IrInst& i : b.insts)
      if (const auto* al = inst_as<inst::Alloca>(i)) a = std::max(a, al->align);
  return a;
}

const char* frame_class(const FrameFacts& fr) {
  if (!fr.needs_frame) return "noframe";
  if (fr.size == 0 && fr.stack_params && !fr.calls_or_asm && !fr.vla && !fr.stdarg &&
      fr.saves.ints.empty() && fr.saves.fps.empty())
    return "omittable-m0";
  if (fr.size == 0 && fr.stack_params && !fr.vla) return "stackparam-framed";
  if (fr.vla) return "vla";
  return "real-frame";
}

namespace {

void frame_link(std::vector<std::string>& out, std::int32_t f) {
  if (f >= 32769) {
    out.push_back("link a5,#0");
    out.push_back(fmt::format("suba.l #{},sp", f));
  } else {
    out.push_back(fmt::format("link a5,#{}", -f));
  }
}

void saves(std::vector<std::string>& out, const SaveLists& s) {
  if (!s.ints.empty()) out.push_back(fmt::format("movem.l {},-(sp)", int_reglist_text(s.ints)));
  if (!s.fps.empty()) out.push_back(fmt::format("fmovem.x {},-(sp)", fp_reglist_text(s.fps)));
}

void restores(std::vector<std::string>& out, const SaveLists& s) {
  if (!s.fps.empty()) out.push_back(fmt::format("fmovem.x (sp)+,{}", fp_reglist_text(s.fps)));
  if (!s.ints.empty()) out.push_back(fmt::format("movem.l (sp)+,{}", int_reglist_text(s.ints)));
}

void alignment(std::vector<std::string>& out, std::uint32_t a) {
  out.push_back("move.l sp,d6");
  out.push_back("move.l sp,d7");
  out.push_back("subq.l #4,d7");
  out.push_back(fmt::format("and.l #{},d7", -static_cast<std::int64_t>(a)));
  out.push_back("addq.l #4,d7");
  out.push_back("move.l d7,sp");
}

}  // namespace

std::vector<std::string> prologue_lines(const FrameFacts& fr) {
  std::vector<std::string> out;
  if (fr.interrupt) {
    out.push_back("movem.l d0-d7/a0-a6,-(sp)");
    if (!fr.interrupt_fps.empty()) out.push_back(fmt::format("fmovem.x {},-(sp)", fp_reglist_text(fr.interrupt_fps)));
    if (fr.over_aligned) alignment(out, fr.align);
    if (fr.needs_frame) {
      frame_link(out, fr.size);
      if (fr.over_aligned) out.push_back(fmt::format("move.l d6,-{}(a5)", fr.size));
    }
    return out;
  }
  if (fr.over_aligned) {
    if (fr.arg_base) {
      out.push_back("move.l a6,-(sp)");
      out.push_back("move.l sp,a6");
      out.push_back("addq.l #8,a6");
    }
    saves(out, fr.saves);
    alignment(out, fr.align);
    frame_link(out, fr.size);
    out.push_back(fmt::format("move.l d6,-{}(a5)", fr.size));
    return out;
  }
  if (fr.needs_frame) frame_link(out, fr.size);
  saves(out, fr.saves);
  if (fr.omitted && fr.size >= 1) {
    if (fr.size < 9) out.push_back(fmt::format("subq.l #{},sp", fr.size));
    else if (fr.size >= 32769) out.push_back(fmt::format("suba.l #{},sp", fr.size));
    else out.push_back(fmt::format("lea -{}(sp),sp", fr.size));
  }
  return out;
}

std::vector<std::string> epilogue_lines(const FrameFacts& fr) {
  std::vector<std::string> out;
  if (fr.interrupt) {
    if (fr.needs_frame) {
      if (fr.align > 4) out.push_back(fmt::format("move.l -{}(a5),d6", fr.size));
      out.push_back("unlk a5");
      if (fr.align > 4) out.push_back("move.l d6,sp");
    }
    if (!fr.interrupt_fps.empty()) out.push_back(fmt::format("fmovem.x (sp)+,{}", fp_reglist_text(fr.interrupt_fps)));
    out.push_back("movem.l (sp)+,d0-d7/a0-a6");
    return out;
  }
  if (fr.over_aligned) {
    out.push_back(fmt::format("move.l -{}(a5),d6", fr.size));
    out.push_back("unlk a5");
    out.push_back("move.l d6,sp");
    restores(out, fr.saves);
    if (fr.arg_base) out.push_back("move.l (sp)+,a6");
    return out;
  }
  if (fr.omitted && fr.size >= 1) {
    if (fr.size < 9) out.push_back(fmt::format("addq.l #{},sp", fr.size));
    else if (fr.size >= 32769) out.push_back(fmt::format("adda.l #{},sp", fr.size));
    else out.push_back(fmt::format("lea {}(sp),sp", fr.size));
  }
  restores(out, fr.saves);
  if (fr.needs_frame) out.push_back("unlk a5");
  return out;
}

}  // namespace cc_core::codegen
