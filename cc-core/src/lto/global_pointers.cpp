// Global pointers: a pointer parameter of a private function that receives
// the address of the same global at the same constant offset at every call
// takes that address, made once at the function's entry, in place of the
// parameter. The parameter stays, without uses, for the late pruning.
#include "cc-core/ir/query.hpp"
#include "cc-core/lto/passes.hpp"
#include "lto/pass_support.hpp"

namespace cc_core::lto {
namespace {

struct KnownAddress {
  std::string symbol;
  std::int64_t offset = 0;
  bool operator==(const KnownAddress&) const = default;
};

struct ArgKey {
  std::string callee;
  std::size_t position = 0;
  bool operator==(const ArgKey&) const = default;
};
struct ArgKeyHash {
  std::size_t operator()(const ArgKey& k) const { return std::hash<std::string>{}(k.callee) * 31 + k.position; }
};

}  // namespace

bool global_pointers(IrModule& m) {
  const HashSet<std::string> taken = support::address_taken_set(m);
  HashMap<std::string, std::size_t> calls;
  boost::unordered_flat_map<ArgKey, std::vector<KnownAddress>, ArgKeyHash> passed;
  for (const auto& f : m.functions) {
    HashMap<ValId, KnownAddress> known;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
          known[g->dst] = {g->name, 0};
        } else if (const auto* x = inst_as<inst::Gep>(i)) {
          if (!x->base.is_value() || !x->offset.is_const()) continue;
          auto base = known.find(x->base.id());
          std::int64_t step = 0, at = 0;
          if (base == known.end() ||
              __builtin_mul_overflow(static_cast<std::int64_t>(x->stride), x->offset.constant(), &step) ||
              __builtin_add_overflow(base->second.offset, step, &at))
            continue;
          known[x->dst] = {base->second.symbol, at};
        } else if (const auto* c = inst_as<inst::Cast>(i)) {
          if (c->kind != IrCastKind::IntToPtr && c->kind != IrCastKind::PtrToInt && c->kind != IrCastKind::Bitcast)
            continue;
          if (!c->src.is_value()) continue;
          if (auto s = known.find(c->src.id()); s != known.end()) {
            KnownAddress copy = s->second;
            known[c->dst] = std::move(copy);
          }
        } else if (const auto* call = inst_as<inst::Call>(i)) {
          const CallData& d = *call->data;
          if (!d.fn_name) continue;
          ++calls[*d.fn_name];
          for (std::size_t n = 0; n < d.args.size(); ++n) {
            if (!d.args[n].is_value()) continue;
            if (auto a = known.find(d.args[n].id()); a != known.end())
              passed[ArgKey{*d.fn_name, n}].push_back(a->second);
          }
        }
      }
  }
  bool changed = false;
  for (auto& f : m.functions) {
    if (!support::private_and_direct(f, taken, calls)) continue;
    const std::size_t count = calls.find(f.name)->second;
    HashMap<ValId, IrOperand> replace;
    std::vector<IrInst> made;
    for (std::size_t n = 0; n < f.params.size(); ++n) {
      if (f.params[n].ty != IrType::Ptr) continue;
      auto list = passed.find(ArgKey{f.name, n});
      if (list == passed.end() || list->second.size() != count) continue;
      bool same = true;
      for (const auto& a : list->second) same = same && a == list->second.front();
      if (!same) continue;
      const KnownAddress& a = list->second.front();
      const ValId g = ir::fresh_value(f, IrType::Ptr);
      made.push_back(inst::GlobalAddr{g, a.symbol});
      ValId r = g;
      if (a.offset != 0) {
        r = ir::fresh_value(f, IrType::Ptr);
        made.push_back(inst::Gep{r, IrType::I8, IrOperand::v(g), IrOperand::c(a.offset), 1});
      }
      replace[f.params[n].id] = IrOperand::v(r);
    }
    if (replace.empty()) continue;
    IrBlock& entry = f.blocks.front();
    for (std::size_t k = 0; k < made.size(); ++k) ir::block_insert_inst(entry, k, std::move(made[k]));
    auto rewrite = [&](IrOperand& op) {
      if (!op.is_value()) return;
      if (auto it = replace.find(op.id()); it != replace.end()) op = it->second;
    };
    for (auto& b : f.blocks) {
      for (auto& i : b.insts) ir::for_each_operand(i, rewrite);
      ir::for_each_terminator_operand(b.term, rewrite);
    }
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::lto
