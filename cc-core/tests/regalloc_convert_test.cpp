// Register-class conversion on machine-IR files. A case names its register
// on one line, with the permissions the driver would pass:
//   convert v1d reserve_a6 grant_a5
// and gets whether the register may live in the other bank (and for a data
// register, whether an address home is allowed and fits), then the
// rewritten function or "does not apply".
#include <gtest/gtest.h>

#include <sstream>

#include "edit_checks_on.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_regalloc/convert.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_regalloc {
namespace {

std::string run_regalloc_convert_case(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, ir, name;
  bool reserve_a6 = false, a5 = false;
  while (std::getline(in, line)) {
    if (line.rfind("convert ", 0) == 0) {
      std::istringstream w(line.substr(8));
      w >> name;
      std::string t;
      while (w >> t) {
        if (t == "reserve_a6") reserve_a6 = true;
        else if (t == "grant_a5") a5 = true;
        else return "bad option " + t + "\n";
      }
      continue;
    }
    ir += line + "\n";
  }
  if (name.size() < 3) return "no convert line\n";
  const std::uint8_t cls = name.back() == 'a' ? 1 : 0;
  const VReg v{static_cast<std::uint32_t>(std::stoul(name.substr(1, name.size() - 2))), cls};
  auto fns = vmir::parse_functions(ir);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  std::string out;
  for (const auto& f : *fns) {
    const VmFunction& fn = f.fn;
    const auto live = vmir::compute_liveness(fn);
    const RegSet reserved = reserved_registers(fn, reserve_a6);
    if (cls == 0) {
      out += fmt::format("address home allowed: {}\n", address_home_allowed(fn, v) ? "yes" : "no");
      out += fmt::format("fits in an address register: {}\n",
                         fits_in_address_register(fn, live, v, reserved, a5) ? "yes" : "no");
    }
    std::uint32_t next = 0;
    for (const VReg& r : collect_vregs(fn)) next = std::max(next, r.index + 1);
    ConversionSets sets;
    const FreshRegister fresh = [&](std::uint8_t k, bool) { return VReg{next++, k}; };
    auto r = cls == 0 ? convert_data_to_address(fn, live, v, reserved, a5, sets, fresh)
                      : convert_address_to_data(fn, live, v, sets, fresh);
    if (!r) {
      out += "does not apply\n";
      continue;
    }
    out += vmir::function_text(*r, f.name);
    // A converted register and its new home are never converted again.
    auto again = cls == 0 ? convert_data_to_address(*r, vmir::compute_liveness(*r), v, reserved, a5, sets, fresh)
                          : convert_address_to_data(*r, vmir::compute_liveness(*r), v, sets, fresh);
    if (again) out += "converted twice\n";
    for (const VReg& home : sets.targets) {
      const auto live2 = vmir::compute_liveness(*r);
      auto back = home.cls == 1 ? convert_address_to_data(*r, live2, home, sets, fresh)
                                : convert_data_to_address(*r, live2, home, reserved, a5, sets, fresh);
      if (back) out += "home converted back\n";
    }
  }
  return out;
}

// Where the register is live inside a block it names is read from the
// block's definitions and uses back from the block's end; records that
// went stale against the instructions (here those of the function before
// its use of v1d moved down) answer otherwise, and with the checks on that
// is counted.
TEST(RegallocConvertChecks, LiveRecordsStaleAgainstTheInstructionsAreCaught) {
  const mi_liveness::EditChecksOn checks_on;
  mi_liveness::take_edit_check_failures();
  auto fns = vmir::parse_functions(
      "vmfunction @f\nblock 0 term=ret:1\n  move.l #5,v1d\n  move.l v1d,%d0\n  move.l #1,%d1\n  rts\nend\n"
      "vmfunction @f\nblock 0 term=ret:1\n  move.l #5,v1d\n  move.l #1,%d1\n  move.l v1d,%d0\n  rts\nend\n");
  ASSERT_TRUE(fns.ok()) << fns.error();
  const VReg v{1, 0};
  for (std::size_t k = 0; k < 2; ++k) {
    const VmFunction& fn = (*fns)[k].fn;
    const auto own = vmir::compute_liveness(fn);
    const RegSet reserved = reserved_registers(fn, true);
    fits_in_address_register(fn, own, v, reserved, false);
    EXPECT_EQ(mi_liveness::take_edit_check_failures(), 0u);
  }
  const VmFunction& moved = (*fns)[1].fn;
  const auto stale = vmir::compute_liveness((*fns)[0].fn);
  fits_in_address_register(moved, stale, v, reserved_registers(moved, true), false);
  EXPECT_EQ(mi_liveness::take_edit_check_failures(), 1u);
}

KZ_GOLDEN_SUITE(RegallocConvert, KZ_TEST_DATA_DIR "/regalloc_convert", ".vm", run_regalloc_convert_case);

}  // namespace
}  // namespace cc_core::vmir_regalloc
