// Shrink-wrapping plans for allocated machine IR: which blocks run before
// the saves, which return without them, where the saves go and which entry
// instructions move behind them.
//
// A case may begin with "options" naming the saved registers (%d3 %a2 ...)
// and the switches "frame" and "refuse".
#include <gtest/gtest.h>

#include <sstream>

#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_shrink_wrap/shrink_wrap.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_shrink_wrap {
namespace {

std::string set_text(const std::set<std::size_t>& s) {
  std::string out;
  for (std::size_t b : s) out += " " + std::to_string(b);
  return out;
}

std::string run_case(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, ir;
  std::vector<PhysReg> ints, floats;
  bool frame = false, refuse = false;
  while (std::getline(in, line)) {
    if (line.rfind("options", 0) != 0) {
      ir += line + "\n";
      continue;
    }
    std::istringstream w(line.substr(7));
    std::string t;
    while (w >> t) {
      if (t == "frame") frame = true;
      else if (t == "refuse") refuse = true;
      else if (t.size() == 3 && t[0] == '%' && (t[1] == 'd' || t[1] == 'a'))
        ints.push_back(PhysReg{static_cast<std::uint8_t>(t[1] == 'd' ? 0 : 1),
                               static_cast<std::uint8_t>(t[2] - '0')});
      else if (t.size() == 4 && t.rfind("%fp", 0) == 0)
        floats.push_back(PhysReg::fp(static_cast<std::uint8_t>(t[3] - '0')));
      else return "bad option " + t + "\n";
    }
  }
  auto fns = vmir::parse_functions(ir);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  std::string out;
  for (const auto& f : *fns) {
    vmir_regalloc::SpillSlots slots;
    AllocationView view{f.assignment, slots};
    auto plan = shrink_wrap(f.fn, view, frame, refuse, ints, floats);
    if (!plan) {
      out += "no plan\n";
      continue;
    }
    out += "pre-save" + set_text(plan->pre_save) + "\n";
    out += "early exits" + set_text(plan->early_exits) + "\n";
    out += "save blocks" + set_text(plan->save_blocks) + "\n";
    for (const auto& m : plan->moved) out += "moved " + vmir::instr_text(m) + "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(ShrinkWrap, KZ_TEST_DATA_DIR "/shrink_wrap", ".vm", run_case);

}  // namespace
}  // namespace cc_core::vmir_shrink_wrap
