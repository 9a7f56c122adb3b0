// The spill choice in loops weighs each register by its references, 10 to
// the loop depth each, and looks at its lone definition. Summing those over
// every instruction each attempt costs a walk of the whole function; kept
// as sums by register, a rewrite costs the instructions it replaces, and
// the choice reads a register's sums in a few steps.
#include "backend/vmir_regalloc/reference_tally.hpp"

#include <algorithm>

namespace cc_core::vmir_regalloc {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

}  // namespace

ReferenceTally::Class& ReferenceTally::reach(const VReg& r) {
  Class& c = classes_[r.cls];
  if (r.index >= c.defs.size()) {
    const std::size_t size = std::size_t{r.index} + 1 + r.index / 2;
    c.defs.resize(size, 0);
    c.def_blocks.resize(size, 0);
    c.answers.resize(size, -1);
    c.at_depth.resize(size * depths_, 0);
  }
  return c;
}

void ReferenceTally::add(std::size_t b, std::uint32_t depth, const vmir_memfold::InstrRegisterLists& lists,
                         std::size_t from, std::size_t to, int sign) {
  if (depth >= depths_) ir::internal_error("a block lies deeper than the tally counts");
  // Unsigned sums: taking out wraps back to what adding left.
  const auto one = static_cast<std::uint32_t>(sign);
  const std::uint64_t block = sign > 0 ? std::uint64_t{b} : 0 - std::uint64_t{b};
  auto refer = [&](const VReg& r) -> Class* {
    if (!is_virtual(r) || r.cls >= 3) return nullptr;
    Class& c = reach(r);
    c.at_depth[std::size_t{r.index} * depths_ + depth] += one;
    c.answers[r.index] = -1;
    return &c;
  };
  for (std::size_t i = from; i < to; ++i) {
    const std::span<const VReg> ds = lists.defs(i);
    for (auto it = ds.begin(); it != ds.end(); ++it) {
      Class* c = refer(*it);
      // An instruction defining a register twice is one definition.
      if (!c || std::find(ds.begin(), it, *it) != it) continue;
      c->defs[it->index] += one;
      c->def_blocks[it->index] += block;
    }
    for (const VReg& r : lists.uses(i)) refer(r);
  }
}

void ReferenceTally::clear() {
  for (Class& c : classes_) c = Class{};
}

const std::uint32_t* ReferenceTally::counts(const VReg& v) const {
  if (!is_virtual(v) || v.cls >= 3 || v.index >= classes_[v.cls].defs.size()) return nullptr;
  return &classes_[v.cls].at_depth[std::size_t{v.index} * depths_];
}

std::uint64_t ReferenceTally::weight(const VReg& v) const {
  const std::uint32_t* n = counts(v);
  std::uint64_t w = 0, unit = 1;
  if (!n) return w;
  for (std::size_t d = 0; d < depths_; ++d) {
    w = saturating_add(w, saturating_mul(n[d], unit));
    if (d < 6) unit *= 10;
  }
  return w;
}

std::uint32_t ReferenceTally::deepest(const VReg& v) const {
  const std::uint32_t* n = counts(v);
  if (!n) return 0;
  for (std::size_t d = depths_; d-- > 0;)
    if (n[d] != 0) return static_cast<std::uint32_t>(d);
  return 0;
}

std::uint32_t ReferenceTally::definitions(const VReg& v) const {
  return counts(v) ? classes_[v.cls].defs[v.index] : 0;
}

std::size_t ReferenceTally::definition_block(const VReg& v) const {
  return counts(v) ? static_cast<std::size_t>(classes_[v.cls].def_blocks[v.index]) : 0;
}

signed char& ReferenceTally::answer(const VReg& v) {
  if (!is_virtual(v) || v.cls >= 3) ir::internal_error("only a virtual register has a kept answer");
  return reach(v).answers[v.index];
}

}  // namespace cc_core::vmir_regalloc
