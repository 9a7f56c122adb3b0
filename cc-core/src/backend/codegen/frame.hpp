// Frame facts of one function: sizes, classes, the callee-saved registers it
// writes, and the prologue and epilogue texts.
#pragma once

#include "backend/codegen/backend.hpp"
#include "backend/vmir/vmir.hpp"
#include "backend/vmir/vmir_bind.hpp"

#include <string>
#include <vector>

namespace cc_core::codegen {

struct SaveLists {
  std::vector<vmir::PhysReg> ints;  // D2-D7, A2-A6 the function writes
  std::vector<vmir::PhysReg> fps;   // FP2-FP7
};

// The callee-saved registers an allocated function writes, sorted.
SaveLists callee_saved_set(const vmir::VmFunction& fn, const vmir::Assignment& a);
// "d2-d4/d7-d7/a2-a2" of an integer list; "fp2-fp3/fp7-fp7" of an FP list.
std::string int_reglist_text(const std::vector<vmir::PhysReg>& regs);
std::string fp_reglist_text(const std::vector<vmir::PhysReg>& regs);

struct FrameFacts {
  std::int32_t size = 0;  // F
  std::uint32_t align = 4;  // A
  bool stack_params = false;
  bool stack_args = false;
  bool vla = false;
  bool stdarg = false;  // the variadic argument base is used
  bool calls_or_asm = false;
  bool omitted = false;
  bool needs_frame = false;
  bool over_aligned = false;
  bool arg_base = false;
  bool interrupt = false;
  SaveLists saves;
  std::vector<vmir::PhysReg> interrupt_fps;
};

bool has_stack_params(const IrFunction& f);
std::uint32_t frame_alignment(const IrFunction& f);
const char* frame_class(const FrameFacts& fr);

// The prologue and epilogue lines, each an instruction or directive text.
std::vector<std::string> prologue_lines(const FrameFacts& fr);
std::vector<std::string> epilogue_lines(const FrameFacts& fr);

}  // namespace cc_core::codegen
