// Dead-store elimination inside blocks. Addresses are reduced to a root
// value and a byte offset (constant-offset geps collapse onto their base,
// every global_addr of a symbol onto the first); a store waits as pending
// until a later store to the same root and offset with at least its width
// kills it, or until something that may read it (an overlapping load, a
// call, inline assembly, a volatile access) makes it stay. Roots are told
// apart only by their points-to sets: two roots whose sets of stack slots
// and symbols are known and disjoint never overlap.
#include "opt/dse/dse.hpp"

#include <vector>

#include "cc-core/ir/query.hpp"

namespace cc_core::dse {
namespace {

using Key = std::pair<ValId, std::int64_t>;
using ir::type_byte_size;

struct Pending {
  std::size_t index;
  std::uint32_t width;
};

struct Known {
  std::uint32_t width;
  IrOperand value;
};

bool add_set(HashMap<ValId, HashSet<ValId>>& pts, ValId dst, const HashSet<ValId>& from) {
  if (from.empty()) return false;
  // The source set may live in the same table: copy before inserting.
  const std::vector<ValId> items(from.begin(), from.end());
  auto& to = pts[dst];
  bool grew = false;
  for (ValId x : items) grew |= to.insert(x).second;
  return grew;
}

const HashSet<ValId>* set_of(const HashMap<ValId, HashSet<ValId>>& pts, const IrOperand& op) {
  if (!op.is_value()) return nullptr;
  auto it = pts.find(op.id());
  return it == pts.end() ? nullptr : &it->second;
}

bool sets_disjoint(const HashSet<ValId>& a, const HashSet<ValId>& b) {
  const auto& small = a.size() <= b.size() ? a : b;
  const auto& large = a.size() <= b.size() ? b : a;
  for (ValId x : small)
    if (large.contains(x)) return false;
  return true;
}

void replace_by_nops(IrBlock& b, const std::vector<std::size_t>& dead) {
  for (std::size_t i : dead) b.insts[i] = inst::Nop{};
}

}  // namespace

AddressFacts collect_address_facts(const IrFunction& f) {
  AddressFacts facts;
  HashMap<std::string, ValId> first;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (const auto* a = inst_as<inst::Alloca>(i)) {
        facts.points_to[a->dst].insert(a->dst);
      } else if (const auto* g = inst_as<inst::Gep>(i)) {
        if (!g->base.is_value() || !g->offset.is_const()) continue;
        std::int64_t off;
        if (__builtin_mul_overflow(static_cast<std::int64_t>(g->stride), g->offset.constant(),
                                   &off))
          continue;
        facts.links[g->dst] = {g->base.id(), off};
      } else if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
        ValId rep = first.try_emplace(ga->name, ga->dst).first->second;
        facts.aliases[ga->dst] = rep;
        facts.points_to[rep].insert(rep);
      }
    }
  auto& pts = facts.points_to;
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* op = inst_as<inst::BinOp>(i)) {
          if (op->ty != IrType::Ptr || (op->op != IrBinOp::Add && op->op != IrBinOp::Sub)) continue;
          HashSet<ValId> u;
          for (const IrOperand* x : {&op->lhs, &op->rhs})
            if (const auto* s = set_of(pts, *x)) u.insert(s->begin(), s->end());
          changed |= add_set(pts, op->dst, u);
        } else if (const auto* c = inst_as<inst::Cast>(i)) {
          if (c->from != IrType::Ptr || c->to != IrType::Ptr) continue;
          if (const auto* s = set_of(pts, c->src)) changed |= add_set(pts, c->dst, *s);
        } else if (const auto* g = inst_as<inst::Gep>(i)) {
          if (const auto* s = set_of(pts, g->base)) changed |= add_set(pts, g->dst, *s);
        } else if (const auto* p = inst_as<inst::Phi>(i)) {
          if (p->args.empty()) continue;
          HashSet<ValId> u;
          bool all = true;
          for (const auto& a : p->args) {
            const auto* s = set_of(pts, a.value);
            if (!s) {
              all = false;
              break;
            }
            u.insert(s->begin(), s->end());
          }
          if (all) changed |= add_set(pts, p->dst, u);
        }
      }
  }
  return facts;
}

std::optional<std::pair<ValId, std::int64_t>> resolve_address(const AddressFacts& facts,
                                                              const IrOperand& ptr) {
  if (!ptr.is_value()) return std::nullopt;
  ValId v = ptr.id();
  std::int64_t off = 0;
  for (int step = 0; step < 64; ++step) {
    if (auto a = facts.aliases.find(v); a != facts.aliases.end() && a->second != v) {
      v = a->second;
      continue;
    }
    if (auto l = facts.links.find(v); l != facts.links.end()) {
      off += l->second.second;  // wraps like the target's address arithmetic
      v = l->second.first;
      continue;
    }
    break;
  }
  return std::pair{v, off};
}

bool eliminate_dead_stores(IrFunction& f) {
  if (f.blocks.empty()) return false;
  const AddressFacts facts = collect_address_facts(f);
  bool any = false;
  HashMap<Key, Pending> pending;
  HashMap<Key, Known> known;
  std::vector<std::size_t> dead;
  for (auto& b : f.blocks) {
    pending.clear();
    known.clear();
    dead.clear();
    for (std::size_t idx = 0; idx < b.insts.size(); ++idx) {
      const IrInst& i = b.insts[idx];
      if (const auto* ld = inst_as<inst::Load>(i)) {
        if (ld->is_volatile) {
          pending.clear();
          known.clear();
          continue;
        }
        auto at = resolve_address(facts, ld->ptr);
        if (!at) {
          // A constant address may be any object's: nothing stays pending.
          pending.clear();
          continue;
        }
        const auto [r, o] = *at;
        const std::int64_t e = o + type_byte_size(ld->ty);
        pending.erase(Key{r, o});
        const auto* rs = facts.points_to.contains(r) ? &facts.points_to.at(r) : nullptr;
        for (auto it = pending.begin(); it != pending.end();) {
          const auto [r2, o2] = it->first;
          bool keep;
          if (r2 == r) {
            keep = o2 >= e || o >= o2 + static_cast<std::int64_t>(it->second.width);
          } else {
            auto s2 = facts.points_to.find(r2);
            keep = rs && s2 != facts.points_to.end() && sets_disjoint(*rs, s2->second);
          }
          if (keep)
            ++it;
          else
            pending.erase(it++);
        }
        known[Key{r, o}] = Known{type_byte_size(ld->ty), IrOperand::v(ld->dst)};
      } else if (const auto* st = inst_as<inst::Store>(i)) {
        if (st->is_volatile) {
          pending.clear();
          known.clear();
          continue;
        }
        auto at = resolve_address(facts, st->ptr);
        if (!at) {
          // A constant address may be any object's: what was known may change.
          known.clear();
          continue;
        }
        const Key k{at->first, at->second};
        const std::uint32_t w = type_byte_size(st->ty);
        if (auto kn = known.find(k);
            kn != known.end() && kn->second.width == w && kn->second.value == st->val) {
          dead.push_back(idx);
          continue;
        }
        known.clear();
        known[k] = Known{w, st->val};
        if (auto p = pending.find(k); p != pending.end()) {
          if (w < p->second.width) {
            pending.erase(p);
          } else {
            dead.push_back(p->second.index);
            p->second = Pending{idx, w};
          }
        } else {
          pending[k] = Pending{idx, w};
        }
      } else if (std::holds_alternative<inst::Call>(i) || std::holds_alternative<inst::Asm>(i)) {
        // Inline assembly may read or write memory as freely as a call.
        pending.clear();
        known.clear();
      } else if (std::holds_alternative<inst::DynAlloca>(i) ||
                 std::holds_alternative<inst::SaveSP>(i) ||
                 std::holds_alternative<inst::RestoreSP>(i)) {
        known.clear();
      }
    }
    if (!dead.empty()) {
      replace_by_nops(b, dead);
      any = true;
    }
  }
  return any;
}

// ---- Stack slots no load reads ----

namespace {

// The integer operations a value read back from a slot may pass through on
// its way into a store to the same slot (a bit-field's read-modify-write).
bool is_data_step(const IrInst& i) {
  if (const auto* c = inst_as<inst::Cast>(i)) return c->from != IrType::Ptr && c->to != IrType::Ptr;
  return std::holds_alternative<inst::BinOp>(i) || std::holds_alternative<inst::Neg>(i) ||
         std::holds_alternative<inst::Not>(i);
}

// Slots only ever stored into: the alloca, the addresses derived from it
// (geps, pointer casts, and phis whose every input is an address of the
// same slot, such as a clearing loop's cursor) and the stores through them
// become nops. A load of such a slot whose value, through integer
// operations, only goes back into stores to slots nobody reads (itself, or
// a temporary of a bit-field's read-modify-write) goes with them.
bool remove_unread_slots(IrFunction& f) {
  HashMap<ValId, ValId> root;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* a = inst_as<inst::Alloca>(i)) root[a->dst] = a->dst;
  if (root.empty()) return false;
  auto root_of = [&](const IrOperand& op) -> std::optional<ValId> {
    if (!op.is_value()) return std::nullopt;
    if (auto r = root.find(op.id()); r != root.end()) return r->second;
    return std::nullopt;
  };
  // Values made from a slot's bytes, by slot.
  HashMap<ValId, ValId> read_from;
  auto read_of = [&](const IrOperand& op) -> std::optional<ValId> {
    if (!op.is_value()) return std::nullopt;
    if (auto r = read_from.find(op.id()); r != read_from.end()) return r->second;
    return std::nullopt;
  };
  HashSet<ValId> used;
  // The slots whose bytes were copied into each slot.
  HashMap<ValId, std::vector<ValId>> copied_into;
  // A derived address takes its base's slot; a phi takes the slot of its
  // first input that has one and is checked against the others below. A
  // value computed from bytes of two slots keeps both.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        std::optional<std::pair<ValId, std::optional<ValId>>> link;
        if (const auto* g = inst_as<inst::Gep>(i)) {
          link = {g->dst, root_of(g->base)};
        } else if (const auto* c = inst_as<inst::Cast>(i);
                   c && c->from == IrType::Ptr && c->to == IrType::Ptr) {
          link = {c->dst, root_of(c->src)};
        } else if (const auto* p = inst_as<inst::Phi>(i); p && p->ty == IrType::Ptr) {
          for (const auto& a : p->args)
            if (auto r = root_of(a.value)) {
              link = {p->dst, r};
              break;
            }
        }
        if (link && link->second && !root.contains(link->first)) {
          root[link->first] = *link->second;
          grew = true;
        }
        const std::optional<ValId> dst = ir::inst_dst(i);
        if (!dst || read_from.contains(*dst)) continue;
        std::optional<ValId> from;
        if (const auto* ld = inst_as<inst::Load>(i); ld && !ld->is_volatile) {
          from = root_of(ld->ptr);
        } else if (is_data_step(i)) {
          for (ValId v : ir::inst_used_values(i))
            if (auto r = read_of(IrOperand::v(v))) {
              if (from && *from != *r) {
                used.insert(*from);
                used.insert(*r);
              }
              from = r;
            }
        }
        if (from) {
          read_from[*dst] = *from;
          grew = true;
        }
      }
  }
  auto use_all = [&](const std::vector<ValId>& vs) {
    for (ValId v : vs) {
      if (auto r = root_of(IrOperand::v(v))) used.insert(*r);
      if (auto r = read_of(IrOperand::v(v))) used.insert(*r);
    }
  };
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (const auto* st = inst_as<inst::Store>(i)) {
        auto rp = root_of(st->ptr);
        if (st->is_volatile && rp) used.insert(*rp);
        if (auto rv = root_of(st->val); rv && rp != rv) used.insert(*rv);
        if (auto rd = read_of(st->val); rd && rp != rd) {
          // Bytes copied into another slot stay while that slot is read.
          if (rp && !st->is_volatile)
            copied_into[*rp].push_back(*rd);
          else
            used.insert(*rd);
        }
        if (auto rd = read_of(st->ptr)) used.insert(*rd);
        continue;
      }
      if (const auto* ld = inst_as<inst::Load>(i); ld && read_from.contains(ld->dst)) continue;
      if (const auto dst = ir::inst_dst(i); dst && read_from.contains(*dst) && is_data_step(i)) {
        // The operands may come from other slots' bytes too (the first
        // walk saw only those made before it): those slots stay, and so
        // does the step's own.
        const ValId mine = read_from.at(*dst);
        for (ValId v : ir::inst_used_values(i)) {
          if (auto r = root_of(IrOperand::v(v))) used.insert(*r);
          if (auto r = read_of(IrOperand::v(v)); r && *r != mine) {
            used.insert(*r);
            used.insert(mine);
          }
        }
        continue;
      }
      if (const auto* g = inst_as<inst::Gep>(i); g && root_of(g->base)) {
        if (auto ro = root_of(g->offset)) used.insert(*ro);
        if (auto ro = read_of(g->offset)) used.insert(*ro);
        continue;
      }
      if (const auto* c = inst_as<inst::Cast>(i);
          c && c->from == IrType::Ptr && c->to == IrType::Ptr && root_of(c->src))
        continue;
      if (const auto* p = inst_as<inst::Phi>(i); p && root.contains(p->dst)) {
        // Every input must be an address of the phi's own slot; a merge with
        // any other pointer keeps every slot involved.
        const ValId mine = root.at(p->dst);
        for (const auto& a : p->args) {
          auto r = root_of(a.value);
          if (r && *r == mine) continue;
          used.insert(mine);
          if (r) used.insert(*r);
          if (auto rd = read_of(a.value)) used.insert(*rd);
        }
        continue;
      }
      use_all(ir::inst_used_values(i));
    }
    use_all(ir::terminator_used_values(b.term));
  }
  std::vector<ValId> work(used.begin(), used.end());
  while (!work.empty()) {
    const ValId s = work.back();
    work.pop_back();
    if (auto c = copied_into.find(s); c != copied_into.end())
      for (ValId from : c->second)
        if (used.insert(from).second) work.push_back(from);
  }
  bool any = false;
  auto dead_in = [&](const HashMap<ValId, ValId>& map, ValId v) {
    auto r = map.find(v);
    return r != map.end() && !used.contains(r->second);
  };
  auto dead = [&](ValId v) { return dead_in(root, v); };
  for (auto& b : f.blocks)
    for (auto& i : b.insts) {
      bool kill = false;
      if (const auto* a = inst_as<inst::Alloca>(i)) kill = dead(a->dst);
      if (const auto* st = inst_as<inst::Store>(i)) kill = st->ptr.is_value() && dead(st->ptr.id());
      if (const auto* g = inst_as<inst::Gep>(i)) kill = dead(g->dst);
      if (const auto* c = inst_as<inst::Cast>(i); c && c->from == IrType::Ptr)
        kill = dead(c->dst);
      if (const auto* p = inst_as<inst::Phi>(i)) kill = dead(p->dst);
      if (const auto* ld = inst_as<inst::Load>(i)) kill = dead_in(read_from, ld->dst);
      if (const auto dst = ir::inst_dst(i); dst && is_data_step(i))
        kill = dead_in(read_from, *dst);
      if (kill) {
        i = inst::Nop{};
        any = true;
      }
    }
  return any;
}

struct StoreRecord {
  std::size_t block;
  std::size_t index;
  std::int64_t start;
  std::int64_t end;
};

// Stores into slots whose address stays within loads, stores, constant
// geps and pointer casts, when no load anywhere reads one of their bytes.
bool remove_unread_bytes(IrFunction& f) {
  HashMap<ValId, std::pair<ValId, std::int64_t>> addr;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* a = inst_as<inst::Alloca>(i)) addr[a->dst] = {a->dst, 0};
  if (addr.empty()) return false;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* g = inst_as<inst::Gep>(i)) {
          if (!g->base.is_value() || !g->offset.is_const() || addr.contains(g->dst)) continue;
          auto base = addr.find(g->base.id());
          if (base == addr.end()) continue;
          std::int64_t prod, sum;
          if (__builtin_mul_overflow(static_cast<std::int64_t>(g->stride), g->offset.constant(),
                                     &prod) ||
              __builtin_add_overflow(prod, base->second.second, &sum))
            continue;
          const ValId slot = base->second.first;
          addr[g->dst] = {slot, sum};
          grew = true;
        } else if (const auto* c = inst_as<inst::Cast>(i)) {
          if (c->from != IrType::Ptr || c->to != IrType::Ptr || !c->src.is_value() ||
              addr.contains(c->dst))
            continue;
          auto src = addr.find(c->src.id());
          if (src == addr.end()) continue;
          const auto entry = src->second;
          addr[c->dst] = entry;
          grew = true;
        }
      }
  }
  HashSet<ValId> escaped;
  HashMap<ValId, std::vector<std::pair<std::int64_t, std::int64_t>>> loads;
  HashMap<ValId, std::vector<StoreRecord>> stores;
  auto lookup = [&](const IrOperand& op) -> const std::pair<ValId, std::int64_t>* {
    if (!op.is_value()) return nullptr;
    auto it = addr.find(op.id());
    return it == addr.end() ? nullptr : &it->second;
  };
  auto generic = [&](const std::vector<ValId>& vs) {
    for (ValId v : vs)
      if (const auto* e = lookup(IrOperand::v(v))) escaped.insert(e->first);
  };
  for (std::size_t bi = 0; bi < f.blocks.size(); ++bi) {
    const IrBlock& b = f.blocks[bi];
    for (std::size_t ii = 0; ii < b.insts.size(); ++ii) {
      const IrInst& i = b.insts[ii];
      if (const auto* c = inst_as<inst::Cast>(i)) {
        if (c->from == IrType::Ptr && c->to == IrType::Ptr && lookup(c->src) &&
            addr.contains(c->dst))
          continue;
        generic(ir::inst_used_values(i));
      } else if (const auto* ld = inst_as<inst::Load>(i)) {
        const auto* e = lookup(ld->ptr);
        if (!e) continue;
        std::int64_t end;
        if (ld->is_volatile ||
            __builtin_add_overflow(e->second, static_cast<std::int64_t>(type_byte_size(ld->ty)),
                                   &end))
          escaped.insert(e->first);
        else
          loads[e->first].emplace_back(e->second, end);
      } else if (const auto* st = inst_as<inst::Store>(i)) {
        if (const auto* v = lookup(st->val)) escaped.insert(v->first);
        const auto* e = lookup(st->ptr);
        if (!e) continue;
        std::int64_t end;
        if (st->is_volatile ||
            __builtin_add_overflow(e->second, static_cast<std::int64_t>(type_byte_size(st->ty)),
                                   &end))
          escaped.insert(e->first);
        else
          stores[e->first].push_back(StoreRecord{bi, ii, e->second, end});
      } else if (const auto* g = inst_as<inst::Gep>(i)) {
        if (!g->base.is_value()) {
          generic(ir::inst_used_values(i));
          continue;
        }
        if (const auto* o = lookup(g->offset)) escaped.insert(o->first);
        if (const auto* base = lookup(g->base); base && !addr.contains(g->dst))
          escaped.insert(base->first);
      } else {
        generic(ir::inst_used_values(i));
      }
    }
    generic(ir::terminator_used_values(b.term));
  }
  bool any = false;
  for (const auto& [slot, recs] : stores) {
    if (escaped.contains(slot)) continue;
    const auto lr = loads.find(slot);
    for (const auto& s : recs) {
      bool live = false;
      if (lr != loads.end())
        for (const auto& [ls, le] : lr->second)
          if (ls < s.end && s.start < le) {
            live = true;
            break;
          }
      if (live) continue;
      f.blocks[s.block].insts[s.index] = inst::Nop{};
      any = true;
    }
  }
  return any;
}

}  // namespace

bool remove_dead_alloca_stores(IrFunction& f) {
  if (f.blocks.empty()) return false;

  const bool a = remove_unread_slots(f);
  const bool b = remove_unread_bytes(f);
  return a || b;
}

// ---- Stores of a global's just-loaded value ----

bool remove_dead_self_stores(IrFunction& f, const HashSet<std::string>& excluded,
                             const HashMap<std::string, bool>& defined) {
  if (f.blocks.empty()) return false;
  bool any = false;
  HashMap<ValId, const std::string*> symbol;
  HashMap<std::string, ValId> last;
  std::vector<std::size_t> dead;
  for (auto& b : f.blocks) {
    symbol.clear();
    last.clear();
    dead.clear();
    for (const auto& i : b.insts)
      if (const auto* g = inst_as<inst::GlobalAddr>(i)) symbol[g->dst] = &g->name;
    auto candidate = [&](const IrOperand& ptr) -> const std::string* {
      if (!ptr.is_value()) return nullptr;
      auto it = symbol.find(ptr.id());
      if (it == symbol.end() || excluded.contains(*it->second) || !defined.contains(*it->second))
        return nullptr;
      return it->second;
    };
    for (std::size_t idx = 0; idx < b.insts.size(); ++idx) {
      const IrInst& i = b.insts[idx];
      if (const auto* ld = inst_as<inst::Load>(i)) {
        if (ld->is_volatile) continue;
        if (const auto* name = candidate(ld->ptr)) last[*name] = ld->dst;
      } else if (const auto* st = inst_as<inst::Store>(i)) {
        const std::string* name = nullptr;
        if (!st->is_volatile && st->val.is_value() && st->ty != IrType::Ptr)
          name = candidate(st->ptr);
        if (name)
          if (auto it = last.find(*name); it != last.end() && it->second == st->val.id())
            dead.push_back(idx);
        last.clear();
      } else if (std::holds_alternative<inst::Call>(i) || std::holds_alternative<inst::Asm>(i)) {
        last.clear();
      }
    }
    if (!dead.empty()) {
      replace_by_nops(b, dead);
      any = true;
    }
  }
  return any;
}

}  // namespace cc_core::dse
