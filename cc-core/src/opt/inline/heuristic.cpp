// The heuristic inliner: calls to small, forced and single-caller callees
// are replaced by copies of their bodies under fixed size and per-caller
// limits, callers taken one at a time in module order and rescanned after
// every inline; the callees are frozen copies of the module's functions,
// refreshed with a cleaned-up body when a small static caller received
// inlined code. Over a merged module, a function another unit exported is
// copied only into its one call, unless it is tiny. Also the inline passes
// that run it.
#include <algorithm>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/sccp.hpp"
#include "opt/combine/combine.hpp"
#include "opt/dce/dce.hpp"
#include "opt/inline/inline.hpp"
#include "opt/licm/loops.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"

namespace cc_core::inline_ {
namespace {

bool on_by_level(std::uint8_t flag, const OptFlags& o) {
  return flag == 1 || (flag == 2 && o.level != 0);
}

// A body of at most this many instructions and no calls takes about the
// room of the call it replaces: copied into another unit's code anywhere.
constexpr std::uint64_t kNoLargerThanACall = 4;

// What the decisions ask of one callee; computed once per snapshot body.
struct CalleeFacts {
  std::uint64_t z = 0;
  std::uint64_t hot = 0;
  std::uint64_t cold = 0;
  bool calls = false;
  std::size_t loops = 0;
  bool nested = false;
  bool has_switch = false;
  bool pointer_param = false;
  bool has_ret = false;
  bool calls_exit = false;
  bool big_alloca = false;
  bool dynamic_stack = false;
  bool stdarg = false;
  bool label_asm = false;
};

bool defines_named_label(const std::string& templ) {
  // A line of the template that opens with an identifier and a colon
  // defines a label the assembler sees once per copy; numeric local labels
  // and "%=" forms may repeat.
  std::size_t p = 0;
  while (p <= templ.size()) {
    std::size_t e = templ.find_first_of("\n;", p);
    if (e == std::string::npos) e = templ.size();
    std::size_t s = p;
    while (s < e && (templ[s] == ' ' || templ[s] == '\t')) ++s;
    std::size_t q = s;
    auto ident = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '_' || c == '.' || c == '$';
    };
    while (q < e && ident(templ[q])) ++q;
    if (q > s && q < e && templ[q] == ':' && !(templ[s] >= '0' && templ[s] <= '9') &&
        templ.find("%=", s) > q)
      return true;
    p = e + 1;
  }
  return false;
}

CalleeFacts facts_of(const IrFunction& g) {
  CalleeFacts f;
  f.z = inline_cost::count_instructions(g.blocks, 0);
  for (const auto& b : g.blocks) {
    bool cold = false;
    for (const auto& i : b.insts) {
      if (const auto* c = inst_as<inst::Call>(i)) {
        if (c->data->fn_name) {
          const std::string& n = *c->data->fn_name;
          if (is_assert_routine(n)) cold = true;
          if (n == "_exit" || n == "abort" || n == "exit") f.calls_exit = true;
        }
      } else if (const auto* a = inst_as<inst::Alloca>(i)) {
        const std::uint32_t t = ir::type_byte_size(a->ty);
        if (a->size > 4 || (a->size == 0 && (t == 8 || t == 12))) f.big_alloca = true;
      } else if (inst_as<inst::DynAlloca>(i) || inst_as<inst::SaveSP>(i) ||
                 inst_as<inst::RestoreSP>(i)) {
        f.dynamic_stack = true;
      } else if (inst_as<inst::StdArgBase>(i)) {
        f.stdarg = true;
      } else if (const auto* s = inst_as<inst::Asm>(i)) {
        if (defines_named_label(s->data->templ)) f.label_asm = true;
      }
    }
    (cold ? f.cold : f.hot) += 1;
    if (std::holds_alternative<term::Ret>(b.term)) f.has_ret = true;
    if (std::holds_alternative<term::Switch>(b.term)) f.has_switch = true;
  }
  f.calls = has_real_calls(g.blocks);
  f.loops = licm::find_loops(g).size();
  for (const auto& [b, d] : licm::loop_depths(g))
    if (d >= 2) f.nested = true;
  for (const auto& p : g.params)
    if (p.ty == IrType::Ptr) f.pointer_param = true;
  return f;
}

// Limits of one caller, fixed by its flags.
struct CallerLimits {
  std::uint64_t size_cap;
  std::uint64_t inline_limit;
  std::uint64_t r1, r4, r32;
  std::uint64_t single, case_a, case_b, low;
};

CallerLimits limits_of(const IrFunction& f, const OptFlags& o) {
  const bool small = o.opt_size != 0;
  const unsigned v = o.level;
  const bool bounded = small || v < 3;
  CallerLimits l{};
  l.size_cap = v < 3 ? 800 : 1600;
  l.inline_limit = f.flatten ? 1000 : 100;
  l.r1 = bounded ? 1 : UINT64_MAX;
  l.r4 = bounded ? 4 : UINT64_MAX;
  l.r32 = bounded ? 32 : UINT64_MAX;
  l.single = v < 3 ? 8 : small ? 24 : 384;
  l.case_a = small ? 16 : 256;
  l.case_b = small ? 8 : v >= 3 ? 128 : 32;
  l.low = small ? 8 : 32;
  return l;
}

// Per-scan facts of a caller.
struct ScanFacts {
  GlobalAddrIndex index;
  licm::LoopDepths depths;
  std::size_t loops = 0;
  std::uint64_t size = 0;
  std::uint64_t tail_blocks = 0;
  HashMap<std::string, std::uint64_t> sites;
};

// The call ends its block and the block returns its result.
bool in_tail_position(const IrBlock& b, std::size_t at) {
  if (at + 1 != b.insts.size()) return false;
  const auto* r = std::get_if<term::Ret>(&b.term);
  if (!r) return false;
  const auto& cd = *std::get<inst::Call>(b.insts[at]).data;
  if (!r->value) return !cd.dst;
  return cd.dst && r->value->is_value_of(*cd.dst);
}

struct Run {
  IrModule& m;
  const OptFlags& flags;
  const HashSet<std::string>& size_names;
  const FunctionOrigins* origins;
  HashSet<std::string> recursive;
  CalleeSnapshot snapshot;
  HashMap<std::string, CalleeFacts> callee_facts;
  HashMap<std::string, HashSet<std::string>> callers;
  // The calls of each callee in the module as the run began.
  HashMap<std::string, std::uint64_t> sites;
  bool any_always = false;

  const CalleeFacts& facts_for(const std::string& name, const IrFunction& g) {
    auto it = callee_facts.find(name);
    if (it == callee_facts.end()) it = callee_facts.emplace(name, facts_of(g)).first;
    return it->second;
  }

  void prepare() {
    recursive = find_recursive_functions(index_calls(m.functions));
    snapshot = snapshot_callees(m.functions, recursive);
    if (snapshot.empty()) return;
    HashSet<std::string> taken;
    auto mark = [&](const std::string& name) {
      if (snapshot.contains(name)) taken.insert(name);
    };
    for (const auto& g : m.globals)
      for (const auto& r : g.relocs) mark(r.symbol);
    for (const auto& f : m.functions) {
      const GlobalAddrIndex index = index_global_addrs(f);
      auto probe = [&](const IrOperand& op) {
        if (!op.is_value()) return;
        if (auto it = index.find(op.id()); it != index.end()) mark(it->second);
      };
      for (const auto& b : f.blocks) {
        for (const auto& i : b.insts) {
          if (const auto* c = inst_as<inst::Call>(i)) {
            if (auto name = call_target_name(*c->data, index)) {
              std::string s(*name);
              if (s != f.name && snapshot.contains(s)) {
                callers[s].insert(f.name);
                ++sites[s];
              }
              for (const auto& a : c->data->args) probe(a);
              continue;
            }
          }
          ir::for_each_operand(i, probe);
        }
        ir::for_each_terminator_operand(b.term, probe);
      }
    }
    for (const auto& t : taken) {
      callers[t].insert("__addr_taken_1");
      callers[t].insert("__addr_taken_2");
    }
  }

  ScanFacts scan_facts(const IrFunction& f) {
    ScanFacts s;
    s.index = index_global_addrs(f);
    s.depths = licm::loop_depths(f);
    s.loops = licm::find_loops(f).size();
    s.size = inline_cost::count_instructions(f.blocks, 0);
    for (const auto& b : f.blocks) {
      if (!b.insts.empty() && inst_as<inst::Call>(b.insts.back()) &&
          in_tail_position(b, b.insts.size() - 1))
        ++s.tail_blocks;
      for (const auto& i : b.insts)
        if (const auto* c = inst_as<inst::Call>(i))
          if (auto name = call_target_name(*c->data, s.index)) {
            std::string n(*name);
            if (n != f.name && snapshot.contains(n)) ++s.sites[n];
          }
    }
    return s;
  }

  // Whether the call at (block, at) of f, to g, may be inlined.
  bool decide(const IrFunction& f, const OptFlags& fo, const CallerLimits& lim,
              const ScanFacts& sf, std::size_t block, std::size_t at, const std::string& gname,
              const IrFunction& g) {
    const CalleeFacts& cf = facts_for(gname, g);
    const CallData& cd = *std::get<inst::Call>(f.blocks[block].insts[at]).data;
    const bool o = fo.opt_size != 0;
    const unsigned v = fo.level;
    const bool inlining = on_by_level(fo.inlining, fo);
    const bool forced = f.flatten || g.always_inline;
    const std::uint64_t z = cf.z, h = cf.hot;
    const bool exported = g.external;
    std::uint64_t n = 1;
    if (auto it = callers.find(gname); it != callers.end()) n = std::max<std::uint64_t>(1, it->second.size());
    std::uint32_t depth = 0;
    if (auto it = sf.depths.find(f.blocks[block].id); it != sf.depths.end()) depth = it->second;

    // A call the copy cannot stand for: too few arguments (the callee's
    // remaining parameters would name unrelated caller values), another
    // result type or another convention.
    if (cd.args.size() < g.params.size() || cd.conv != g.conv) return false;
    for (std::size_t k = 0; k < g.params.size(); ++k) {
      const IrOperand& a = cd.args[k];
      if (!a.is_value()) continue;
      auto t = f.value_types.find(a.id());
      if (t == f.value_types.end()) continue;
      const IrType want = g.params[k].ty;
      // A value of another type than the parameter's (an unprototyped
      // call): only a same-sized integer view of it stands in.
      if (t->second != want &&
          !(ir::is_integer_type(t->second) && ir::is_integer_type(want) &&
            ir::type_byte_size(t->second) == ir::type_byte_size(want)))
        return false;
    }
    if (cd.dst && cd.ret_ty != g.ret_ty &&
        !(ir::is_integer_type(cd.ret_ty) && ir::is_integer_type(g.ret_ty) &&
          ir::type_byte_size(cd.ret_ty) >= ir::type_byte_size(g.ret_ty)))
      return false;
    // An asm statement defining a named label cannot be copied: the label
    // would be defined twice.
    if (cf.label_asm) return false;

    const bool tiny_ptr = z <= 16 && h == 1 && cf.cold == 0 && !cf.calls && cf.pointer_param;
    bool small;
    if ((cf.cold > 0 && n >= 2) || cf.calls || o || v < 2 || cf.cold >= 2)
      small = false;
    else if (z <= 8 && (h == 1 || (h <= 5 && cf.loops == 0 && !exported && h + z <= 8 &&
                                   !cf.has_switch)))
      small = true;
    else
      small = tiny_ptr;
    const bool in_loop = depth > 0 && !cf.calls && !o && v >= 2 &&
                         (z <= 12 || (z <= 20 && n == 1 && !exported));
    const bool loop_call = (cf.loops == 1 || cf.loops == 2) && !cf.nested && !cf.calls && z <= 32;
    std::uint64_t repeat = lim.r1;
    if (small || in_loop)
      repeat = lim.r32;
    else if (loop_call && depth > 0 && !cf.calls && !o && v >= 2)
      repeat = lim.r4;
    std::uint64_t c = 0;
    if (auto it = sf.sites.find(gname); it != sf.sites.end()) c = it->second;
    if (c >= 2 && !forced && cf.loops > 0 && cf.big_alloca) return false;
    if (cf.loops > 0 && v >= 3 && !loop_call && !forced &&
        (sf.loops > 0 || cf.loops >= 2 || c >= 2 || cf.nested || z + sf.size > 160 ||
         (n >= 2 && exported)))
      return false;
    if (in_tail_position(f.blocks[block], at) && cf.calls) {
      if (exported || o || v < 3) {
        if (n > 1 || exported) {
          if (!forced) return false;
        } else if (!(z <= 24 || sf.tail_blocks < 2 || forced)) {
          return false;
        }
      } else if (z > 16) {
        if (n > 1) {
          if (!forced) return false;
        } else if (!(z <= 24 || sf.tail_blocks < 2 || forced)) {
          return false;
        }
      }
    }
    if (gname == f.name || g.blocks.empty() || g.returns_twice || g.noinline ||
        g.conv == IrCallConv::Interrupt || cf.stdarg)
      return false;

    bool general = true;
    if ((g.conv == IrCallConv::Stdargs || g.conv == IrCallConv::PureCCdecl) && !f.flatten) {
      if (exported && !g.always_inline) return false;
      const std::uint64_t cap = (n >= 2 || exported || o || v < 2) ? 24 : 48;
      if (z > cap) return false;
      if (cf.calls || cf.loops > 0 || g.saveds) return false;
      if (g.always_inline) general = false;
    } else {
      if (g.saveds) return false;
      if (forced) general = false;
    }
    if (general && !general_rules(fo, lim, cf, n, exported, g)) return false;

    const GlobalAddrIndex gi = index_global_addrs(g);
    for (const auto& b : g.blocks)
      for (const auto& i : b.insts) {
        if (const auto* a = inst_as<inst::GlobalAddr>(i); a && a->name == f.name) return false;
        if (const auto* k = inst_as<inst::Call>(i)) {
          auto name = call_target_name(*k->data, gi);
          if (name && *name == f.name) return false;
        }
      }
    if (cf.dynamic_stack) return false;
    if (!forced && from_another_unit(f.name, gname) && !(n == 1 && !exported && only_call(gname)) &&
        !(z <= kNoLargerThanACall && !cf.calls))
      return false;
    if (!forced && !(inlining && frame_fits(f, g) && c <= repeat)) return false;
    return true;
  }

  bool only_call(const std::string& callee) const {
    const auto it = sites.find(callee);
    return it != sites.end() && it->second == 1;
  }
  // A function another unit exported, called from code of this one.
  bool from_another_unit(const std::string& caller, const std::string& callee) const {
    if (!origins) return false;
    const auto g = origins->find(callee);
    if (g == origins->end() || !g->second.exported) return false;
    const auto f = origins->find(caller);
    return f != origins->end() && f->second.unit != g->second.unit;
  }

  bool general_rules(const OptFlags& fo, const CallerLimits& lim, const CalleeFacts& cf,
                     std::uint64_t n, bool exported, const IrFunction& g) {
    const bool o = fo.opt_size != 0;
    const unsigned v = fo.level;
    const std::uint64_t z = cf.z, h = cf.hot;
    if (!cf.has_ret || cf.calls_exit || !on_by_level(fo.inlining, fo)) return false;
    auto tail_rule = [&](bool penalty) {
      if (!o && v != 1) {
        if (penalty && ((z > 16 && cf.calls) || z > 32 || (n > 1 && z > 12))) return false;
        if (n > 1) {
          if (n == 2 && !penalty && (!cf.calls || cf.loops == 0)) return z <= 32;
          return z <= 12;
        }
        return true;
      }
      return !(z > 12 && (n > 1 || penalty));
    };
    auto size_check = [&](std::uint64_t limit, bool penalty) {
      if (z > limit) return false;
      if (v >= 3) return true;
      if (n > 1 && cf.cold > 0) return false;
      return tail_rule(penalty);
    };
    auto shared = [&] {
      if (v >= 3 && n < 4 && !exported) return size_check(lim.case_a, false);
      return size_check(lim.case_b, exported);
    };
    auto single = [&] {
      if (n < 2 && !exported) {
        if (o || v >= 3) return size_check(lim.single, false);
        if (z > 64) return false;
        return tail_rule(false);
      }
      return shared();
    };
    if (h == 1) {
      const bool tiny1 = z <= 16 && cf.cold == 0 && !cf.calls && cf.pointer_param &&
                         g.blocks.size() == 1;
      if (v <= 1) return size_check(lim.low, exported);
      if (!cf.calls && !o && cf.cold < 2 && (g.blocks.size() == 1 || n < 2) && (tiny1 || z <= 8))
        return true;
      return single();
    }
    if (v <= 1) return size_check(lim.low, exported);
    if (!cf.calls && !o && cf.cold < 2) {
      if (n > 1 && cf.cold > 0) return shared();
      if (h <= 5 && z <= 8 && !exported && h + z <= 8 && !cf.has_switch && cf.loops == 0)
        return true;
    }
    return single();
  }

  // Inlines the first call of f that passes; true when one did.
  bool scan(IrFunction& f, const OptFlags& fo, const CallerLimits& lim) {
    const ScanFacts sf = scan_facts(f);
    for (std::size_t b = 0; b < f.blocks.size(); ++b)
      for (std::size_t i = 0; i < f.blocks[b].insts.size(); ++i) {
        const auto* c = inst_as<inst::Call>(f.blocks[b].insts[i]);
        if (!c) continue;
        auto name = call_target_name(*c->data, sf.index);
        if (!name) continue;
        auto it = snapshot.find(std::string(*name));
        if (it == snapshot.end()) continue;
        const std::string gname = it->first;
        if (!decide(f, fo, lim, sf, b, i, gname, it->second)) continue;
        const IrFunction g = ir::clone_function(it->second);
        inline_call_site(f, b, i, g);
        return true;
      }
    return false;
  }

  static bool has_alloca(const IrFunction& f) {
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (inst_as<inst::Alloca>(i)) return true;
    return false;
  }

  void refresh(const IrFunction& f, const OptFlags& fo) {
    if (f.external || f.weak || recursive.contains(f.name) ||
        inline_cost::count_instructions(f.blocks, 0) > 96 || has_alloca(f))
      return;
    IrFunction copy = ir::clone_function(f);
    simplify_cfg::coalesce_dead_init(copy, false);
    sccp::run_sccp(copy);
    fold::remove_trivial_phis(copy);
    const combine::ReadonlyInits readonly;
    const combine::WritableInits writable;
    const combine::GlobalRelocs relocs;
    const combine::NameSet excluded;
    combine::run_fold_fresh_map(copy, fo, readonly, writable, relocs, excluded);
    dce::run_dce(copy);
    simplify_cfg::coalesce_dead_init(copy, false);
    if (inline_cost::count_instructions(copy.blocks, 0) > 64) return;
    callee_facts.erase(f.name);
    snapshot.insert_or_assign(f.name, std::move(copy));
  }

  bool run() {
    bool changed = false;
    for (auto& f : m.functions) {
      if (f.blocks.empty()) continue;
      // The loop facts and the splice read blocks by position.
      if (!licm::ids_are_positions(f)) fold::renumber_blocks(f);
      const OptFlags fo = pipeline::function_size_options(flags, size_names, f.name);
      if (!any_always && !(on_by_level(fo.inlining, fo) || f.flatten)) continue;
      const CallerLimits lim = limits_of(f, fo);
      std::uint64_t done = 0;
      if (f.flatten || inline_cost::count_instructions(f.blocks, 0) <= lim.size_cap) {
        while (scan(f, fo, lim)) {
          ++done;
          if (done >= lim.inline_limit) break;
          if (!f.flatten && inline_cost::count_instructions(f.blocks, 0) > lim.size_cap) break;
        }
      }
      if (done > 0) {
        changed = true;
        refresh(f, fo);
      }
    }
    return changed;
  }
};

}  // namespace

bool inline_calls(IrModule& m, const OptFlags& flags, const HashSet<std::string>& size_names,
                  const FunctionOrigins* origins) {
  bool any_always = false, any_flatten = false;
  for (const auto& f : m.functions) {
    any_always |= f.always_inline;
    any_flatten |= f.flatten;
  }
  const bool inlining = on_by_level(flags.inlining, flags);
  if (!any_always && !any_flatten && !inlining) return false;
  bool changed = false;
  if (flags.level >= 3 && inlining && flags.opt_size == 0)
    changed = specialize_callbacks(m, flags, size_names);
  Run run{m, flags, size_names, origins, {}, {}, {}, {}, {}, any_always};
  run.prepare();
  return run.run() || changed;
}

bool run_inline(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                GrowthBudgetState* budget, InliningState* created, const FunctionOrigins* origins) {
  if (options.opt_flags.cost_inlining == 1) return run_cost_mode(m, options, ctx, budget, created);
  return inline_calls(m, options.opt_flags, options.opt_size_names, origins);
}

}  // namespace cc_core::inline_
