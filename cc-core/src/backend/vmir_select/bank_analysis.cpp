// Register banks of a function's values: the values that must sit in
// address registers, the pointers that may sit in data registers, the
// pointer parameters a call overwrites while they are live, the values live
// across calls, and the negations of floating zero constants.
//
// Every question about one value reads only that value's uses, gathered
// once in a use index, so the analysis stays linear in the function.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "backend/vmir_select/select.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/value_table.hpp"
#include "cc-core/liveness.hpp"

namespace cc_core::vmir_select {

namespace {

constexpr RegSet kScratch = 0x303;  // D0, D1, A0, A1

bool is_ptr_param(const IrFunction& f, ValId v) {
  for (const auto& p : f.params)
    if (p.id == v) return p.ty == IrType::Ptr;
  return false;
}

// Walks every block backwards from its live-out set; `at_call` sees each
// call with the values live just after it (its own result included).
// A block without a call is skipped, and the walk stops at the block's
// first call: nothing above it can reach `at_call`.
template <typename AtCall>
void walk_calls_backwards(const IrFunction& f, const Liveness& live, AtCall&& at_call) {
  for (const auto& b : f.blocks) {
    auto first_call = std::find_if(b.insts.begin(), b.insts.end(),
                                   [](const IrInst& i) { return std::holds_alternative<inst::Call>(i); });
    if (first_call == b.insts.end()) continue;
    auto it = live.find(b.id);
    if (it == live.end()) continue;
    HashSet<ValId> now = it->second.live_out;
    auto stop = std::make_reverse_iterator(first_call);
    for (auto i = b.insts.rbegin(); i != stop; ++i) {
      if (const auto* c = std::get_if<inst::Call>(&*i)) at_call(*c->data, now);
      ir::for_each_def(*i, [&](ValId d) { now.erase(d); });
      ir::for_each_used_value(*i, [&](ValId v) { now.insert(v); });
    }
  }
}

struct Use {
  std::uint32_t block = 0;
  std::int32_t inst = -1;  // -1: the terminator
};

struct Analysis {
  const IrFunction& f;
  const HashMap<ValId, FusedCompare>& fused;
  const Prototypes& prototypes;
  BankFacts& out;
  // Only the pointers that may go to the data bank have their uses asked
  // about, so only theirs are indexed.
  ir::ValueMarks asked;
  bool any_asked = false;
  HashMap<ValId, std::vector<Use>> uses;
  HashSet<ValId> load_results;
  HashSet<ValId> gep_results;
  // The banked arguments of each call, by (block, instruction) position.
  HashMap<std::uint64_t, std::optional<CallArgBanks>> banks;

  static std::uint64_t key(std::uint32_t b, std::uint32_t i) { return (std::uint64_t{b} << 32) | i; }

  const std::optional<CallArgBanks>& banked(std::uint32_t b, std::uint32_t i, const CallData& c) {
    auto [it, fresh] = banks.try_emplace(key(b, i));
    if (fresh) it->second = bank_call_args(f, c.conv, c.fn_name, c.args, prototypes, c.param_tys);
    return it->second;
  }

  // The first two address-register arguments of a call.
  std::pair<std::optional<IrOperand>, std::optional<IrOperand>> addr_args(std::uint32_t b, std::uint32_t i,
                                                                          const CallData& c) {
    const auto& a = banked(b, i, c);
    if (!a) return {};
    std::pair<std::optional<IrOperand>, std::optional<IrOperand>> r;
    if (a->addr.size() > 0) r.first = a->addr[0];
    if (a->addr.size() > 1) r.second = a->addr[1];
    return r;
  }

  // The values `choose_data_bank_pointers` asks about: the pointer
  // parameters with their ordinal among them, then the pointer results of
  // loads, phis and calls, and base-plus-index sums (no ordinal).
  template <typename Each>
  void for_each_bank_candidate(Each each) const {
    std::uint32_t k = 0;
    for (const auto& p : f.params)
      if (p.ty == IrType::Ptr) each(p.id, std::optional<std::uint32_t>{k++});
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        std::optional<ValId> v;
        if (const auto* l = std::get_if<inst::Load>(&i); l && l->ty == IrType::Ptr) v = l->dst;
        if (const auto* ph = std::get_if<inst::Phi>(&i); ph && ph->ty == IrType::Ptr) v = ph->dst;
        if (const auto* c = std::get_if<inst::Call>(&i); c && c->data->ret_ty == IrType::Ptr) v = c->data->dst;
        if (const auto* g = std::get_if<inst::Gep>(&i); g && g->base.is_value() && g->offset.is_value()) v = g->dst;
        if (v) each(*v, std::optional<std::uint32_t>{});
      }
  }

  // A base-plus-index sum that only pointer comparisons read, such as the
  // end of a walk: compared against a pointer held in an address register,
  // it needs none of its own.
  bool only_compared(ValId v) const {
    if (!gep_results.contains(v)) return false;
    auto it = uses.find(v);
    if (it == uses.end()) return false;
    for (const Use& u : it->second) {
      if (u.inst < 0) return false;
      const auto* bin = std::get_if<inst::BinOp>(&f.blocks[u.block].insts[static_cast<std::size_t>(u.inst)]);
      if (!bin || bin->ty != IrType::Ptr || !is_comparison(bin->op)) return false;
    }
    return true;
  }

  void index_uses() {
    asked.reset(ir::dense_value_width(f));
    for_each_bank_candidate([&](ValId v, std::optional<std::uint32_t>) {
      asked.insert(v);
      any_asked = true;
    });
    if (!any_asked) return;
    std::vector<ValId> used;
    for (std::uint32_t bi = 0; bi < f.blocks.size(); ++bi) {
      const IrBlock& b = f.blocks[bi];
      for (std::uint32_t ii = 0; ii < b.insts.size(); ++ii) {
        used.clear();
        ir::for_each_used_value(b.insts[ii], [&](ValId v) {
          if (asked.contains(v)) used.push_back(v);
        });
        for (std::size_t k = 0; k < used.size(); ++k) {
          bool seen = false;
          for (std::size_t j = 0; j < k && !seen; ++j) seen = used[j] == used[k];
          if (!seen) uses[used[k]].push_back({bi, static_cast<std::int32_t>(ii)});
        }
        if (const auto* l = std::get_if<inst::Load>(&b.insts[ii]); l && asked.contains(l->dst))
          load_results.insert(l->dst);
        if (const auto* g = std::get_if<inst::Gep>(&b.insts[ii]); g && asked.contains(g->dst))
          gep_results.insert(g->dst);
      }
      used = ir::terminator_used_values(b.term);
      std::erase_if(used, [&](ValId v) { return !asked.contains(v); });
      for (std::size_t k = 0; k < used.size(); ++k) {
        bool seen = false;
        for (std::size_t j = 0; j < k && !seen; ++j) seen = used[j] == used[k];
        if (!seen) uses[used[k]].push_back({bi, -1});
      }
    }
  }

  void add_value(const IrOperand& o) {
    if (o.is_value()) out.address_uses.insert(o.id());
  }

  void seed_address_uses() {
    for (const auto* steps : {&f.iv_rewrites, &f.iv_rewrites_late})
      for (const auto& [k, e] : *steps) {
        out.address_uses.insert(k);
        out.address_uses.insert(e.first);
      }
    HashMap<ValId, std::uint32_t> gep_count;
    for (std::uint32_t bi = 0; bi < f.blocks.size(); ++bi) {
      const IrBlock& b = f.blocks[bi];
      if (const auto* br = std::get_if<term::Br>(&b.term)) add_value(br->cond);
      if (const auto* sw = std::get_if<term::Switch>(&b.term)) add_value(sw->val);
      gep_count.clear();
      for (std::uint32_t ii = 0; ii < b.insts.size(); ++ii) {
        const IrInst& i = b.insts[ii];
        if (const auto* bin = std::get_if<inst::BinOp>(&i)) {
          if (bin->ty == IrType::Ptr && (bin->op == IrBinOp::CmpEq || bin->op == IrBinOp::CmpNe) &&
              fused.contains(bin->dst)) {
            auto null = [](const IrOperand& o) { return o.is_const() && o.constant() == 0; };
            // One address register serves the compare: a compared-only sum
            // beside another value is left to the data bank.
            const bool both = bin->lhs.is_value() && bin->rhs.is_value();
            const bool lhs_free = both && only_compared(bin->lhs.id());
            const bool rhs_free = both && !lhs_free && only_compared(bin->rhs.id());
            if (bin->lhs.is_value() && !null(bin->rhs) && !lhs_free) add_value(bin->lhs);
            if (bin->rhs.is_value() && !null(bin->lhs) && !rhs_free) add_value(bin->rhs);
          }
        } else if (const auto* l = std::get_if<inst::Load>(&i)) {
          add_value(l->ptr);
        } else if (const auto* s = std::get_if<inst::Store>(&i)) {
          add_value(s->ptr);
        } else if (const auto* g = std::get_if<inst::Gep>(&i)) {
          if (!g->base.is_value()) continue;
          ValId base = g->base.id();
          std::uint32_t n = ++gep_count[base];
          if (g->offset.is_const() || (!out.values_live_across_calls.contains(base) && n >= 2))
            out.address_uses.insert(base);
        } else if (const auto* c = std::get_if<inst::Call>(&i)) {
          add_value(c->data->func);
          auto [a0, a1] = addr_args(bi, ii, *c->data);
          for (const auto& a : {a0, a1})
            if (a && a->is_value() && !out.clobbered_pointer_params.contains(a->id()))
              out.address_uses.insert(a->id());
        }
      }
    }
  }

  // The phis' inputs, and which of those inputs are read by something other
  // than a phi: only phi inputs are ever asked about.
  void build_phi_graph() {
    ir::ValueMarks inputs_of_phis;
    inputs_of_phis.reset(ir::dense_value_width(f));
    bool any_input = false;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* p = std::get_if<inst::Phi>(&i)) {
          out.phi_results.insert(p->dst);
          auto& inputs = out.phi_inputs[p->dst];
          for (const auto& a : p->args)
            if (a.value.is_value()) {
              inputs.push_back(a.value.id());
              inputs_of_phis.insert(a.value.id());
              any_input = true;
            }
        }
    if (!any_input) return;
    auto note = [&](ValId v) {
      if (inputs_of_phis.contains(v)) out.nonphi_uses.insert(v);
    };
    for (const auto& b : f.blocks) {
      for (ValId v : ir::terminator_used_values(b.term)) note(v);
      for (const auto& i : b.insts) {
        if (std::holds_alternative<inst::Phi>(i)) continue;
        // A compared-only sum adds its base in either bank.
        if (const auto* g = std::get_if<inst::Gep>(&i); g && only_compared(g->dst)) {
          note(g->offset.id());
          continue;
        }
        ir::for_each_used_value(i, note);
      }
    }
  }

  void close_over_phis() {
    std::vector<ValId> work(out.address_uses.begin(), out.address_uses.end());
    while (!work.empty()) {
      ValId v = work.back();
      work.pop_back();
      auto it = out.phi_inputs.find(v);
      if (it == out.phi_inputs.end()) continue;
      for (ValId t : it->second)
        if (!out.nonphi_uses.contains(t) && out.address_uses.insert(t).second) work.push_back(t);
    }
  }

  bool may_live_in_data_register(ValId r) {
    if (out.address_uses.contains(r)) return false;
    bool loaded = load_results.contains(r);
    auto it = uses.find(r);
    if (it == uses.end()) return true;
    for (const Use& u : it->second) {
      const IrBlock& b = f.blocks[u.block];
      if (u.inst < 0) {
        if (std::holds_alternative<term::Ret>(b.term)) continue;
        return false;
      }
      const IrInst& i = b.insts[static_cast<std::size_t>(u.inst)];
      if (const auto* bin = std::get_if<inst::BinOp>(&i)) {
        if (is_comparison(bin->op) && bin->ty == IrType::Ptr) continue;
        return false;
      }
      if (const auto* c = std::get_if<inst::Cast>(&i)) {
        if (c->kind == IrCastKind::PtrToInt) continue;
        return false;
      }
      if (const auto* s = std::get_if<inst::Store>(&i)) {
        if (s->ptr.is_value_of(r)) return false;
        continue;
      }
      if (const auto* g = std::get_if<inst::Gep>(&i)) {
        if (g->base.is_value_of(r) && g->offset.is_value()) continue;
        return false;
      }
      if (const auto* c = std::get_if<inst::Call>(&i)) {
        if (c->data->func.is_value_of(r)) return false;
        auto [a0, a1] = addr_args(u.block, static_cast<std::uint32_t>(u.inst), *c->data);
        if ((a0 && a0->is_value_of(r)) || (a1 && a1->is_value_of(r))) return false;
        continue;
      }
      if (const auto* p = std::get_if<inst::Phi>(&i)) {
        if (loaded) return false;
        bool into_address = out.address_uses.contains(p->dst) &&
                            (!out.nonphi_uses.contains(r) || out.phi_results.contains(r));
        if (into_address && !(is_ptr_param(f, r) && out.clobbered_pointer_params.contains(r))) return false;
        continue;
      }
      return false;
    }
    return true;
  }

  // A pointer parameter only called through (never passed, never read
  // otherwise), by calls of at most one address-register argument.
  bool only_called_through(ValId r) {
    auto it = uses.find(r);
    if (it == uses.end()) return false;
    bool called = false;
    for (const Use& u : it->second) {
      if (u.inst < 0) return false;
      const auto* c = std::get_if<inst::Call>(&f.blocks[u.block].insts[static_cast<std::size_t>(u.inst)]);
      if (!c) return false;
      for (const auto& a : c->data->args)
        if (a.is_value_of(r)) return false;
      if (!c->data->func.is_value_of(r)) continue;
      const auto& a = banked(u.block, static_cast<std::uint32_t>(u.inst), *c->data);
      if (!a || a->addr.size() > 1) return false;
      called = true;
    }
    return called;
  }

  void choose_data_bank_pointers() {
    bool fixed_pair = f.conv == IrCallConv::Fastcall || f.conv == IrCallConv::PureC;
    for_each_bank_candidate([&](ValId v, std::optional<std::uint32_t> param) {
      // The first two pointer parameters of a fixed pair stay in their
      // address registers unless a call overwrites them.
      if (param && fixed_pair && *param < 2 && !out.clobbered_pointer_params.contains(v)) return;
      if (gep_results.contains(v) && !only_compared(v)) return;
      if (may_live_in_data_register(v)) out.data_bank_pointers.insert(v);
    });
    if (out.values_live_across_calls.empty()) return;
    for (const auto& p : f.params)
      if (p.ty == IrType::Ptr && out.values_live_across_calls.contains(p.id) &&
          !out.data_bank_pointers.contains(p.id) && only_called_through(p.id))
        out.data_bank_pointers.insert(p.id);
  }
};

}  // namespace

RegSet call_clobber_mask(const CallData& call, const CalleeClobbers* callee_clobbers) {
  if (!call.fn_name) return kScratch;
  if (callee_clobbers)
    if (auto it = callee_clobbers->find(*call.fn_name); it != callee_clobbers->end()) return it->second;
  if (auto h = helper_clobber_set(*call.fn_name)) return *h;
  return kScratch;
}

namespace {

// The first two pointer parameters with their address-register numbers,
// when the convention passes pointers in registers.
std::vector<std::pair<ValId, std::uint32_t>> register_pointer_params(const IrFunction& f) {
  std::vector<std::pair<ValId, std::uint32_t>> numbered;
  if (f.conv == IrCallConv::Stdargs || f.conv == IrCallConv::PureCCdecl) return numbered;
  for (const auto& p : f.params)
    if (p.ty == IrType::Ptr && numbered.size() < 2)
      numbered.push_back({p.id, static_cast<std::uint32_t>(numbered.size())});
  return numbered;
}

void note_clobbered(const std::vector<std::pair<ValId, std::uint32_t>>& numbered, const CallData& c,
                    const HashSet<ValId>& now, const CalleeClobbers* callee_clobbers, HashSet<ValId>& out) {
  RegSet mask = call_clobber_mask(c, callee_clobbers);
  for (auto [v, k] : numbered)
    if (now.contains(v) && (mask & (RegSet{1} << (8 + k)))) out.insert(v);
}

}  // namespace

HashMap<ValId, IrType> collect_negated_float_zeros(const IrFunction& f) {
  HashMap<ValId, IrType> zeros;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const auto* c = std::get_if<inst::Cast>(&i);
      if (!c || c->kind != IrCastKind::Bitcast || !c->src.is_const()) continue;
      auto bits = static_cast<std::uint64_t>(c->src.constant());
      bool zero = false;
      if (c->to == IrType::F64 && (c->from == IrType::I64 || c->from == IrType::U64))
        zero = (bits & 0x7fffffffffffffffULL) == 0;
      else if (c->to == IrType::F32 && (c->from == IrType::I32 || c->from == IrType::U32))
        zero = (bits & 0x7fffffffULL) == 0;
      else if (c->to == IrType::F32 && c->from == IrType::I64)
        zero = (bits & 0x7fffffff00000000ULL) == 0;
      if (zero) zeros[c->dst] = c->to;
    }
  HashMap<ValId, IrType> out;
  if (zeros.empty()) return out;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* n = std::get_if<inst::Neg>(&i); n && n->src.is_value())
        if (auto it = zeros.find(n->src.id()); it != zeros.end() && it->second == n->ty) out[n->dst] = n->ty;
  return out;
}

BankFacts analyze_register_banks(const IrFunction& f, const HashMap<ValId, FusedCompare>& fused,
                                 const Prototypes& prototypes, const CalleeClobbers* callee_clobbers,
                                 std::uint8_t fpu) {
  BankFacts out;
  // Both walks look only at calls: a function without one needs no liveness.
  bool calls = false;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) calls = calls || std::holds_alternative<inst::Call>(i);
  const Liveness live = calls ? liveness::compute_liveness(f) : Liveness{};
  // One walk gathers both call facts.
  auto numbered = register_pointer_params(f);
  walk_calls_backwards(f, live, [&](const CallData& c, const HashSet<ValId>& now) {
    out.values_live_across_calls.insert(now.begin(), now.end());
    note_clobbered(numbered, c, now, callee_clobbers, out.clobbered_pointer_params);
  });
  Analysis a{f, fused, prototypes, out, {}, {}, {}};
  a.index_uses();
  a.seed_address_uses();
  if (!f.blocks.empty()) a.build_phi_graph();
  a.close_over_phis();
  a.choose_data_bank_pointers();
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* bin = std::get_if<inst::BinOp>(&i); bin && is_comparison(bin->op))
        out.compare_results.insert(bin->dst);
  if (fpu < 2) out.negated_float_zeros = collect_negated_float_zeros(f);
  return out;
}

}  // namespace cc_core::vmir_select
