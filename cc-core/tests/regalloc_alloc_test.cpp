// The allocators on machine-IR files: the outcome, the rewritten function,
// the assignment and the spill slots, and what validation says of them.
//
// A case may begin with one "options" line:
//   options reserve_a6 grant_a5 budget=0 fallback
// "fallback" runs the fallback allocator instead of the main entry.
#include <gtest/gtest.h>

#include <sstream>

#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_regalloc {
namespace {

struct Options {
  bool reserve_a6 = false, grant_a5 = false, fallback = false;
  std::uint64_t budget = kWorkBudget;
};

std::string error_text(const AllocError& e) {
  static const char* kKind[] = {"?", "FixedConflict", "?", "Uncolourable", "?", "FixedUnusable", "FrameTooLarge"};
  return fmt::format("{} {}", kKind[static_cast<int>(e.kind) % 7],
                     e.kind == AllocErrorKind::FrameTooLarge ? "-" : vmir::reg_text(e.vreg));
}

std::string slots_text(const SpillSlots& slots) {
  std::string out;
  for (const VReg& v : sorted_map_keys(slots)) out += fmt::format("slot {} {}\n", vmir::reg_text(v), slots.at(v));
  return out;
}

std::string validated(const VmFunction& fn, const Assignment& a) {
  auto live = vmir::compute_liveness(fn);
  auto msgs = validate_allocation(fn, live, a);
  if (!msgs) return "valid\n";
  std::string out;
  for (const auto& m : *msgs) out += "invalid: " + m + "\n";
  return out;
}

std::string run_case(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, ir;
  Options o;
  while (std::getline(in, line)) {
    if (line.rfind("options", 0) == 0) {
      std::istringstream w(line.substr(7));
      std::string t;
      while (w >> t) {
        if (t == "reserve_a6") o.reserve_a6 = true;
        else if (t == "grant_a5") o.grant_a5 = true;
        else if (t == "fallback") o.fallback = true;
        else if (t.rfind("budget=", 0) == 0) o.budget = std::stoull(t.substr(7));
        else return "bad option " + t + "\n";
      }
      continue;
    }
    ir += line + "\n";
  }
  auto fns = vmir::parse_functions(ir);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  std::string out;
  for (const auto& f : *fns) {
    const VmFunction& fn = f.fn;
    if (o.fallback) {
      auto r = allocate_fallback(fn, o.reserve_a6);
      if (!r.ok()) {
        out += "failed " + error_text(r.error()) + "\n";
        continue;
      }
      out += "rewritten\n" + vmir::function_text(r->function, f.name, &r->assignment) +
             slots_text(r->slots) + validated(r->function, r->assignment);
      // A rewritten block is made at its exact size: the lists of a very
      // long function would otherwise hold up to as much again unused.
      for (std::size_t b = 0; b < r->function.blocks.size(); ++b)
        if (const auto& ins = r->function.blocks[b].instrs; ins.capacity() != ins.size())
          out += "block " + std::to_string(b) + " holds room for " + std::to_string(ins.capacity()) + " of " +
                 std::to_string(ins.size()) + " instructions\n";
      continue;
    }
    auto live = vmir::compute_liveness(fn);
    AllocOutcome res = allocate_function(fn, live, o.budget, kNoTimingModel, o.reserve_a6, o.grant_a5);
    if (auto* u = std::get_if<AllocUnchanged>(&res)) {
      out += "unchanged\n" + vmir::function_text(fn, f.name, &u->assignment) + validated(fn, u->assignment);
    } else if (auto* r = std::get_if<AllocRewritten>(&res)) {
      out += "rewritten\n" + vmir::function_text(r->function, f.name, &r->assignment) +
             slots_text(r->slots) + validated(r->function, r->assignment);
    } else if (auto* g = std::get_if<AllocGiveUp>(&res)) {
      out += "give-up " + vmir::reg_text(g->last) + "\n";
    } else if (auto* e = std::get_if<AllocFailed>(&res)) {
      out += "failed " + error_text(e->error) + "\n";
    }
  }
  return out;
}

KZ_GOLDEN_SUITE(RegallocAlloc, KZ_TEST_DATA_DIR "/regalloc_alloc", ".vm", run_case);

}  // namespace
}  // namespace cc_core::vmir_regalloc
