// The devirtualisation step over a module, the resolving copy its search
// loop unrolling uses, and the call-site argument ranges it records in the
// callees of visible calls.
#include "opt/devirt/devirt.hpp"

#include <algorithm>

#include "opt/argument_exclusions/argument_exclusions.hpp"
#include "opt/dce/dce.hpp"
#include "opt/range/range_facts.hpp"

namespace cc_core::devirt {
namespace {

// '@' counts as part of a word so that "@run" stays in one piece for the prefix handling in
// scan_text_for_function_names.
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '@';
}

// Replaces an operand by its mapped value in one step, without following chains. Constants and
// unmapped values stay, so values defined outside the copied code keep their ids.
void map_operand(IrOperand& op, const HashMap<ValId, IrOperand>& map) {
  if (!op.is_value()) return;
  if (auto it = map.find(op.id()); it != map.end()) op = it->second;
}

}  // namespace

// Splits the text into words and records those that name a function, as written or after dropping
// one leading '_' or '@'. In "jmp _run" the word "_run" marks `run` unless a function `_run`
// exists, which then wins. Any mention counts, even in an assembly comment; that only costs an
// optimisation.
void scan_text_for_function_names(std::string_view text, const HashSet<std::string>& fn_names,
                                  HashSet<std::string>& escaping) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!word_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && word_char(text[j])) ++j;
    const std::string word(text.substr(i, j - i));
    if (fn_names.contains(word)) {
      escaping.insert(word);
    } else if (word.size() > 1 && (word[0] == '_' || word[0] == '@')) {
      const std::string rest = word.substr(1);
      if (fn_names.contains(rest)) escaping.insert(rest);
    }
    i = j;
  }
}

// Appends a copy of `src` with fresh result ids and resolves table loads and calls along the way.
// `map` is updated in place, so a second copy made with the same map reads the results of the
// first, as successive loop iterations do.
void clone_resolved_insts(BlockBody& out, ResolveContext& ctx, const std::vector<IrInst>& src,
                          HashMap<ValId, IrOperand>& map) {
  for (const IrInst& s : src) {
    IrInst i = ir::clone_inst(s);
    // Operands are mapped before the result is renamed, so the instruction reads what earlier
    // copies produced and not its own new id.
    ir::for_each_operand(i, [&](IrOperand& op) { map_operand(op, map); });
    auto fresh = [&](ValId& dst) {
      const ValId old = dst;
      const ValId r = (*ctx.counter)++;
      if (auto t = ctx.value_types->find(old); t != ctx.value_types->end()) (*ctx.value_types)[r] = t->second;
      dst = r;
      map.insert_or_assign(old, IrOperand::v(r));
    };
    std::visit(
        [&](auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, inst::Call>) {
            if (x.data->dst) fresh(*x.data->dst);
          } else if constexpr (std::is_same_v<T, inst::Asm>) {
            if (!x.data->outputs.empty()) fresh(x.data->outputs[0].value);
          } else if constexpr (requires { x.dst; }) {
            fresh(x.dst);
          }
        },
        i);
    // From here on the instruction carries its new ids, so the facts recorded in `ctx` belong to
    // this copy and cannot mix with those of another.
    if (auto* g = inst_as<inst::GlobalAddr>(i)) {
      ctx.addr_names.insert_or_assign(g->dst, g->name);
    } else if (auto* g = inst_as<inst::Gep>(i); g && g->base.is_value() && g->offset.is_const() &&
                                              g->offset.constant() >= 0) {
      // Names the symbol and byte offset of the base: a global's address counts as offset 0, an
      // earlier Gep brings its own. Offset 2 with stride 8 gives 16, and a further 1 with stride 4
      // gives 20. If the sum overflows, nothing is recorded.
      std::optional<std::pair<std::string, std::int64_t>> at;
      if (auto a = ctx.addr_names.find(g->base.id()); a != ctx.addr_names.end()) at.emplace(a->second, 0);
      else if (auto p = ctx.ptr_offsets.find(g->base.id()); p != ctx.ptr_offsets.end()) at = p->second;
      std::int64_t prod = 0, sum = 0;
      if (at && !__builtin_mul_overflow(g->offset.constant(), static_cast<std::int64_t>(g->stride), &prod) &&
          !__builtin_add_overflow(at->second, prod, &sum))
        ctx.ptr_offsets.insert_or_assign(g->dst, std::make_pair(at->first, sum));
    } else if (auto* l = inst_as<inst::Load>(i);
               l && l->ty == IrType::Ptr && l->ptr.is_value() && !l->is_volatile) {
      auto p = ctx.ptr_offsets.find(l->ptr.id());
      // Only an offset that carries a relocation has a known symbol; other loads are copied as
      // loads. Once replaced, the load counts as an address itself, which lets a later call
      // through it become direct.
      if (p != ctx.ptr_offsets.end() && p->second.first == ctx.table_name && ctx.table) {
        if (auto r = ctx.table->relocs.find(p->second.second); r != ctx.table->relocs.end()) {
          // Copied out first, since assigning to `i` destroys the load that `l` points into.
          const ValId dst = l->dst;
          const std::string name = r->second;
          i = inst::GlobalAddr{dst, name};
          ctx.addr_names.insert_or_assign(dst, name);
        }
      }
    } else if (auto* c = inst_as<inst::Call>(i); c && !c->data->fn_name && c->data->func.is_value()) {
      // A symbol that is not one of the module's functions keeps its indirect call.
      if (auto a = ctx.addr_names.find(c->data->func.id());
          a != ctx.addr_names.end() && ctx.fn_names->contains(a->second)) {
        c->data->fn_name = a->second;
        c->data->func = IrOperand::c(0);
      }
    }
    out.insts.push_back(std::move(i));
    // Keeps the list of source lines as long as the list of instructions, with 0 for each copied
    // instruction.
    out.lines.push_back(0);
  }
}

namespace {

// The functions reached other than by a visible direct call: named by a
// global's relocation, an alias pair, assembly text, or an address some
// instruction reads.
HashSet<std::string> reached_otherwise(const IrModule& m, const HashSet<std::string>& fn_names) {
  HashSet<std::string> escaping;
  for (const auto& g : m.globals)
    for (const auto& r : g.relocs)
      if (fn_names.contains(r.symbol)) escaping.insert(r.symbol);
  // Both names of a pair go in unchecked; one that is no function of the module matches nothing
  // later.
  for (const auto& [a, b] : m.aliases) {
    escaping.insert(a);
    escaping.insert(b);
  }
  for (const auto& text : m.asm_blocks) scan_text_for_function_names(text, fn_names, escaping);
  for (const auto& f : m.functions) {
    // Kept per function, as value ids have meaning only within one.
    HashMap<ValId, std::string> addr;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* a = inst_as<inst::Asm>(i)) scan_text_for_function_names(a->data->templ, fn_names, escaping);
        if (const auto* g = inst_as<inst::GlobalAddr>(i); g && fn_names.contains(g->name)) addr.emplace(g->dst, g->name);
      }
    if (addr.empty()) continue;
    // A second walk, so that uses are checked against the complete set of addresses. An indirect
    // call through such an address counts as a use too: the function escapes until that call has
    // been made direct.
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts)
        ir::for_each_used_value(i, [&](ValId v) {
          if (auto it = addr.find(v); it != addr.end()) escaping.insert(it->second);
        });
      for (ValId v : ir::terminator_used_values(b.term))
        if (auto it = addr.find(v); it != addr.end()) escaping.insert(it->second);
    }
  }
  return escaping;
}

// The module's function names, and the position of each (the last
// function of a name).
struct FunctionNames {
  HashSet<std::string> names;
  HashMap<std::string, std::size_t> position;
};
FunctionNames function_names(const IrModule& m) {
  FunctionNames out;
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    out.names.insert(m.functions[k].name);
    // Replaces an earlier position, so calls to a duplicated name are matched against its last
    // definition.
    out.position.insert_or_assign(m.functions[k].name, k);
  }
  return out;
}

// Whether facts of f's parameters may rest on the calls the module holds.
bool calls_all_visible(const IrFunction& f, const HashSet<std::string>& escaping) {
  // The entry points are called from outside the module, and an external or escaping function can
  // have callers whose arguments are not seen here. One such caller could break a fact drawn from
  // the visible calls.
  return f.name != "main" && f.name != "_main" && !f.external && !escaping.contains(f.name);
}

}  // namespace

// Joins, for each callee and parameter, the ranges of the arguments over the module's direct
// calls, then records the result in the callee's range_facts. Nothing is written until every
// caller has been read, so one late mismatching call still blocks its callee.
bool propagate_argument_ranges(IrModule& m, std::vector<std::size_t>* narrowed) {
  const FunctionNames names = function_names(m);
  const HashSet<std::string>& fn_names = names.names;
  const HashMap<std::string, std::size_t>& position = names.position;
  HashSet<std::string> escaping = reached_otherwise(m, fn_names);

  HashMap<std::string, std::uint64_t> calls;
  HashMap<std::string, std::vector<ValueRange>> ranges;
  for (const auto& f : m.functions) {
    bool has_call = false;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* c = inst_as<inst::Call>(i); c && c->data->fn_name && fn_names.contains(*c->data->fn_name))
          has_call = true;
    if (!has_call) continue;
    const range::RangeFacts facts = range::analyze_ranges(f, {});
    for (std::size_t bp = 0; bp < f.blocks.size(); ++bp)
      for (const auto& i : f.blocks[bp].insts) {
        const auto* call = inst_as<inst::Call>(i);
        if (!call || !call->data->fn_name || !fn_names.contains(*call->data->fn_name)) continue;
        const CallData& c = *call->data;
        const IrFunction& callee = m.functions[position.at(*c.fn_name)];
        // A call that does not pass the callee's parameters as declared
        // tells nothing of them.
        if (!argument_exclusions::call_matches(c, callee)) escaping.insert(callee.name);
        ++calls[callee.name];
        auto& list = ranges[callee.name];
        // New slots start empty, the neutral element of the join below: the first nonempty range
        // replaces it.
        if (list.size() < c.args.size()) list.resize(c.args.size(), range::kEmptyRange);
        for (std::size_t j = 0; j < c.args.size(); ++j) {
          ValueRange r;
          if (c.args[j].is_const()) {
            std::int64_t k = c.args[j].constant();
            // The constant is brought to the parameter's type first, so that the range describes
            // the value the callee works with.
            if (j < callee.params.size() && ir::is_integer_type(callee.params[j].ty))
              k = ir::normalize_to_type(k, callee.params[j].ty);
            r = {k, k};
          } else {
            // Asked for at the calling block, so the facts that hold there can narrow the
            // argument.
            r = range::operand_range(facts, c.args[j], bp);
          }
          ValueRange& e = list[j];
          // The result spans both ranges: [1, 1] and [4, 9] give [1, 9], gap included. An empty
          // range adds nothing.
          if (range::is_empty(e)) e = r;
          else if (!range::is_empty(r)) e = {std::min(e.lo, r.lo), std::max(e.hi, r.hi)};
        }
      }
  }

  bool changed = false;
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    IrFunction& f = m.functions[k];
    // A function without a visible call has no ranges to draw on and is left alone.
    if (!calls_all_visible(f, escaping) || !calls.contains(f.name)) continue;
    bool narrowed_here = false;
    const auto& list = ranges[f.name];
    for (std::size_t j = 0; j < f.params.size() && j < list.size(); ++j) {
      const ValueRange r = list[j];
      const IrType ty = f.params[j].ty;
      if (range::is_empty(r) || range::is_full(r) || !ir::is_integer_type(ty)) continue;
      // Only a range within the type describes the parameter: a value
      // outside it reaches the callee converted. The type's whole range
      // tells nothing.
      const ValueRange t = range::type_range(ty);
      if (r.lo < t.lo || r.hi > t.hi || r == t) continue;
      auto& facts = f.range_facts.get();
      auto it = facts.find(f.params[j].id);
      // An unchanged fact does not count as a change, so a repeated run over the same module can
      // report false.
      if (it != facts.end() && it->second == r) continue;
      facts.insert_or_assign(f.params[j].id, r);
      narrowed_here = true;
    }
    // Receives positions in m.functions, in ascending order and behind whatever the vector already
    // holds; a null pointer means the caller does not want them.
    if (narrowed_here && narrowed) narrowed->push_back(k);
    changed = changed || narrowed_here;
  }
  return changed;
}

// Collects pointer parameters that receive the same address from every visible call, either a
// constant or a global's symbol. The work follows propagate_argument_ranges: merge over all calls
// first, then drop the callees that may have other callers.
std::vector<PointerArgument> constant_pointer_arguments(const IrModule& m) {
  const FunctionNames names = function_names(m);
  const HashSet<std::string>& fn_names = names.names;
  const HashMap<std::string, std::size_t>& position = names.position;
  HashSet<std::string> escaping = reached_otherwise(m, fn_names);
  // Per callee, per parameter: the one address every call so far passed,
  // or none once two calls differ or one passes what is not known.
  struct Seen {
    std::vector<std::optional<PointerArgument>> args;
    std::vector<bool> open;
  };
  HashMap<std::string, Seen> seen;
  for (const auto& f : m.functions) {
    HashMap<ValId, std::string> symbols;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* g = inst_as<inst::GlobalAddr>(i)) symbols.emplace(g->dst, g->name);
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        const auto* call = inst_as<inst::Call>(i);
        if (!call || !call->data->fn_name || !fn_names.contains(*call->data->fn_name)) continue;
        const CallData& c = *call->data;
        const IrFunction& callee = m.functions[position.at(*c.fn_name)];
        // The call has to be left here, not merely noted: the loop below reads one argument for
        // each declared parameter.
        if (!argument_exclusions::call_matches(c, callee)) {
          escaping.insert(callee.name);
          continue;
        }
        auto [it, fresh] = seen.try_emplace(callee.name);
        Seen& e = it->second;
        if (fresh) {
          e.args.resize(callee.params.size());
          e.open.assign(callee.params.size(), true);
        }
        for (std::size_t j = 0; j < callee.params.size(); ++j) {
          // Parameters of other types never get an entry in `args`, so they drop out of the result
          // although they stay open.
          if (!e.open[j] || callee.params[j].ty != IrType::Ptr) continue;
          PointerArgument a{callee.name, callee.params[j].id, 0, std::nullopt};
          const IrOperand& op = c.args[j];
          if (op.is_const()) {
            // Addresses are compared as 32-bit values, so -1 and 4294967295 count as the same
            // constant.
            a.constant = static_cast<std::int64_t>(static_cast<std::uint32_t>(op.constant()));
          } else if (auto s = op.is_value() ? symbols.find(op.id()) : symbols.end(); s != symbols.end()) {
            a.symbol = s->second;
          } else {
            // Closing is final. A recursive call that merely passes its own parameter on ends here
            // too, since that value is neither a constant nor a global's address.
            e.open[j] = false;
            continue;
          }
          // Both fields are compared because an argument given by a symbol also has constant 0;
          // without the symbol it would look equal to a null pointer.
          if (!e.args[j]) e.args[j] = std::move(a);
          else if (e.args[j]->constant != a.constant || e.args[j]->symbol != a.symbol) e.open[j] = false;
        }
      }
  }
  std::vector<PointerArgument> out;
  for (const auto& f : m.functions) {
    auto it = seen.find(f.name);
    if (it == seen.end() || !calls_all_visible(f, escaping)) continue;
    for (std::size_t j = 0; j < it->second.args.size(); ++j)
      if (it->second.open[j] && it->second.args[j]) out.push_back(*it->second.args[j]);
  }
  return out;
}

}  // namespace cc_core::devirt

namespace cc_core {

// Runs the table search unrolling on each function before the call rewriting, so that calls
// exposed by the unrolled copies can be resolved, and ends with the argument ranges over the whole
// module.
bool run_devirt(IrModule& m) {
  HashSet<std::string> fn_names;
  for (const auto& f : m.functions) fn_names.insert(f.name);
  const auto tables = devirt::constant_tables(m);
  bool changed = false;
  for (auto& f : m.functions) {
    bool c = devirt::unroll_table_search(f, tables, fn_names);
    // Several rounds, since a run stops after one switch or after one sweep of direct rewrites.
    // The limit of 8 also bounds how far a function with many table calls can grow.
    for (int k = 0; k < 8 && devirt::rewrite_call_targets(f, fn_names); ++k) c = true;
    if (c) {
      // Removes the address computations and loads that the rewritten calls no longer read.
      dce::run_dce(f);
      changed = true;
    }
  }
  // The call stands on the left so that it runs even when `changed` is already true; the other way
  // round, || would skip it.
  return devirt::propagate_argument_ranges(m) || changed;
}

}  // namespace cc_core
