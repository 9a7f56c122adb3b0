// Edge splitting before selection. Selection puts the phi copies of all
// outgoing edges at the end of a block; on an edge where such a copy would
// overwrite a phi value still live into another successor, or on some loop
// exits, the edge is split so its copies get a block of their own.
//
// An edge the live-value rule needs split but the IR declines to split
// would lose a value, so the function is then refused.
#include <algorithm>
#include <optional>

#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/value_table.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::vmir_select {

namespace {

std::vector<BlockId> sorted_unique(std::vector<BlockId> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Whether some block of two or more successors passes a phi of one of them
// a value other than the phi's own: only such an edge can need a split.
bool has_phi_copy_edge(const IrFunction& func, const HashMap<BlockId, std::size_t>& pos) {
  for (const IrBlock& blk : func.blocks) {
    auto succs = sorted_unique(ir::successors(blk.term));
    if (succs.size() < 2) continue;
    for (BlockId s : succs) {
      auto sp = pos.find(s);
      if (sp == pos.end()) continue;
      for (const auto& i : func.blocks[sp->second].insts)
        if (auto* p = std::get_if<inst::Phi>(&i))
          for (const auto& a : p->args)
            if (a.block == blk.id && !a.value.is_value_of(p->dst)) return true;
    }
  }
  return false;
}

// The phi results live into each block, phi operands counted live out of
// their incoming block: only a phi result is ever asked about, and each
// value's liveness is its own, so the others are left out. Only a value
// read in some block (or on an edge) other than its own can be live into
// one, so the fixed point numbers those alone and runs on bit sets over
// them.
//
// A compare read only by branches is not computed into a register:
// selection emits it again at each branch that tests it, so such a branch
// reads the compare's operands, and they must count as live up to it. A
// phi copy at the end of a block that overwrote one of them would
// otherwise change the outcome of a test further along another edge.
class LiveIn {
 public:
  LiveIn(const IrFunction& func, const HashMap<BlockId, std::size_t>& pos) : slot_(ir::dense_value_width(func), kNone) {
    const std::optional<HashMap<ValId, FusedCompare>> fused = build_fused_compares(func.blocks);
    const std::size_t n = func.blocks.size();
    // Each phi result's block, plus one; zero for any other value.
    ir::ValueTable<std::size_t> home;
    home.reset(ir::dense_value_width(func), 0);
    std::vector<std::vector<ValId>> phis(n);
    for (std::size_t b = 0; b < n; ++b)
      for (const auto& i : func.blocks[b].insts)
        if (const auto* p = std::get_if<inst::Phi>(&i)) {
          home.at(p->dst) = b + 1;
          phis[b].push_back(p->dst);
        }
    // A pointer at a constant offset from another may be folded into the
    // memory operands that read it, which then read its base instead: a
    // read of it counts as a read of every base down its chain.
    HashMap<ValId, ValId> offset_base;
    for (const IrBlock& blk : func.blocks)
      for (const auto& i : blk.insts) {
        if (const auto* g = std::get_if<inst::Gep>(&i)) {
          if (g->offset.is_const() && g->base.is_value()) offset_base.emplace(g->dst, g->base.id());
        } else if (const auto* a = std::get_if<inst::BinOp>(&i); a && a->ty == IrType::Ptr) {
          if (a->op == IrBinOp::Sub && a->lhs.is_value() && a->rhs.is_const())
            offset_base.emplace(a->dst, a->lhs.id());
          else if (a->op == IrBinOp::Add && a->lhs.is_const() != a->rhs.is_const())
            if (const IrOperand& base = a->lhs.is_const() ? a->rhs : a->lhs; base.is_value())
              offset_base.emplace(a->dst, base.id());
        }
      }
    // Per block: its reads of phi results defined elsewhere, its
    // successors' phi operands on its edges among them.
    std::vector<std::vector<ValId>> reads(n);
    std::vector<std::vector<std::size_t>> succ(n);
    for (std::size_t b = 0; b < n; ++b) {
      const IrBlock& blk = func.blocks[b];
      auto read = [&](ValId v) {
        // The chains are short; the bound only keeps a malformed cycle finite.
        for (int links = 0; links < 64; ++links) {
          if (const std::size_t h = home.get(v); h != 0 && h != b + 1) reads[b].push_back(v);
          auto it = offset_base.find(v);
          if (it == offset_base.end()) break;
          v = it->second;
        }
      };
      for (const auto& i : blk.insts)
        if (!std::holds_alternative<inst::Phi>(i)) ir::for_each_used_value(i, read);
      ir::for_each_terminator_operand(blk.term, [&](const IrOperand& op) {
        if (!op.is_value()) return;
        read(op.id());
        if (!fused) return;
        if (auto it = fused->find(op.id()); it != fused->end()) {
          if (it->second.lhs.is_value()) read(it->second.lhs.id());
          if (it->second.rhs.is_value()) read(it->second.rhs.id());
        }
      });
      for (BlockId s : ir::successors(blk.term)) {
        auto sp = pos.find(s);
        if (sp == pos.end()) continue;
        succ[b].push_back(sp->second);
        for (const auto& i : func.blocks[sp->second].insts)
          if (auto* p = std::get_if<inst::Phi>(&i))
            for (const auto& a : p->args)
              if (a.block == blk.id && a.value.is_value()) read(a.value.id());
      }
    }
    std::uint32_t count = 0;
    for (const auto& r : reads)
      for (ValId v : r)
        if (std::uint32_t& g = slot(v); g == kNone) g = count++;
    words_ = (std::size_t{count} + 63) / 64;
    const std::size_t w = words_;
    std::vector<std::uint64_t> def_bits(n * w), read_bits(n * w), next(w);
    bits_.assign(n * w, 0);
    for (std::size_t b = 0; b < n; ++b) {
      for (ValId v : reads[b]) set(read_bits.data() + b * w, slot(v));
      for (ValId v : phis[b])
        if (const std::uint32_t g = find(v); g != kNone) set(def_bits.data() + b * w, g);
    }
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t b = n; b-- > 0;) {
        std::fill(next.begin(), next.end(), 0);
        for (std::size_t s : succ[b])
          for (std::size_t k = 0; k < w; ++k) next[k] |= bits_[s * w + k];
        for (std::size_t k = 0; k < w; ++k) {
          const std::uint64_t in = read_bits[b * w + k] | (next[k] & ~def_bits[b * w + k]);
          if (in != bits_[b * w + k]) {
            bits_[b * w + k] = in;
            changed = true;
          }
        }
      }
    }
  }

  bool contains(std::size_t block, ValId v) const {
    const std::uint32_t g = find(v);
    return g != kNone && (bits_[block * words_ + (g >> 6)] >> (g & 63)) & 1;
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::vector<std::uint32_t> slot_;  // by value number, the dense ones
  HashMap<ValId, std::uint32_t> past_;  // any other value
  std::size_t words_ = 0;
  std::vector<std::uint64_t> bits_;

  std::uint32_t& slot(ValId v) {
    if (v < slot_.size()) return slot_[v];
    return past_.try_emplace(v, kNone).first->second;
  }
  std::uint32_t find(ValId v) const {
    if (v < slot_.size()) return slot_[v];
    auto it = past_.find(v);
    return it == past_.end() ? kNone : it->second;
  }
  static void set(std::uint64_t* w, std::uint32_t i) { w[i >> 6] |= std::uint64_t{1} << (i & 63); }
};

}  // namespace

std::optional<IrFunction> split_copy_edges(const IrFunction& func, bool* declined) {
  if (declined) *declined = false;
  const std::size_t n = func.blocks.size();
  HashMap<BlockId, std::size_t> pos = ir::block_index_map(func);
  if (!has_phi_copy_edge(func, pos)) return std::nullopt;
  const LiveIn live_in(func, pos);
  licm::LoopDepths depths = licm::loop_depths(func);
  auto depth = [&](BlockId b) -> std::uint32_t {
    auto it = depths.find(b);
    return it == depths.end() ? 0 : it->second;
  };
  struct Edge {
    std::size_t from;
    BlockId to;
    bool live_value;
  };
  std::vector<Edge> edges;
  for (std::size_t b = 0; b < n; ++b) {
    const IrBlock& blk = func.blocks[b];
    auto succs = sorted_unique(ir::successors(blk.term));
    if (succs.size() < 2) continue;
    for (BlockId s : succs) {
      auto sp = pos.find(s);
      if (sp == pos.end()) continue;
      const IrBlock& sb = func.blocks[sp->second];
      std::size_t phi_count = 0;
      for (const auto& i : sb.insts) phi_count += std::holds_alternative<inst::Phi>(i);
      for (const auto& i : sb.insts) {
        auto* p = std::get_if<inst::Phi>(&i);
        if (!p) continue;
        auto from_b = std::find_if(p->args.begin(), p->args.end(), [&](const PhiIncoming& a) {
          return a.block == blk.id && !a.value.is_value_of(p->dst);
        });
        if (from_b == p->args.end()) continue;
        bool split = false, live = false;
        if (depth(blk.id) > depth(s)) {
          if (phi_count > 1 || p->args.size() > 2) split = true;
          else if (from_b->value.is_const()) {
            for (const auto& a : p->args) {
              if (a.block == blk.id) continue;
              if (depth(a.block) > depth(s)) split = true;
              for (std::size_t q = 0; q < n && !split; ++q)
                if (depth(func.blocks[q].id) > depth(s)) {
                  auto qs = ir::successors(func.blocks[q].term);
                  if (std::find(qs.begin(), qs.end(), a.block) != qs.end()) split = true;
                }
            }
          }
        }
        for (BlockId c : succs) {
          if (c == s) continue;
          auto cp = pos.find(c);
          if (cp == pos.end()) continue;
          bool hit = live_in.contains(cp->second, p->dst);
          for (const auto& ci : func.blocks[cp->second].insts)
            if (auto* cphi = std::get_if<inst::Phi>(&ci))
              for (const auto& a : cphi->args)
                if (a.block == blk.id && a.value.is_value_of(p->dst)) hit = true;
          if (hit) split = live = true;
        }
        if (split) {
          edges.push_back({b, s, live});
          break;
        }
      }
    }
  }
  if (edges.empty()) return std::nullopt;
  IrFunction copy = func;
  bool any = false;
  for (const Edge& e : edges) {
    auto to = ir::block_index_map(copy).at(e.to);
    auto [ok, id] = cfg_edit::split_edge(copy, e.from, to);
    (void)id;
    if (ok) any = true;
    else if (e.live_value && declined) *declined = true;
  }
  if (!any) return std::nullopt;
  return copy;
}

}  // namespace cc_core::vmir_select
