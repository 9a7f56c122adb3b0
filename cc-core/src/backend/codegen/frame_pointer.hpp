// Running a function without A5 as its frame pointer: the tests that allow
// it and the rewrite of A5-relative operands to SP-relative ones.
#pragma once

#include "backend/vmir/vmir.hpp"

#include <cstdint>
#include <vector>

namespace cc_core::codegen {

bool inline_asm_touches_frame(const std::vector<vmir::VmBlock>& blocks);
bool can_omit_frame_pointer(const std::vector<vmir::VmBlock>& blocks);
// Rewrites d(A5) into SP-relative operands for a frame of F bytes below a
// save area of R bytes; false (blocks partly rewritten) when it cannot.
bool omit_frame_pointer(std::vector<vmir::VmBlock>& blocks, std::int32_t frame_size, std::int32_t save_size);

}  // namespace cc_core::codegen
