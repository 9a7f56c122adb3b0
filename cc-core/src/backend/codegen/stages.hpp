// The stages of the per-function driver that other parts of the back end
// provide: instruction selection and register allocation. The driver calls
// them through these entries; a test can hand in a fixture machine function
// with its register assignment instead.
#pragma once

#include "backend/codegen/backend.hpp"
#include "backend/vmir/vmir.hpp"
#include "backend/vmir/vmir_bind.hpp"
#include "backend/vmir/vmir_liveness.hpp"

#include <functional>
#include <optional>

namespace cc_core::codegen {

struct Allocation {
  vmir::Assignment assignment;
  vmir::VRegMap<std::int32_t> spill_slots;  // a frame displacement below A5 per spilled register
  bool region = false;                      // made by the region allocator
  std::optional<vmir::VmFunction> rewritten;  // the allocator rewrote the function
};

enum class AllocFailure : std::uint8_t { FrameTooLarge, Other, ValidateFail };

// A failed allocation: its kind, and what failed when the validation failed.
struct AllocationFailure {
  AllocFailure kind = AllocFailure::Other;
  std::optional<std::string> detail;
};

// The failure tag of an allocation failure.
const char* alloc_failure_reason(AllocFailure f);

// The number of IR instructions of a function; above 4000 the cheap path is taken.
std::size_t ir_instruction_count(const IrFunction& f);

namespace stages {

// Nothing on failure, with the reason and detail in the selection's
// thread-local bail-out slot.
std::optional<vmir::VmFunction> select(const IrFunction& f, const FunctionEnv& env, const BackendSwitches& sw);
// The pre-check's reason a function cannot be selected, if any: after a
// failed selection it names the failure in place of the selection's own
// reason (a refused function leaves that reason at its default).
std::optional<const char*> precheck(const IrFunction& f, const FunctionEnv& env);
// The folded, allocated function and its assignment, validated: the
// caller validates again only what it rewrites after. The function is taken
// by value: a caller that needs it no more hands it over.
base::Result<Allocation, AllocationFailure> allocate(vmir::VmFunction work, const IrFunction& f,
                                                    const BackendSwitches& sw, bool reserve_a6,
                                                    bool omit_frame_pointer);

}  // namespace stages

// A machine function and its assignment standing in for selection and
// allocation of one IR function (tests only; BackendSwitches::fixture).
struct FixtureFunction {
  vmir::VmFunction fn;
  vmir::Assignment assignment;
  vmir::VRegMap<std::int32_t> spill_slots;
};

}  // namespace cc_core::codegen
