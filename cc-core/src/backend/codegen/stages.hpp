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

// The failure tag of an allocation failure, and what failed when the
// validation failed (taken once; nothing otherwise).
const char* alloc_failure_reason(AllocFailure f);
std::optional<std::string> take_alloc_failure_detail();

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
base::Result<Allocation, AllocFailure> allocate(vmir::VmFunction work, const IrFunction& f,
                                                const BackendSwitches& sw, bool reserve_a6, bool omit_frame_pointer);

}  // namespace stages

// Sees every function the allocation stage receives, after the folding
// steps, before it is allocated (tests only); per thread.
using AllocationObserver = std::function<void(const vmir::VmFunction& folded, const IrFunction& f,
                                              const BackendSwitches& sw, bool reserve_a6)>;
void set_allocation_observer(AllocationObserver o);
void clear_allocation_observer();

// A machine function and its assignment standing in for selection and
// allocation of one IR function (tests only).
struct FixtureFunction {
  vmir::VmFunction fn;
  vmir::Assignment assignment;
  vmir::VRegMap<std::int32_t> spill_slots;
};
using FixtureSelector = std::function<std::optional<FixtureFunction>(const IrFunction&)>;

// While set, the driver takes every function's machine IR and assignment
// from the selector instead (a function it gives nothing for fails
// selection); per thread.
void set_fixture_selector(FixtureSelector s);
void clear_fixture_selector();

}  // namespace cc_core::codegen
