// Pointer evenness: the pointer parameters of private functions that
// receive a provably even address at every direct call join the function's
// even-parameter set, which instruction selection reads (two byte accesses
// at an even address may become one word access).
//
// A symbol's address is even by the rule selection places data by: code
// always; a defined global by alignment 2 or more, or by size 2 or more
// when it is not exported; never a string literal (literals are packed byte
// by byte and share tails) or a symbol the module does not know.
#include "cc-core/lto/passes.hpp"
#include "lto/pass_support.hpp"

namespace cc_core::lto {
namespace {

HashSet<std::string> even_symbols(const IrModule& m) {
  HashSet<std::string> even;
  HashSet<std::string> odd;
  for (const auto& g : m.globals) {
    if (g.external ? g.align >= 2 : (g.size >= 2 || g.align >= 2))
      even.insert(g.name);
    else
      odd.insert(g.name);
  }
  for (const auto& s : m.strings) odd.insert(s.name);
  auto code = [&](const std::string& n) {
    if (!odd.contains(n)) even.insert(n);
  };
  for (const auto& f : m.functions) code(f.name);
  for (const auto& [n, tys] : m.register_signatures) code(n);
  for (const auto& n : m.fastcall_functions) code(n);
  return even;
}

HashSet<ValId> even_values(const IrFunction& f, const HashSet<std::string>& symbols) {
  HashSet<ValId> e;
  auto in = [&](const IrOperand& op) { return op.is_value() && e.contains(op.id()); };
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        std::optional<ValId> joins;
        if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
          if (symbols.contains(g->name)) joins = g->dst;
        } else if (const auto* a = inst_as<inst::Alloca>(i)) {
          if (a->size >= 2) joins = a->dst;
        } else if (const auto* x = inst_as<inst::BinOp>(i)) {
          if (x->op == IrBinOp::Add && x->ty == IrType::Ptr && in(x->lhs) &&
              (in(x->rhs) || (x->rhs.is_const() && (x->rhs.constant() & 1) == 0)))
            joins = x->dst;
        } else if (const auto* c = inst_as<inst::Cast>(i)) {
          if ((c->kind == IrCastKind::IntToPtr || c->kind == IrCastKind::PtrToInt || c->kind == IrCastKind::Bitcast) &&
              in(c->src))
            joins = c->dst;
        } else if (const auto* g = inst_as<inst::Gep>(i)) {
          if (in(g->base)) {
            if (g->offset.is_const()) {
              std::int64_t at = 0;
              if (!__builtin_mul_overflow(g->offset.constant(), static_cast<std::int64_t>(g->stride), &at) &&
                  (at & 1) == 0)
                joins = g->dst;
            } else if (g->stride % 2 == 0 || in(g->offset)) {
              joins = g->dst;
            }
          }
        } else if (const auto* p = inst_as<inst::Phi>(i)) {
          bool all = !p->args.empty();
          for (const auto& a : p->args) all = all && in(a.value);
          if (all) joins = p->dst;
        }
        if (joins) grew |= e.insert(*joins).second;
      }
  }
  return e;
}

}  // namespace

bool pointer_evenness(IrModule& m) {
  const HashSet<std::string> taken = support::address_taken_set(m);
  const HashSet<std::string> symbols = even_symbols(m);
  HashMap<std::string, std::size_t> calls;
  // (callee, position) -> calls passing an even value there
  HashMap<std::string, std::vector<std::size_t>> even_args;
  for (const auto& f : m.functions) {
    bool any_call = false;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* c = inst_as<inst::Call>(i); c && c->data->fn_name) any_call = true;
    if (!any_call) continue;
    const HashSet<ValId> e = even_values(f, symbols);
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        const auto* c = inst_as<inst::Call>(i);
        if (!c || !c->data->fn_name) continue;
        ++calls[*c->data->fn_name];
        auto& counts = even_args[*c->data->fn_name];
        if (counts.size() < c->data->args.size()) counts.resize(c->data->args.size(), 0);
        for (std::size_t n = 0; n < c->data->args.size(); ++n)
          if (c->data->args[n].is_value() && e.contains(c->data->args[n].id())) ++counts[n];
      }
  }
  bool changed = false;
  for (auto& f : m.functions) {
    if (!support::private_and_direct(f, taken, calls)) continue;
    const std::size_t count = calls.find(f.name)->second;
    const auto& counts = even_args.find(f.name)->second;
    for (std::size_t n = 0; n < f.params.size() && n < counts.size(); ++n)
      if (f.params[n].ty == IrType::Ptr && counts[n] == count && !f.even_params.contains(f.params[n].id)) {
        f.even_params.get().insert(f.params[n].id);
        changed = true;
      }
  }
  return changed;
}

}  // namespace cc_core::lto
