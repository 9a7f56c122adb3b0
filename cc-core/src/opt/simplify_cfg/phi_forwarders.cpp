// Phi forwarder collapsing. A forwarder's phi results must be read only by
// the target's phis on the forwarder's edge; each predecessor then jumps
// straight to the target and feeds it the value the forwarder's phi would
// have chosen for it.
//
// The search takes the first forwarder in block order, as a scan from the
// first block after every collapse would, but keeps its tables up to date
// instead: a collapse only changes what the target, the target's
// predecessors, the forwarder's predecessors and the blocks whose phis
// define a value whose reads changed see, so only those are looked at
// again.
#include <algorithm>
#include <set>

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

// The tables of one run: predecessor lists (over unique successors), read
// counts of values, block positions (a collapsed block keeps its place
// until the end) and the block whose phi defines each phi result.
struct ForwarderState {
  IrFunction& f;
  HashMap<BlockId, std::vector<BlockId>> preds;
  HashMap<ValId, std::uint64_t> uses;
  HashMap<BlockId, std::size_t> pos;
  std::vector<bool> removed;
  HashMap<ValId, BlockId> phi_block;

  explicit ForwarderState(IrFunction& fn) : f(fn), removed(fn.blocks.size(), false) {
    for (const auto& b : f.blocks)
      for (BlockId s : ir::unique_successors(b.term)) preds[s].push_back(b.id);
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) {
        ir::for_each_used_value(i, [&](ValId v) { ++uses[v]; });
        if (const auto* phi = inst_as<inst::Phi>(i)) phi_block.emplace(phi->dst, b.id);
      }
      for (ValId v : ir::terminator_used_values(b.term)) ++uses[v];
    }
    pos = ir::block_index_map(f);
  }

  IrBlock* block(BlockId id) {
    auto it = pos.find(id);
    if (it == pos.end() || removed[it->second]) return nullptr;
    return &f.blocks[it->second];
  }
  std::optional<std::size_t> position(BlockId id) const {
    auto it = pos.find(id);
    if (it == pos.end() || removed[it->second]) return std::nullopt;
    return it->second;
  }
};

std::optional<Forwarder> forwarder_at(ForwarderState& st, std::size_t fp) {
  const IrBlock& fb = st.f.blocks[fp];
  const auto* j = std::get_if<term::Jmp>(&fb.term);
  if (!j || j->target == fb.id) return std::nullopt;
  const BlockId o = j->target;
  if (!std::all_of(fb.insts.begin(), fb.insts.end(), [](const IrInst& i) {
        return inst_as<inst::Phi>(i) || inst_as<inst::Nop>(i);
      }))
    return std::nullopt;
  auto pl = st.preds.find(fb.id);
  if (pl == st.preds.end() || pl->second.empty()) return std::nullopt;
  std::vector<BlockId> p = pl->second;
  std::sort(p.begin(), p.end());
  if (std::adjacent_find(p.begin(), p.end()) != p.end()) return std::nullopt;
  if (std::binary_search(p.begin(), p.end(), fb.id) || std::binary_search(p.begin(), p.end(), o))
    return std::nullopt;
  auto o_preds = st.preds.find(o);
  for (BlockId q : p) {
    const IrBlock* qb = st.block(q);
    const auto* qj = qb ? std::get_if<term::Jmp>(&qb->term) : nullptr;
    if (!qj || qj->target != fb.id) return std::nullopt;
    if (o_preds != st.preds.end() &&
        std::find(o_preds->second.begin(), o_preds->second.end(), q) != o_preds->second.end())
      return std::nullopt;
  }
  for (const auto& i : fb.insts)
    if (const auto* phi = inst_as<inst::Phi>(i))
      for (BlockId q : p)
        if (!incoming_from(*phi, q)) return std::nullopt;
  const IrBlock* ob = st.block(o);
  if (!ob) return std::nullopt;
  for (const auto& i : fb.insts) {
    const auto* phi = inst_as<inst::Phi>(i);
    if (!phi) continue;
    std::uint64_t in_o = 0;
    for (const auto& oi : ob->insts)
      if (const auto* ophi = inst_as<inst::Phi>(oi))
        for (const auto& a : ophi->args)
          in_o += a.block == fb.id && a.value.is_value_of(phi->dst);
    auto u = st.uses.find(phi->dst);
    if (in_o != (u == st.uses.end() ? 0 : u->second)) return std::nullopt;
  }
  return Forwarder{fp, o, std::move(p)};
}

// Collapses the forwarder; the values whose read counts changed.
std::vector<ValId> collapse(ForwarderState& st, const Forwarder& fw) {
  IrFunction& f = st.f;
  const BlockId fid = f.blocks[fw.pos].id;
  std::vector<ValId> touched;
  auto count = [&](const IrOperand& v, int by) {
    if (!v.is_value()) return;
    st.uses[v.id()] += static_cast<std::uint64_t>(by);
    touched.push_back(v.id());
  };
  HashMap<ValId, const inst::Phi*> own;
  std::vector<inst::Phi> copies;
  for (const auto& i : f.blocks[fw.pos].insts)
    if (const auto* phi = inst_as<inst::Phi>(i)) copies.push_back(*phi);
  for (const auto& phi : copies) {
    own[phi.dst] = &phi;
    for (const auto& a : phi.args) count(a.value, -1);
  }
  IrBlock* ot = st.block(fw.target);
  if (!ot) ir::internal_error("join block present");
  for (auto& i : ot->insts) {
    auto* phi = std::get_if<inst::Phi>(&i);
    if (!phi) continue;
    auto e = std::find_if(phi->args.begin(), phi->args.end(),
                          [&](const PhiIncoming& a) { return a.block == fid; });
    if (e == phi->args.end()) continue;
    const IrOperand v = e->value;
    phi->args.erase(e);
    count(v, -1);
    const inst::Phi* src = v.is_value() && own.contains(v.id()) ? own.at(v.id()) : nullptr;
    for (BlockId q : fw.preds) {
      if (!src) {
        phi->args.push_back({v, q});
        count(v, 1);
        continue;
      }
      const PhiIncoming* in = incoming_from(*src, q);
      if (!in) ir::internal_error("pred must exist in b_phi_args");
      phi->args.push_back({in->value, q});
      count(in->value, 1);
    }
  }
  for (BlockId q : fw.preds)
    if (IrBlock* qb = st.block(q)) cfg_edit::retarget_terminator(qb->term, fid, fw.target);
  auto& o_preds = st.preds[fw.target];
  std::erase(o_preds, fid);
  o_preds.insert(o_preds.end(), fw.preds.begin(), fw.preds.end());
  st.preds.erase(fid);
  st.removed[fw.pos] = true;
  return touched;
}

}  // namespace

bool collapse_phi_forwarders(IrFunction& f) {
  return collapse_phi_forwarders(f, f.blocks.size());
}

bool collapse_phi_forwarders(IrFunction& f, std::size_t most) {
  if (f.blocks.size() < 2) return false;
  const std::size_t limit = std::min(most, f.blocks.size());
  ForwarderState st(f);
  std::set<std::size_t> pending;
  for (std::size_t i = 1; i < f.blocks.size(); ++i) pending.insert(i);
  auto recheck = [&](BlockId id) {
    if (auto p = st.position(id); p && *p != 0) pending.insert(*p);
  };
  std::size_t collapsed = 0;
  while (collapsed < limit && !pending.empty()) {
    const std::size_t fp = *pending.begin();
    pending.erase(pending.begin());
    if (st.removed[fp]) continue;
    auto fw = forwarder_at(st, fp);
    if (!fw) continue;
    const std::vector<ValId> touched = collapse(st, *fw);
    ++collapsed;
    recheck(fw->target);
    for (BlockId q : fw->preds) recheck(q);
    for (BlockId q : st.preds[fw->target]) recheck(q);
    for (ValId v : touched)
      if (auto it = st.phi_block.find(v); it != st.phi_block.end()) recheck(it->second);
  }
  if (collapsed == 0) return false;
  std::size_t at = 0;
  std::erase_if(f.blocks, [&](const IrBlock&) { return st.removed[at++]; });
  fold::renumber_blocks(f);
  return true;
}

}  // namespace cc_core::simplify_cfg
