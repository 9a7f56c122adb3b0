// Shared float compares (see shared_float.hpp).
//
// A compare Y qualifies when the instructions after it in its block are only
// address computations and no-ops, possibly through unconditional jumps, up
// to a first branch on Y in block b1; when another branch on Y sits in a
// block q that post-dominates b1; when every block between them (reachable
// from b1 without passing q) holds no call or inline assembly, leaves the
// function nowhere and forms no loop; and when selection can compute Y as a
// value with exactly one compare descriptor describing Y itself.
#include "backend/vmir_shared_float/shared_float.hpp"

#include <algorithm>
#include <map>

#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/selectors.hpp"
#include "cc-core/dom.hpp"
#include "cc-core/pdom.hpp"

namespace cc_core::vmir_shared_float {

namespace {

using vmir_select::FusedCompare;

bool is_float_type(IrType t) { return t == IrType::F32 || t == IrType::F64 || t == IrType::F80; }

const term::Br* conditional_branch(const IrBlock& b) {
  const auto* br = std::get_if<term::Br>(&b.term);
  if (!br || br->cond.is_const() || br->then_bb == br->else_bb) return nullptr;
  return br;
}

// The block of the first branch on y after its definition at (b0, k0), or
// none when anything but address computations and no-ops comes first.
std::optional<std::size_t> first_branch(const IrFunction& f, std::size_t b0, std::size_t k0, ValId y) {
  std::vector<char> seen(f.blocks.size(), 0);
  std::size_t b = b0, from = k0 + 1;
  while (true) {
    if (b >= f.blocks.size() || seen[b]) return std::nullopt;
    seen[b] = 1;
    const IrBlock& blk = f.blocks[b];
    for (std::size_t i = from; i < blk.insts.size(); ++i)
      if (!inst_as<inst::GlobalAddr>(blk.insts[i]) && !inst_as<inst::Nop>(blk.insts[i])) return std::nullopt;
    if (const auto* j = std::get_if<term::Jmp>(&blk.term)) {
      b = j->target;
      from = 0;
      continue;
    }
    const auto* br = std::get_if<term::Br>(&blk.term);
    if (br && br->cond.is_value_of(y)) return b;
    return std::nullopt;
  }
}

bool has_call_or_asm(const IrBlock& b) {
  return std::any_of(b.insts.begin(), b.insts.end(), [](const IrInst& x) {
    return inst_as<inst::Call>(x) != nullptr || inst_as<inst::Asm>(x) != nullptr;
  });
}

// The blocks between b1 and q: reachable from b1 without expanding q, none
// holding a call or inline assembly, none that expands leaving the
// function, and without a cycle among the expanded ones.
bool region_is_clean(const IrFunction& f, std::size_t b1, std::size_t q) {
  const std::size_t n = f.blocks.size();
  std::vector<char> examined(n, 0);
  std::vector<std::uint8_t> expanded(n, 0);
  std::vector<std::size_t> work{b1};
  examined[b1] = 1;
  while (!work.empty()) {
    const std::size_t b = work.back();
    work.pop_back();
    if (has_call_or_asm(f.blocks[b])) return false;
    if (b == q) continue;
    const auto succs = dom::collect_block_successors(f.blocks[b]);
    if (succs.empty()) return false;
    expanded[b] = 1;
    for (std::size_t s : succs) {
      if (s >= n) return false;
      if (!examined[s]) {
        examined[s] = 1;
        work.push_back(s);
      }
    }
  }
  return dom::cfg_is_acyclic_shared_float(n, f, expanded);
}

// Selection of Y as a value on scratch registers: whether it yields exactly
// one compare descriptor and that one is Y's.
bool selects_as_value(const FusedCompare& c, std::uint8_t fpu) {
  if (c.ty != IrType::F32 && c.ty != IrType::F64) return false;
  vmir_select::ValueRegs regs;
  vmir_select::PairRegs pairs;
  vmir_select::VRegCounter counter;
  for (const IrOperand* o : {&c.lhs, &c.rhs}) {
    if (!o->is_value() || regs.contains(o->id()) || pairs.contains(o->id())) continue;
    if (c.ty == IrType::F32) {
      regs.emplace(o->id(), counter.fresh(vmir::RegClass::Data));
    } else {
      const vmir::VReg hi = counter.fresh(vmir::RegClass::Data);
      const vmir::VReg lo = counter.fresh(vmir::RegClass::Data);
      pairs.emplace(o->id(), std::pair{hi, lo});
    }
  }
  const std::uint32_t labels = vmir_select::label_number();
  auto sel = vmir_select::select_set_condition(c.op, c.ty, c.lhs, c.rhs, regs, pairs, vmir_select::FloatZeros{},
                                               counter, fpu);
  vmir_select::set_label_number(labels);
  if (!sel) return false;
  const vmir::SoftFloat* found = nullptr;
  for (const vmir::VmInstr& in : sel->list) {
    if (!in.soft_float) continue;
    if (found) return false;
    found = &*in.soft_float;
  }
  return found && found->operation == vmir::SoftFloat::Op::Compare && found->ty == c.ty && found->lhs == c.lhs &&
         found->rhs == c.rhs;
}

}  // namespace

void run(const IrFunction& f, HashMap<ValId, FusedCompare>& fused, std::uint8_t fpu) {
  if (fpu >= 2) return;
  if (std::none_of(fused.begin(), fused.end(), [](const auto& e) { return is_float_type(e.second.ty); })) return;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    if (f.blocks[b].id != b) return;
  // Definition sites and branch users, keyed in value order so the walk
  // below does not depend on hash order.
  std::map<ValId, std::pair<std::size_t, std::size_t>> sites;
  std::map<ValId, std::vector<std::size_t>> users;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    const IrBlock& blk = f.blocks[b];
    for (std::size_t k = 0; k < blk.insts.size(); ++k)
      if (const auto* x = inst_as<inst::BinOp>(blk.insts[k]))
        if (auto it = fused.find(x->dst); it != fused.end() && is_float_type(it->second.ty)) sites[x->dst] = {b, k};
    if (const auto* br = conditional_branch(blk))
      if (auto it = fused.find(br->cond.id()); it != fused.end() && is_float_type(it->second.ty))
        users[br->cond.id()].push_back(b);
  }
  std::optional<PostDomTree> pdt;
  std::vector<ValId> shared;
  for (const auto& [y, blocks] : users) {
    if (blocks.size() < 2) continue;
    auto site = sites.find(y);
    if (site == sites.end()) continue;
    auto b1 = first_branch(f, site->second.first, site->second.second, y);
    if (!b1) continue;
    if (!pdt) pdt = pdom::compute_post_dominators(f);
    bool found = false;
    for (std::size_t q : blocks) {
      if (q == *b1) continue;
      if (!pdt->post_dominates(q, *b1)) continue;
      if (region_is_clean(f, *b1, q)) {
        found = true;
        break;
      }
    }
    if (found && selects_as_value(fused.at(y), fpu)) shared.push_back(y);
  }
  for (ValId y : shared) fused.erase(y);
}

}  // namespace cc_core::vmir_shared_float
