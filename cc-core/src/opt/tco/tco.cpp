// Tail calls. A function is left alone when a loop could change what it
// means: an interrupt routine, a variadic body, a stack that grows at run
// time, a local whose address escapes (a callee could still hold it when
// the next round reuses the slot), a weak definition (its own recursive
// calls go to whichever definition the link picks), and a function that
// calls a routine returning twice (a loop would modify, between the
// setjmp and the longjmp, locals that the frame calling setjmp never
// changes).
#include "opt/tco/tco.hpp"

#include <algorithm>
#include <optional>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/lib/inst_copy.hpp"
#include "opt/addr_escape/addr_escape.hpp"

namespace cc_core::tco {
namespace {

struct RawSite {
  std::size_t block = 0;
  std::size_t inst = 0;
  const CallData* call = nullptr;
};

std::optional<RawSite> tail_call_of(const IrBlock& b, std::size_t pos) {
  std::size_t k = b.insts.size();
  while (k > 0 && inst_as<inst::Nop>(b.insts[k - 1])) --k;
  if (k == 0) return std::nullopt;
  const auto* c = inst_as<inst::Call>(b.insts[k - 1]);
  if (!c || !c->data->fn_name) return std::nullopt;
  const auto* r = std::get_if<term::Ret>(&b.term);
  if (!r) return std::nullopt;
  if (c->data->dst) {
    if (!r->value || !r->value->is_value_of(*c->data->dst)) return std::nullopt;
  } else if (r->value) {
    return std::nullopt;
  }
  return RawSite{pos, k - 1, &*c->data};
}

// Whether some block ends in a direct call whose result it returns: without
// one neither pass has a site, and the tests before the sites need not run.
bool has_tail_call(const IrFunction& f) {
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    if (tail_call_of(f.blocks[p], p)) return true;
  return false;
}

bool has_inst(const IrFunction& f, bool (*pred)(const IrInst&)) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (pred(i)) return true;
  return false;
}

bool is_dynamic_stack(const IrInst& i) {
  return inst_as<inst::DynAlloca>(i) || inst_as<inst::SaveSP>(i) || inst_as<inst::RestoreSP>(i);
}

bool alloca_escapes(const IrFunction& f) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* a = inst_as<inst::Alloca>(i))
        if (addr_escape::analyze_address(f, a->dst)) return true;
  return false;
}

const HashSet<std::string>& fixed_returns_twice_names() {
  static const HashSet<std::string> names = {"setjmp",  "_setjmp", "sigsetjmp", "__sigsetjmp",
                                             "savectx", "vfork",   "getcontext"};
  return names;
}

// Whether a call of the function may return twice: the C library's
// setjmp family and its kin, or a routine of the module marked
// `returns_twice`.
bool calls_returns_twice(const IrFunction& f, const HashSet<std::string>& module_names) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* c = inst_as<inst::Call>(i))
        if (c->data->fn_name && (fixed_returns_twice_names().contains(*c->data->fn_name) ||
                                 module_names.contains(*c->data->fn_name)))
          return true;
  return false;
}

// The module's own record of routines that return twice (lowering fills it
// from every declaration it saw, bodiless ones included), with the
// functions whose definition carries the attribute.
HashSet<std::string> module_returns_twice_names(const IrModule& m) {
  HashSet<std::string> names = m.returns_twice_functions;
  for (const auto& f : m.functions)
    if (f.returns_twice) names.insert(f.name);
  return names;
}

// The tests shared by both passes before any site is looked at.
bool may_loop(const IrFunction& f, const HashSet<std::string>& returns_twice_names) {
  return f.conv != IrCallConv::Interrupt && !f.weak && !f.returns_twice &&
         !ir::uses_stdarg_base(f) && !calls_returns_twice(f, returns_twice_names);
}

bool self_tco_with(IrFunction& f, const HashSet<std::string>& returns_twice_names) {
  if (!has_tail_call(f) || !may_loop(f, returns_twice_names)) return false;
  std::vector<TailCallSite> sites = collect_self_tail_calls(f);
  if (sites.empty()) return false;
  if (alloca_escapes(f) || has_inst(f, is_dynamic_stack)) return false;
  rewrite_tail_calls(f, std::move(sites));
  return true;
}

std::uint64_t non_nop_count(const IrFunction& f) {
  std::uint64_t n = 0;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) n += inst_as<inst::Nop>(i) ? 0 : 1;
  return n;
}

// Copies G's body into F at each F-to-G site, then loops G's tail calls
// back to F.
void merge_pair(IrFunction& f, const IrFunction& g_in,
                const std::vector<NamedTailCallSite>& sites) {
  IrFunction g = ir::clone_function(g_in);
  fold::renumber_blocks(g);  // copied block ids are positions plus an offset
  const HashMap<ValId, IrType> g_types(g.value_types.begin(), g.value_types.end());
  for (const auto& site : sites) {
    if (site.args.size() != g.params.size()) continue;
    ValueMap map;
    for (std::size_t p = 0; p < g.params.size(); ++p) map[g.params[p].id] = site.args[p];
    ir::FreshValueContext ctx{&g_types, &f, &map};
    for (const auto& b : g.blocks)
      for (const auto& i : b.insts) ir::renumber_inst_defs(ctx, i);
    const auto offset = static_cast<std::uint32_t>(f.blocks.size());
    for (const auto& b : g.blocks) {
      IrBlock nb;
      nb.id = offset + b.id;
      std::vector<IrInst> insts;
      insts.reserve(b.insts.size());
      for (const auto& i : b.insts) insts.push_back(inline_cost::remap_instruction(i, map, offset));
      ir::block_append_body(nb, ir::insts_with_zero_lines(std::move(insts)));
      nb.term = inline_::remap_callee_operand(b.term, map, offset);
      f.blocks.push_back(std::move(nb));
    }
    IrBlock& at = f.blocks[site.block_index];
    at.insts[site.inst_index] = inst::Nop{};
    at.term = term::Jmp{offset};
    fold::renumber_blocks(f);
  }
  std::vector<TailCallSite> back = collect_self_tail_calls(f);
  if (!back.empty()) rewrite_tail_calls(f, std::move(back));
}

struct Pair {
  std::size_t f = 0;
  std::size_t g = 0;
  std::vector<NamedTailCallSite> sites;
};

std::optional<Pair> find_pair(const IrModule& m, const HashSet<std::string>& merged,
                              const HashSet<std::string>& returns_twice_names) {
  for (std::size_t fi = 0; fi < m.functions.size(); ++fi) {
    const IrFunction& f = m.functions[fi];
    if (!has_tail_call(f) || (!merged.empty() && merged.contains(f.name)) ||
        !may_loop(f, returns_twice_names))
      continue;
    const std::vector<NamedTailCallSite> f_sites = collect_named_tail_calls(f.blocks);
    if (f_sites.empty()) continue;
    if (alloca_escapes(f) || has_inst(f, is_dynamic_stack)) continue;
    for (const auto& site : f_sites) {
      if (site.callee == f.name) continue;
      auto gi = std::find_if(m.functions.begin(), m.functions.end(),
                             [&](const IrFunction& x) { return x.name == site.callee; });
      if (gi == m.functions.end()) continue;
      const IrFunction& g = *gi;
      // G's returns come back out of F unchanged, so both return the same
      // type; a body with inline assembly is not copied (its labels would
      // be defined twice).
      if (merged.contains(g.name) || g.conv != f.conv || g.noinline || g.ret_ty != f.ret_ty ||
          !may_loop(g, returns_twice_names) || g.blocks.empty())
        continue;
      bool calls_back = false, counts_ok = true;
      for (const auto& gs : collect_named_tail_calls(g.blocks)) {
        if (gs.callee != f.name) continue;
        calls_back = true;
        counts_ok &= gs.args.size() == f.params.size();
      }
      if (!calls_back || !counts_ok) continue;
      std::vector<NamedTailCallSite> to_g;
      bool args_ok = true;
      for (const auto& s : f_sites)
        if (s.callee == g.name) {
          args_ok &= s.args.size() == g.params.size();
          to_g.push_back(s);
        }
      if (!args_ok) continue;
      const std::uint64_t copies = to_g.size() * non_nop_count(g);
      if (copies > 50 || copies > non_nop_count(f)) continue;
      if (has_inst(g, [](const IrInst& i) {
            return inst_as<inst::Alloca>(i) || inst_as<inst::DynAlloca>(i) || inst_as<inst::Asm>(i);
          }))
        continue;
      return Pair{fi, static_cast<std::size_t>(gi - m.functions.begin()), std::move(to_g)};
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<TailCallSite> collect_self_tail_calls(const IrFunction& f) {
  std::vector<TailCallSite> out;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    if (auto s = tail_call_of(f.blocks[p], p); s && *s->call->fn_name == f.name)
      out.push_back({s->call->args, p, s->inst, f.blocks[p].id});
  return out;
}

std::vector<NamedTailCallSite> collect_named_tail_calls(const std::vector<IrBlock>& blocks) {
  std::vector<NamedTailCallSite> out;
  for (std::size_t p = 0; p < blocks.size(); ++p)
    if (auto s = tail_call_of(blocks[p], p))
      out.push_back({*s->call->fn_name, s->call->args, p, s->inst, blocks[p].id});
  return out;
}

void rewrite_tail_calls(IrFunction& f, std::vector<TailCallSite> sites) {
  for (const auto& s : sites)
    if (s.args.size() != f.params.size()) return;
  if (f.blocks.size() >= 2 && f.blocks[0].insts.empty()) {
    const auto* j = std::get_if<term::Jmp>(&f.blocks[0].term);
    if (j && j->target == f.blocks[1].id &&
        std::any_of(f.blocks[1].insts.begin(), f.blocks[1].insts.end(),
                    [](const IrInst& i) { return inst_as<inst::Phi>(i) != nullptr; }))
      return;
  }
  ValueMap map;
  std::vector<ValId> fresh;
  for (const auto& p : f.params) {
    const ValId v = ir::fresh_value(f, p.ty);
    fresh.push_back(v);
    map[p.id] = IrOperand::v(v);
  }
  for (auto& s : sites)
    for (auto& a : s.args) a = ir::remap_operand(a, map);
  for (auto& b : f.blocks) {
    for (auto& i : b.insts)
      ir::for_each_operand(i, [&](IrOperand& op) { op = ir::remap_operand(op, map); });
    ir::for_each_terminator_operand(b.term,
                                    [&](IrOperand& op) { op = ir::remap_operand(op, map); });
  }
  const BlockId header = f.blocks[0].id;
  for (const auto& s : sites) {
    IrBlock& b = f.blocks[s.block_index];
    b.insts[s.inst_index] = inst::Nop{};
    b.term = term::Jmp{header};
  }
  BlockId top = 0;
  for (const auto& b : f.blocks) top = std::max(top, b.id);
  const BlockId entry = top + 1;
  std::vector<IrInst> phis;
  for (std::size_t p = 0; p < f.params.size(); ++p) {
    inst::Phi phi{fresh[p], f.params[p].ty, {}};
    phi.args.push_back({IrOperand::v(f.params[p].id), entry});
    for (const auto& s : sites) phi.args.push_back({s.args[p], s.block_id});
    phis.push_back(std::move(phi));
  }
  IrBlock& old = f.blocks[0];
  BlockBody body = ir::insts_with_zero_lines(std::move(phis));
  body.insts.insert(body.insts.end(), std::make_move_iterator(old.insts.begin()),
                    std::make_move_iterator(old.insts.end()));
  body.lines.insert(body.lines.end(), old.lines.begin(), old.lines.end());
  old.insts = std::move(body.insts);
  old.lines = std::move(body.lines);
  IrBlock start;
  start.id = entry;
  start.term = term::Jmp{header};
  f.blocks.insert(f.blocks.begin(), std::move(start));
  fold::renumber_blocks(f);
}

bool self_tco(IrFunction& f) {
  return self_tco_with(f, {});
}

bool self_tco(IrModule& m) {
  const HashSet<std::string> names = module_returns_twice_names(m);
  bool any = false;
  for (auto& f : m.functions) any |= self_tco_with(f, names);
  return any;
}

bool mutual_tco(IrModule& m) {
  const HashSet<std::string> names = module_returns_twice_names(m);
  HashSet<std::string> merged;
  bool any = false;
  for (int round = 0; round < 10; ++round) {
    auto pair = find_pair(m, merged, names);
    if (!pair) break;
    IrFunction& f = m.functions[pair->f];
    merge_pair(f, m.functions[pair->g], pair->sites);
    merged.insert(f.name);
    merged.insert(m.functions[pair->g].name);
    any = true;
  }
  return any;
}

}  // namespace cc_core::tco
