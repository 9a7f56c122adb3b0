// Identical-function folding over the whole program: functions whose bodies
// are equal up to a one-to-one renaming of values and blocks share one body.
//
// Functions are grouped by an exact shape (parameter types, instruction
// count of every block, saveds flag, convention, return type); a group's
// members, in module order, are compared with the group's survivors so far.
// Besides the body, the facts later steps and selection trust are compared
// through the pairing: register assignment, no-alias and even parameters,
// pointee alignments and value ranges. Weak and section-placed functions
// never take part. A folded function whose address is taken keeps its name
// and becomes a thunk calling the survivor, so no two addresses compare
// equal that did not before; one that cannot be a thunk is not folded.
#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/lto/passes.hpp"
#include "lto/lto.hpp"
#include "lto/pass_support.hpp"

namespace cc_core::lto {

bool pair_values(ValId l, ValId r, HashMap<ValId, ValId>& left_to_right,
                 HashMap<ValId, ValId>& right_to_left) {
  auto lt = left_to_right.find(l);
  if (lt != left_to_right.end()) return lt->second == r;
  auto rt = right_to_left.find(r);
  if (rt != right_to_left.end()) return false;
  left_to_right.emplace(l, r);
  right_to_left.emplace(r, l);
  return true;
}

namespace {

struct FoldShape {
  std::vector<IrType> params;
  std::vector<std::size_t> counts;
  bool saveds = false;
  IrCallConv conv = IrCallConv::Fastcall;
  IrType ret = IrType::Void;
  bool operator==(const FoldShape&) const = default;
};

struct FoldShapeHash {
  std::size_t operator()(const FoldShape& s) const {
    std::size_t h = s.saveds * 3 + static_cast<std::size_t>(s.conv) * 5 + static_cast<std::size_t>(s.ret) * 7;
    for (IrType t : s.params) h = h * 31 + static_cast<std::size_t>(t);
    for (std::size_t c : s.counts) h = h * 131 + c;
    return h;
  }
};

class FoldPairing {
 public:
  FoldPairing(const IrFunction& r, const IrFunction& c) : r_(r), c_(c) {}

  bool identical() {
    if (r_.conv != c_.conv || r_.saveds != c_.saveds || r_.ret_ty != c_.ret_ty ||
        r_.params.size() != c_.params.size() || r_.blocks.size() != c_.blocks.size())
      return false;
    for (std::size_t k = 0; k < r_.params.size(); ++k) {
      if (r_.params[k].ty != c_.params[k].ty) return false;
      if (!pair_values(r_.params[k].id, c_.params[k].id, lr_, rl_)) return false;
    }
    for (std::size_t k = 0; k < r_.blocks.size(); ++k) {
      auto [it, fresh] = blocks_.try_emplace(r_.blocks[k].id, c_.blocks[k].id);
      if (!fresh && it->second != c_.blocks[k].id) return false;
    }
    for (std::size_t k = 0; k < r_.blocks.size(); ++k) {
      const IrBlock& a = r_.blocks[k];
      const IrBlock& b = c_.blocks[k];
      if (a.insts.size() != b.insts.size()) return false;
      for (std::size_t n = 0; n < a.insts.size(); ++n)
        if (!inst(a.insts[n], b.insts[n])) return false;
      if (!terminator(a.term, b.term)) return false;
    }
    return same_keyed(r_.param_regs.view(), c_.param_regs.view()) &&
           same_keyed(r_.param_pointee_align.view(), c_.param_pointee_align.view()) &&
           same_keyed(r_.range_facts.view(), c_.range_facts.view()) &&
           same_set(r_.noalias_params.view(), c_.noalias_params.view()) &&
           same_set(r_.even_params.view(), c_.even_params.view());
  }

 private:
  bool op(const IrOperand& a, const IrOperand& b) const {
    if (a.is_const() || b.is_const()) return a.is_const() && b.is_const() && a.constant() == b.constant();
    auto it = lr_.find(a.id());
    return it != lr_.end() && it->second == b.id();
  }
  bool block(BlockId a, BlockId b) const {
    auto it = blocks_.find(a);
    return it != blocks_.end() && it->second == b;
  }
  bool def(ValId a, ValId b) { return pair_values(a, b, lr_, rl_); }

  bool inst(const IrInst& a, const IrInst& b) {
    if (a.index() != b.index()) return false;
    if (const auto* x = inst_as<inst::BinOp>(a)) {
      const auto* y = inst_as<inst::BinOp>(b);
      return x->op == y->op && x->ty == y->ty && op(x->lhs, y->lhs) && op(x->rhs, y->rhs) && def(x->dst, y->dst);
    }
    if (const auto* x = inst_as<inst::Cast>(a)) {
      const auto* y = inst_as<inst::Cast>(b);
      return x->kind == y->kind && x->from == y->from && x->to == y->to && op(x->src, y->src) && def(x->dst, y->dst);
    }
    if (const auto* x = inst_as<inst::Neg>(a)) {
      const auto* y = inst_as<inst::Neg>(b);
      return x->ty == y->ty && op(x->src, y->src) && def(x->dst, y->dst);
    }
    if (const auto* x = inst_as<inst::Not>(a)) {
      const auto* y = inst_as<inst::Not>(b);
      return x->ty == y->ty && op(x->src, y->src) && def(x->dst, y->dst);
    }
    if (const auto* x = inst_as<inst::Alloca>(a)) {
      const auto* y = inst_as<inst::Alloca>(b);
      return x->size == y->size && x->align == y->align && x->ty == y->ty && def(x->dst, y->dst);
    }
    if (const auto* x = inst_as<inst::DynAlloca>(a)) {
      const auto* y = inst_as<inst::DynAlloca>(b);
      return op(x->size, y->size) && def(x->dst, y->dst);
    }
    if (const auto* x = inst_as<inst::SaveSP>(a)) return def(x->dst, inst_as<inst::SaveSP>(b)->dst);
    if (const auto* x = inst_as<inst::RestoreSP>(a)) return op(x->sp, inst_as<inst::RestoreSP>(b)->sp);
    if (const auto* x = inst_as<inst::Load>(a)) {
      const auto* y = inst_as<inst::Load>(b);
      return x->ty == y->ty && x->noalias == y->noalias && x->is_volatile == y->is_volatile && op(x->ptr, y->ptr) &&
             def(x->dst, y->dst);
    }
    if (const auto* x = inst_as<inst::Store>(a)) {
      const auto* y = inst_as<inst::Store>(b);
      return x->ty == y->ty && x->noalias == y->noalias && x->is_volatile == y->is_volatile && op(x->val, y->val) &&
             op(x->ptr, y->ptr);
    }
    if (const auto* x = inst_as<inst::Gep>(a)) {
      const auto* y = inst_as<inst::Gep>(b);
      return x->stride == y->stride && x->ty == y->ty && op(x->base, y->base) && op(x->offset, y->offset) &&
             def(x->dst, y->dst);
    }
    if (const auto* x = inst_as<inst::GlobalAddr>(a)) {
      const auto* y = inst_as<inst::GlobalAddr>(b);
      return x->name == y->name && def(x->dst, y->dst);
    }
    if (const auto* x = inst_as<inst::StdArgBase>(a)) {
      const auto* y = inst_as<inst::StdArgBase>(b);
      return x->named_bytes == y->named_bytes && def(x->dst, y->dst);
    }
    if (const auto* x = inst_as<inst::Call>(a)) return call(*x->data, *inst_as<inst::Call>(b)->data);
    if (const auto* x = inst_as<inst::Phi>(a)) {
      const auto* y = inst_as<inst::Phi>(b);
      if (x->ty != y->ty || x->args.size() != y->args.size() || !def(x->dst, y->dst)) return false;
      for (const auto& in : x->args) {
        auto pb = blocks_.find(in.block);
        if (pb == blocks_.end()) return false;
        bool found = false;
        for (const auto& other : y->args) found = found || (other.block == pb->second && op(in.value, other.value));
        if (!found) return false;
      }
      return true;
    }
    if (const auto* x = inst_as<inst::Asm>(a)) {
      const AsmData& p = *x->data;
      const AsmData& q = *inst_as<inst::Asm>(b)->data;
      if (p.templ != q.templ || p.clobbers != q.clobbers || p.is_volatile != q.is_volatile ||
          p.unresolved_pc_equate != q.unresolved_pc_equate || p.outputs.size() != q.outputs.size() ||
          p.inputs.size() != q.inputs.size())
        return false;
      for (std::size_t k = 0; k < p.inputs.size(); ++k)
        if (p.inputs[k].constraint != q.inputs[k].constraint || !op(p.inputs[k].operand, q.inputs[k].operand))
          return false;
      for (std::size_t k = 0; k < p.outputs.size(); ++k)
        if (p.outputs[k].constraint != q.outputs[k].constraint || p.outputs[k].ty != q.outputs[k].ty ||
            !def(p.outputs[k].value, q.outputs[k].value))
          return false;
      return true;
    }
    return true;  // nop
  }

  bool call(const CallData& p, const CallData& q) {
    if (p.ret_ty != q.ret_ty || p.conv != q.conv || p.param_tys != q.param_tys || p.args.size() != q.args.size() ||
        p.regcall_regs != q.regcall_regs || p.fn_name.has_value() != q.fn_name.has_value())
      return false;
    if (p.fn_name) {
      bool same = *p.fn_name == *q.fn_name || (*p.fn_name == r_.name && *q.fn_name == c_.name);
      if (!same) return false;
    } else if (!op(p.func, q.func)) {
      return false;
    }
    for (std::size_t k = 0; k < p.args.size(); ++k)
      if (!op(p.args[k], q.args[k])) return false;
    if (p.dst.has_value() != q.dst.has_value()) return false;
    return !p.dst || def(*p.dst, *q.dst);
  }

  bool terminator(const IrTerminator& a, const IrTerminator& b) const {
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<term::Ret>(&a)) {
      const auto* y = std::get_if<term::Ret>(&b);
      if (x->value.has_value() != y->value.has_value()) return false;
      return !x->value || op(*x->value, *y->value);
    }
    if (const auto* x = std::get_if<term::Br>(&a)) {
      const auto* y = std::get_if<term::Br>(&b);
      return op(x->cond, y->cond) && block(x->then_bb, y->then_bb) && block(x->else_bb, y->else_bb);
    }
    if (const auto* x = std::get_if<term::Jmp>(&a)) return block(x->target, std::get_if<term::Jmp>(&b)->target);
    if (std::holds_alternative<term::Unreachable>(a)) return true;
    const auto* x = std::get_if<term::Switch>(&a);
    const auto* y = std::get_if<term::Switch>(&b);
    if (!op(x->val, y->val) || !block(x->default_bb, y->default_bb) || x->arms.size() != y->arms.size())
      return false;
    for (std::size_t k = 0; k < x->arms.size(); ++k)
      if (x->arms[k].value != y->arms[k].value || !block(x->arms[k].target, y->arms[k].target)) return false;
    return true;
  }

  // Every entry of each side's table, its key mapped through the pairing,
  // is in the other's with the same value.
  template <class Map>
  bool same_keyed(const Map& a, const Map& b) const {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
      auto p = lr_.find(k);
      if (p == lr_.end()) return false;
      auto o = b.find(p->second);
      if (o == b.end() || !(o->second == v)) return false;
    }
    for (const auto& [k, v] : b) {
      auto p = rl_.find(k);
      if (p == rl_.end() || !a.contains(p->second)) return false;
    }
    return true;
  }
  bool same_set(const HashSet<ValId>& a, const HashSet<ValId>& b) const {
    if (a.size() != b.size()) return false;
    for (ValId v : a) {
      auto p = lr_.find(v);
      if (p == lr_.end() || !b.contains(p->second)) return false;
    }
    for (ValId v : b) {
      auto p = rl_.find(v);
      if (p == rl_.end() || !a.contains(p->second)) return false;
    }
    return true;
  }

  const IrFunction& r_;
  const IrFunction& c_;
  HashMap<ValId, ValId> lr_, rl_;
  HashMap<BlockId, BlockId> blocks_;
};

// A hash of what FoldPairing compares that does not depend on value and
// block numbers: equal for any two functions it finds identical, so only
// functions of one body hash need comparing.
std::size_t body_hash(const IrFunction& f) {
  std::size_t h = 0;
  auto mix = [&h](std::size_t v) { h = (h ^ v) * 0x100000001b3ull; };
  const std::hash<std::string> text;
  auto operand = [&](const IrOperand& o) { mix(o.is_const() ? static_cast<std::size_t>(o.constant()) * 2 + 1 : 0); };
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      mix(i.index());
      if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
        mix(text(g->name));
      } else if (const auto* c = inst_as<inst::Call>(i)) {
        // Not the callee's name: a call of the function itself pairs with
        // a call of its twin.
        mix(c->data->args.size());
        for (const auto& a : c->data->args) operand(a);
      } else if (const auto* a = inst_as<inst::Asm>(i)) {
        mix(text(a->data->templ));
      } else if (const auto* x = inst_as<inst::BinOp>(i)) {
        mix(static_cast<std::size_t>(x->op));
        operand(x->lhs);
        operand(x->rhs);
      } else if (const auto* l = inst_as<inst::Load>(i)) {
        mix(static_cast<std::size_t>(l->ty));
      } else if (const auto* st = inst_as<inst::Store>(i)) {
        operand(st->val);
      }
    }
    mix(b.term.index());
  }
  return h;
}

// Whether f can stand as a thunk calling its twin: its parameters come in
// the ordinary places and it takes no variable arguments.
bool thunk_possible(const IrFunction& f) {
  return f.param_regs.empty() && !ir::uses_stdarg_base(f) && !f.saveds && f.conv != IrCallConv::Interrupt &&
         !f.returns_twice;
}

}  // namespace

bool fold_identical_functions(IrModule& m) {
  const HashSet<std::string> taken = support::address_taken_set(m);
  std::vector<FoldShape> order;
  boost::unordered_flat_map<FoldShape, std::vector<std::size_t>, FoldShapeHash> groups;
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    const IrFunction& f = m.functions[k];
    if (f.blocks.empty() || f.weak || f.section) continue;
    FoldShape s;
    for (const auto& p : f.params) s.params.push_back(p.ty);
    for (const auto& b : f.blocks) s.counts.push_back(b.insts.size());
    s.saveds = f.saveds;
    s.conv = f.conv;
    s.ret = f.ret_ty;
    auto [it, fresh] = groups.try_emplace(s);
    if (fresh) order.push_back(s);
    it->second.push_back(k);
  }
  // A folded function whose address is taken must stay as a thunk.
  auto may_fold = [&](const IrFunction& f) { return !taken.contains(f.name) || thunk_possible(f); };
  HashMap<std::string, std::string> fold;
  std::vector<std::string> fold_order;
  for (const auto& s : order) {
    const auto& members = groups.find(s)->second;
    if (members.size() < 2) continue;
    // The survivors so far, by body hash: a candidate meets only those of
    // its own hash, in the order the group's survivors came.
    boost::unordered_flat_map<std::size_t, std::vector<std::size_t>> reps_of;
    for (std::size_t c : members) {
      const IrFunction& cf = m.functions[c];
      bool matched = false;
      std::vector<std::size_t>& reps = reps_of[body_hash(cf)];
      for (std::size_t& r : reps) {
        const IrFunction& rf = m.functions[r];
        if (rf.external && cf.external) continue;
        const bool into_candidate = cf.external && !rf.external;
        if (!may_fold(into_candidate ? rf : cf)) continue;
        if (!FoldPairing(rf, cf).identical()) continue;
        if (into_candidate) {
          fold[rf.name] = cf.name;
          fold_order.push_back(rf.name);
          r = c;
        } else {
          fold[cf.name] = rf.name;
          fold_order.push_back(cf.name);
        }
        matched = true;
        break;
      }
      if (!matched) reps.push_back(c);
    }
  }
  if (fold.empty()) return false;
  HashMap<std::string, std::string> resolved;
  for (const auto& from : fold_order) {
    HashSet<std::string> seen{from};
    std::string to = fold.find(from)->second;
    for (auto it = fold.find(to); it != fold.end() && seen.insert(to).second; it = fold.find(to)) to = it->second;
    resolved[from] = to;
  }
  // Names whose address stays their own: the thunks.
  HashMap<std::string, std::string> renamed;
  for (const auto& [from, to] : resolved)
    if (!taken.contains(from)) renamed[from] = to;
  for (auto& f : m.functions)
    for (auto& b : f.blocks)
      for (auto& i : b.insts) {
        if (auto* c = inst_as<inst::Call>(i)) {
          if (c->data->fn_name)
            if (auto it = resolved.find(*c->data->fn_name); it != resolved.end()) c->data->fn_name = it->second;
        } else if (auto* a = inst_as<inst::Asm>(i)) {
          if (!renamed.empty()) a->data->templ = rename_asm_symbols(a->data->templ, renamed);
        } else if (auto* g = inst_as<inst::GlobalAddr>(i)) {
          if (auto it = renamed.find(g->name); it != renamed.end()) g->name = it->second;
        }
      }
  for (auto& g : m.globals)
    for (auto& r : g.relocs)
      if (auto it = renamed.find(r.symbol); it != renamed.end()) r.symbol = it->second;
  for (const auto& from : fold_order) {
    const std::string& to = resolved.find(from)->second;
    if (m.fastcall_functions.contains(from)) m.fastcall_functions.insert(to);
    if (auto sig = m.register_signatures.find(from); sig != m.register_signatures.end() &&
                                                     !m.register_signatures.contains(to)) {
      auto copy = sig->second;
      m.register_signatures.emplace(to, std::move(copy));
    }
  }
  const auto at = support::function_positions(m);
  for (const auto& [from, to] : resolved)
    if (taken.contains(from)) {
      IrFunction& f = m.functions[at.find(from)->second];
      pipeline::make_thunk(f, m.functions[at.find(to)->second]);
    }
  std::erase_if(m.functions, [&](const IrFunction& f) { return renamed.contains(f.name); });
  return true;
}

}  // namespace cc_core::lto
