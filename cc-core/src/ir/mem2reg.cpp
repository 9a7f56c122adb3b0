// Promotion of stack slots to SSA values.
//
// All qualifying slots are promoted in one walk: candidates are the scalar
// allocas of the entry block; any use other than a plain, compatible load or
// store disqualifies a slot. Phis go to the iterated dominance frontier of
// each slot's stores; the renaming walk follows the dominator tree, carrying
// each slot's current value, and the deleted loads' results are resolved
// through replacement maps. A phi has one incoming per distinct
// predecessor block. Blocks the walk cannot reach lose their accesses to a
// promoted slot (loads read 0), so no reference to a deleted slot survives.
#include "cc-core/mem2reg.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "cc-core/dom.hpp"
#include "cc-core/ir/compact.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::mem2reg {
namespace {

bool compatible(IrType access, IrType slot) {
  return ir::type_byte_size(access) == ir::type_byte_size(slot) &&
         ir::is_float_type(access) == ir::is_float_type(slot) &&
         (access == IrType::Ptr) == (slot == IrType::Ptr);
}

IrOperand resolve2(const IrOperand& op, const HashMap<ValId, IrOperand>& local,
                   const HashMap<ValId, IrOperand>& global) {
  return resolve_operand(resolve_operand(op, local), global);
}

// The results of the promoted loads, by value id. The renaming maps have no
// other keys, so any other operand resolves to itself without a lookup.
struct Renamed {
  std::vector<bool> ids;
  bool may(const IrOperand& op) const {
    return op.is_value() && op.id() < ids.size() && ids[op.id()];
  }
};

IrOperand resolve2_if(const Renamed& r, const IrOperand& op, const HashMap<ValId, IrOperand>& local,
                      const HashMap<ValId, IrOperand>& global) {
  return r.may(op) ? resolve2(op, local, global) : op;
}

void rewrite_renamed(const Renamed& r, IrBlock& b, const HashMap<ValId, IrOperand>& map) {
  if (map.empty()) return;
  auto fix = [&](IrOperand& op) {
    if (r.may(op)) op = resolve_operand(op, map);
  };
  for (auto& i : b.insts) ir::for_each_operand(i, fix);
  ir::for_each_terminator_operand(b.term, fix);
}

// The positions of a block's instructions to drop: a small block's fit
// without the heap.
using Marked = boost::container::small_vector<std::size_t, 16>;

// Whether the instruction at each position stays: those at the marked
// positions, which come in rising order, go.
auto unmarked(std::span<const std::size_t> marked) {
  return [marked, next = std::size_t{0}](std::size_t i) mutable {
    if (next < marked.size() && marked[next] == i) {
      ++next;
      return false;
    }
    return true;
  };
}

// Drops the instructions at the marked positions.
void delete_marked(IrBlock& b, std::span<const std::size_t> marked) {
  if (marked.empty()) return;
  ir::compact_insts(b,
                    [keep = unmarked(marked)](std::size_t i, IrInst&) mutable { return keep(i); });
}

// rewrite_renamed and delete_marked in one walk: the marked instructions go
// without being rewritten first.
void rewrite_and_drop(const Renamed& r, IrBlock& b, const HashMap<ValId, IrOperand>& map,
                      std::span<const std::size_t> marked) {
  if (map.empty()) {
    delete_marked(b, marked);
    return;
  }
  auto fix = [&](IrOperand& op) {
    if (r.may(op)) op = resolve_operand(op, map);
  };
  ir::compact_insts(b, [&, keep = unmarked(marked)](std::size_t i, IrInst& inst) mutable {
    if (!keep(i)) return false;
    ir::for_each_operand(inst, fix);
    return true;
  });
  ir::for_each_terminator_operand(b.term, fix);
}

}  // namespace

IrOperand resolve_operand(const IrOperand& op, const HashMap<ValId, IrOperand>& map) {
  IrOperand cur = op;
  for (int n = 0; n < 64; ++n) {
    if (cur.is_const()) return cur;
    auto it = map.find(cur.id());
    if (it == map.end() || it->second.is_value_of(cur.id())) return cur;
    cur = it->second;
  }
  return cur;
}

void rewrite_block_operands(IrBlock& b, const HashMap<ValId, IrOperand>& map) {
  if (map.empty()) return;
  auto fix = [&](IrOperand& op) {
    if (op.is_value()) op = resolve_operand(op, map);
  };
  for (auto& i : b.insts) ir::for_each_operand(i, fix);
  ir::for_each_terminator_operand(b.term, fix);
}

void postorder_from(const IrFunction& f, BlockId start, HashSet<BlockId>& visited,
                    std::vector<BlockId>& out) {
  struct Frame {
    BlockId id;
    std::vector<BlockId> succ;
    std::size_t next;
  };
  HashMap<BlockId, std::size_t> first;  // the first block with each id
  for (std::size_t p = 0; p < f.blocks.size(); ++p) first.try_emplace(f.blocks[p].id, p);
  auto enter = [&](BlockId id, std::vector<Frame>& stack) {
    if (!visited.insert(id).second) return;
    auto it = first.find(id);
    if (it == first.end()) return;  // marked, adds nothing
    stack.push_back(Frame{id, ir::unique_successors(f.blocks[it->second].term), 0});
  };
  std::vector<Frame> stack;
  enter(start, stack);
  while (!stack.empty()) {
    Frame& fr = stack.back();
    if (fr.next < fr.succ.size()) {
      BlockId s = fr.succ[fr.next++];
      enter(s, stack);
    } else {
      out.push_back(fr.id);
      stack.pop_back();
    }
  }
}

namespace {

// The tables every run needs, kept per thread: promotion runs on every
// function, most of which are one small block, where making and freeing
// them would cost more than the work.
struct Scratch {
  // By value id below the dense width: kCand for a candidate slot, kProm
  // for a promoted one. Most operands name neither, and the marks tell so
  // without a look-up in the maps below (which hold every id, far or not).
  std::vector<std::uint8_t> marks;
  IndexMap<ValId, IrType> cand;
  IndexMap<ValId, std::uint32_t> prom;
  Renamed renamed;
  HashMap<ValId, IrOperand> local;
  DomTree tree;
  IndexMap<BlockId, std::size_t> index;
  IndexMap<BlockId, bool> walked;
  std::vector<std::vector<std::size_t>> succ_pos;
  std::vector<std::vector<std::size_t>> df;
};

constexpr std::uint8_t kCand = 1, kProm = 2;

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// `n` empty lists, keeping the room those already there have.
void fresh_lists(std::vector<std::vector<std::size_t>>& lists, std::size_t n) {
  lists.resize(n);
  for (auto& l : lists) l.clear();
}

// The road for a function of one block that branches nowhere (most small
// functions): no phis to place, no tree to walk, so the slots and the
// promoted loads' values sit in flat tables by value id and slot number
// instead of maps. It makes the same changes the general road would; it
// answers nullopt, before changing anything, for a block it leaves to that
// road (a phi, an id beyond the dense width, a slot defined twice).
struct LoneScratch {
  std::vector<std::int32_t> slot;   // by value id: candidate number, or -1
  std::vector<std::uint8_t> flags;  // by value id: kRenamed, kPresent
  std::vector<IrOperand> val;       // by value id: a promoted load's value
  std::vector<IrOperand> resolved;  // by value id: the same, resolved again
  std::vector<ValId> loads;         // the promoted loads' results, in order
};
constexpr std::uint8_t kRenamed = 1, kPresent = 2;

LoneScratch& lone_scratch() {
  thread_local LoneScratch s;
  return s;
}

// resolve_operand over a flat table whose keys carry kPresent.
IrOperand resolve_flat(const IrOperand& op, const std::vector<std::uint8_t>& flags,
                       const std::vector<IrOperand>& table) {
  IrOperand cur = op;
  for (int n = 0; n < 64; ++n) {
    if (cur.is_const()) return cur;
    if (cur.id() >= flags.size() || !(flags[cur.id()] & kPresent)) return cur;
    const IrOperand& next = table[cur.id()];
    if (next.is_value_of(cur.id())) return cur;
    cur = next;
  }
  return cur;
}

std::optional<bool> promote_lone_block(IrFunction& f) {
  IrBlock& blk = f.blocks[0];
  LoneScratch& s = lone_scratch();
  const std::size_t width = ir::dense_value_width(f);
  // 1. Candidates, by number in block order.
  boost::container::small_vector<ValId, 8> cand_id;
  boost::container::small_vector<IrType, 8> cand_ty;
  for (const auto& i : blk.insts) {
    if (const auto* a = inst_as<inst::Alloca>(i); a && a->size == 0) {
      if (a->dst >= width) return std::nullopt;
      cand_id.push_back(a->dst);
      cand_ty.push_back(a->ty);
    }
  }
  if (cand_id.empty()) return false;
  s.slot.assign(width, -1);
  for (std::size_t k = 0; k < cand_id.size(); ++k) {
    if (s.slot[cand_id[k]] >= 0) return std::nullopt;
    s.slot[cand_id[k]] = static_cast<std::int32_t>(k);
  }
  auto cand_of = [&](const IrOperand& op) -> std::int32_t {
    return op.is_value() && op.id() < width ? s.slot[op.id()] : -1;
  };
  // 2. Disqualification.
  boost::container::small_vector<bool, 8> disq(cand_id.size(), false);
  auto disq_if_cand = [&](const IrOperand& op) {
    if (const std::int32_t k = cand_of(op); k >= 0) disq[k] = true;
  };
  for (const auto& i : blk.insts) {
    if (inst_as<inst::Phi>(i)) return std::nullopt;
    if (const auto* st = inst_as<inst::Store>(i)) {
      if (const std::int32_t k = cand_of(st->ptr); k >= 0) {
        if (st->is_volatile || !compatible(st->ty, cand_ty[k])) disq[k] = true;
        disq_if_cand(st->val);
        continue;
      }
    }
    if (const auto* l = inst_as<inst::Load>(i)) {
      if (const std::int32_t k = cand_of(l->ptr); k >= 0) {
        if (l->is_volatile || !compatible(l->ty, cand_ty[k])) disq[k] = true;
        continue;
      }
      if (l->ptr.is_const()) continue;
    }
    ir::for_each_operand(i, disq_if_cand);
  }
  ir::for_each_terminator_operand(blk.term, disq_if_cand);
  // The promoted slots keep their candidate numbers; the others leave the
  // table.
  bool any = false;
  for (std::size_t k = 0; k < cand_id.size(); ++k) {
    if (disq[k])
      s.slot[cand_id[k]] = -1;
    else
      any = true;
  }
  if (!any) return false;
  s.flags.assign(width, 0);
  s.loads.clear();
  for (const auto& i : blk.insts) {
    const auto* l = inst_as<inst::Load>(i);
    if (!l || cand_of(l->ptr) < 0) continue;
    if (l->dst >= width) return std::nullopt;
    s.flags[l->dst] |= kRenamed;
  }
  if (s.val.size() < width) s.val.resize(width);

  ValId maxv = 0;
  for (const auto& [k, v] : f.value_types) maxv = std::max(maxv, k);
  if (f.next_value <= maxv) f.next_value = maxv + 1;

  // 6. One walk: each slot's current value (nullopt: no store yet).
  auto renamed = [&](const IrOperand& op) {
    return op.is_value() && op.id() < width && (s.flags[op.id()] & kRenamed);
  };
  auto resolve_local = [&](const IrOperand& op) {
    return renamed(op) ? resolve_flat(op, s.flags, s.val) : op;
  };
  boost::container::small_vector<std::optional<IrOperand>, 8> cur(cand_id.size());
  Marked marked;
  for (std::size_t i = 0; i < blk.insts.size(); ++i) {
    const IrInst& inst = blk.insts[i];
    if (const auto* a = inst_as<inst::Alloca>(inst)) {
      if (a->size == 0 && s.slot[a->dst] >= 0) marked.push_back(i);
    } else if (const auto* l = inst_as<inst::Load>(inst)) {
      if (const std::int32_t k = cand_of(l->ptr); k >= 0) {
        const IrOperand v = !cur[k] ? IrOperand::c(0) : resolve_local(*cur[k]);
        if (!(s.flags[l->dst] & kPresent)) s.loads.push_back(l->dst);
        s.flags[l->dst] |= kPresent;
        s.val[l->dst] = v;
        marked.push_back(i);
      }
    } else if (const auto* st = inst_as<inst::Store>(inst)) {
      if (const std::int32_t k = cand_of(st->ptr); k >= 0) {
        cur[k] = resolve_local(st->val);
        marked.push_back(i);
      }
    }
  }
  auto fix = [&](IrOperand& op) {
    if (renamed(op)) op = resolve_flat(op, s.flags, s.val);
  };
  // Drops the marked instructions and rewrites the rest in one walk.
  const bool rewrite = !s.loads.empty();
  ir::compact_insts(blk, [&, keep = unmarked(marked)](std::size_t i, IrInst& inst) mutable {
    if (!keep(i)) return false;
    if (rewrite) ir::for_each_operand(inst, fix);
    return true;
  });
  if (rewrite) ir::for_each_terminator_operand(blk.term, fix);

  // 7. A value that is itself a promoted load's result (only a use ahead of
  // its definition makes one) is resolved once more, as the function-wide
  // rewrite would; otherwise that rewrite changes nothing.
  bool again = false;
  for (ValId d : s.loads) {
    const IrOperand& v = s.val[d];
    again |= v.is_value() && v.id() < width && (s.flags[v.id()] & kPresent);
  }
  if (again) {
    if (s.resolved.size() < width) s.resolved.resize(width);
    for (ValId d : s.loads) s.resolved[d] = resolve_flat(s.val[d], s.flags, s.val);
    auto fix_again = [&](IrOperand& op) {
      if (renamed(op)) op = resolve_flat(op, s.flags, s.resolved);
    };
    for (auto& i : blk.insts) ir::for_each_operand(i, fix_again);
    ir::for_each_terminator_operand(blk.term, fix_again);
  }
  return true;
}

// One promotion round over a function of more than a lone block's shape,
// phase by phase; the phases share the run's scratch tables and the
// records below.
class Promotion {
 public:
  Promotion(IrFunction& f, Scratch& scr)
      : f_(f), scr_(scr), cand_(scr.cand), marks_(scr.marks), prom_(scr.prom), renamed_(scr.renamed) {}

  bool run() {
    if (!find_candidates()) return false;
    if (!choose_promoted(disqualified())) return false;
    if (!link_blocks()) return false;
    mark_renamed_loads();
    compute_frontiers();
    place_phis();
    rename();
    clear_unreached_blocks();
    rewrite_function();
    fill_phi_arguments();
    remove_trivial_phis();
    return true;
  }

 private:
  using Value = std::optional<IrOperand>;

  // Whether `id` may be in the map the mark names.
  bool may_be(ValId id, std::uint8_t mark) const { return id >= width_ || (marks_[id] & mark); }
  bool promoted(ValId id) const { return may_be(id, kProm) && prom_.contains(id); }
  std::optional<std::uint32_t> ordinal_of(const IrOperand& ptr) const {
    if (!ptr.is_value() || !may_be(ptr.id(), kProm)) return std::nullopt;
    auto it = prom_.find(ptr.id());
    if (it == prom_.end()) return std::nullopt;
    return it->second;
  }

  // 1. Candidates: the entry block's fixed-size-less allocas.
  bool find_candidates() {
    cand_.clear();
    for (const auto& i : f_.blocks[0].insts) {
      if (const auto* a = inst_as<inst::Alloca>(i); a && a->size == 0) cand_[a->dst] = a->ty;
    }
    if (cand_.empty()) return false;
    width_ = ir::dense_value_width(f_);
    marks_.assign(width_, 0);
    for (const auto& [id, ty] : cand_)
      if (id < width_) marks_[id] |= kCand;
    return true;
  }

  // 2. Disqualification: a slot whose address escapes, or that a volatile
  // or mismatched access reads or writes.
  HashSet<ValId> disqualified() const {
    auto find_cand = [&](const IrOperand& op) {
      return op.is_value() && may_be(op.id(), kCand) ? cand_.find(op.id()) : cand_.end();
    };
    HashSet<ValId> disq;
    auto disq_if_cand = [&](const IrOperand& op) {
      if (op.is_value() && may_be(op.id(), kCand) && cand_.contains(op.id())) disq.insert(op.id());
    };
    for (const auto& b : f_.blocks) {
      for (const auto& i : b.insts) {
        if (const auto* s = inst_as<inst::Store>(i)) {
          const auto slot = find_cand(s->ptr);
          if (slot != cand_.end()) {
            if (s->is_volatile || !compatible(s->ty, slot->second)) disq.insert(slot->first);
            disq_if_cand(s->val);
            continue;
          }
        }
        if (const auto* l = inst_as<inst::Load>(i)) {
          const auto slot = find_cand(l->ptr);
          if (slot != cand_.end()) {
            if (l->is_volatile || !compatible(l->ty, slot->second)) disq.insert(slot->first);
            continue;
          }
          if (l->ptr.is_const()) continue;
        }
        ir::for_each_operand(i, disq_if_cand);
      }
      ir::for_each_terminator_operand(b.term, disq_if_cand);
    }
    return disq;
  }

  // The promoted slots, each with its ordinal in prom_order_; the renaming
  // walk keeps their values in vectors indexed by it rather than in maps
  // keyed by block and slot.
  bool choose_promoted(const HashSet<ValId>& disq) {
    prom_.clear();
    for (const auto& i : f_.blocks[0].insts) {
      if (const auto* a = inst_as<inst::Alloca>(i);
          a && a->size == 0 && !disq.contains(a->dst) &&
          prom_.try_emplace(a->dst, static_cast<std::uint32_t>(prom_order_.size())).second)
        prom_order_.push_back(a->dst);
    }
    if (prom_.empty()) return false;
    for (const auto& [id, k] : prom_)
      if (id < width_) marks_[id] |= kProm;
    return true;
  }

  // 3. Set-up. A function of one block that branches nowhere is walked as
  // that block and has no dominance frontiers (most small functions take
  // this way): it needs none of the tables of blocks. One block that
  // branches back to itself, or to a block that does not exist, is refused
  // below like any other.
  bool link_blocks() {
    one_block_ = f_.blocks.size() == 1 && ir::unique_successors(f_.blocks[0].term).empty();
    IndexMap<BlockId, std::size_t>& index = scr_.index;
    index.clear();
    if (one_block_) return true;  // a lone block reads none of the tables
    for (std::size_t p = 0; p < f_.blocks.size(); ++p) index.try_emplace(f_.blocks[p].id, p);
    fresh_lists(scr_.succ_pos, f_.blocks.size());
    for (std::size_t p = 0; p < f_.blocks.size(); ++p) preds_.try_emplace(f_.blocks[p].id);
    for (std::size_t p = 0; p < f_.blocks.size(); ++p) {
      for (BlockId s : ir::unique_successors(f_.blocks[p].term)) {
        auto it = preds_.find(s);
        if (it != preds_.end()) {
          // A block lists its successors together, so a repeat is the last entry.
          auto& l = it->second;
          if (l.empty() || l.back() != f_.blocks[p].id) {
            l.push_back(f_.blocks[p].id);
            preds_pos_[s].push_back(p);
          }
        }
        auto ix = index.find(s);
        if (ix == index.end()) ir::internal_error("mem2reg: branch to a block that does not exist");
        scr_.succ_pos[p].push_back(ix->second);
      }
    }
    // A branch back to the entry block would need a phi there, which the IR
    // does not allow; such a function keeps its slots.
    return preds_[f_.blocks[0].id].empty();
  }

  void mark_renamed_loads() {
    renamed_.ids.clear();
    for (const auto& b : f_.blocks) {
      for (const auto& i : b.insts) {
        const auto* l = inst_as<inst::Load>(i);
        if (!l || !l->ptr.is_value() || !promoted(l->ptr.id())) continue;
        if (l->dst >= renamed_.ids.size()) renamed_.ids.resize(std::size_t{l->dst} + 1);
        renamed_.ids[l->dst] = true;
      }
    }
    ValId maxv = 0;
    for (const auto& [k, v] : f_.value_types) maxv = std::max(maxv, k);
    if (f_.next_value <= maxv) f_.next_value = maxv + 1;
  }

  // 4. Dominance frontiers over positions. A lone block reads no tree; any
  // other fills the run's in place.
  void compute_frontiers() {
    if (one_block_) return;
    std::vector<std::vector<std::size_t>>& df = scr_.df;
    fresh_lists(df, f_.blocks.size());
    DomTree& tree = scr_.tree;
    dom::compute_idoms_into(tree, scr_.succ_pos, f_.blocks.size());
    for (std::size_t b = 0; b < f_.blocks.size(); ++b) {
      if (!tree.idom[b]) continue;
      std::vector<std::size_t> dp;
      for (std::size_t p : tree.preds[b])
        if (dp.empty() || dp.back() != p) dp.push_back(p);  // repeats are adjacent
      if (dp.size() < 2) continue;
      for (std::size_t p : dp) {
        std::size_t runner = p;
        while (runner != *tree.idom[b]) {
          auto& l = df[runner];
          if (std::find(l.begin(), l.end(), b) == l.end()) l.push_back(b);
          if (!tree.idom[runner] || *tree.idom[runner] == runner) break;
          runner = *tree.idom[runner];
        }
      }
    }
  }

  // 5. Phi placement at the iterated frontiers of each slot's stores (a
  // lone block has no frontier to place one at).
  void place_phis() {
    if (one_block_) return;
    IndexMap<ValId, std::vector<std::size_t>> defblocks;
    for (std::size_t p = 0; p < f_.blocks.size(); ++p) {
      for (const auto& i : f_.blocks[p].insts) {
        if (const auto* s = inst_as<inst::Store>(i); s && s->ptr.is_value() && promoted(s->ptr.id())) {
          auto& l = defblocks[s->ptr.id()];
          if (std::find(l.begin(), l.end(), p) == l.end()) l.push_back(p);
        }
      }
    }
    for (std::size_t k = 0; k < prom_order_.size(); ++k) {
      const ValId slot = prom_order_[k];
      std::vector<std::size_t> work = defblocks[slot];
      HashSet<std::size_t> placed;
      std::vector<std::size_t> placed_order;
      while (!work.empty()) {
        std::size_t x = work.back();
        work.pop_back();
        for (std::size_t d : scr_.df[x]) {
          if (placed.insert(d).second) {
            placed_order.push_back(d);
            work.push_back(d);
          }
        }
      }
      IrType ty = cand_[slot];
      for (std::size_t d : placed_order) {
        IrBlock& blk = f_.blocks[d];
        const auto& pl = preds_[blk.id];
        if (pl.empty() || d == 0) continue;
        ValId fresh = f_.next_value++;
        f_.value_types[fresh] = ty;
        inst::Phi phi{fresh, ty, {}};
        for (BlockId p : pl) phi.args.push_back(PhiIncoming{IrOperand::c(0), p});
        blk.insts.insert(blk.insts.begin(), std::move(phi));
        blk.lines.insert(blk.lines.begin(), 0);
        phis_of_[blk.id].emplace_back(static_cast<std::uint32_t>(k), fresh);
      }
    }
  }

  void assign(std::uint32_t k, Value v) {
    undo_.emplace_back(k, std::move(cur_[k]));
    cur_[k] = std::move(v);
  }

  void rename_block(std::size_t pos) {
    IrBlock& blk = f_.blocks[pos];
    const BlockId bid = blk.id;
    const auto phis = phis_of_.find(bid);
    if (phis != phis_of_.end())
      for (const auto& [k, phi] : phis->second) assign(k, IrOperand::v(phi));
    // Only what the map holds matters, never its order: the run's map
    // serves every block. Clearing costs its room, so a map a large block
    // grew is dropped rather than cleared for each block after it.
    HashMap<ValId, IrOperand>& local = scr_.local;
    if (local.bucket_count() > 256)
      local = HashMap<ValId, IrOperand>{};
    else
      local.clear();
    Marked marked;
    for (std::size_t i = 0; i < blk.insts.size(); ++i) {
      IrInst& inst = blk.insts[i];
      if (const auto* a = inst_as<inst::Alloca>(inst)) {
        if (a->size == 0 && promoted(a->dst)) marked.push_back(i);
      } else if (const auto* l = inst_as<inst::Load>(inst)) {
        if (auto k = ordinal_of(l->ptr)) {
          const auto& c = cur_[*k];
          IrOperand val = !c ? IrOperand::c(0) : resolve2_if(renamed_, *c, local, global_);
          local[l->dst] = val;
          marked.push_back(i);
        }
      } else if (const auto* st = inst_as<inst::Store>(inst)) {
        if (auto k = ordinal_of(st->ptr)) {
          assign(*k, resolve2_if(renamed_, st->val, local, global_));
          marked.push_back(i);
        }
      }
    }
    rewrite_and_drop(renamed_, blk, local, marked);
    // A lone block feeds no phis, and its own rewrite leaves no promoted
    // load to resolve: no other block reads them.
    if (one_block_) return;
    for (std::size_t s : scr_.succ_pos[pos]) {
      const BlockId sid = f_.blocks[s].id;
      const auto sp = phis_of_.find(sid);
      if (sp == phis_of_.end()) continue;
      const auto& pl = preds_pos_[sid];
      const auto at = std::lower_bound(pl.begin(), pl.end(), pos);
      if (at == pl.end() || *at != pos) continue;
      const std::size_t row = static_cast<std::size_t>(at - pl.begin());
      auto& in = incoming_[sid];
      in.resize(pl.size() * sp->second.size());
      for (std::size_t j = 0; j < sp->second.size(); ++j) {
        Value v = cur_[sp->second[j].first];
        if (v && renamed_.may(*v)) v = resolve2(*v, local, global_);
        in[row * sp->second.size() + j] = v;
      }
    }
    for (auto& [k, v] : local) global_[k] = v;
    scr_.walked.try_emplace(bid, true);
  }

  // 6. Renaming over the dominator tree. A block starts from the values at
  // the end of its immediate dominator, overridden by its own phis: with the
  // phis at the iterated frontier, every path into a block without a phi for
  // a slot carries that value. The walk keeps one current value per slot
  // ordinal (nullopt: no store yet) and an undo log to restore them when it
  // climbs back out of a subtree; a block's exit values feed the phis of its
  // successors as the walk leaves it.
  void rename() {
    scr_.walked.clear();
    cur_.assign(prom_order_.size(), std::nullopt);
    if (one_block_) {
      rename_block(0);
      return;
    }
    struct Frame {
      std::size_t pos;
      std::size_t next_child;
      std::size_t undo_mark;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{0, 0, undo_.size()});
    rename_block(0);
    while (!stack.empty()) {
      Frame& fr = stack.back();
      const auto& kids = scr_.tree.children[fr.pos];
      if (fr.next_child < kids.size()) {
        const std::size_t c = kids[fr.next_child++];
        stack.push_back(Frame{c, 0, undo_.size()});
        rename_block(c);
        continue;
      }
      while (undo_.size() > fr.undo_mark) {
        cur_[undo_.back().first] = std::move(undo_.back().second);
        undo_.pop_back();
      }
      stack.pop_back();
    }
  }

  // Blocks the walk did not reach: their loads of a promoted slot read 0 and
  // their stores to it go, so nothing refers to the deleted slot.
  void clear_unreached_blocks() {
    if (one_block_) return;
    for (auto& blk : f_.blocks) {
      if (scr_.walked.contains(blk.id)) continue;
      Marked marked;
      for (std::size_t i = 0; i < blk.insts.size(); ++i) {
        if (const auto* l = inst_as<inst::Load>(blk.insts[i]); l && l->ptr.is_value() && promoted(l->ptr.id())) {
          global_[l->dst] = IrOperand::c(0);
          marked.push_back(i);
        } else if (const auto* s = inst_as<inst::Store>(blk.insts[i]);
                   s && s->ptr.is_value() && promoted(s->ptr.id())) {
          marked.push_back(i);
        }
      }
      delete_marked(blk, marked);
    }
  }

  // 7. Function-wide rewrite.
  void rewrite_function() {
    if (global_.empty()) return;
    HashMap<ValId, IrOperand> resolved;
    for (const auto& [k, v] : global_) resolved[k] = resolve_operand(v, global_);
    for (auto& blk : f_.blocks) rewrite_renamed(renamed_, blk, resolved);
    global_ = std::move(resolved);
  }

  // 8. Phi arguments, one per distinct predecessor; a predecessor the walk
  // did not reach brings 0.
  void fill_phi_arguments() {
    for (IrBlock& blk : f_.blocks) {
      const BlockId bid = blk.id;
      const auto phis = phis_of_.find(bid);
      if (phis == phis_of_.end() || scr_.index[bid] != static_cast<std::size_t>(&blk - f_.blocks.data()))
        continue;
      const auto& pl = preds_[bid];
      const auto in = incoming_.find(bid);
      const std::size_t nphis = phis->second.size();
      for (std::size_t j = 0; j < nphis; ++j) {
        const ValId phi_value = phis->second[j].second;
        std::vector<PhiIncoming> args;
        for (std::size_t r = 0; r < pl.size(); ++r) {
          const Value* e = in == incoming_.end() ? nullptr : &in->second[r * nphis + j];
          IrOperand v = !e || !*e              ? IrOperand::c(0)
                        : renamed_.may(**e) ? resolve_operand(**e, global_)
                                            : **e;
          args.push_back(PhiIncoming{v, pl[r]});
        }
        for (auto& i : blk.insts) {
          if (auto* phi = inst_as<inst::Phi>(i); phi && phi->dst == phi_value) {
            phi->args = std::move(args);
            break;
          }
        }
      }
    }
  }

  // 9. Trivial phis, tested once on the arguments as they stand.
  void remove_trivial_phis() {
    HashMap<ValId, IrOperand> trivial;
    for (const auto& blk : f_.blocks) {
      for (const auto& i : blk.insts) {
        const auto* phi = inst_as<inst::Phi>(i);
        if (!phi || phi->args.empty()) continue;
        const IrOperand& first = phi->args[0].value;
        bool same = std::all_of(phi->args.begin(), phi->args.end(),
                                [&](const PhiIncoming& a) { return a.value == first; });
        if (same && !first.is_value_of(phi->dst)) trivial[phi->dst] = first;
      }
    }
    // A cycle of phis that only name each other has no value to take: those
    // phis stay rather than leave uses of a deleted phi behind.
    for (bool again = true; again && !trivial.empty();) {
      again = false;
      std::vector<ValId> drop;
      for (const auto& [k, v] : trivial) {
        IrOperand r = resolve_operand(v, trivial);
        if (r.is_value() && trivial.contains(r.id())) drop.push_back(k);
      }
      for (ValId k : drop) trivial.erase(k);
      again = !drop.empty();
    }
    if (trivial.empty()) return;
    HashMap<ValId, IrOperand> resolved;
    for (const auto& [k, v] : trivial) resolved[k] = resolve_operand(v, trivial);
    HashSet<ValId> gone;
    for (const auto& [k, v] : trivial) gone.insert(k);
    for (auto& blk : f_.blocks) {
      rewrite_block_operands(blk, resolved);
      ir::remove_phis_in_set(blk, gone);
    }
  }

  IrFunction& f_;
  Scratch& scr_;
  IndexMap<ValId, IrType>& cand_;
  std::vector<std::uint8_t>& marks_;
  IndexMap<ValId, std::uint32_t>& prom_;
  Renamed& renamed_;
  std::size_t width_ = 0;
  boost::container::small_vector<ValId, 8> prom_order_;
  bool one_block_ = false;
  // Distinct predecessors in block-position order: one phi incoming per
  // predecessor block, even when a branch names the block twice.
  IndexMap<BlockId, std::vector<BlockId>> preds_;
  // The positions of those predecessors, rising.
  IndexMap<BlockId, std::vector<std::size_t>> preds_pos_;
  // The phis of a block, (slot ordinal, phi value), in slot order.
  IndexMap<BlockId, std::vector<std::pair<std::uint32_t, ValId>>> phis_of_;
  HashMap<ValId, IrOperand> global_;
  // The incoming values of each phi block, flattened by (predecessor, phi).
  IndexMap<BlockId, std::vector<Value>> incoming_;
  // A few slots and their stores fit without the heap.
  boost::container::small_vector<Value, 8> cur_;
  boost::container::small_vector<std::pair<std::uint32_t, Value>, 8> undo_;
};

}  // namespace

bool promote_slots(IrFunction& f) {
  if (f.blocks.empty()) return false;
  if (f.blocks.size() == 1 && ir::unique_successors(f.blocks[0].term).empty())
    if (const std::optional<bool> done = promote_lone_block(f)) return *done;
  return Promotion(f, scratch()).run();
}

bool promote_until_stable(IrFunction& f) {
  bool any = false;
  while (promote_slots(f)) any = true;
  return any;
}

}  // namespace cc_core::mem2reg
