// Call targets one function's own code decides: the address of a function
// of the module, a phi of one function's addresses (with null values only
// under a test against null), an entry of a table of function addresses
// the function builds in a stack slot at a constant index, or, at a
// variable index, a switch with one direct call per entry.
#include <algorithm>
#include <map>

#include "cc-core/ir/query.hpp"
#include "opt/devirt/devirt.hpp"
#include "opt/range/range_facts.hpp"

namespace cc_core::devirt {
namespace {

// Size in bytes of one table entry. A variable index becomes a switch only when its Gep has this
// stride, because index k then reads the entry at offset 4 * k and can serve as the arm value
// unscaled.
constexpr std::int64_t kEntry = 4;

// What is known of the values computed from one stack slot: `exact` holds those at a known byte
// offset from it, `inexact` those that depend on it in a way not tracked. A value sits in at most
// one of the two; add_exact and add_inexact keep this by checking the other set first.
struct Derived {
  std::uint32_t size = 0;
  HashMap<ValId, std::int64_t> exact;
  HashSet<ValId> inexact;
  bool has(ValId v) const { return exact.contains(v) || inexact.contains(v); }
};

// Returns true only for a value not yet classified, which is what drives the fixpoint in
// stack_tables. A value keeps its first class, so the sets only grow and that loop ends.
bool add_exact(Derived& d, ValId v, std::int64_t o) {
  if (d.has(v)) return false;
  d.exact.emplace(v, o);
  return true;
}
bool add_inexact(Derived& d, ValId v) {
  if (d.exact.contains(v)) return false;
  return d.inexact.insert(v).second;
}

bool reads_derived(const IrInst& i, const Derived& d) {
  bool any = false;
  ir::for_each_used_value(i, [&](ValId v) { any = any || d.has(v); });
  return any;
}

// The stack tables of accepted slots: slot value to its entries.
std::map<ValId, std::map<std::int64_t, std::string>> stack_tables(
    const IrFunction& f, const HashMap<ValId, std::string>& fn_of) {
  // Two passes: the first spreads derivation from each candidate slot until nothing changes, the
  // second walks the uses and drops a slot whose address gets out of sight or whose stores are not
  // all known function addresses.
  std::map<ValId, Derived> slots;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* a = inst_as<inst::Alloca>(i); a && a->size >= 8 && a->size <= 128 && a->size % 4 == 0) {
        // The size test admits 8 to 128 bytes, so 2 to 32 entries. The slot's own value is the
        // seed at offset 0.
        Derived d;
        d.size = a->size;
        d.exact.emplace(a->dst, 0);
        slots.emplace(a->dst, std::move(d));
      }
  std::map<ValId, std::map<std::int64_t, std::string>> out;
  if (slots.empty()) return out;
  // Repeated because a phi can read a value that a later block defines. A single pass could miss
  // such a derived value, and the slot would be accepted although its address leaks through it.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        for (auto& [s, d] : slots) {
          if (const auto* c = inst_as<inst::Cast>(i)) {
            if (!c->src.is_value()) continue;
            auto e = d.exact.find(c->src.id());
            if (e != d.exact.end()) {
              // A bitcast leaves the address as it is, so the offset carries over; after another
              // kind of cast the offset is no longer relied on.
              changed |= c->kind == IrCastKind::Bitcast ? add_exact(d, c->dst, e->second) : add_inexact(d, c->dst);
            } else if (d.inexact.contains(c->src.id())) {
              changed |= add_inexact(d, c->dst);
            }
          } else if (const auto* g = inst_as<inst::Gep>(i); g && g->base.is_value()) {
            auto e = d.exact.find(g->base.id());
            if (e != d.exact.end()) {
              bool done = false;
              if (g->offset.is_const() && g->offset.constant() >= 0) {
                // From the slot at 0, offset 3 with stride 4 gives 12, and a further Gep of 1 with
                // stride 4 on that result gives 16. A negative or variable offset, or an overflow,
                // leaves `done` false and the result becomes inexact.
                std::int64_t prod = 0, sum = 0;
                if (!__builtin_mul_overflow(g->offset.constant(), static_cast<std::int64_t>(g->stride), &prod) &&
                    !__builtin_add_overflow(e->second, prod, &sum)) {
                  changed |= add_exact(d, g->dst, sum);
                  done = true;
                }
              }
              if (!done) changed |= add_inexact(d, g->dst);
            } else if (d.inexact.contains(g->base.id())) {
              changed |= add_inexact(d, g->dst);
            }
          } else if (inst_as<inst::BinOp>(i) || inst_as<inst::Neg>(i) || inst_as<inst::Not>(i) ||
                     inst_as<inst::DynAlloca>(i) || inst_as<inst::Phi>(i) || inst_as<inst::Gep>(i) ||
                     inst_as<inst::Asm>(i)) {
            std::optional<ValId> dst = ir::inst_dst(i);
            if (const auto* a = inst_as<inst::Asm>(i))
              dst = a->data->outputs.empty() ? std::nullopt : std::optional<ValId>(a->data->outputs[0].value);
            // No offset is computed through these, so even a phi that merges a single exact
            // address comes out inexact.
            if (dst && reads_derived(i, d)) changed |= add_inexact(d, *dst);
          }
        }
  }
  for (const auto& [s, d] : slots) {
    std::map<std::int64_t, std::string> entries;
    bool rejected = false;
    auto derived_op = [&](const IrOperand& o) { return o.is_value() && d.has(o.id()); };
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) {
        if (const auto* c = inst_as<inst::Call>(i)) {
          // A callee that receives the address could overwrite entries, so the slot is given up.
          rejected = derived_op(c->data->func) ||
                     std::any_of(c->data->args.begin(), c->data->args.end(), derived_op);
        } else if (inst_as<inst::Asm>(i)) {
          rejected = reads_derived(i, d);
        } else if (const auto* st = inst_as<inst::Store>(i)) {
          // Storing the address puts it in memory, where it is no longer followed, and a store
          // through an inexact pointer could hit any entry.
          if (derived_op(st->val) || (st->ptr.is_value() && d.inexact.contains(st->ptr.id()))) {
            rejected = true;
          } else if (st->ptr.is_value()) {
            auto e = d.exact.find(st->ptr.id());
            if (e != d.exact.end()) {
              auto fn = st->val.is_value() ? fn_of.find(st->val.id()) : fn_of.end();
              if (fn == fn_of.end()) {
                rejected = true;
              } else {
                // Storing the same function twice at one offset is accepted; two different names
                // there would make the entry depend on which store ran last.
                auto [it, fresh] = entries.emplace(e->second, fn->second);
                rejected = !fresh && it->second != fn->second;
              }
            }
          }
        }
        if (rejected) break;
      }
      if (rejected) break;
      for (ValId v : ir::terminator_used_values(b.term))
        if (d.has(v)) rejected = true;
      if (rejected) break;
    }
    // A 16-byte slot needs exactly the offsets 0, 4, 8 and 12. The count alone would also accept
    // four entries with one at offset 6, hence the check of each offset below. Callers rely on
    // this: entry 0 exists, and entry k is at 4 * k.
    if (rejected || entries.size() != d.size / 4) continue;
    bool full = true;
    for (std::int64_t o = 0; o < d.size; o += 4) full = full && entries.contains(o);
    if (full) out.emplace(s, std::move(entries));
  }
  return out;
}

struct IndexedLoad {
  ValId index = 0;
  const std::map<std::int64_t, std::string>* entries = nullptr;
};

// Whether a block ends in a switch on `index` whose default is `target`.
bool switch_on(const IrFunction& f, ValId index, BlockId target) {
  for (const auto& b : f.blocks)
    if (const auto* sw = std::get_if<term::Switch>(&b.term);
        sw && sw->val.is_value_of(index) && sw->default_bb == target)
      return true;
  return false;
}

bool is_indirect(const CallData& c) {
  return !c.fn_name && c.func.is_value();
}

// The switch over the table for the call at (b, q).
void build_switch(IrFunction& f, std::size_t b, std::size_t q, const IndexedLoad& load) {
  const CallData call = ir::clone_call_data(*inst_as<inst::Call>(f.blocks[b].insts[q])->data);
  const std::size_t n = load.entries->size();
  BlockId top = 0;
  for (const auto& blk : f.blocks) top = std::max(top, blk.id);
  // New ids start above the highest one in use. With top 9 and four entries the arms are 10 to 13,
  // the default 14 and the join 15.
  const BlockId base = top + 1, dflt = base + static_cast<BlockId>(n), join = dflt + 1;
  const bool result = call.dst && call.ret_ty != IrType::Void;
  // Analysed before the function is split. For four entries a known range of [0, 3] counts as in
  // range; [0, 4], or no recorded range, does not.
  const range::RangeFacts facts = range::analyze_ranges(f, {});
  bool in_range = false;
  if (auto r = facts.value_ranges.find(load.index); r != facts.value_ranges.end())
    in_range = r->second.lo >= 0 && r->second.hi < static_cast<std::int64_t>(n);
  std::vector<std::string> names;
  // The map is ordered by offset, so names[k] is the entry at 4 * k and matches switch arm k.
  for (const auto& [o, name] : *load.entries) names.push_back(name);
  auto direct = [&](const std::string& name, std::optional<ValId> dst) {
    CallData c = ir::clone_call_data(call);
    c.fn_name = name;
    c.func = IrOperand::c(0);
    c.dst = dst;
    return IrInst{inst::Call{Box<CallData>(std::move(c))}};
  };
  std::vector<IrBlock> added;
  std::vector<PhiIncoming> incoming;
  for (std::size_t j = 0; j < n; ++j) {
    IrBlock e;
    e.id = base + static_cast<BlockId>(j);
    std::optional<ValId> r;
    // Each copy of the call needs a result value of its own, since a value has one definition; the
    // phi in the join merges them.
    if (result) {
      r = ir::fresh_value(f, call.ret_ty);
      incoming.push_back(PhiIncoming{IrOperand::v(*r), e.id});
    }
    ir::block_push_inst(e, direct(names[j], r));
    e.term = term::Jmp{join};
    added.push_back(std::move(e));
  }
  IrBlock d;
  d.id = dflt;
  std::optional<ValId> rd;
  if (result) {
    rd = ir::fresh_value(f, call.ret_ty);
    incoming.push_back(PhiIncoming{IrOperand::v(*rd), d.id});
  }
  // With the index proven in range the default is not reached, so any entry will do and no
  // indirect call remains. Otherwise the default keeps the original indirect call for indices that
  // no arm covers.
  if (in_range) {
    if (result) ir::block_push_inst(d, direct(names[0], rd));
  } else {
    CallData c = ir::clone_call_data(call);
    c.dst = rd;
    ir::block_push_inst(d, inst::Call{Box<CallData>(std::move(c))});
  }
  d.term = term::Jmp{join};
  added.push_back(std::move(d));
  IrBlock j;
  j.id = join;
  // The phi takes over the call's own result id, so later readers of the result need no rewriting.
  if (result) ir::block_push_inst(j, inst::Phi{*call.dst, call.ret_ty, incoming});
  IrBlock& src = f.blocks[b];
  for (std::size_t k = q + 1; k < src.insts.size(); ++k) ir::block_push_inst(j, ir::clone_inst(src.insts[k]));
  j.term = src.term;
  const BlockId from = src.id;
  // Drops the call and everything after it. This has to follow the copying of the tail and the
  // terminator into the join, which read them from here.
  ir::block_truncate_insts(src, q);
  term::Switch sw;
  sw.val = IrOperand::v(load.index);
  sw.default_bb = dflt;
  for (std::size_t k = 0; k < n; ++k) sw.arms.push_back(SwitchArm{static_cast<std::int64_t>(k), base + static_cast<BlockId>(k)});
  src.term = std::move(sw);
  added.push_back(std::move(j));
  for (auto& blk : f.blocks) {
    if (blk.id == from) continue;
    for (auto& i : blk.insts)
      if (auto* p = inst_as<inst::Phi>(i))
        for (auto& in : p->args)
          if (in.block == from) in.block = join;
  }
  // Appended last: growing f.blocks can move its elements, which would leave the reference `src`
  // dangling.
  for (auto& blk : added) f.blocks.push_back(std::move(blk));
}

}  // namespace

// Gathers what is known of function addresses, then works in two stages. Calls with a single known
// target are made direct; only when there were none is one table call turned into a switch. True
// means the function changed and the collected facts are stale, so the caller runs it again.
bool rewrite_call_targets(IrFunction& f, const HashSet<std::string>& fn_names) {
  HashMap<ValId, std::string> fn_of;
  bool any_indirect = false;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (const auto* g = inst_as<inst::GlobalAddr>(i); g && fn_names.contains(g->name))
        fn_of.emplace(g->dst, g->name);
      if (const auto* c = inst_as<inst::Call>(i); c && is_indirect(*c->data)) any_indirect = true;
    }
  if (!any_indirect) return false;
  // Must outlive `indexed`, whose entries point into these maps.
  const auto tables = stack_tables(f, fn_of);
  HashMap<ValId, std::tuple<IrOperand, ValId, std::uint32_t>> elements;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* g = inst_as<inst::Gep>(i); g && g->base.is_value() && tables.contains(g->base.id()))
        elements.emplace(g->dst, std::make_tuple(g->offset, g->base.id(), g->stride));
  HashMap<ValId, std::string> known;
  HashMap<ValId, IndexedLoad> indexed;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const auto* l = inst_as<inst::Load>(i);
      if (!l || !l->ptr.is_value()) continue;
      if (auto e = elements.find(l->ptr.id()); e != elements.end()) {
        const auto& [index, slot, stride] = e->second;
        const auto& entries = tables.at(slot);
        if (index.is_value()) {
          // Bounds the switch to between 2 and 16 arms. Larger tables are still used for constant
          // indices below.
          if (entries.size() >= 2 && entries.size() <= 16 && stride == kEntry)
            indexed.emplace(l->dst, IndexedLoad{index.id(), &entries});
        } else if (index.constant() >= 0) {
          // Index 2 with stride 4 reads offset 8. An offset that overflows or falls on no entry
          // leaves the load unknown.
          std::int64_t at = 0;
          if (!__builtin_mul_overflow(index.constant(), static_cast<std::int64_t>(stride), &at))
            if (auto it = entries.find(at); it != entries.end()) known.emplace(l->dst, it->second);
        }
      } else if (auto t = tables.find(l->ptr.id()); t != tables.end()) {
        // A load straight from the slot reads offset 0, which `at` can rely on because accepted
        // tables are full.
        known.emplace(l->dst, t->second.at(0));
      }
    }

  // Phis of one function's addresses, with null values only under a test.
  HashMap<ValId, const inst::Phi*> phis;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* p = inst_as<inst::Phi>(i)) phis.emplace(p->dst, p);
  // Looks for a block that compares v with 0 by CmpNe, in either operand order, and branches to
  // the call's block when they differ. The comparison has to sit in the same block as the branch.
  auto guarded = [&](ValId v, BlockId call_block) {
    for (const auto& b : f.blocks) {
      const auto* br = std::get_if<term::Br>(&b.term);
      // A branch with both edges into the call's block says nothing about v there.
      if (!br || !br->cond.is_value() || br->then_bb != call_block || br->else_bb == call_block) continue;
      for (const auto& i : b.insts)
        if (const auto* c = inst_as<inst::BinOp>(i);
            c && c->op == IrBinOp::CmpNe && c->dst == br->cond.id() &&
            ((c->lhs.is_value_of(v) && c->rhs == IrOperand::c(0)) ||
             (c->rhs.is_value_of(v) && c->lhs == IrOperand::c(0))))
          return true;
    }
    return false;
  };
  // Incoming values f, 0, f give f when the call is guarded and nothing otherwise. Two different
  // functions, a nonzero constant, a value that is not directly a function address, or nulls alone
  // also give nothing.
  auto phi_target = [&](ValId v, BlockId call_block) -> std::optional<std::string> {
    auto it = phis.find(v);
    if (it == phis.end()) return std::nullopt;
    std::optional<std::string> name;
    bool null = false;
    for (const auto& in : it->second->args) {
      if (in.value.is_const()) {
        if (in.value.constant() != 0) return std::nullopt;
        null = true;
        continue;
      }
      auto fn = fn_of.find(in.value.id());
      if (fn == fn_of.end() || (name && *name != fn->second)) return std::nullopt;
      name = fn->second;
    }
    if (!name || (null && !guarded(v, call_block))) return std::nullopt;
    return name;
  };

  bool rewrote = false;
  for (auto& b : f.blocks)
    for (auto& i : b.insts) {
      auto* c = inst_as<inst::Call>(i);
      if (!c || !is_indirect(*c->data)) continue;
      const ValId v = c->data->func.id();
      std::optional<std::string> name;
      if (auto it = fn_of.find(v); it != fn_of.end()) name = it->second;
      else if (auto k = known.find(v); k != known.end()) name = k->second;
      else name = phi_target(v, b.id);
      if (!name) continue;
      c->data->fn_name = *name;
      // Clearing the operand drops the call's use of the address, so the computation behind it can
      // become dead. It also makes the call fail is_indirect, so later rounds pass over it.
      c->data->func = IrOperand::c(0);
      rewrote = true;
    }
  if (rewrote) return true;

  // The default block of a switch already built on an index keeps its
  // indirect call: another switch there would only nest the same arms.
  HashSet<BlockId> defaults;
  for (const auto& b : f.blocks)
    if (const auto* sw = std::get_if<term::Switch>(&b.term); sw && sw->val.is_value())
      defaults.insert(sw->default_bb);
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (std::size_t q = 0; q < f.blocks[b].insts.size(); ++q) {
      const auto* c = inst_as<inst::Call>(f.blocks[b].insts[q]);
      if (!c || !is_indirect(*c->data)) continue;
      auto it = indexed.find(c->data->func.id());
      if (it == indexed.end()) continue;
      // Both conditions count: a default block of a switch on some other index may still get a
      // switch of its own.
      if (defaults.contains(f.blocks[b].id) && switch_on(f, it->second.index, f.blocks[b].id)) continue;
      build_switch(f, b, q, it->second);
      // One switch per run, because the split moves instructions and grows f.blocks, so the
      // positions and the pointers held in `phis` no longer hold.
      return true;
    }
  return false;
}

}  // namespace cc_core::devirt
