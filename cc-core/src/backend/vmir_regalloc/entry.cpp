// The main allocator's entry: colour the function as it stands, retry with
// A5 when the caller can do without a frame pointer and an address register
// was short, and otherwise hand the function to the spilling driver.
#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

bool a5_answers_failure(bool address_failed, const VmFunction& fn) {
  return address_failed || vmir::lowest_frame_offset(fn) == 0;
}

AllocOutcome allocate_function(const VmFunction& fn, const vmir::VmLiveness& live,
                               std::uint64_t budget, std::uint8_t timing_model, bool reserve_a6,
                               bool grant_a5) {
  // When more values of a bank are live at once than it has registers,
  // colouring the function as it stands is all but sure to fail: the
  // spilling driver then makes that first attempt on the graph its later
  // attempts follow, instead of a graph of its own made only for it. With
  // A5 to grant, a failure the entry answers by permitting A5 is not handed
  // to the driver where it is to be expected (an address bank over its
  // registers), and comes back from it where it is not.
  const vmir::Pressure p = vmir::max_register_pressure(live);
  const bool crowded = p.data > 8 || p.addr > 6 || p.fp > 8;
  const RegSet reserved = reserved_registers(fn, reserve_a6);
  std::optional<VRegSet> vregs;
  AllocError e;
  if (crowded && (!grant_a5 || !a5_answers_failure(p.addr > 6, fn))) {
    auto from = allocate_from_entry(fn, budget, timing_model, reserve_a6, grant_a5);
    if (auto* outcome = std::get_if<AllocOutcome>(&from)) return std::move(*outcome);
    e = std::get<AllocError>(from);
  } else {
    vregs = collect_vregs(fn);
    auto first = assign(fn, *vregs, build_colouring_graph(fn, live, *vregs), reserved, false, nullptr);
    if (first) return AllocUnchanged{std::move(*first)};
    e = first.error();
    if (e.kind != AllocErrorKind::Uncolourable) return AllocFailed{e};
    if (!grant_a5) return allocate_with_spills(fn, budget, timing_model, reserve_a6, false);
  }
  if (e.vreg.cls == static_cast<std::uint8_t>(RegClass::Addr)) {
    if (!vregs) vregs = collect_vregs(fn);
    ColouringGraph g = build_colouring_graph(fn, live, *vregs);
    for (auto& [v, mask] : g.forbidden) mask &= ~kA5Bit;
    auto second = assign(fn, *vregs, std::move(g), reserved, true, nullptr);
    if (second) return AllocUnchanged{std::move(*second)};
    return allocate_with_spills(fn, budget, timing_model, reserve_a6, true);
  }
  const bool frameless = vmir::lowest_frame_offset(fn) == 0;
  return allocate_with_spills(fn, budget, timing_model, reserve_a6, frameless);
}

}  // namespace cc_core::vmir_regalloc
