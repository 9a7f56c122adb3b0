// What a module's word-branch attempt keeps of its register allocations for
// an attempt with far branches of the same module.
//
// Far branches change branch lines alone: a conditional branch to a block
// becomes the inverted branch over a jmp, a bra becomes a jmp, and the
// selector's internal labels are numbered on (the far forms take numbers
// too). Branch lines name no register, so when the far attempt hands the
// allocator a function that is the word attempt's input with only those
// lines and numbers changed, the allocator's answer is the word attempt's
// answer with the same lines and numbers changed, and it is taken from
// here instead of being worked out again. Anything else that differs (a
// switch without its jump table, a fold the far lines stop, another callee
// mask, another label) sends the function to the allocator. The region
// allocator's answers are not kept: it measures ranges in instruction
// positions, which the far lines move.
#pragma once

#include "backend/codegen/backend.hpp"
#include "backend/vmir/vmir.hpp"
#include "backend/vmir/vmir_bind.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cc_core::codegen {

struct AllocationMemo {
  struct Entry {
    bool reserve_a6 = false;
    bool omit_frame_pointer = false;
    vmir::VmFunction folded;                    // what the allocator was given
    std::size_t instructions = 0;               // in `folded`
    vmir_regalloc::AllocWork work;              // what the spilling driver spent on it
    std::optional<vmir::VmFunction> rewritten;  // nothing: it kept `folded` as it was
    vmir::Assignment assignment;
    vmir::VRegMap<std::int32_t> spill_slots;
  };
  // The word attempt records; the far attempt reads.
  bool recording = false;
  // Per IR function name, every allocation of that function (a recursive
  // group compiles its members more than once).
  HashMap<std::string, std::vector<Entry>> entries;
  // Allocations the far attempt took from here (for the tests).
  std::size_t reused = 0;
};

// Whether `far` (the allocator's input in the far attempt) is
// `entry.folded` with only the far forms of its branch lines and other
// label numbers. If so, `rewritten` becomes the far form of the function
// the allocator made of it (nothing when it kept its input).
bool far_form_of_allocation(const AllocationMemo::Entry& entry, const vmir::VmFunction& far,
                            std::optional<vmir::VmFunction>& rewritten);

}  // namespace cc_core::codegen
