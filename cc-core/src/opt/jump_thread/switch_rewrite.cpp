// Switch threading, the rewrite: for one known value of the loop phi, the
// latch and the first chain blocks are copied, every route that feeds the
// value enters the copy of the latch, and the copied chain ends in a jump
// to the block the switch would pick. Phis repair SSA form where the copies
// meet the blocks they were copied from; the verifier then decides, and a
// function it finds fault with is put back exactly as it was.
#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/dce/dce.hpp"
#include "opt/jump_thread/switch_thread.hpp"

namespace cc_core::jump_thread {

// What dead-code removal may drop has no effect, so a copy of it on
// another path changes nothing either; a Nop is copied as it stands.
bool is_duplicable(const IrInst& i) {
  return inst_kind(i) == IrInstKind::Nop || dce::is_removable(i);
}

std::optional<ValId> defined_value(const IrInst& i) {
  if (const auto* a = inst_as<inst::Asm>(i)) {
    if (a->data->outputs.empty()) return std::nullopt;
    return a->data->outputs.front().value;
  }
  return ir::inst_dst(i);
}

DomTree dominators_by_index(const IrFunction& f, const BlockIndex& index) {
  std::vector<std::vector<std::size_t>> succs(f.blocks.size());
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    for (BlockId s : ir::unique_successors(f.blocks[p].term))
      if (auto it = index.find(s); it != index.end()) succs[p].push_back(it->second);
  return dom::compute_idoms(succs, f.blocks.size());
}

bool dominates_in(const DomTree& t, const BlockIndex& index, BlockId a, BlockId b) {
  if (a == b) return true;
  auto ia = index.find(a);
  auto ib = index.find(b);
  return ia != index.end() && ib != index.end() && t.dominates_pos(ia->second, ib->second);
}

namespace {

const inst::BinOp* defining_binop(const std::vector<IrBlock>& blocks, ValId v) {
  for (const auto& b : blocks)
    for (const auto& i : b.insts)
      if (defined_value(i) == v) return inst_as<inst::BinOp>(i);
  return nullptr;
}

std::optional<std::int64_t> known_constant(const IrOperand& op, const ValueMap& map) {
  if (op.is_const()) return op.constant();
  auto it = map.find(op.id());
  if (it != map.end() && it->second.is_const()) return it->second.constant();
  return std::nullopt;
}

}  // namespace

namespace {

// The outcome of a comparison whose operands the map knows as constants.
int decide_compare(const inst::BinOp& bin, const ValueMap& map) {
  if (!is_comparison(bin.op)) return 2;
  auto l = known_constant(bin.lhs, map);
  auto r = known_constant(bin.rhs, map);
  if (!l || !r) return 2;
  // Constants do not always arrive cut to their type: both sides are read
  // at the comparison's width first.
  const std::int64_t a = ir::normalize_to_type(*l, bin.ty);
  const std::int64_t b = ir::normalize_to_type(*r, bin.ty);
  const bool is_signed = bin.ty == IrType::I8 || bin.ty == IrType::I16 ||
                         bin.ty == IrType::I32 || bin.ty == IrType::I64;
  const auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
  bool res = false;
  switch (bin.op) {
    case IrBinOp::CmpEq: res = a == b; break;
    case IrBinOp::CmpNe: res = a != b; break;
    case IrBinOp::CmpLt: res = is_signed ? a < b : ua < ub; break;
    case IrBinOp::CmpLe: res = is_signed ? a <= b : ua <= ub; break;
    case IrBinOp::CmpGt: res = is_signed ? a > b : ua > ub; break;
    default: res = is_signed ? a >= b : ua >= ub; break;
  }
  return res ? 1 : 0;
}

}  // namespace

int eval_branch_condition(const IrOperand& cond, const ValueMap& map,
                          const std::vector<IrBlock>& blocks) {
  IrOperand op = cond;
  // Along a chain of mapped values (at most as long as the map); a value
  // whose comparison the map decides is decided, whether the value itself
  // or the copy standing for it is asked about.
  for (std::size_t steps = 0; steps <= map.size(); ++steps) {
    if (op.is_const()) return op.constant() != 0 ? 1 : 0;
    if (const inst::BinOp* bin = defining_binop(blocks, op.id()))
      if (int known = decide_compare(*bin, map); known != 2) return known;
    auto it = map.find(op.id());
    if (it == map.end() || it->second == op) break;
    op = it->second;
  }
  return 2;
}

std::optional<IrOperand> lookup_threaded_values(const IrOperand& op, const IrFunction& f,
                                                const BlockIndex& index, BlockId source,
                                                const std::vector<BlockId>& path) {
  IrOperand cur = op;
  for (std::size_t k = path.size(); k-- > 0;) {
    auto it = index.find(path[k]);
    if (it == index.end()) return std::nullopt;
    if (!cur.is_value()) continue;
    const BlockId before = k == 0 ? source : path[k - 1];
    for (const auto& i : f.blocks[it->second].insts) {
      const auto* phi = inst_as<inst::Phi>(i);
      if (!phi || phi->dst != cur.id()) continue;
      auto e = std::find_if(phi->args.begin(), phi->args.end(),
                            [&](const PhiIncoming& a) { return a.block == before; });
      if (e == phi->args.end()) return std::nullopt;
      cur = e->value;
      break;
    }
  }
  return cur;
}

std::optional<IrInst> clone_inst_mapped(const IrInst& i, ValId new_dst, const ValueMap& map) {
  if (const auto* l = inst_as<inst::Load>(i)) {
    inst::Load c = *l;
    c.dst = new_dst;
    c.is_volatile = false;
    if (c.ptr.is_value())
      if (auto it = map.find(c.ptr.id()); it != map.end()) c.ptr = it->second;
    return IrInst{c};
  }
  return clone_pure_inst(i, new_dst, map);
}

namespace {

// Whether a block lies in the region the head dominates.
bool in_region(const DomTree& tree, const BlockIndex& index, BlockId head, BlockId b) {
  return dominates_in(tree, index, head, b);
}

// Visits the operands of the region's reads of u: every operand of a block
// the head dominates but its phis' entries, and anywhere the phi entries
// whose predecessor it dominates (an entry is read at the end of its
// predecessor); the phi defining `skip_phi` is left alone.
template <class Fn>
void for_each_region_use(std::vector<IrBlock>& blocks, const BlockIndex& index, BlockId head,
                         ValId u, const DomTree& tree, std::optional<ValId> skip_phi, Fn&& fn) {
  const IrOperand uv = IrOperand::v(u);
  for (auto& b : blocks) {
    const bool inside = in_region(tree, index, head, b.id);
    for (auto& i : b.insts) {
      if (auto* phi = inst_as<inst::Phi>(i)) {
        if (skip_phi && phi->dst == *skip_phi) continue;
        for (auto& a : phi->args)
          if (a.value == uv && in_region(tree, index, head, a.block)) fn(a.value);
        continue;
      }
      if (!inside) continue;
      ir::for_each_operand(i, [&](IrOperand& op) {
        if (op == uv) fn(op);
      });
    }
    if (inside)
      ir::for_each_terminator_operand(b.term, [&](IrOperand& op) {
        if (op == uv) fn(op);
      });
  }
}

}  // namespace

void replace_uses_in_region(std::vector<IrBlock>& blocks, const BlockIndex& index, BlockId head,
                            ValId u, const IrOperand& with, const DomTree& tree) {
  std::optional<ValId> skip;
  if (with.is_value()) skip = with.id();
  for_each_region_use(blocks, index, head, u, tree, skip, [&](IrOperand& op) { op = with; });
}

bool value_used_in_region(const std::vector<IrBlock>& blocks, const BlockIndex& index,
                          BlockId head, ValId u, const DomTree& tree) {
  bool used = false;
  for_each_region_use(const_cast<std::vector<IrBlock>&>(blocks), index, head, u, tree,
                      std::nullopt, [&](IrOperand&) { used = true; });
  return used;
}

void retain_live_phi_entries(inst::Phi& phi, const HashSet<BlockId>& preds) {
  HashSet<BlockId> seen;
  std::erase_if(phi.args, [&](const PhiIncoming& a) {
    return !preds.contains(a.block) || !seen.insert(a.block).second;
  });
}

namespace {

struct EdgeCopy {
  BlockId copied, copy, succ;
};

IrOperand mapped(const IrOperand& op, const ValueMap& map) {
  if (!op.is_value()) return op;
  auto it = map.find(op.id());
  return it == map.end() ? op : it->second;
}

const PhiIncoming* entry_from(const inst::Phi& phi, BlockId pred) {
  for (const auto& a : phi.args)
    if (a.block == pred) return &a;
  return nullptr;
}

bool only_phis_and_nops(const IrBlock& b) {
  return std::all_of(b.insts.begin(), b.insts.end(), [](const IrInst& i) {
    return inst_kind(i) == IrInstKind::Phi || inst_kind(i) == IrInstKind::Nop;
  });
}

bool targets(const IrTerminator& t, BlockId b) {
  for (BlockId s : ir::successors(t))
    if (s == b) return true;
  return false;
}

// One attempt; the caller restores the snapshot when it answers false.
class Attempt {
 public:
  Attempt(IrFunction& f, BlockIndex& index, ThreadCounters& counters, const KnownGroup& g,
          ValueMap& map)
      : f_(f), index_(index), counters_(counters), g_(g), map_(map) {}

  bool run() {
    const auto& chain = g_.chain->blocks;
    x_copy_ = counters_.next_block++;
    for (std::size_t i = 0; i < g_.clone_count; ++i) copies_.push_back(counters_.next_block++);
    // The latch and the loop block's phi entries from it read the trip
    // that is ending: P there is the state that trip started in, not the
    // known next one, which holds from the copy of B on.
    if (auto it = map_.find(g_.phi); it != map_.end()) {
      known_ = it->second;
      map_.erase(it);
    }
    if (!merge_path_values()) return false;
    if (!copy_latch()) return false;
    copy_chain();
    redirect_sources();
    f_.next_value = counters_.next_value;
    index_ = build_block_index(f_);
    tree_ = dominators_by_index(f_, index_);
    for (std::size_t i = 0; i < g_.clone_count; ++i)
      for (const auto& ins : block(chain[i]).insts)
        if (auto d = defined_value(ins)) live_out_.push_back(*d);
    if (g_.exit_is_arm && !repair_at_arm_target()) return false;
    repair_exit_edges();
    drop_stale_entries();
    if (!complete_repair()) return false;
    return ir_verify::verify_ir(f_).empty();
  }

 private:
  IrBlock& block(BlockId id) {
    auto it = index_.find(id);
    if (it == index_.end()) ir::internal_error("switch threading: chain block present");
    return f_.blocks[it->second];
  }
  bool defines(const IrBlock& b, ValId u) const {
    return std::any_of(b.insts.begin(), b.insts.end(),
                       [&](const IrInst& i) { return defined_value(i) == u; });
  }
  IrType type_of(ValId v) const {
    auto it = f_.value_types.find(v);
    return it == f_.value_types.end() ? IrType::I32 : it->second;
  }
  ValId fresh(IrType ty) {
    const ValId n = counters_.next_value++;
    f_.value_types.insert_or_assign(n, ty);
    return n;
  }
  // A copy of an instruction with a result into `out`, the map extended.
  void copy_into(const IrInst& i, std::vector<IrInst>& out) {
    const auto d = defined_value(i);
    if (!d || inst_kind(i) == IrInstKind::Nop) return;
    const ValId n = fresh(type_of(*d));
    if (auto c = clone_inst_mapped(i, n, map_)) {
      out.push_back(std::move(*c));
      map_[*d] = IrOperand::v(n);
    }
  }

  // Values the latch's copy reads that the bypassed route blocks define
  // merge in phis over the sources.
  bool merge_path_values() {
    std::vector<ValId> wanted;
    for (const auto& i : g_.latch_insts)
      if (!inst_as<inst::Phi>(i))
        ir::for_each_used_value(i, [&](ValId u) { wanted.push_back(u); });
    for (const auto& i : block(g_.chain->blocks.front()).insts)
      if (const auto* phi = inst_as<inst::Phi>(i))
        if (const PhiIncoming* e = entry_from(*phi, g_.latch); e && e->value.is_value())
          wanted.push_back(e->value.id());
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    for (ValId u : wanted) {
      if (map_.contains(u)) continue;
      bool on_path = false;
      for (const auto& s : *g_.sources)
        for (BlockId p : s.path)
          if (auto it = index_.find(p); it != index_.end() && defines(f_.blocks[it->second], u))
            on_path = true;
      if (!on_path) continue;
      auto ty = f_.value_types.find(u);
      if (ty == f_.value_types.end())
        ir::internal_error("switch threading: merged value has a type");
      inst::Phi phi{fresh(ty->second), ty->second, {}};
      for (const auto& s : *g_.sources) {
        auto op = lookup_threaded_values(IrOperand::v(u), f_, index_, s.source, s.path);
        if (!op) return false;
        phi.args.push_back({*op, s.source});
      }
      map_[u] = IrOperand::v(phi.dst);
      x_body_.push_back(std::move(phi));
    }
    return true;
  }

  bool copy_latch() {
    for (const auto& i : g_.latch_insts) {
      if (const auto* phi = inst_as<inst::Phi>(i)) {
        if (phi->dst == g_.fed) continue;
        inst::Phi n{fresh(phi->ty), phi->ty, {}};
        for (const auto& s : *g_.sources) {
          std::optional<IrOperand> op;
          if (const PhiIncoming* e = entry_from(*phi, s.source)) {
            op = e->value;
          } else {
            for (std::size_t k = s.path.size(); k-- > 0 && !op;)
              if (const PhiIncoming* e2 = entry_from(*phi, s.path[k]))
                op = lookup_threaded_values(e2->value, f_, index_, s.source, s.path);
            if (!op) return false;
          }
          n.args.push_back({*op, s.source});
        }
        map_[phi->dst] = IrOperand::v(n.dst);
        x_body_.push_back(std::move(n));
        continue;
      }
      copy_into(i, x_body_);
    }
    IrBlock x;
    x.id = x_copy_;
    ir::block_append_body(x, ir::insts_with_zero_lines(std::move(x_body_)));
    x.term = term::Jmp{copies_.front()};
    f_.blocks.push_back(std::move(x));
    index_[x_copy_] = f_.blocks.size() - 1;
    return true;
  }

  // Where a copied branch goes for an off-chain target: the target itself,
  // or a copy of its body when it only computes and jumps on.
  BlockId clone_exit_block(BlockId target, std::size_t i, std::vector<IrBlock>& made) {
    const auto& chain = g_.chain->blocks;
    if (i + 1 < chain.size() && target == chain[i + 1]) return copies_[i + 1];
    auto it = index_.find(target);
    if (it == index_.end()) return target;
    const IrBlock& t = f_.blocks[it->second];
    const auto* j = std::get_if<term::Jmp>(&t.term);
    if (only_phis_and_nops(t) || !j ||
        !std::all_of(t.insts.begin(), t.insts.end(), is_duplicable))
      return target;
    const std::vector<IrInst> body = t.insts;
    const BlockId succ = j->target;
    IrBlock side;
    side.id = counters_.next_block++;
    std::vector<IrInst> insts;
    for (const auto& ins : body)
      if (!inst_as<inst::Phi>(ins)) {
        copy_into(ins, insts);
        if (auto d = defined_value(ins); d && map_.contains(*d))
          side_values_.push_back({*d, target, side.id, map_.at(*d)});
      }
    ir::block_append_body(side, ir::insts_with_zero_lines(std::move(insts)));
    side.term = term::Jmp{succ};
    side_edges_.push_back({target, side.id, succ});
    const BlockId id = side.id;
    made.push_back(std::move(side));
    return id;
  }

  void copy_chain() {
    const auto& chain = g_.chain->blocks;
    std::vector<IrBlock> made;
    for (std::size_t i = 0; i < g_.clone_count; ++i) {
      const IrBlock src = block(chain[i]);
      std::vector<IrInst> insts;
      // B's phis read their entries from the latch all at once: one that
      // names another of them gets that phi's value before the copy.
      std::vector<IrOperand> entries;
      for (const auto& ins : src.insts)
        if (const auto* phi = inst_as<inst::Phi>(ins)) {
          const PhiIncoming* e = entry_from(*phi, g_.latch);
          entries.push_back(e ? mapped(e->value, map_) : IrOperand::c(0));
        }
      if (i == 0 && known_) map_[g_.phi] = *known_;
      std::size_t k = 0;
      for (const auto& ins : src.insts) {
        if (const auto* phi = inst_as<inst::Phi>(ins)) {
          const IrOperand op = entries[k++];
          if (i == 0 && phi->dst == g_.phi) continue;
          inst::Phi n{fresh(phi->ty), phi->ty, {{op, x_copy_}}};
          map_[phi->dst] = IrOperand::v(n.dst);
          insts.push_back(std::move(n));
          continue;
        }
        copy_into(ins, insts);
      }
      IrBlock c;
      c.id = copies_[i];
      ir::block_append_body(c, ir::insts_with_zero_lines(std::move(insts)));
      const auto* last_br = std::get_if<term::Br>(&src.term);
      if (i + 1 == g_.clone_count && last_br &&
          eval_branch_condition(last_br->cond, map_, f_.blocks) == 2) {
        // The block before an uncopied switch still decides its own way
        // (a loop's exit test): its side towards the switch goes to the
        // arm target, the other side where it went.
        auto side = [&](BlockId t) { return t == chain[i + 1] ? g_.exit : clone_exit_block(t, i, made); };
        const BlockId then_bb = side(last_br->then_bb);
        const BlockId else_bb = side(last_br->else_bb);
        c.term = term::Br{mapped(last_br->cond, map_), then_bb, else_bb};
      } else if (i + 1 == g_.clone_count) {
        c.term = term::Jmp{g_.exit};
      } else if (std::holds_alternative<term::Jmp>(src.term)) {
        c.term = term::Jmp{copies_[i + 1]};
      } else if (const auto* br = std::get_if<term::Br>(&src.term)) {
        const int known = eval_branch_condition(br->cond, map_, f_.blocks);
        if (known != 2) {
          const BlockId taken = known == 1 ? br->then_bb : br->else_bb;
          c.term = term::Jmp{taken == chain[i + 1] ? copies_[i + 1] : taken};
        } else {
          const BlockId then_bb = clone_exit_block(br->then_bb, i, made);
          const BlockId else_bb = clone_exit_block(br->else_bb, i, made);
          c.term = term::Br{mapped(br->cond, map_), then_bb, else_bb};
        }
      } else {
        c.term = term::Jmp{copies_[i + 1]};
      }
      made.push_back(std::move(c));
    }
    for (auto& b : made) f_.blocks.push_back(std::move(b));
  }

  void redirect_sources() {
    for (const auto& s : *g_.sources) {
      const BlockId first = s.path.empty() ? g_.latch : s.path.front();
      IrBlock& src = block(s.source);
      bool changed = false;
      auto retarget = [&](BlockId& t) {
        if (t == first || t == g_.latch) {
          t = x_copy_;
          changed = true;
        }
      };
      if (auto* j = std::get_if<term::Jmp>(&src.term)) {
        retarget(j->target);
      } else if (auto* br = std::get_if<term::Br>(&src.term)) {
        retarget(br->then_bb);
        retarget(br->else_bb);
      } else if (auto* sw = std::get_if<term::Switch>(&src.term)) {
        retarget(sw->default_bb);
        for (auto& a : sw->arms) retarget(a.target);
      }
      if (!changed) continue;
      for (auto& i : block(first).insts)
        if (auto* phi = inst_as<inst::Phi>(i))
          std::erase_if(phi->args, [&](const PhiIncoming& a) { return a.block == s.source; });
    }
  }

  bool repair_at_arm_target() {
    const BlockId t = g_.exit;
    const BlockId s = g_.chain->blocks.back();
    const BlockId last = copies_.back();
    HashSet<ValId> merged;
    for (auto& i : block(t).insts)
      if (auto* phi = inst_as<inst::Phi>(i))
        if (const PhiIncoming* e = entry_from(*phi, s)) {
          const PhiIncoming add{mapped(e->value, map_), last};
          if (e->value.is_value()) merged.insert(e->value.id());
          phi->args.push_back(add);
        }
    for (ValId u : live_out_) {
      if (merged.contains(u) || !map_.contains(u)) continue;
      if (!std::any_of(f_.blocks.begin(), f_.blocks.end(),
                       [&](const IrBlock& b) { return block_uses_value(b, u); }))
        continue;
      const IrType ty = type_of(u);
      inst::Phi phi{fresh(ty), ty, {{IrOperand::v(u), s}, {map_.at(u), last}}};
      const ValId phi_v = phi.dst;
      replace_uses_in_region(f_.blocks, index_, t, u, IrOperand::v(phi_v), tree_);
      ir::block_insert_inst(block(t), 0, std::move(phi));
      repair_defs_[u].push_back({t, phi_v});
      merged.insert(u);
      // The blocks just past T's region see u from the region and from
      // elsewhere.
      std::vector<BlockId> frontier;
      HashSet<BlockId> seen;
      for (const auto& b : f_.blocks) {
        if (!dominates_in(tree_, index_, t, b.id)) continue;
        for (BlockId succ : ir::unique_successors(b.term))
          if (!dominates_in(tree_, index_, t, succ) && seen.insert(succ).second)
            frontier.push_back(succ);
      }
      for (BlockId fb : frontier) {
        if (!index_.contains(fb) || !value_used_in_region(f_.blocks, index_, fb, u, tree_))
          continue;
        bool patched = false;
        for (auto& i : block(fb).insts)
          if (auto* p = inst_as<inst::Phi>(i))
            for (auto& a : p->args)
              if (a.value == IrOperand::v(u) && dominates_in(tree_, index_, t, a.block)) {
                a.value = IrOperand::v(phi_v);
                patched = true;
              }
        if (patched) continue;
        // A block that defines u itself (the loop block B, back at the
        // top of the loop) gives its region u's new value: nothing to
        // merge there.
        if (defines(block(fb), u)) continue;
        std::optional<BlockId> def;
        for (std::size_t i = 0; i < g_.clone_count && !def; ++i)
          if (defines(block(g_.chain->blocks[i]), u)) def = g_.chain->blocks[i];
        if (!def) return false;
        inst::Phi psi{fresh(ty), ty, {}};
        for (const auto& b : f_.blocks) {
          if (!targets(b.term, fb)) continue;
          const bool from_region = dominates_in(tree_, index_, t, b.id);
          if (!from_region && !dominates_in(tree_, index_, *def, b.id)) return false;
          psi.args.push_back({IrOperand::v(from_region ? phi_v : u), b.id});
        }
        const ValId psi_v = psi.dst;
        ir::block_insert_inst(block(fb), 0, std::move(psi));
        repair_defs_[u].push_back({fb, psi_v});
        replace_uses_in_region(f_.blocks, index_, fb, u, IrOperand::v(psi_v), tree_);
      }
    }
    return true;
  }

  void repair_exit_edges() {
    const auto& chain = g_.chain->blocks;
    std::vector<EdgeCopy> edges;
    auto is_copy = [&](BlockId b) { return std::find(copies_.begin(), copies_.end(), b) != copies_.end(); };
    for (std::size_t i = 0; i < g_.clone_count; ++i) {
      const IrTerminator term = block(copies_[i]).term;
      std::vector<BlockId> succs;
      if (const auto* j = std::get_if<term::Jmp>(&term)) succs = {j->target};
      if (const auto* br = std::get_if<term::Br>(&term)) succs = {br->then_bb, br->else_bb};
      for (BlockId s : succs) {
        if ((g_.exit_is_arm && s == g_.exit) || is_copy(s)) continue;
        edges.push_back({chain[i], copies_[i], s});
      }
    }
    edges.insert(edges.end(), side_edges_.begin(), side_edges_.end());
    HashMap<BlockId, HashSet<ValId>> merged;
    for (const EdgeCopy& e : edges) {
      if (!index_.contains(e.succ)) continue;
      auto& done = merged[e.succ];
      for (auto& i : block(e.succ).insts) {
        auto* phi = inst_as<inst::Phi>(i);
        if (!phi) continue;
        const PhiIncoming* from = entry_from(*phi, e.copied);
        if (!from) continue;
        const IrOperand op = mapped(from->value, map_);
        if (from->value.is_value()) done.insert(from->value.id());
        auto own = std::find_if(phi->args.begin(), phi->args.end(),
                                [&](const PhiIncoming& a) { return a.block == e.copy; });
        if (own != phi->args.end()) own->value = op;
        else phi->args.push_back({op, e.copy});
      }
      for (ValId u : live_out_) {
        if (done.contains(u) || !map_.contains(u) ||
            !value_used_in_region(f_.blocks, index_, e.succ, u, tree_))
          continue;
        const IrType ty = type_of(u);
        inst::Phi phi{fresh(ty), ty, {}};
        for (const auto& b : f_.blocks)
          if (b.id != e.copy && targets(b.term, e.succ)) phi.args.push_back({IrOperand::v(u), b.id});
        phi.args.push_back({map_.at(u), e.copy});
        const ValId v = phi.dst;
        ir::block_insert_inst(block(e.succ), 0, std::move(phi));
        repair_defs_[u].push_back({e.succ, v});
        replace_uses_in_region(f_.blocks, index_, e.succ, u, IrOperand::v(v), tree_);
        done.insert(u);
      }
    }
    stale_.push_back(g_.exit);
    for (const EdgeCopy& e : edges)
      if (std::find(stale_.begin(), stale_.end(), e.succ) == stale_.end()) stale_.push_back(e.succ);
  }

  // The phis above repair the blocks next to the copied route only. A
  // value of a copied block that is read further on, beyond a block that
  // merges nothing for it, would reach that read from the copies holding
  // the value of an earlier trip round the loop. Each such value is one
  // variable with several definitions (the copied block, its copy, the
  // merges made so far): merges go where the definitions' routes meet and
  // the variable is still read, and every read takes the definition that
  // reaches it.
  bool complete_repair() {
    tree_ = dominators_by_index(f_, index_);
    const std::size_t n = f_.blocks.size();
    // Dominance frontiers over positions, from the predecessors the tree
    // was built with.
    std::vector<std::vector<std::size_t>> frontier(n);
    for (std::size_t b = 0; b < n; ++b) {
      if (!tree_.reachable(b) || tree_.preds[b].size() < 2) continue;
      for (std::size_t p : tree_.preds[b]) {
        if (!tree_.reachable(p)) continue;
        for (std::size_t r = p; r != *tree_.idom[b]; r = *tree_.idom[r]) {
          if (std::find(frontier[r].begin(), frontier[r].end(), b) == frontier[r].end())
            frontier[r].push_back(b);
          if (r == *tree_.idom[r]) break;
        }
      }
    }
    for (std::size_t i = 0; i < g_.clone_count; ++i)
      for (const auto& ins : block(g_.chain->blocks[i]).insts) {
        const auto u = defined_value(ins);
        if (!u || !map_.contains(*u)) continue;
        if (!repair_variable(*u, g_.chain->blocks[i], copies_[i], map_.at(*u), frontier))
          return false;
      }
    for (const SideValue& v : side_values_)
      if (!repair_variable(v.value, v.block, v.copy, v.now, frontier)) return false;
    return true;
  }

  bool repair_variable(ValId u, BlockId def_block, BlockId copy, const IrOperand& copied,
                       const std::vector<std::vector<std::size_t>>& frontier) {
    const IrOperand uv = IrOperand::v(u);
    const std::size_t n = f_.blocks.size();
    auto pos = [&](BlockId b) { return index_.at(b); };
    // What each defining block gives at its end; a merge defines at its
    // start as well.
    std::vector<std::optional<IrOperand>> defs(n);
    std::vector<char> starts(n, 0);
    defs[pos(def_block)] = uv;
    defs[pos(copy)] = copied;
    if (auto it = repair_defs_.find(u); it != repair_defs_.end())
      for (const auto& [b, v] : it->second) {
        defs[pos(b)] = IrOperand::v(v);
        starts[pos(b)] = 1;
      }
    // Where the variable is read: the block for a read in its body, the
    // predecessor for a phi entry; blocks it is live into, walking back.
    std::vector<char> live_in(n, 0);
    std::vector<std::size_t> work;
    auto live_out_of = [&](std::size_t p) {
      if (!defs[p] && !live_in[p]) {
        live_in[p] = 1;
        work.push_back(p);
      }
    };
    bool any = false;
    for (std::size_t b = 0; b < n; ++b) {
      if (!tree_.reachable(b)) continue;
      const IrBlock& blk = f_.blocks[b];
      for (const auto& i : blk.insts)
        if (const auto* phi = inst_as<inst::Phi>(i)) {
          for (const auto& a : phi->args)
            if (a.value == uv)
              if (auto it = index_.find(a.block); it != index_.end() && tree_.reachable(it->second)) {
                any = true;
                live_out_of(it->second);
              }
        } else if (b != pos(def_block) && ir::inst_uses_value(i, u)) {
          any = true;
          if (!starts[b]) live_out_of(b);
        }
      for (ValId t : ir::terminator_used_values(blk.term))
        if (t == u && b != pos(def_block)) {
          any = true;
          if (!starts[b]) live_out_of(b);
        }
    }
    if (!any) return true;
    while (!work.empty()) {
      const std::size_t b = work.back();
      work.pop_back();
      for (std::size_t p : tree_.preds[b])
        if (tree_.reachable(p)) live_out_of(p);
    }
    // Merges at the iterated frontier of the definitions, where the
    // variable is live.
    const IrType ty = type_of(u);
    std::vector<char> in_idf(n, 0);
    std::vector<std::size_t> pending;
    for (std::size_t b = 0; b < n; ++b)
      if (defs[b]) pending.push_back(b);
    std::vector<std::size_t> merges;
    while (!pending.empty()) {
      const std::size_t b = pending.back();
      pending.pop_back();
      for (std::size_t fb : frontier[b]) {
        if (in_idf[fb]) continue;
        in_idf[fb] = 1;
        pending.push_back(fb);
        if (defs[fb] || !live_in[fb]) continue;
        defs[fb] = IrOperand::v(fresh(ty));
        starts[fb] = 1;
        merges.push_back(fb);
      }
    }
    std::sort(merges.begin(), merges.end());
    // The definition that reaches the end of a block: its own, or its
    // immediate dominator's.
    auto at_end = [&](std::size_t b) -> std::optional<IrOperand> {
      for (std::size_t r = b;; r = *tree_.idom[r]) {
        if (defs[r]) return defs[r];
        if (r == *tree_.idom[r]) return std::nullopt;
      }
    };
    for (std::size_t b : merges) {
      inst::Phi phi{defs[b]->id(), ty, {}};
      for (std::size_t p : tree_.preds[b]) {
        if (!tree_.reachable(p)) {
          phi.args.push_back({uv, f_.blocks[p].id});
          continue;
        }
        auto d = at_end(p);
        if (!d) return false;
        phi.args.push_back({*d, f_.blocks[p].id});
      }
      ir::block_insert_inst(f_.blocks[b], 0, std::move(phi));
    }
    for (std::size_t b = 0; b < n; ++b) {
      if (!tree_.reachable(b)) continue;
      IrBlock& blk = f_.blocks[b];
      std::optional<IrOperand> body;
      if (b != pos(def_block)) {
        body = starts[b] ? defs[b] : (b == *tree_.idom[b] ? std::nullopt : at_end(*tree_.idom[b]));
      }
      bool stuck = false;
      for (auto& i : blk.insts) {
        if (auto* phi = inst_as<inst::Phi>(i)) {
          if (defs[b] && starts[b] && phi->dst == defs[b]->id() && b != pos(def_block)) continue;
          for (auto& a : phi->args) {
            if (a.value != uv) continue;
            auto it = index_.find(a.block);
            if (it == index_.end() || !tree_.reachable(it->second)) continue;
            if (auto d = at_end(it->second)) a.value = *d;
            else stuck = true;
          }
          continue;
        }
        if (b == pos(def_block)) continue;
        ir::for_each_operand(i, [&](IrOperand& op) {
          if (op != uv) return;
          if (body) op = *body;
          else stuck = true;
        });
      }
      if (b != pos(def_block))
        ir::for_each_terminator_operand(blk.term, [&](IrOperand& op) {
          if (op != uv) return;
          if (body) op = *body;
          else stuck = true;
        });
      if (stuck) return false;
    }
    return true;
  }

  void drop_stale_entries() {
    for (BlockId b : stale_) {
      if (!index_.contains(b)) continue;
      HashSet<BlockId> preds;
      for (const auto& p : f_.blocks)
        if (targets(p.term, b)) preds.insert(p.id);
      for (auto& i : block(b).insts)
        if (auto* phi = inst_as<inst::Phi>(i)) retain_live_phi_entries(*phi, preds);
    }
  }

  IrFunction& f_;
  BlockIndex& index_;
  ThreadCounters& counters_;
  const KnownGroup& g_;
  ValueMap& map_;
  BlockId x_copy_ = 0;
  std::vector<BlockId> copies_;
  std::vector<IrInst> x_body_;
  std::vector<EdgeCopy> side_edges_;
  // A value of an off-chain target and its copy in a side copy.
  struct SideValue {
    ValId value;
    BlockId block, copy;
    IrOperand now;
  };
  std::vector<SideValue> side_values_;
  std::vector<ValId> live_out_;
  std::vector<BlockId> stale_;
  std::optional<IrOperand> known_;
  // The merges the repair made for each copied value, block and phi.
  HashMap<ValId, std::vector<std::pair<BlockId, ValId>>> repair_defs_;
  DomTree tree_;
};

}  // namespace

bool thread_known_group(IrFunction& f, BlockIndex& index, EdgePredMap& preds,
                        ThreadCounters& counters, const KnownGroup& g, ValueMap map) {
  const IrFunction snapshot = f;
  const ThreadCounters saved = counters;
  Attempt attempt(f, index, counters, g, map);
  if (attempt.run()) {
    preds.clear();
    for (const auto& b : f.blocks)
      for (BlockId s : ir::successors(b.term)) preds[s].push_back(b.id);
    return true;
  }
  f = snapshot;
  counters = saved;
  index = build_block_index(f);
  return false;
}

}  // namespace cc_core::jump_thread
