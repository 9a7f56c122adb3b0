// Phi forwarder collapsing. A forwarder's phi results must be read only by
// the target's phis on the forwarder's edge; each predecessor then jumps
// straight to the target and feeds it the value the forwarder's phi would
// have chosen for it.
#include <algorithm>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"

namespace cc_core::simplify_cfg {
namespace {

const PhiIncoming* incoming_from(const inst::Phi& phi, BlockId b) {
  for (const auto& a : phi.args)
    if (a.block == b) return &a;
  return nullptr;
}

struct Forwarder {
  std::size_t pos = 0;
  BlockId target = 0;
  std::vector<BlockId> preds;  // ascending
};

std::optional<Forwarder> find_forwarder(const IrFunction& f) {
  HashMap<BlockId, std::vector<BlockId>> preds;
  for (const auto& b : f.blocks)
    for (BlockId s : ir::unique_successors(b.term)) preds[s].push_back(b.id);
  HashMap<ValId, std::uint64_t> uses;
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts)
      for (ValId v : ir::inst_used_values(i)) ++uses[v];
    for (ValId v : ir::terminator_used_values(b.term)) ++uses[v];
  }
  const HashMap<BlockId, std::size_t> pos = ir::block_index_map(f);
  for (std::size_t fp = 1; fp < f.blocks.size(); ++fp) {
    const IrBlock& fb = f.blocks[fp];
    const auto* j = std::get_if<term::Jmp>(&fb.term);
    if (!j || j->target == fb.id) continue;
    const BlockId o = j->target;
    if (!std::all_of(fb.insts.begin(), fb.insts.end(), [](const IrInst& i) {
          return inst_as<inst::Phi>(i) || inst_as<inst::Nop>(i);
        }))
      continue;
    auto pl = preds.find(fb.id);
    if (pl == preds.end() || pl->second.empty()) continue;
    std::vector<BlockId> p = pl->second;
    std::sort(p.begin(), p.end());
    if (std::adjacent_find(p.begin(), p.end()) != p.end()) continue;
    if (std::binary_search(p.begin(), p.end(), fb.id) || std::binary_search(p.begin(), p.end(), o))
      continue;
    auto o_preds = preds.find(o);
    bool ok = true;
    for (BlockId q : p) {
      auto qp = pos.find(q);
      const auto* qj =
          qp == pos.end() ? nullptr : std::get_if<term::Jmp>(&f.blocks[qp->second].term);
      if (!qj || qj->target != fb.id) ok = false;
      if (o_preds != preds.end() &&
          std::find(o_preds->second.begin(), o_preds->second.end(), q) != o_preds->second.end())
        ok = false;
    }
    if (!ok) continue;
    for (const auto& i : fb.insts)
      if (const auto* phi = inst_as<inst::Phi>(i))
        for (BlockId q : p) ok &= incoming_from(*phi, q) != nullptr;
    auto op = pos.find(o);
    if (!ok || op == pos.end()) continue;
    const IrBlock& ob = f.blocks[op->second];
    for (const auto& i : fb.insts) {
      const auto* phi = inst_as<inst::Phi>(i);
      if (!phi) continue;
      std::uint64_t in_o = 0;
      for (const auto& oi : ob.insts)
        if (const auto* ophi = inst_as<inst::Phi>(oi))
          for (const auto& a : ophi->args)
            in_o += a.block == fb.id && a.value.is_value_of(phi->dst);
      auto u = uses.find(phi->dst);
      if (in_o != (u == uses.end() ? 0 : u->second)) ok = false;
    }
    if (ok) return Forwarder{fp, o, std::move(p)};
  }
  return std::nullopt;
}

void collapse(IrFunction& f, const Forwarder& fw) {
  const BlockId fid = f.blocks[fw.pos].id;
  HashMap<ValId, const inst::Phi*> own;
  std::vector<inst::Phi> copies;
  for (const auto& i : f.blocks[fw.pos].insts)
    if (const auto* phi = inst_as<inst::Phi>(i)) copies.push_back(*phi);
  for (const auto& phi : copies) own[phi.dst] = &phi;
  auto ot = std::find_if(f.blocks.begin(), f.blocks.end(),
                         [&](const IrBlock& b) { return b.id == fw.target; });
  if (ot == f.blocks.end()) ir::internal_error("join block present");
  for (auto& i : ot->insts) {
    auto* phi = std::get_if<inst::Phi>(&i);
    if (!phi) continue;
    auto e = std::find_if(phi->args.begin(), phi->args.end(),
                          [&](const PhiIncoming& a) { return a.block == fid; });
    if (e == phi->args.end()) continue;
    const IrOperand v = e->value;
    phi->args.erase(e);
    const inst::Phi* src = v.is_value() && own.contains(v.id()) ? own.at(v.id()) : nullptr;
    for (BlockId q : fw.preds) {
      if (!src) {
        phi->args.push_back({v, q});
        continue;
      }
      const PhiIncoming* in = incoming_from(*src, q);
      if (!in) ir::internal_error("pred must exist in b_phi_args");
      phi->args.push_back({in->value, q});
    }
  }
  for (auto& b : f.blocks)
    if (std::binary_search(fw.preds.begin(), fw.preds.end(), b.id))
      cfg_edit::retarget_terminator(b.term, fid, fw.target);
  f.blocks.erase(f.blocks.begin() + static_cast<std::ptrdiff_t>(fw.pos));
}

}  // namespace

bool collapse_phi_forwarders(IrFunction& f) {
  if (f.blocks.size() < 2) return false;
  const std::size_t limit = f.blocks.size();
  bool changed = false;
  for (std::size_t n = 0; n < limit; ++n) {
    auto fw = find_forwarder(f);
    if (!fw) break;
    collapse(f, *fw);
    changed = true;
  }
  if (changed) fold::renumber_blocks(f);
  return changed;
}

}  // namespace cc_core::simplify_cfg
