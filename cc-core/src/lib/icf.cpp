// Identical function folding: functions equal up to the renaming of values
// and blocks (and the exchange of i32 and u32 where the bits cannot differ)
// become thunks that call the function they equal, and their callers are
// redirected.
//
// Pairs are compared position by position with two-way block and value
// maps; casts between i32 and u32 are transparent (their result is another
// name for their source). Only functions of one body key are compared: the
// key hashes what every equal pair shares (instruction kinds, operators,
// constants, symbols, the block shape), so a module of many functions of
// one shape is not compared pair by pair.
#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/unref_static_dce/unref_static_dce.hpp"

namespace cc_core::pipeline {
namespace {

bool is_32(IrType t) {
  return t == IrType::I32 || t == IrType::U32;
}
// Other types must agree exactly. For integers narrower than 32 bits the signedness decides how
// they widen, so they cannot be exchanged as i32 and u32 can.
bool type_match(IrType a, IrType b) {
  return a == b || (is_32(a) && is_32(b));
}

// A cast between the two 32-bit types changes no bits, so it can be seen through. A cast with any
// other type on either side stays a real instruction and is compared by insts_match.
bool transparent_cast(const IrInst& i) {
  const auto* c = inst_as<inst::Cast>(i);
  if (!c) return false;
  bool kind = c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext ||
              c->kind == IrCastKind::Trunc || c->kind == IrCastKind::Bitcast;
  return kind && is_32(c->from) && is_32(c->to);
}

// These operators give the same 32 result bits whether the operands are read as signed or
// unsigned. The default refuses the rest, such as ordered comparison: the bits 0xFFFFFFFF are
// below 1 as i32 (-1) but above it as u32.
bool sign_agnostic(IrBinOp op) {
  switch (op) {
    case IrBinOp::Add:
    case IrBinOp::Sub:
    case IrBinOp::Mul:
    case IrBinOp::And:
    case IrBinOp::Or:
    case IrBinOp::Xor:
    case IrBinOp::Shl:
    case IrBinOp::CmpEq:
    case IrBinOp::CmpNe:
      return true;
    default:
      return false;
  }
}

// The correspondence built up for one pair of functions, v and i. The alias maps lead from the
// result of a transparent cast to its source; such results are never bound in vv, so operands must
// be resolved before they are looked up.
struct PairMaps {
  HashMap<BlockId, BlockId> bv, bi;  // v -> i, i -> v
  HashMap<ValId, ValId> vv, vi;
  HashMap<ValId, IrOperand> alias_v, alias_i;

  // Accepts a pair only if neither side is already paired with something else. After bind(1, 5), a
  // bind(2, 5) fails on the way back, since 5 belongs to 1; with the forward map alone, two
  // different values could pass for one. A failed bind may leave one half entered, so the maps
  // must be dropped then, as pair_equal does by returning.
  template <class K>
  static bool bind(HashMap<K, K>& fwd, HashMap<K, K>& back, K a, K b) {
    auto [f, nf] = fwd.try_emplace(a, b);
    if (!nf && f->second != b) return false;
    auto [r, nr] = back.try_emplace(b, a);
    if (!nr && r->second != a) return false;
    return true;
  }
  // Follows a chain of casts to its first source: with 7 -> 4 and 4 -> 2, value 7 resolves to 2.
  // The source may also be a constant, which ends the walk. The limit of 64 steps makes the loop
  // end even if the aliases form a circle.
  static IrOperand resolve(const HashMap<ValId, IrOperand>& alias, IrOperand op) {
    for (int n = 0; n < 64 && op.is_value(); ++n) {
      auto it = alias.find(op.id());
      if (it == alias.end()) break;
      op = it->second;
    }
    return op;
  }
  // Constants match by their number and values by their pairing; a constant never matches a value.
  // The look in vv alone is enough because bind has already kept the pairing one to one.
  bool operands(IrOperand a, IrOperand b) const {
    a = resolve(alias_v, a);
    b = resolve(alias_i, b);
    if (a.is_const() && b.is_const()) return a.constant() == b.constant();
    if (a.is_value() && b.is_value()) {
      auto it = vv.find(a.id());
      return it != vv.end() && it->second == b.id();
    }
    return false;
  }
  bool block(BlockId a, BlockId b) const {
    auto it = bv.find(a);
    return it != bv.end() && it->second == b;
  }
};

// Returns what is left of a block to compare and enters its transparent casts in alias. The
// pointers lead into b.insts, so the block must not change while the list is in use.
std::vector<const IrInst*> listed(const IrBlock& b, HashMap<ValId, IrOperand>& alias) {
  std::vector<const IrInst*> out;
  for (const auto& i : b.insts) {
    if (inst_as<inst::Nop>(i)) continue;
    if (transparent_cast(i)) {
      const auto* c = inst_as<inst::Cast>(i);
      // The source is resolved only as far as the casts seen so far. A source defined by a cast in
      // a later block stays as it is here, and the lookup at the time of use finishes the chain.
      alias[c->dst] = PairMaps::resolve(alias, c->src);
      continue;
    }
    out.push_back(&i);
  }
  return out;
}

// Compares one listed instruction of each function. It needs the complete maps of both functions,
// because a phi can use a value defined further on.
bool insts_match(const PairMaps& pm, const IrInst& a, const IrInst& b) {
  // Both hold the same kind from here on, so each inst_as on b below succeeds when the one on a
  // did.
  if (a.index() != b.index()) return false;
  if (const auto* x = inst_as<inst::BinOp>(a)) {
    const auto* y = inst_as<inst::BinOp>(b);
    bool ok = (x->ty == y->ty && x->op == y->op) ||
              (is_32(x->ty) && is_32(y->ty) && x->op == y->op && sign_agnostic(x->op));
    return ok && pm.operands(x->lhs, y->lhs) && pm.operands(x->rhs, y->rhs);
  }
  if (const auto* x = inst_as<inst::Cast>(a)) {
    const auto* y = inst_as<inst::Cast>(b);
    if (x->kind != y->kind) return false;
    // In a widening the source type must be the same, as it fixes the extension, while the result
    // may be i32 in one and u32 in the other. A truncation is the reverse: it keeps only low bits,
    // so its 32-bit source may differ in sign but its result type may not. The remaining casts
    // need both types equal.
    if (x->kind == IrCastKind::Sext || x->kind == IrCastKind::Zext) {
      if (x->from != y->from || !type_match(x->to, y->to)) return false;
    } else if (x->kind == IrCastKind::Trunc) {
      if (!type_match(x->from, y->from) || x->to != y->to) return false;
    } else if (x->from != y->from || x->to != y->to) {
      return false;
    }
    return pm.operands(x->src, y->src);
  }
  if (const auto* x = inst_as<inst::Neg>(a)) {
    const auto* y = inst_as<inst::Neg>(b);
    return type_match(x->ty, y->ty) && pm.operands(x->src, y->src);
  }
  if (const auto* x = inst_as<inst::Not>(a)) {
    const auto* y = inst_as<inst::Not>(b);
    return type_match(x->ty, y->ty) && pm.operands(x->src, y->src);
  }
  if (const auto* x = inst_as<inst::Alloca>(a)) {
    const auto* y = inst_as<inst::Alloca>(b);
    // The frame layout shares the space of objects by their scopes: one
    // body serves both only when those agree as well.
    return x->size == y->size && x->align == y->align && x->ty == y->ty && x->scope == y->scope;
  }
  if (const auto* x = inst_as<inst::DynAlloca>(a))
    return pm.operands(x->size, inst_as<inst::DynAlloca>(b)->size);
  if (const auto* x = inst_as<inst::RestoreSP>(a))
    return pm.operands(x->sp, inst_as<inst::RestoreSP>(b)->sp);
  if (inst_as<inst::SaveSP>(a)) return true;
  // The accessed type must be identical here, even between i32 and u32, and so must the volatile
  // and noalias marks, since the one body that stays serves both functions.
  if (const auto* x = inst_as<inst::Load>(a)) {
    const auto* y = inst_as<inst::Load>(b);
    return x->ty == y->ty && x->is_volatile == y->is_volatile && x->noalias == y->noalias &&
           pm.operands(x->ptr, y->ptr);
  }
  if (const auto* x = inst_as<inst::Store>(a)) {
    const auto* y = inst_as<inst::Store>(b);
    return x->ty == y->ty && x->is_volatile == y->is_volatile && x->noalias == y->noalias &&
           pm.operands(x->ptr, y->ptr) && pm.operands(x->val, y->val);
  }
  if (const auto* x = inst_as<inst::Gep>(a)) {
    const auto* y = inst_as<inst::Gep>(b);
    return x->stride == y->stride && x->ty == y->ty && pm.operands(x->base, y->base) &&
           pm.operands(x->offset, y->offset);
  }
  if (const auto* x = inst_as<inst::GlobalAddr>(a))
    return x->name == inst_as<inst::GlobalAddr>(b)->name;
  if (const auto* x = inst_as<inst::StdArgBase>(a))
    return x->named_bytes == inst_as<inst::StdArgBase>(b)->named_bytes;
  // Arguments are matched by position. The result may differ between i32 and u32, but the
  // parameter types, the convention and the callee's name must be equal. Two bodies that call
  // different functions therefore match only once those names have been made one by an earlier
  // sweep.
  if (const auto* x = inst_as<inst::Call>(a)) {
    const CallData& p = *x->data;
    const CallData& q = *inst_as<inst::Call>(b)->data;
    if (!type_match(p.ret_ty, q.ret_ty) || p.conv != q.conv || p.fn_name != q.fn_name ||
        p.param_tys != q.param_tys || !pm.operands(p.func, q.func) ||
        p.args.size() != q.args.size())
      return false;
    for (std::size_t k = 0; k < p.args.size(); ++k)
      if (!pm.operands(p.args[k], q.args[k])) return false;
    return true;
  }
  // Incoming edges are compared in their stored order, so two phis with the same edges listed
  // differently do not match. That misses a fold but never makes a wrong one.
  if (const auto* x = inst_as<inst::Phi>(a)) {
    const auto* y = inst_as<inst::Phi>(b);
    if (!type_match(x->ty, y->ty) || x->args.size() != y->args.size()) return false;
    for (std::size_t k = 0; k < x->args.size(); ++k)
      if (!pm.operands(x->args[k].value, y->args[k].value) ||
          !pm.block(x->args[k].block, y->args[k].block))
        return false;
    return true;
  }
  return false;  // asm never reaches here; nop is not listed
}

// Successors are compared through the block pairs, so the block numbers themselves may differ.
// What is left after the other tests is taken to be a switch, whose arms must agree in order,
// value and target.
bool terms_match(const PairMaps& pm, const IrTerminator& a, const IrTerminator& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<term::Ret>(&a)) {
    const auto* y = std::get_if<term::Ret>(&b);
    if (x->value.has_value() != y->value.has_value()) return false;
    return !x->value || pm.operands(*x->value, *y->value);
  }
  if (const auto* x = std::get_if<term::Br>(&a)) {
    const auto* y = std::get_if<term::Br>(&b);
    return pm.operands(x->cond, y->cond) && pm.block(x->then_bb, y->then_bb) &&
           pm.block(x->else_bb, y->else_bb);
  }
  if (const auto* x = std::get_if<term::Jmp>(&a))
    return pm.block(x->target, std::get_if<term::Jmp>(&b)->target);
  if (std::holds_alternative<term::Unreachable>(a)) return true;
  const auto* x = std::get_if<term::Switch>(&a);
  const auto* y = std::get_if<term::Switch>(&b);
  if (!pm.operands(x->val, y->val) || !pm.block(x->default_bb, y->default_bb) ||
      x->arms.size() != y->arms.size())
    return false;
  for (std::size_t k = 0; k < x->arms.size(); ++k)
    if (x->arms[k].value != y->arms[k].value || !pm.block(x->arms[k].target, y->arms[k].target))
      return false;
  return true;
}

// Asks whether v may become a thunk for i. Cheap properties are tested first; then one pass pairs
// blocks, parameters and results by position, and a second pass compares what the instructions do
// with them.
bool pair_equal(const IrFunction& v, std::size_t vi, const IrFunction& i, std::size_t ii) {
  // An external function is never folded into a static one. Between two of the same linkage the
  // earlier one keeps its body: function 3 may fold into 1, but not 1 into 3. So at most one
  // direction of a pair can succeed, and two functions never become thunks of each other.
  if (!i.external && v.external) return false;
  if (i.external == v.external && !(ii < vi)) return false;
  if (v.conv != i.conv || v.section != i.section || v.noreturn != i.noreturn) return false;
  if (v.params.size() != i.params.size() || v.blocks.size() != i.blocks.size()) return false;
  // Allocas are compared by scope number, which means the same in both functions only if the scope
  // trees are equal.
  if (!(v.scope_parents == i.scope_parents)) return false;
  for (std::size_t k = 0; k < v.params.size(); ++k)
    if (v.params[k].ty != i.params[k].ty) return false;
  // A static v may differ from i in i32 against u32 as its result; an external v must return
  // exactly the same type.
  if (v.external ? v.ret_ty != i.ret_ty : !type_match(v.ret_ty, i.ret_ty)) return false;
  PairMaps pm;
  for (std::size_t k = 0; k < v.blocks.size(); ++k)
    if (!PairMaps::bind(pm.bv, pm.bi, v.blocks[k].id, i.blocks[k].id)) return false;
  for (std::size_t k = 0; k < v.params.size(); ++k)
    if (!PairMaps::bind(pm.vv, pm.vi, v.params[k].id, i.params[k].id)) return false;
  std::vector<std::vector<const IrInst*>> lv, li;
  // All results are bound and all casts entered before any operand is compared. In one combined
  // pass a loop's phi would look up a value of a later block that has no partner yet, and equal
  // loops would be refused.
  for (std::size_t k = 0; k < v.blocks.size(); ++k) {
    lv.push_back(listed(v.blocks[k], pm.alias_v));
    li.push_back(listed(i.blocks[k], pm.alias_i));
    if (lv.back().size() != li.back().size()) return false;
    for (std::size_t n = 0; n < lv.back().size(); ++n) {
      auto dv = ir::inst_dst(*lv.back()[n]);
      auto di = ir::inst_dst(*li.back()[n]);
      if (dv.has_value() != di.has_value()) return false;
      if (!dv) continue;
      // A result without a recorded type cannot be shown to match, so the pair is refused.
      auto tv = v.value_types.find(*dv);
      auto ti = i.value_types.find(*di);
      if (tv == v.value_types.end() || ti == i.value_types.end() ||
          !type_match(tv->second, ti->second))
        return false;
      if (!PairMaps::bind(pm.vv, pm.vi, *dv, *di)) return false;
    }
  }
  for (std::size_t k = 0; k < v.blocks.size(); ++k) {
    for (std::size_t n = 0; n < lv[k].size(); ++n)
      if (!insts_match(pm, *lv[k][n], *li[k][n])) return false;
    if (!terms_match(pm, v.blocks[k].term, i.blocks[k].term)) return false;
  }
  return true;
}

// What pair_equal requires alike of two functions, hashed: the convention,
// the parameter and block counts, and per block the listed instructions'
// kinds, operators, resolved constant operands, symbols and callees, and the
// terminator's kind and arm values. Types are left out (i32 and u32 may
// pair), and so are value and block numbers.
std::size_t body_key(const IrFunction& f) {
  // All blocks are listed before anything is hashed, so that an operand can be resolved through a
  // cast that stands in a later block.
  std::size_t h = 0;
  auto mix = [&h](std::size_t v) { h = (h ^ v) * 0x100000001b3ull; };
  const std::hash<std::string> text;
  HashMap<ValId, IrOperand> alias;
  std::vector<std::vector<const IrInst*>> lists;
  for (const auto& b : f.blocks) lists.push_back(listed(b, alias));
  auto operand = [&](IrOperand o) {
    o = PairMaps::resolve(alias, o);
    // A constant gives an odd number and a value always gives 2, so the two are never mixed in
    // alike: constant 0 gives 1, constant 3 gives 7. Which value it is must stay out of the key,
    // since equal functions may number their values differently.
    mix(o.is_const() ? static_cast<std::size_t>(o.constant()) * 2 + 1 : 2);
  };
  mix(static_cast<std::size_t>(f.conv));
  mix(f.params.size());
  mix(f.blocks.size());
  for (std::size_t k = 0; k < f.blocks.size(); ++k) {
    mix(lists[k].size());
    for (const IrInst* i : lists[k]) {
      // Kinds without a branch below, such as loads and casts, add only their index. Leaving a
      // detail out merely costs a comparison in pair_equal; adding one in which equal functions
      // may differ, such as an i32 or u32 type, would hide real twins.
      mix(i->index());
      if (const auto* x = inst_as<inst::BinOp>(*i)) {
        mix(static_cast<std::size_t>(x->op));
        operand(x->lhs);
        operand(x->rhs);
      } else if (const auto* g = inst_as<inst::GlobalAddr>(*i)) {
        mix(text(g->name));
      } else if (const auto* c = inst_as<inst::Call>(*i)) {
        mix(c->data->fn_name ? text(*c->data->fn_name) : 0);
        for (const auto& a : c->data->args) operand(a);
      } else if (const auto* st = inst_as<inst::Store>(*i)) {
        operand(st->val);
      }
    }
    const IrTerminator& t = f.blocks[k].term;
    mix(t.index());
    if (const auto* sw = std::get_if<term::Switch>(&t))
      for (const auto& a : sw->arms) mix(static_cast<std::size_t>(a.value));
  }
  return h;
}

}  // namespace

// Replaces the body of v by a single call of target that passes the parameters on. The name,
// signature, linkage and convention of v stay, so references to it remain valid.
void make_thunk(IrFunction& v, const IrFunction& target) {
  ValId maxp = 0;
  for (const auto& p : v.params) maxp = std::max(maxp, p.id);
  std::optional<ValId> dst;
  // The result takes the first number above the parameters: with parameters 1 and 2 it is 3 and
  // next_value becomes 4. For a void function next_value is 3.
  if (v.ret_ty != IrType::Void) dst = maxp + 1;
  std::vector<IrOperand> args;
  std::vector<IrType> tys;
  for (const auto& p : v.params) {
    args.push_back(IrOperand::v(p.id));
    tys.push_back(p.ty);
  }
  IrBlock b;
  b.id = 0;
  b.insts.push_back(ir::make_call_inst(dst, v.ret_ty, v.conv, IrOperand::c(0), target.name,
                                       std::move(args), std::move(tys)));
  // The block's line list gets one entry for its one instruction; 0 stands for no source line.
  b.lines.push_back(0);
  // Tested before the result, so a noreturn function with a result type also ends in Unreachable.
  if (v.noreturn)
    b.term = term::Unreachable{};
  else if (dst)
    b.term = term::Ret{IrOperand::v(*dst)};
  else
    b.term = term::Ret{};
  // Everything recorded about the old body goes with it. Value numbers start afresh after the
  // parameters, so a leftover entry for value 3 would now describe the result of the call.
  v.blocks.clear();
  v.blocks.push_back(std::move(b));
  v.value_types.clear();
  for (const auto& p : v.params) v.value_types[p.id] = p.ty;
  ValId last = maxp;
  if (dst) {
    v.value_types[*dst] = v.ret_ty;
    last = *dst;
  }
  v.next_value = last + 1;
  v.param_regs.clear();
  v.iv_pointer_values.clear();
  v.iv_rewrites.clear();
  v.iv_rewrites_late.clear();
  v.range_facts.clear();
  v.param_slots.clear();
  v.local_vars.clear();
  v.block_lines.clear();
  v.term_lines.clear();
}

// Decides whether a function may take part at all, either as the thunk or as the body that stays.
// Names on both sides of an alias are protected by the caller.
bool is_fold_candidate(const HashSet<std::string>& protected_names, const IrFunction& f) {
  if (f.weak || f.saveds || f.returns_twice || f.conv == IrCallConv::Interrupt) return false;
  if (ir::uses_stdarg_base(f)) return false;
  if (!f.param_regs.empty()) return false;
  if (protected_names.contains(f.name)) return false;
  // A single block needs at least three instructions besides nops, since a thunk is itself a call
  // and a terminator. Functions of several blocks have no such minimum. A thunk made by make_thunk
  // holds one instruction, so it is not a candidate in the next sweep.
  if (f.blocks.size() <= 1) {
    if (f.blocks.size() != 1) return false;
    std::size_t real = 0;
    for (const auto& i : f.blocks[0].insts) real += inst_as<inst::Nop>(i) == nullptr;
    if (real < 3) return false;
  }
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      // insts_match has no case for asm and relies on this test to keep it out.
      if (inst_as<inst::Asm>(i)) return false;
      // A function that calls itself by name or takes its own address is left alone.
      if (const auto* c = inst_as<inst::Call>(i); c && c->data->fn_name == f.name) return false;
      if (const auto* g = inst_as<inst::GlobalAddr>(i); g && g->name == f.name) return false;
    }
  }
  return true;
}

// Returns whether anything was folded. Each sweep first picks all its pairs, then redirects the
// callers, and only then overwrites bodies, because pair_equal has to read them unchanged.
bool fold_identical_functions(IrModule& m, bool prune) {
  if (!m.asm_blocks.empty() || m.functions.size() < 2) return false;
  HashSet<std::string> protected_names;
  for (const auto& [a, b] : m.aliases) {
    protected_names.insert(a);
    protected_names.insert(b);
  }
  bool any = false;
  // The second sweep finds twins made by the first. If a calls f, b calls g, and g is folded into
  // f, then b also calls f afterwards and may now equal a.
  for (int sweep = 0; sweep < 2; ++sweep) {
    // Counted anew in each sweep, and the tables with it, as pruning may have removed functions
    // and shifted the positions.
    const std::size_t n = m.functions.size();
    std::vector<std::optional<std::size_t>> folded(n);
    std::vector<char> cand(n);
    for (std::size_t k = 0; k < n; ++k)
      cand[k] = is_fold_candidate(protected_names, m.functions[k]);
    // The candidates of each body key, in module order: a function's twin,
    // the first of them that pairs, is the one the whole module would give.
    std::vector<std::size_t> key(n);
    HashMap<std::size_t, std::vector<std::size_t>> of_key;
    // Keys are computed again in each sweep because redirected calls change the callee names they
    // hash. A function that is not a candidate has no list and is skipped before its key is used.
    for (std::size_t k = 0; k < n; ++k)
      if (cand[k]) of_key[key[k] = body_key(m.functions[k])].push_back(k);
    bool folded_any = false;
    for (std::size_t v = 0; v < n; ++v) {
      if (!cand[v] || folded[v]) continue;
      // The lookup always succeeds: v is a candidate, so it stands in the list of its own key.
      for (std::size_t i : of_key.find(key[v])->second) {
        // A function already chosen to become a thunk is not taken as a target.
        if (i == v || folded[i] || !cand[i]) continue;
        if (pair_equal(m.functions[v], v, m.functions[i], i)) {
          folded[v] = i;
          folded_any = true;
          break;
        }
      }
    }
    if (!folded_any) break;
    any = true;
    HashMap<std::string, std::string> renames;
    for (std::size_t v = 0; v < n; ++v)
      if (folded[v]) renames[m.functions[v].name] = m.functions[*folded[v]].name;
    // Only calls that name their callee are redirected. An address taken with GlobalAddr keeps the
    // old name and reaches the thunk, so the two functions still have separate addresses. Folded
    // functions are skipped, as their bodies are about to be replaced.
    for (std::size_t k = 0; k < n; ++k) {
      if (folded[k]) continue;
      for (auto& b : m.functions[k].blocks)
        for (auto& i : b.insts)
          if (auto* c = inst_as<inst::Call>(i); c && c->data->fn_name)
            if (auto it = renames.find(*c->data->fn_name); it != renames.end())
              c->data->fn_name = it->second;
    }
    for (std::size_t v = 0; v < n; ++v)
      if (folded[v]) make_thunk(m.functions[v], m.functions[*folded[v]]);
    // Once its callers are redirected, a folded static may have no reference left, and its thunk
    // can go as well.
    if (prune) unref_static_dce::prune_unreferenced_statics(m);
  }
  return any;
}

}  // namespace cc_core::pipeline
