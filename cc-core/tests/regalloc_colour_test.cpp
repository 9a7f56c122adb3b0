// Colouring over given problems: machine IR with its interference graph
// written beside it, the assignment or the error out.
//
// A case file holds "graph" lines and then machine-IR text:
//   graph edge v1d v2d v3d      every listed pair interferes
//   graph forbid v1d %d0 %d1    registers v1d must not get
//   graph reserved %a6          registers no virtual register may get
//   graph a5                    A5 may be given out
//   graph conflict              print the conflict set of a failure
#include <gtest/gtest.h>

#include <sstream>

#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_regalloc {
namespace {

// Reads a register as the case files spell it: "v12d" gives index 12 in class 0, where the last
// letter picks the class, while "%fp1" splits into bank "fp" and number 1 because the number is
// taken as one final digit. Anything else gives nullopt, which the caller reports as a bad
// register.
std::optional<VReg> parse_reg(const std::string& t) {
  if (t.size() >= 3 && t[0] == 'v') {
    char c = t.back();
    std::uint8_t cls = c == 'd' ? 0 : c == 'a' ? 1 : c == 'f' ? 2 : 0xff;
    if (cls == 0xff) return std::nullopt;
    return VReg{static_cast<std::uint32_t>(std::stoul(t.substr(1, t.size() - 2))), cls};
  }
  if (t.size() >= 3 && t[0] == '%') {
    std::string b = t.substr(1, t.size() - 2);
    std::uint8_t n = static_cast<std::uint8_t>(t.back() - '0');
    if (b == "d") return VReg::phys(PhysReg::d(n));
    if (b == "a") return VReg::phys(PhysReg::a(n));
    if (b == "fp") return VReg::phys(PhysReg::fp(n));
  }
  return std::nullopt;
}

// Takes its own copy so it can sort, which keeps the text independent of a set's iteration order.
// Each register brings its own leading space, so an empty list adds nothing.
std::string reg_list(std::vector<VReg> regs) {
  std::sort(regs.begin(), regs.end(), vreg_less);
  std::string out;
  for (const VReg& r : regs) out += " " + vmir::reg_text(r);
  return out;
}

std::string run_regalloc_colour_case(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, ir;
  ColouringGraph g;
  VRegSet vregs;
  RegSet reserved = 0;
  bool a5 = false, want_conflict = false;
  // try_emplace leaves an existing entry alone, so neighbours and forbidden bits read from graph
  // lines survive when the operand walk below meets the same register again.
  auto note = [&](const VReg& r) {
    if (!is_virtual(r)) return;
    vregs.insert(r);
    g.adjacency.try_emplace(r);
    g.forbidden.try_emplace(r, 0);
  };
  while (std::getline(in, line)) {
    if (line.rfind("graph ", 0) != 0) {
      ir += line + "\n";
      continue;
    }
    std::istringstream w(line.substr(6));
    std::string cmd, tok;
    w >> cmd;
    std::vector<VReg> regs;
    while (w >> tok) {
      auto r = parse_reg(tok);
      if (!r) return "bad register " + tok + "\n";
      regs.push_back(*r);
    }
    if (cmd == "edge") {
      for (const VReg& a : regs) note(a);
      // The double loop visits ordered pairs, so each edge is stored in both directions: three
      // registers make six insertions. A register listed twice does not become its own neighbour.
      for (const VReg& a : regs)
        for (const VReg& b : regs)
          if (!(a == b)) g.adjacency[a].insert(b);
    } else if (cmd == "forbid" && !regs.empty()) {
      note(regs[0]);
      for (std::size_t i = 1; i < regs.size(); ++i) g.forbidden[regs[0]] |= phys_bit(key_phys(regs[i]));
    } else if (cmd == "reserved") {
      for (const VReg& r : regs) reserved |= phys_bit(key_phys(r));
    } else if (cmd == "a5") {
      a5 = true;
    } else if (cmd == "conflict") {
      want_conflict = true;
    } else {
      // A "forbid" without registers also ends here, since its branch needs a first register to
      // key on.
      return "bad graph line: " + line + "\n";
    }
  }
  auto fns = vmir::parse_functions(ir);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  if (fns->size() != 1) return "one function expected\n";
  const VmFunction& fn = (*fns)[0].fn;
  // Registers that no graph line mentions must still be coloured; they enter with no neighbours
  // and an empty forbidden mask.
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& i : b.instrs)
      for (const auto* o : {&i.src, &i.dst})
        if (*o) vmir::for_each_operand_reg(**o, note);
  VRegSet conflict;
  auto r = assign(fn, vregs, std::move(g), reserved, a5, want_conflict ? &conflict : nullptr);
  std::string out;
  if (!r.ok()) {
    const AllocError& e = r.error();
    // The table is indexed by the kind's numeric value, and the modulo keeps the index inside its
    // six entries: a value of 6 wraps to 0 and prints "?".
    static const char* kKind[] = {"?", "FixedConflict", "?", "Uncolourable", "?", "FixedUnusable"};
    out += fmt::format("error {} {}", kKind[static_cast<int>(e.kind) % 6], vmir::reg_text(e.vreg));
    if (e.kind == AllocErrorKind::FixedConflict)
      out += fmt::format(" recorded {} demanded {}", vmir::phys_reg_text(e.recorded),
                         vmir::phys_reg_text(e.demanded));
    out += "\n";
    if (want_conflict) out += "conflict" + reg_list({conflict.begin(), conflict.end()}) + "\n";
    return out;
  }
  // Sorted keys give the golden file one fixed order, whatever order the assignment iterates in.
  std::vector<VReg> keys;
  for (const auto& [v, p] : *r) keys.push_back(v);
  std::sort(keys.begin(), keys.end(), vreg_less);
  for (const VReg& v : keys) out += vmir::reg_text(v) + "=" + vmir::phys_reg_text(r->at(v)) + "\n";
  return out;
}

KZ_GOLDEN_SUITE(RegallocColour, KZ_TEST_DATA_DIR "/regalloc_colour", ".vm", run_regalloc_colour_case);

}  // namespace
}  // namespace cc_core::vmir_regalloc
