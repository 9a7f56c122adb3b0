// Return facts and call-result propagation: the facts of what functions
// return, learnt from their control-flow graphs within a work budget, their
// use at qualifying call sites, the folding of calls of functions that
// trivially return a constant, and the dropping of results nobody reads and
// of parameters nothing reads.
#include "opt/return_facts/return_facts.hpp"

#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/lto/passes.hpp"
#include "cc-core/sccp.hpp"
#include "opt/argument_exclusions/argument_exclusions.hpp"
#include "opt/dce/dce.hpp"
#include "opt/devirt/devirt.hpp"

namespace cc_core::return_facts {
namespace {

// A charge that does not fit leaves the budget as it was: with 3 left, a charge of 5 fails and 3
// remain, so a smaller charge could still succeed.
bool pay(std::uint64_t& budget, std::uint64_t n) {
  if (budget < n) return false;
  budget -= n;
  return true;
}

bool fact_return_type(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::I32 || t == IrType::U8 ||
         t == IrType::U16 || t == IrType::U32;
}

// Relies on CmpEq to CmpGe being consecutive in the enumeration. The type tested is that of the
// compared operands, not of the result.
bool small_integer_compare(const inst::BinOp& b) {
  return b.op >= IrBinOp::CmpEq && b.op <= IrBinOp::CmpGe && fact_return_type(b.ty);
}

// Names no fact may be learnt for: those defined twice and both names of
// every alias pair.
HashSet<std::string> excluded_names(const IrModule& m) {
  // A failed insertion means the name was seen before, which is how a second definition is found.
  HashSet<std::string> seen, out;
  for (const auto& f : m.functions)
    if (!seen.insert(f.name).second) out.insert(f.name);
  insert_pair_names(out, nullptr, m.aliases, nullptr);
  return out;
}

// A fact speaks for the body seen here, so definitions that another may replace, such as weak
// ones, are out, as are functions with special entry or return behaviour.
bool eligible(const IrFunction& f, const HashSet<std::string>& excluded) {
  return !f.saveds && !f.noreturn && !f.returns_twice && !f.weak && !f.external &&
         f.conv == IrCallConv::Fastcall && f.param_regs.empty() && fact_return_type(f.ret_ty) &&
         !excluded.contains(f.name);
}

std::vector<IrType> param_types(const IrFunction& f) {
  std::vector<IrType> out;
  out.reserve(f.params.size());
  for (const auto& p : f.params) out.push_back(p.ty);
  return out;
}

// Calls, inline assembly and the stack's own instructions: no fact is
// learnt across them.
bool calls_or_moves_stack(const IrInst& i) {
  switch (inst_kind(i)) {
    case IrInstKind::DynAlloca:
    case IrInstKind::SaveSP:
    case IrInstKind::RestoreSP:
    case IrInstKind::StdArgBase:
    case IrInstKind::Call:
    case IrInstKind::Asm:
      return true;
    default:
      return false;
  }
}

// Short differs from NoFact: NoFact settles one function and the analysis goes on, while Short
// means the budget ran out and compute_return_facts gives up altogether.
enum class Walk : std::uint8_t { Fact, NoFact, Short };

// The one constant every reachable return gives, by a depth-first walk
// that gives up on cycles, calls and stack effects.
Walk walk_returns(const IrFunction& f, std::uint64_t& budget, std::int64_t& value) {
  HashMap<BlockId, std::size_t> index;
  for (std::size_t i = 0; i < f.blocks.size(); ++i) index.emplace(f.blocks[i].id, i);
  std::vector<std::uint8_t> state(f.blocks.size(), 0);  // 0 new, 1 on path, 2 done
  // The walk starts at position 0, so the function must have a block; compute_return_facts skips
  // empty ones before calling. The flag in each pair marks the second visit, when all successors
  // are finished.
  std::vector<std::pair<std::size_t, bool>> stack{{0, false}};
  bool seen_ret = false;
  while (!stack.empty()) {
    auto [b, finished] = stack.back();
    stack.pop_back();
    if (!pay(budget, 1)) return Walk::Short;
    if (finished) {
      state[b] = 2;
      continue;
    }
    // Meeting a block that is still on the path closes a cycle, and a loop might never return. A
    // finished block is merely a join, as at the foot of an if/else, and is skipped.
    if (state[b] == 1) return Walk::NoFact;
    if (state[b] == 2) continue;
    state[b] = 1;
    // Pushed before the successors, this marker is popped after all of them, so the block counts
    // as on the path for exactly that long.
    stack.emplace_back(b, true);
    const IrBlock& blk = f.blocks[b];
    if (!pay(budget, blk.insts.size())) return Walk::Short;
    for (const auto& i : blk.insts)
      if (calls_or_moves_stack(i)) return Walk::NoFact;
    std::uint64_t cost = 0;
    if (const auto* r = std::get_if<term::Ret>(&blk.term)) {
      if (!r->value || !r->value->is_const()) return Walk::NoFact;
      // Constants are compared in the return type, so two that differ merely in bits the type
      // drops count as the same.
      const std::int64_t v = ir::normalize_to_type(r->value->constant(), f.ret_ty);
      // Returns of 1 on one path and 2 on another end the search here; the first return fixes the
      // value to match.
      if (seen_ret && v != value) return Walk::NoFact;
      value = v;
      seen_ret = true;
      continue;
    }
    // A path that ends without returning gives no value, so the function gets no fact.
    if (std::holds_alternative<term::Unreachable>(blk.term)) return Walk::NoFact;
    if (std::holds_alternative<term::Br>(blk.term)) cost = 2;
    else if (std::holds_alternative<term::Jmp>(blk.term)) cost = 1;
    else cost = std::get<term::Switch>(blk.term).arms.size() + 1;
    if (!pay(budget, cost)) return Walk::Short;
    for (BlockId s : ir::unique_successors(blk.term)) {
      auto it = index.find(s);
      // An edge to an id with no block leaves the graph unknown.
      if (it == index.end()) return Walk::NoFact;
      stack.emplace_back(it->second, false);
    }
  }
  return seen_ret ? Walk::Fact : Walk::NoFact;
}

// The fact of a one-block I32 function returning an ordered float
// comparison of two of its parameters, which is false for equal ones.
std::optional<ReturnFact> equal_args_fact(const IrFunction& f, std::uint64_t& budget, bool& stop) {
  // `stop` tells the caller that the budget ran out, which an empty result alone would not
  // distinguish from a function that has no such fact.
  if (!pay(budget, 1)) {
    stop = true;
    return std::nullopt;
  }
  if (f.ret_ty != IrType::I32 || f.blocks.size() != 1) return std::nullopt;
  const IrBlock& b = f.blocks.front();
  if (!pay(budget, f.params.size() + b.insts.size())) {
    stop = true;
    return std::nullopt;
  }
  const auto* r = std::get_if<term::Ret>(&b.term);
  if (!r || !r->value || !r->value->is_value()) return std::nullopt;
  const inst::BinOp* cmp = nullptr;
  // Apart from Nops the block may hold one instruction, and it must be the comparison; anything
  // more ends the search.
  for (const auto& i : b.insts) {
    if (inst_as<inst::Nop>(i)) continue;
    if (cmp) return std::nullopt;
    cmp = inst_as<inst::BinOp>(i);
    if (!cmp) return std::nullopt;
  }
  // Less-than and greater-than are false for equal operands and also for NaN, so x < x is 0
  // whatever x holds. CmpLe and CmpGe are 1 for equal numbers and therefore do not qualify.
  if (!cmp || (cmp->op != IrBinOp::CmpLt && cmp->op != IrBinOp::CmpGt) ||
      (cmp->ty != IrType::F32 && cmp->ty != IrType::F64) || !cmp->lhs.is_value() ||
      !cmp->rhs.is_value() || r->value->id() != cmp->dst)
    return std::nullopt;
  // The parameter must have the comparison's own type for its position to count.
  auto position = [&](ValId v) -> std::optional<std::uint32_t> {
    for (std::size_t k = 0; k < f.params.size(); ++k)
      if (f.params[k].id == v && f.params[k].ty == cmp->ty) return static_cast<std::uint32_t>(k);
    return std::nullopt;
  };
  auto a = position(cmp->lhs.id()), c = position(cmp->rhs.id());
  if (!a || !c) return std::nullopt;
  // The two positions are stored for the call site, which has to pass the same operand at both.
  return ReturnFact{ReturnFact::Kind::EqualArgsZero, *a, *c, param_types(f), 0, IrType::I32};
}

// Whether a direct call with a result... qualifies for its callee's fact;
// charges the arguments and parameter types. Short: none.
std::optional<bool> call_qualifies(const CallData& c, const ReturnFact& fact, std::uint64_t& budget,
                                   bool need_result) {
  // The charge comes first, so the comparison of the type lists below is already paid for. An
  // empty optional means the budget ran out, whereas false means the call does not match.
  if (!pay(budget, c.args.size() + c.param_tys.size())) return std::nullopt;
  if (need_result && !c.dst) return false;
  if (c.conv != IrCallConv::Fastcall && c.conv != IrCallConv::PureC) return false;
  // Return type, parameter types and argument count must all agree with the definition; a call
  // made through a different signature gets no fact.
  if (c.ret_ty != fact.ret_ty || c.param_tys != fact.param_tys ||
      c.args.size() != fact.param_tys.size())
    return false;
  if (fact.kind == ReturnFact::Kind::EqualArgsZero) {
    if (fact.first >= c.args.size() || fact.second >= c.args.size()) return false;
    // The operands themselves are compared: strcmp(p, p) qualifies, while strcmp(p, q) does not,
    // even if both pointers are equal at run time.
    if (!(c.args[fact.first] == c.args[fact.second])) return false;
  }
  return true;
}

// A call counts as direct when it carries a name and its function operand is the constant 0. With
// any other operand the name is not relied on.
const CallData* direct_call(const IrInst& i) {
  const auto* call = inst_as<inst::Call>(i);
  if (!call || !call->data->fn_name || !call->data->func.is_const() ||
      call->data->func.constant() != 0)
    return nullptr;
  return &*call->data;
}

// Rewrites the reads and leaves definitions alone, so callers must themselves remove whatever
// defined the values: one clears the call's destination, the other puts a Nop in its place.
void replace_everywhere(IrFunction& f, const HashMap<ValId, std::int64_t>& consts) {
  const HashMap<ValId, IrOperand> none;
  const dce::Replacements r(f, consts, none);
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) dce::rewrite_operands(i, r);
    dce::rewrite_operands(b.term, r);
  }
}

}  // namespace

// The leading and trailing lists are optional and a null one is skipped; both names of each alias
// pair go in regardless.
void insert_pair_names(HashSet<std::string>& set, const std::vector<std::string>* leading,
                       const std::vector<std::pair<std::string, std::string>>& aliases,
                       const std::vector<std::string>* trailing) {
  if (leading)
    for (const auto& n : *leading) set.insert(n);
  for (const auto& [a, b] : aliases) {
    set.insert(a);
    set.insert(b);
  }
  if (trailing)
    for (const auto& n : *trailing) set.insert(n);
}

HashMap<std::string, TrivialEntry> collect_trivial_returns(const IrModule& m) {
  HashSet<std::string> paired;
  insert_pair_names(paired, nullptr, m.aliases, nullptr);
  HashMap<std::string, TrivialEntry> out;
  for (const auto& f : m.functions) {
    const const_eval::TrivialReturn t = const_eval::trivial_constant_return(f);
    if (t.kind == const_eval::TrivialReturn::Kind::NotTrivial) continue;
    // A weak or aliased function gets no entry, and an entry already made under its name goes too.
    // Otherwise the last trivial definition of a name stands.
    if (f.weak || paired.contains(f.name)) {
      out.erase(f.name);
      continue;
    }
    out.insert_or_assign(f.name, TrivialEntry{f.ret_ty, t});
  }
  // A weak definition of a name anywhere keeps every definition of it out.
  for (const auto& f : m.functions)
    if (f.weak) out.erase(f.name);
  return out;
}

// An empty optional means the budget ran out; an empty map means the module offers no facts.
// Constant facts are learnt first, then those that depend on equal arguments.
std::optional<ReturnFacts> compute_return_facts(const IrModule& m, std::uint64_t& budget) {
  ReturnFacts facts;
  // Assembly at module level may define or replace functions unseen, so nothing is learnt and
  // nothing is spent.
  if (!m.asm_blocks.empty()) return facts;
  if (!pay(budget, m.functions.size() + m.aliases.size())) return std::nullopt;
  const HashSet<std::string> excluded = excluded_names(m);
  for (const auto& f : m.functions) {
    if (!eligible(f, excluded)) continue;
    if (!pay(budget, f.blocks.size())) return std::nullopt;
    if (f.blocks.empty()) continue;
    std::int64_t value = 0;
    const Walk w = walk_returns(f, budget, value);
    if (w == Walk::Short) return std::nullopt;
    if (w == Walk::NoFact) continue;
    if (!pay(budget, f.params.size())) return std::nullopt;
    facts.insert_or_assign(f.name,
                           ReturnFact{ReturnFact::Kind::Const, 0, 0, param_types(f), value, f.ret_ty});
  }
  bool defines_strcmp = false;
  for (const auto& f : m.functions) defines_strcmp |= f.name == "strcmp";
  // The library's strcmp gives 0 for two equal pointers. That holds for the standard function
  // alone, so a definition or alias of the name in this module rules it out.
  if (!defines_strcmp && !excluded.contains("strcmp")) {
    auto sig = m.register_signatures.find("strcmp");
    // The recorded signature must be exactly two pointers. With fewer than 3 steps left the fact
    // is skipped, but the analysis does not fail.
    if (sig != m.register_signatures.end() && sig->second.size() == 2 &&
        sig->second[0] == IrType::Ptr && sig->second[1] == IrType::Ptr && budget >= 3) {
      budget -= 3;
      facts.insert_or_assign("strcmp", ReturnFact{ReturnFact::Kind::EqualArgsZero, 0, 1,
                                                  {IrType::Ptr, IrType::Ptr}, 0, IrType::I32});
    }
  }
  for (const auto& f : m.functions) {
    // A function that already has a constant fact keeps it, since that one holds for all
    // arguments.
    if (!eligible(f, excluded) || facts.contains(f.name)) continue;
    bool stop = false;
    auto fact = equal_args_fact(f, budget, stop);
    // Running out here keeps the facts found so far, because each of them is complete in itself.
    if (stop) break;
    if (fact) facts.insert_or_assign(f.name, std::move(*fact));
  }
  return facts;
}

// Works in three steps: collect the results that have a known value, sort them by how they are
// read, then rewrite. The function is changed in the last step alone, so running out of budget
// earlier leaves it intact.
bool apply_return_facts(const ReturnFacts& facts, IrFunction& f, std::uint64_t& budget) {
  if (facts.empty()) return false;
  if (!pay(budget, f.blocks.size())) return false;
  HashMap<ValId, std::int64_t> candidates;
  for (const auto& b : f.blocks) {
    if (!pay(budget, b.insts.size())) return false;
    for (const auto& i : b.insts) {
      const CallData* c = direct_call(i);
      if (!c || !c->dst) continue;
      auto it = facts.find(*c->fn_name);
      if (it == facts.end()) continue;
      auto q = call_qualifies(*c, it->second, budget, true);
      if (!q) return false;
      // For a fact about equal arguments the stored value is 0, so both kinds are handled alike
      // from here on.
      if (*q) candidates.insert_or_assign(*c->dst, it->second.value);
    }
  }
  if (candidates.empty()) return false;
  // `allowed` holds results that are read by a small integer comparison, a branch or a switch;
  // `dropped` holds those read anywhere else. A result compared with 3 and also stored lands in
  // both sets and is left as it was.
  HashSet<ValId> allowed, dropped;
  auto drop_uses = [&](const IrOperand& op) {
    if (op.is_value() && candidates.contains(op.id())) dropped.insert(op.id());
  };
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      std::uint64_t n = 2;
      if (const auto* a = inst_as<inst::Asm>(i)) n = a->data->inputs.size();
      else if (const auto* p = inst_as<inst::Phi>(i)) n = p->args.size();
      else if (const auto* c = inst_as<inst::Call>(i)) n = c->data->args.size() + 1;
      if (!pay(budget, 1 + n)) return false;
      const auto* bin = inst_as<inst::BinOp>(i);
      const bool compare = bin && small_integer_compare(*bin);
      ir::for_each_operand(i, [&](const IrOperand& op) {
        if (!op.is_value() || !candidates.contains(op.id())) return;
        if (compare) allowed.insert(op.id());
        else dropped.insert(op.id());
      });
    }
    const auto ops = ir::terminator_used_values(b.term);
    if (!pay(budget, 1 + ops.size())) return false;
    if (const auto* br = std::get_if<term::Br>(&b.term)) {
      if (br->cond.is_value() && candidates.contains(br->cond.id())) allowed.insert(br->cond.id());
    } else if (const auto* sw = std::get_if<term::Switch>(&b.term)) {
      if (sw->val.is_value() && candidates.contains(sw->val.id())) allowed.insert(sw->val.id());
    } else if (const auto* r = std::get_if<term::Ret>(&b.term)) {
      // Returning the result is no decision, so it disqualifies the value just as a store or an
      // addition does.
      if (r->value) drop_uses(*r->value);
    }
  }
  HashMap<ValId, std::int64_t> kept;
  // A result that nobody reads is in neither set and is not kept.
  for (const auto& [v, c] : candidates)
    if (allowed.contains(v) && !dropped.contains(v)) kept.emplace(v, c);
  if (kept.empty()) return false;
  // The call itself stays for its effects and loses its destination; its readers take the constant
  // instead.
  for (auto& b : f.blocks)
    for (auto& i : b.insts)
      if (auto* call = inst_as<inst::Call>(i))
        if (call->data->dst && kept.contains(*call->data->dst)) call->data->dst.reset();
  replace_everywhere(f, kept);
  return true;
}

bool drop_unused_fact_results(IrModule& m, std::uint64_t& budget) {
  // The analysis may spend at most 4096 steps of the caller's budget. Afterwards the budget is
  // what the analysis left over: from 10000, with 100 spent, 3996 remain.
  std::uint64_t own = std::min<std::uint64_t>(budget, 4096);
  auto facts = compute_return_facts(m, own);
  budget = std::min(budget, own);
  if (!facts || facts->empty()) return false;
  // Functions defined here qualify; a fact about an outside function such as strcmp does not, as
  // there is no body to change.
  HashSet<std::string> candidates;
  for (const auto& f : m.functions)
    if (facts->contains(f.name)) candidates.insert(f.name);
  if (candidates.empty()) return false;
  if (!pay(budget, m.functions.size() + m.globals.size())) return false;
  for (const auto& g : m.globals) {
    if (!pay(budget, g.relocs.size())) return false;
    // A function whose address stands in a global's data may be called from places this scan
    // cannot tie to it, so it has to keep its return type.
    for (const auto& r : g.relocs) candidates.erase(r.symbol);
  }
  // Functions with at least one direct, matching call that ignores the result. Being in this set
  // is not enough: one bad use elsewhere removes the name from `candidates` for good.
  HashSet<std::string> handled;
  for (const auto& f : m.functions) {
    if (f.section) candidates.erase(f.name);
    for (const auto& b : f.blocks) {
      if (!pay(budget, b.insts.size())) return false;
      for (const auto& i : b.insts) {
        // Inline assembly may refer to functions by name, so a single instance stops the change
        // for the whole module.
        if (inst_as<inst::Asm>(i)) return false;
        if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
          // Taking the address in code has the same effect as a reference from a global.
          candidates.erase(g->name);
          continue;
        }
        const auto* call = inst_as<inst::Call>(i);
        if (!call || !call->data->fn_name) continue;
        auto it = facts->find(*call->data->fn_name);
        if (it == facts->end()) continue;
        const CallData& c = *call->data;
        auto q = call_qualifies(c, it->second, budget, false);
        if (!q) return false;
        const bool direct = c.func.is_const() && c.func.constant() == 0;
        // A call that reads the result, has another signature or is not direct keeps the function
        // as it is. With two calls of f, one reading the result and one not, f stays in `handled`
        // but leaves `candidates`.
        if (c.dst || !*q || !direct) candidates.erase(*c.fn_name);
        else handled.insert(*c.fn_name);
      }
    }
  }
  HashSet<std::string> gone;
  for (const auto& n : candidates)
    if (handled.contains(n)) gone.insert(n);
  if (gone.empty()) return false;
  // The function's type, its return statements and every call naming it change together, because
  // caller and callee must agree on the signature.
  for (auto& f : m.functions) {
    if (gone.contains(f.name)) {
      f.ret_ty = IrType::Void;
      for (auto& b : f.blocks)
        if (auto* r = std::get_if<term::Ret>(&b.term)) r->value.reset();
    }
    for (auto& b : f.blocks)
      for (auto& i : b.insts)
        if (auto* call = inst_as<inst::Call>(i))
          if (call->data->fn_name && gone.contains(*call->data->fn_name))
            call->data->ret_ty = IrType::Void;
  }
  return true;
}

// Replaces calls without arguments of functions that trivially return a constant. Positions of the
// functions altered are appended to `changed` when the caller passes a list.
bool fold_constant_calls(IrModule& m, std::vector<std::size_t>* changed) {
  const auto table = collect_trivial_returns(m);
  if (table.empty()) return false;
  bool any = false;
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    IrFunction& f = m.functions[k];
    // `any` is reused as a flag for this function alone and merged back at the end, so that
    // `changed` receives just the functions in which a call was folded.
    const bool before = any;
    any = false;
    HashMap<ValId, std::int64_t> remembered;
    for (auto& b : f.blocks) {
      for (auto& i : b.insts) {
        auto* call = inst_as<inst::Call>(i);
        if (!call) continue;
        const CallData& c = *call->data;
        if (!c.dst || !c.fn_name || !c.args.empty() || !c.param_tys.empty()) continue;
        auto it = table.find(*c.fn_name);
        // The call must expect the type the function returns, or the constant would be read in the
        // wrong type.
        if (it == table.end() || c.ret_ty != it->second.ret_ty) continue;
        const const_eval::TrivialReturn& t = it->second.result;
        const ValId dst = *c.dst;
        if (t.kind == const_eval::TrivialReturn::Kind::Bitcast) {
          // The constant's bits have to be read as another type, so a cast takes the call's place
          // and defines the same value; its readers need no change.
          i = inst::Cast{dst, IrCastKind::Bitcast, t.source, c.ret_ty, IrOperand::c(t.word)};
        } else {
          // The reads are replaced once the whole function has been walked, since a phi in an
          // earlier block may read a value defined later.
          remembered.insert_or_assign(dst, t.word);
          i = inst::Nop{};
        }
        any = true;
      }
    }
    if (!remembered.empty()) replace_everywhere(f, remembered);
    if (any && changed) changed->push_back(k);
    any = any || before;
  }
  return any;
}

namespace {

// A parameter that every visible call passes as one value (its recorded
// range holds that value alone) is that constant wherever it is read.
// With `keep_shared`, a constant beyond a quick move's range that would
// stand both in a phi and elsewhere stays a parameter: the phi's edge and
// the other reads would each load it, where the caller loads it once.
void add_single_value_parameters(const IrModule& m, argument_exclusions::ArgumentFacts& facts,
                                 bool keep_shared) {
  for (const auto& f : m.functions) {
    const auto& ranges = f.range_facts.view();
    if (ranges.empty()) continue;
    HashMap<ValId, std::int64_t> single;
    for (const auto& p : f.params) {
      auto it = ranges.find(p.id);
      // Equal bounds mean one value: a range of [5, 5] makes the parameter the constant 5.
      if (it != ranges.end() && it->second.lo == it->second.hi && ir::is_integer_type(p.ty))
        single.emplace(p.id, it->second.lo);
    }
    if (single.empty()) continue;
    HashMap<ValId, std::size_t> reads;
    HashSet<ValId> phi_inputs;
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) {
        const bool phi = inst_as<inst::Phi>(i) != nullptr;
        ir::for_each_used_value(i, [&](ValId v) {
          if (!single.contains(v)) return;
          ++reads[v];
          if (phi) phi_inputs.insert(v);
        });
      }
      for (ValId v : ir::terminator_used_values(b.term))
        if (single.contains(v)) ++reads[v];
    }
    for (const auto& [v, c] : single) {
      auto r = reads.find(v);
      // A parameter that nothing reads gains nothing from a fact.
      if (r == reads.end()) continue;
      // With `keep_shared`, 1000 read by a phi and by an addition stays a parameter, while 100
      // becomes a constant in the same place because it lies within -128 to 127.
      if (keep_shared && r->second > 1 && phi_inputs.contains(v) && (c < -128 || c > 127))
        continue;
      // emplace leaves a fact that is already recorded for the parameter in place.
      facts[f.name].emplace(v, c);
    }
  }
}

// A pointer parameter that every call passes as one address is that
// address wherever it is read: a constant one joins the argument facts,
// a global's is taken once at the entry. The functions given a global's
// address go to `addressed`.
void add_pointer_arguments(IrModule& m, argument_exclusions::ArgumentFacts& facts,
                           HashSet<std::string>& addressed) {
  const auto pointers = devirt::constant_pointer_arguments(m);
  if (pointers.empty()) return;
  HashMap<std::string, std::size_t> position;
  for (std::size_t k = 0; k < m.functions.size(); ++k) position.insert_or_assign(m.functions[k].name, k);
  for (const auto& a : pointers) {
    // Without a symbol the address is a plain number and can go with the other constants; nothing
    // in the function changes yet.
    if (!a.symbol) {
      facts[a.function].emplace(a.param, a.constant);
      continue;
    }
    IrFunction& f = m.functions[position.at(a.function)];
    if (f.blocks.empty()) continue;
    // An unread parameter is left alone, as the address would be computed for nothing.
    bool read = false;
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) ir::for_each_used_value(i, [&](ValId v) { read = read || v == a.param; });
      for (ValId v : ir::terminator_used_values(b.term)) read = read || v == a.param;
    }
    if (!read) continue;
    // All reads move to a fresh value, so the parameter itself ends up unread and can later be
    // pruned.
    const ValId v = ir::fresh_value(f, IrType::Ptr);
    const IrOperand now = IrOperand::v(v);
    const auto swap = [&](IrOperand& op) {
      if (op.is_value_of(a.param)) op = now;
    };
    for (auto& b : f.blocks) {
      for (auto& i : b.insts) ir::for_each_operand(i, swap);
      ir::for_each_terminator_operand(b.term, swap);
    }
    IrBlock& entry = f.blocks.front();
    // Phis have to stay at the head of a block, so the address is taken right after them; from the
    // entry it reaches every read in the later blocks.
    std::size_t at = 0;
    while (at < entry.insts.size() && inst_as<inst::Phi>(entry.insts[at])) ++at;
    ir::block_insert_inst(entry, at, inst::GlobalAddr{v, *a.symbol});
    // No argument fact records this change, so the name is noted here to make run_return_facts
    // clean the function up.
    addressed.insert(f.name);
  }
}

}  // namespace

bool run_return_facts(IrModule& m, const OptFlags& flags, bool keep_shared_constants) {
  std::uint64_t budget = 4096;
  // If the budget runs out, the run goes on with no return facts; the argument facts do not depend
  // on them.
  ReturnFacts facts = compute_return_facts(m, budget).value_or(ReturnFacts{});
  std::optional<argument_exclusions::ArgumentFacts> args;
  HashSet<std::string> addressed;
  // With constant folding off, `args` stays empty and no parameter is replaced.
  if (flags.const_fold != 0) {
    args = argument_exclusions::run_argument_exclusions(m, 4096);
    add_single_value_parameters(m, *args, keep_shared_constants);
    add_pointer_arguments(m, *args, addressed);
  }
  const bool dce_on = flags.dce == 1 || (flags.dce == 2 && flags.level >= 1);
  bool changed = false;
  for (auto& f : m.functions) {
    // Each function has a budget of its own, so a large one does not use up the share of those
    // after it.
    std::uint64_t own = 4096;
    bool c = apply_return_facts(facts, f, own) || addressed.contains(f.name);
    // The argument facts are applied on the left of the ||, so they are not skipped when the
    // return facts have already changed the function.
    if (args) c = argument_exclusions::apply_argument_facts(*args, f) || c;
    if (!c) continue;
    changed = true;
    // The order matters: constant propagation settles branches on the new constants, the blocks
    // this cuts off are removed, and dead code removal then drops what fed them.
    sccp::run_sccp(f);
    pipeline::remove_unreachable_blocks(f);
    if (dce_on) dce::run_dce(f);
  }
  std::uint64_t drop_budget = 4096;
  // The facts are worked out afresh here, because the functions may have changed since the first
  // analysis.
  bool dropped = drop_unused_fact_results(m, drop_budget);
  if (dce_on) {
    // What only this module calls stops returning the result no call reads
    // and loses the parameters nothing reads (those the argument facts made
    // constants among them). A parameter that only fed a dropped result is
    // caught by the next run, after the clean-up.
    dropped = lto::prune_return_values(m) || dropped;
    // As above, the pruning call comes first in the || so that it runs even when something was
    // dropped before.
    dropped = lto::prune_parameters(m) || dropped;
  }
  return changed || dropped;
}

namespace {

void clean_up(IrFunction& f) {
  sccp::run_sccp(f);
  pipeline::remove_unreachable_blocks(f);
  dce::run_dce(f);
}

// Whether running f changes nothing but its result: it writes no memory,
// reads no volatile location and calls nothing.
bool effect_free(const IrFunction& f) {
  // The scan takes in all blocks, reachable or not, whereas the fact for a constant return rests
  // on the reachable ones.
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (calls_or_moves_stack(i) || inst_as<inst::Store>(i)) return false;
      if (const auto* l = inst_as<inst::Load>(i); l && l->is_volatile) return false;
    }
  return true;
}

// A function whose every path returns one constant (the paths have no
// cycle, so it always returns) and which has no effect is that constant:
// its entry returns it. The positions of the functions rewritten go to
// `changed`.
void collapse_constant_bodies(IrModule& m, std::vector<std::size_t>& changed) {
  std::uint64_t budget = 4096;
  const auto facts = compute_return_facts(m, budget);
  // Without facts there is nothing to collapse, and the caller's list stays as it was.
  if (!facts) return;
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    IrFunction& f = m.functions[k];
    auto it = facts->find(f.name);
    if (it == facts->end() || it->second.kind != ReturnFact::Kind::Const) continue;
    const term::Ret ret{IrOperand::c(it->second.value)};
    // A single block that already returns the constant is skipped. Reporting it again each round
    // would count as a change where there is none.
    if (f.blocks.size() == 1 && f.blocks.front().term == IrTerminator{ret}) continue;
    if (!effect_free(f)) continue;
    // The entry returns at once; the blocks after it go, and with them
    // what the entry computed for them.
    f.blocks.front().term = ret;
    pipeline::remove_unreachable_blocks(f);
    // What the entry computed for its old terminator is now unread and goes here.
    dce::run_dce(f);
    changed.push_back(k);
  }
}

bool returns_value_without_parameters(const IrFunction& f) {
  return f.params.empty() && f.ret_ty != IrType::Void && !f.blocks.empty();
}

}  // namespace

// Each round collapses constant bodies, folds their calls, then applies facts and prunes. Pruning
// can leave a function without parameters, which is what gives the next round new work. `rounds`
// bounds the repetition, and true means that some step changed the module.
bool repeat_call_facts(IrModule& m, const OptFlags& flags, int rounds) {
  // A parameterless function whose body computes a constant becomes a
  // constant return, and its calls the constant: at first every such
  // function and every constant return, later those that lost their last
  // parameter.
  std::vector<std::size_t> fresh;
  for (std::size_t k = 0; k < m.functions.size(); ++k)
    if (returns_value_without_parameters(m.functions[k])) fresh.push_back(k);
  bool any = false;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::size_t> collapsed;
    collapse_constant_bodies(m, collapsed);
    for (std::size_t k : collapsed) {
      any = true;
      // A collapsed function that still has parameters is not added, since the call folding below
      // takes calls without arguments; its calls are left to the return facts.
      if (m.functions[k].params.empty()) fresh.push_back(k);
    }
    for (std::size_t k : fresh) {
      IrFunction& f = m.functions[k];
      // A function that already returns a constant trivially needs no evaluation; the others are
      // evaluated within the given limit.
      if (const_eval::trivial_constant_return(f).kind == const_eval::TrivialReturn::Kind::NotTrivial)
        const_eval::evaluate_constant_function(f, 100'000);
    }
    std::vector<std::size_t> folded;
    // With no fresh function there is no new constant to fold into calls, so the scan of the
    // module is skipped.
    if (!fresh.empty() && fold_constant_calls(m, &folded)) {
      any = true;
      for (std::size_t k : folded) clean_up(m.functions[k]);
    }
    // The list is refilled below with the functions that this round leaves without parameters.
    fresh.clear();
    std::vector<std::pair<std::size_t, IrType>> before;
    before.reserve(m.functions.size());
    // Parameter count and return type are noted before the run, because comparing them afterwards
    // shows which functions were pruned.
    for (const auto& f : m.functions) before.emplace_back(f.params.size(), f.ret_ty);
    // The ranges are brought up to date first, since run_return_facts reads them to find
    // parameters that have a single value.
    if (flags.level >= 1) devirt::propagate_argument_ranges(m);
    const bool changed = run_return_facts(m, flags, true);
    // Neither a fact nor a folded call changed anything, so another round would start from the
    // same module. Bodies collapsed in this round do not by themselves call for another.
    if (!changed && folded.empty()) break;
    any = any || changed;
    // A pruned function and every caller of one: their code that fed a
    // dropped argument or result is dead now.
    HashSet<std::string> pruned;
    for (std::size_t k = 0; k < m.functions.size(); ++k) {
      const IrFunction& f = m.functions[k];
      // A function that went from (2, I32) to (1, I32), for example, lost a parameter and counts
      // as pruned.
      if (before[k] == std::make_pair(f.params.size(), f.ret_ty)) continue;
      pruned.insert(f.name);
      // Having had parameters before is the condition; one that had none was already tried in the
      // first round.
      if (before[k].first != 0 && returns_value_without_parameters(f)) fresh.push_back(k);
    }
    for (auto& f : m.functions) {
      bool calls_pruned = pruned.contains(f.name);
      for (const auto& b : f.blocks) {
        for (const auto& i : b.insts)
          if (const auto* call = inst_as<inst::Call>(i))
            calls_pruned = calls_pruned ||
                           (call->data->fn_name && pruned.contains(*call->data->fn_name));
        // One call of a pruned function is enough to decide, so the remaining blocks need no scan.
        if (calls_pruned) break;
      }
      if (calls_pruned) dce::run_dce(f);
    }
  }
  return any;
}

}  // namespace cc_core::return_facts
