// The alias set of one address grows from its start value (and every
// global_addr of the same symbol) through pointer arithmetic on its left
// operand, pointer casts, geps on their base and phis; then every use of
// every alias is judged. The growth follows use lists from a worklist, so
// a chain of derived addresses costs one visit per link whatever the order
// of its definitions, and only the uses of the aliases are judged: with
// one index per function, a query costs what its own address touches.
#include "opt/addr_escape/addr_escape.hpp"

#include <algorithm>
#include <vector>

#include "cc-core/ir/query.hpp"

namespace cc_core::addr_escape {
namespace {

// `in_set(v)` tells whether the value v is in the alias set.
template <class InSet>
bool in(const InSet& in_set, const IrOperand& op) {
  return op.is_value() && in_set(op.id());
}

// The alias a derivation gives when `v` is in the set: an add of type Ptr
// on its left operand, a cast to Ptr, a gep on its base and (when phis are
// followed) a phi.
std::optional<ValId> derived_from(const IrInst& i, ValId v, bool through_phis) {
  if (const auto* bo = inst_as<inst::BinOp>(i)) {
    if (bo->op == IrBinOp::Add && bo->ty == IrType::Ptr && bo->lhs.is_value_of(v)) return bo->dst;
  } else if (const auto* c = inst_as<inst::Cast>(i)) {
    if (c->to == IrType::Ptr && c->src.is_value_of(v)) return c->dst;
  } else if (const auto* g = inst_as<inst::Gep>(i)) {
    if (g->base.is_value_of(v)) return g->dst;
  } else if (const auto* p = inst_as<inst::Phi>(i)) {
    if (through_phis) return p->dst;
  }
  return std::nullopt;
}

template <class InSet>
bool inst_escapes(const IrInst& i, const InSet& set, bool mixed_phi) {
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, inst::BinOp>) {
          if (x.ty == IrType::Ptr && x.op == IrBinOp::Add) return in(set, x.rhs);
          if (x.ty == IrType::Ptr && is_comparison(x.op)) {
            if (!in(set, x.lhs) && !in(set, x.rhs)) return false;
            return mixed_phi || !in(set, x.lhs) || !in(set, x.rhs);
          }
          return in(set, x.lhs) || in(set, x.rhs);
        } else if constexpr (std::is_same_v<T, inst::Cast>) {
          return in(set, x.src) && (x.kind == IrCastKind::PtrToInt || x.to != IrType::Ptr);
        } else if constexpr (std::is_same_v<T, inst::Load> || std::is_same_v<T, inst::Phi>) {
          return false;
        } else if constexpr (std::is_same_v<T, inst::Store>) {
          return in(set, x.val);
        } else if constexpr (std::is_same_v<T, inst::Gep>) {
          return in(set, x.offset);
        } else if constexpr (std::is_same_v<T, inst::Call>) {
          if (in(set, x.data->func)) return true;
          for (const auto& a : x.data->args)
            if (in(set, a)) return true;
          return false;
        } else if constexpr (std::is_same_v<T, inst::Asm>) {
          for (const auto& in_op : x.data->inputs)
            if (in(set, in_op.operand)) return true;
          return false;
        } else {
          bool hit = false;
          ir::for_each_used_value(i, [&](ValId v) { hit = hit || set(v); });
          return hit;
        }
      },
      i);
}

template <class InSet>
bool tracked_phi(const InSet& set, const IrInst& i) {
  const auto* p = inst_as<inst::Phi>(i);
  if (!p || !set(p->dst)) return false;
  for (const auto& a : p->args)
    if (!in(set, a.value)) return true;
  return false;
}

}  // namespace

bool is_tracked_phi(const AddressAliasSet& set, const IrInst& i) {
  return tracked_phi([&](ValId v) { return set.contains(v); }, i);
}

EscapeIndex::EscapeIndex(const IrFunction& f) : f_(f) {
  dense_ = static_cast<std::uint32_t>(ir::dense_value_width(f));
  records_.resize(std::size_t{dense_} + 1);
  // A value's record, made for an id beyond the dense ones when first seen.
  auto far_record = [&](ValId v) -> std::uint32_t {
    auto [it, fresh] = far_.try_emplace(v, static_cast<std::uint32_t>(records_.size() - 1));
    if (fresh) records_.emplace_back();
    return it->second;
  };
  auto record = [&](ValId v) -> std::uint32_t { return v < dense_ ? v : far_record(v); };
  // The reads in instruction order as (record, reader), an instruction
  // once per value however often it names it: `mark` holds the number of
  // the value's last reader while the reads are gathered. No read is kept
  // of the address a load or store goes through.
  std::vector<std::pair<std::uint32_t, const IrInst*>> reads;
  std::size_t insts = 0;
  for (const auto& b : f.blocks) insts += b.insts.size();
  reads.reserve(2 * insts);
  std::uint32_t number = 0;
  const IrInst* reader = nullptr;
  auto read = [&](const IrOperand& op) {
    if (!op.is_value()) return;
    const std::uint32_t n = record(op.id());
    Record& r = records_[n];
    r.named = true;
    if (r.mark == number) return;
    r.mark = number;
    reads.emplace_back(n, reader);
  };
  // A load or store through a value neither derives an address from it nor
  // lets it out (a store lets out the value it writes, which is read as
  // that value's): the address only names the value.
  auto name = [&](const IrOperand& op) {
    if (op.is_value()) records_[record(op.id())].named = true;
  };
  auto define = [&](ValId d) {
    Record& r = records_[record(d)];
    r.named = true;
    if (!r.def) r.def = reader;
  };
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      ++number;
      reader = &i;
      // The operands in operand order, then the definitions, in one visit.
      std::visit(
          [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, inst::BinOp>) {
              read(x.lhs);
              read(x.rhs);
            } else if constexpr (std::is_same_v<T, inst::Cast> || std::is_same_v<T, inst::Neg> ||
                                 std::is_same_v<T, inst::Not>) {
              read(x.src);
            } else if constexpr (std::is_same_v<T, inst::DynAlloca>) {
              read(x.size);
            } else if constexpr (std::is_same_v<T, inst::RestoreSP>) {
              read(x.sp);
            } else if constexpr (std::is_same_v<T, inst::Load>) {
              name(x.ptr);
            } else if constexpr (std::is_same_v<T, inst::Store>) {
              read(x.val);
              name(x.ptr);
            } else if constexpr (std::is_same_v<T, inst::Gep>) {
              read(x.base);
              read(x.offset);
            } else if constexpr (std::is_same_v<T, inst::Call>) {
              read(x.data->func);
              for (const auto& a : x.data->args) read(a);
            } else if constexpr (std::is_same_v<T, inst::Phi>) {
              for (const auto& a : x.args) read(a.value);
            } else if constexpr (std::is_same_v<T, inst::Asm>) {
              for (const auto& in : x.data->inputs) read(in.operand);
            }
            if constexpr (std::is_same_v<T, inst::Call>) {
              if (x.data->dst) define(*x.data->dst);
            } else if constexpr (std::is_same_v<T, inst::Asm>) {
              for (const auto& o : x.data->outputs) define(o.value);
            } else if constexpr (requires { x.dst; }) {
              define(x.dst);
            }
          },
          i);
    }
    ir::for_each_terminator_operand(b.term, [&](const IrOperand& op) {
      if (!op.is_value()) return;
      Record& r = records_[record(op.id())];
      r.named = true;
      r.term_read = true;
    });
  }
  // Each value's readers together, in the order of the reads: `first`
  // counts a value's reads, then is where they end, and filling from the
  // last read down leaves it where they start. The spare last record ends
  // the final value's readers.
  for (Record& r : records_) r.mark = 0;
  for (const auto& r : reads) ++records_[r.first].first;
  for (std::size_t n = 1; n < records_.size(); ++n) records_[n].first += records_[n - 1].first;
  readers_.resize(reads.size());
  for (auto r = reads.rbegin(); r != reads.rend(); ++r) readers_[--records_[r->first].first] = r->second;
}

std::uint32_t EscapeIndex::far_record_of(ValId v) const {
  auto it = far_.find(v);
  return it != far_.end() && records_[it->second].named ? it->second : kNone;
}

bool EscapeIndex::marked(ValId v) const {
  const std::uint32_t n = record_of(v);
  return n != kNone && records_[n].mark == stamp_;
}

bool EscapeIndex::mark(ValId v) const {
  const std::uint32_t n = record_of(v);
  if (n == kNone || records_[n].mark == stamp_) return false;
  records_[n].mark = stamp_;
  return true;
}

std::span<const IrInst* const> EscapeIndex::readers_of(ValId v) const {
  const std::uint32_t n = record_of(v);
  if (n == kNone) return {};
  return {readers_.data() + records_[n].first, readers_.data() + records_[n + 1].first};
}

const std::vector<ValId>& EscapeIndex::aliases(ValId start, bool through_phis) const {
  if (++stamp_ == 0) {
    for (Record& r : records_) r.mark = 0;
    stamp_ = 1;
  }
  mark(start);
  std::vector<ValId>& work = work_;
  work.assign(1, start);
  // Every global_addr of the start's symbol is the same address.
  if (const IrInst* d = records_[record_of(start)].def)
    if (const auto* ga = inst_as<inst::GlobalAddr>(*d)) {
      if (!symbol_addrs_) {
        symbol_addrs_.emplace();
        for (const auto& b : f_.blocks)
          for (const auto& i : b.insts)
            if (const auto* g = inst_as<inst::GlobalAddr>(i)) (*symbol_addrs_)[g->name].push_back(g->dst);
      }
      for (ValId v : symbol_addrs_->at(ga->name))
        if (mark(v)) work.push_back(v);
    }
  std::vector<ValId>& members = members_;
  members.clear();
  while (!work.empty()) {
    ValId v = work.back();
    work.pop_back();
    members.push_back(v);
    for (const IrInst* i : readers_of(v)) {
      auto d = derived_from(*i, v, through_phis);
      if (d && mark(*d)) work.push_back(*d);
    }
  }
  return members;
}

bool EscapeIndex::escapes(ValId start) const {
  // A value the function never names has no use to escape by.
  if (f_.blocks.empty() || record_of(start) == kNone) return false;
  const std::vector<ValId>& members = aliases(start, true);
  auto in_set = [&](ValId v) { return marked(v); };
  bool mixed_phi = false;
  for (ValId v : members)
    if (const IrInst* d = records_[record_of(v)].def; d && tracked_phi(in_set, *d)) {
      mixed_phi = true;
      break;
    }
  for (ValId v : members) {
    for (const IrInst* i : readers_of(v))
      if (inst_escapes(*i, in_set, mixed_phi)) return true;
    if (records_[record_of(v)].term_read) return true;
  }
  return false;
}

bool EscapeIndex::global_symbol_unescaped(ValId start) const {
  if (f_.blocks.empty()) return true;
  if (escapes(start)) return false;
  if (record_of(start) == kNone) return true;
  auto in_set = [&](ValId v) { return marked(v); };
  for (ValId v : aliases(start, false))
    for (const IrInst* i : readers_of(v))
      if (const auto* p = inst_as<inst::Phi>(*i))
        for (const auto& a : p->args)
          if (in(in_set, a.value)) return false;
  return true;
}

bool analyze_address(const IrFunction& f, ValId start) {
  if (f.blocks.empty()) return false;
  return EscapeIndex(f).escapes(start);
}

bool analyze_global_symbol(const IrFunction& f, ValId start) {
  if (f.blocks.empty()) return true;
  return EscapeIndex(f).global_symbol_unescaped(start);
}

}  // namespace cc_core::addr_escape
