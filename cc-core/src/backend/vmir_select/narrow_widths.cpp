// Narrow-value width analyses: the 8- and 16-bit values whose registers
// need not be fully extended because no reader looks at the upper bits.
// Each set starts from its seed; a reader that needs the full register
// removes the value.
#include <algorithm>

#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/value_table.hpp"

namespace cc_core::vmir_select {

namespace {

bool is_narrow(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::U8 || t == IrType::U16;
}
bool is_float(IrType t) {
  return t == IrType::F32 || t == IrType::F64 || t == IrType::F80;
}
bool is_int32_or_less(IrType t) {
  return is_narrow(t) || t == IrType::I32 || t == IrType::U32;
}

// A set of values with the width each was seeded with, in a table by
// value id: every walk asks about every operand, and most are no members.
// The sets are only ever asked about, never walked in an order.
class WidthSet {
 public:
  explicit WidthSet(const IrFunction& f) { w_.reset(ir::dense_value_width(f), 0); }

  bool removed = false;

  void seed(ValId v, std::uint32_t width) {
    std::uint32_t& e = w_.at(v);
    if (e == 0) {
      ++count_;
      seeded_.push_back(v);
    }
    e = width;
  }
  // The seeded width, 0 for no member.
  std::uint32_t width(ValId v) const { return w_.get(v); }
  bool has(ValId v) const { return width(v) != 0; }
  bool empty() const { return count_ == 0; }
  void remove(ValId v) {
    if (count_ == 0 || !has(v)) return;
    w_.at(v) = 0;
    --count_;
    removed = true;
  }
  // Keeps v when `ok(width)` holds, else removes it.
  template <typename Ok>
  void keep_if(const IrOperand& o, Ok ok) {
    if (!o.is_value() || empty()) return;
    if (const std::uint32_t n = width(o.id()); n != 0 && !ok(n)) remove(o.id());
  }
  // An emptied set has nothing left to remove, so the walk over the
  // instruction's operands is skipped.
  void remove_reads(const IrInst& i) {
    if (empty()) return;
    ir::for_each_used_value(i, [&](ValId v) { remove(v); });
  }
  void remove_reads(const IrTerminator& t) {
    if (empty()) return;
    for (ValId v : ir::terminator_used_values(t)) remove(v);
  }
  HashSet<ValId> members() const {
    HashSet<ValId> out;
    for (ValId v : seeded_)
      if (has(v)) out.insert(v);
    return out;
  }

 private:
  ir::ValueTable<std::uint32_t> w_;  // 0: no member
  std::vector<ValId> seeded_;
  std::size_t count_ = 0;
};

IrType recorded(const IrFunction& f, ValId v, IrType dflt) {
  auto it = f.value_types.find(v);
  return it == f.value_types.end() ? dflt : it->second;
}

struct Narrowing {
  const IrFunction& f;
  const FunctionFacts& facts;
  const Prototypes& prototypes;
  std::uint8_t cpu;
  bool fell_back;

  HashSet<ValId> narrow_results() {
    WidthSet s(f);
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* x = std::get_if<inst::BinOp>(&i)) {
          bool op = x->op == IrBinOp::Add || x->op == IrBinOp::Sub || x->op == IrBinOp::And || x->op == IrBinOp::Or ||
                    x->op == IrBinOp::Xor || x->op == IrBinOp::Shl || x->op == IrBinOp::Shr;
          if (op && is_narrow(x->ty)) s.seed(x->dst, type_bytes(x->ty));
        } else if (const auto* c = std::get_if<inst::Cast>(&i); c && c->kind == IrCastKind::Trunc && is_narrow(c->to)) {
          s.seed(c->dst, type_bytes(c->to));
        } else if (const auto* n = std::get_if<inst::Neg>(&i); n && is_narrow(n->ty)) {
          s.seed(n->dst, type_bytes(n->ty));
        } else if (const auto* t = std::get_if<inst::Not>(&i); t && is_narrow(t->ty)) {
          s.seed(t->dst, type_bytes(t->ty));
        }
      }
    if (s.empty()) return {};
    do {
      s.removed = false;
      for (std::size_t pos = 0; pos < f.blocks.size(); ++pos) {
        const IrBlock& b = f.blocks[pos];
        for (const auto& i : b.insts) results_reader(s, i, pos);
        if (const auto* br = std::get_if<term::Br>(&b.term)) {
          s.keep_if(br->cond, [&](std::uint32_t w) { return w >= type_bytes(recorded(f, br->cond.id(), IrType::I32)); });
        } else {
          s.remove_reads(b.term);
        }
      }
    } while (s.removed);
    return s.members();
  }

  void results_reader(WidthSet& s, const IrInst& i, std::size_t pos) {
    if (const auto* x = std::get_if<inst::BinOp>(&i)) {
      std::uint32_t need = type_bytes(x->ty);
      bool cmp = is_comparison(x->op);
      bool live = s.has(x->dst);
      bool small_mask = false;
      if (x->op == IrBinOp::And && x->rhs.is_const() && is_narrow(x->ty) && !fell_back) {
        std::uint64_t m = static_cast<std::uint64_t>(x->rhs.constant()) & (need == 1 ? 0xffu : 0xffffu);
        small_mask = m >= 1 && m <= 127;
      }
      // Both positions apply when one value fills both.
      bool left_ok = true, right_ok = true;
      std::optional<ValId> left, right;
      if (x->lhs.is_value() && s.has(x->lhs.id())) {
        left = x->lhs.id();
        left_ok = (cmp || live || small_mask) && s.width(*left) >= need;
      }
      if (x->rhs.is_value() && s.has(x->rhs.id())) {
        right = x->rhs.id();
        std::uint32_t w = s.width(*right);
        if ((x->op == IrBinOp::Shl || x->op == IrBinOp::Shr) && x->ty != IrType::I64 && x->ty != IrType::U64) {
          std::uint32_t amount = 1;
          if (x->ty == IrType::I32 || x->ty == IrType::U32) {
            ValueRange r = range::operand_range(facts.range_facts, x->rhs, pos);
            if (r.lo >= 16 && r.hi <= 31) amount = 2;
          }
          right_ok = w >= amount;
        } else if ((x->op == IrBinOp::Add || x->op == IrBinOp::Sub || x->op == IrBinOp::And || x->op == IrBinOp::Or ||
                    x->op == IrBinOp::Xor) &&
                   is_narrow(x->ty)) {
          right_ok = w >= need;
        } else {
          right_ok = w >= need && (cmp || live);
        }
      }
      if (left && !left_ok) s.remove(*left);
      if (right && !right_ok) s.remove(*right);
      return;
    }
    if (const auto* n = std::get_if<inst::Neg>(&i)) {
      s.keep_if(n->src, [&](std::uint32_t w) { return w >= type_bytes(n->ty) && s.has(n->dst); });
      return;
    }
    if (const auto* n = std::get_if<inst::Not>(&i)) {
      s.keep_if(n->src, [&](std::uint32_t w) { return w >= type_bytes(n->ty) && s.has(n->dst); });
      return;
    }
    if (const auto* c = std::get_if<inst::Cast>(&i)) {
      if (c->kind == IrCastKind::Trunc) {
        s.keep_if(c->src, [&](std::uint32_t w) { return w >= type_bytes(c->to) && s.has(c->dst); });
      } else if (c->kind == IrCastKind::Sext && !is_float(c->from) && !is_float(c->to) && c->to != IrType::I64 &&
                 c->to != IrType::U64) {
        if (facts.narrowed_selectors.contains(c->dst)) s.remove_reads(i);
        else s.keep_if(c->src, [&](std::uint32_t w) { return w >= type_bytes(c->from); });
      } else {
        s.remove_reads(i);
      }
      return;
    }
    if (const auto* st = std::get_if<inst::Store>(&i)) {
      s.keep_if(st->val, [&](std::uint32_t w) { return w >= type_bytes(st->ty); });
      if (st->ptr.is_value()) s.remove(st->ptr.id());
      return;
    }
    s.remove_reads(i);
  }

  HashSet<ValId> narrow_store_truncs() {
    WidthSet s(f);
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* c = std::get_if<inst::Cast>(&i); c && c->kind == IrCastKind::Trunc && is_narrow(c->to))
          s.seed(c->dst, type_bytes(c->to));
    if (s.empty()) return {};
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) {
        const auto* st = std::get_if<inst::Store>(&i);
        if (!st) {
          s.remove_reads(i);
          continue;
        }
        bool byte = st->ty == IrType::I8 || st->ty == IrType::U8 || st->ty == IrType::Void;
        bool word = st->ty == IrType::I16 || st->ty == IrType::U16;
        if (byte || word) s.keep_if(st->val, [&](std::uint32_t w) { return byte || w == 2; });
        else if (st->val.is_value()) s.remove(st->val.id());
        if (st->ptr.is_value()) s.remove(st->ptr.id());
      }
      s.remove_reads(b.term);
    }
    return s.members();
  }

  HashSet<ValId> mul16_extensions() {
    WidthSet s(f);
    if (cpu != 0) return {};
    HashSet<ValId> half_loads;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* l = std::get_if<inst::Load>(&i); l && (l->ty == IrType::I16 || l->ty == IrType::U16))
          half_loads.insert(l->dst);
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* c = std::get_if<inst::Cast>(&i);
            c && (c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext) &&
            (c->from == IrType::I16 || c->from == IrType::U16) && (c->to == IrType::I32 || c->to == IrType::U32) &&
            c->src.is_value() && half_loads.contains(c->src.id()))
          if (auto u = facts.use_counts.find(c->dst); u != facts.use_counts.end() && u->second >= 1)
            s.seed(c->dst, 4);
    if (s.empty()) return {};
    for (std::size_t pos = 0; pos < f.blocks.size(); ++pos) {
      const IrBlock& b = f.blocks[pos];
      for (const auto& i : b.insts) {
        if (const auto* m = std::get_if<inst::BinOp>(&i);
            m && m->op == IrBinOp::Mul && !is_narrow(m->ty) && m->lhs.is_value() && m->rhs.is_value()) {
          ValueRange l = range::operand_range(facts.range_facts, m->lhs, pos);
          ValueRange r = range::operand_range(facts.range_facts, m->rhs, pos);
          auto within = [](ValueRange v, std::int64_t lo, std::int64_t hi) { return v.lo >= lo && v.hi <= hi; };
          if ((within(l, 0, 65535) && within(r, 0, 65535)) || facts.narrow_muls.contains(m->dst) ||
              (within(l, -32768, 32767) && within(r, -32768, 32767)))
            continue;
        }
        s.remove_reads(i);
      }
      s.remove_reads(b.term);
    }
    return s.members();
  }

  HashSet<ValId> narrow_loads(const HashSet<ValId>& results, const HashSet<ValId>& mul16) {
    WidthSet s(f);
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* l = std::get_if<inst::Load>(&i); l && is_narrow(l->ty)) s.seed(l->dst, type_bytes(l->ty));
    if (s.empty()) return {};
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) {
        if (const auto* x = std::get_if<inst::BinOp>(&i)) {
          bool ok_use = is_comparison(x->op) || results.contains(x->dst);
          std::uint32_t need = type_bytes(x->ty);
          for (const IrOperand* o : {&x->lhs, &x->rhs})
            s.keep_if(*o, [&](std::uint32_t w) { return w == need && ok_use; });
        } else if (const auto* c = std::get_if<inst::Cast>(&i)) {
          if (c->kind == IrCastKind::Trunc) {
            s.keep_if(c->src, [&](std::uint32_t w) { return w == type_bytes(c->from); });
          } else if ((c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext) &&
                     (mul16.contains(c->dst) || facts.narrowed_selectors.contains(c->dst))) {
            s.keep_if(c->src, [&](std::uint32_t w) { return w == type_bytes(c->from); });
          } else {
            s.remove_reads(i);
          }
        } else if (const auto* st = std::get_if<inst::Store>(&i)) {
          for (const IrOperand* o : {&st->val, &st->ptr})
            s.keep_if(*o, [&](std::uint32_t w) { return w == type_bytes(st->ty); });
        } else {
          s.remove_reads(i);
        }
      }
      const auto* sw = std::get_if<term::Switch>(&b.term);
      if (sw && sw->val.is_value() && s.has(sw->val.id())) {
        IrType t = recorded(f, sw->val.id(), IrType::I32);
        vmir::Size width = width_of(t);
        bool sign = t == IrType::I8 || t == IrType::I16;
        auto key = [&](std::int64_t v) -> std::int64_t {
          std::int32_t r = reduce(v, width, sign);
          return sign ? r : static_cast<std::int64_t>(static_cast<std::uint32_t>(r));
        };
        std::vector<SwitchArm> sorted = sw->arms;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const SwitchArm& a, const SwitchArm& c) { return key(a.value) < key(c.value); });
        for (auto& a : sorted) a.value = key(a.value);
        if (!has_dense_cluster(sorted)) continue;
      }
      s.remove_reads(b.term);
    }
    return s.members();
  }

  HashSet<ValId> short_sign_extensions() {
    WidthSet s(f);
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* c = std::get_if<inst::Cast>(&i);
            c && c->kind == IrCastKind::Sext && (c->from == IrType::I8 || c->from == IrType::U8) &&
            (c->to == IrType::I16 || c->to == IrType::I32))
          s.seed(c->dst, type_bytes(c->to));
    if (s.empty()) return {};
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) {
        if (const auto* x = std::get_if<inst::BinOp>(&i); x && (x->ty == IrType::I16 || x->ty == IrType::U16)) {
          if (x->op == IrBinOp::Div || x->op == IrBinOp::Rem || x->op == IrBinOp::Shl || x->op == IrBinOp::Shr)
            s.remove_reads(i);
        } else if (const auto* c = std::get_if<inst::Cast>(&i); c && c->kind == IrCastKind::Trunc && is_narrow(c->to)) {
          // keeps its operand
        } else if (const auto* st = std::get_if<inst::Store>(&i);
                   st && (st->ty == IrType::I16 || st->ty == IrType::U16)) {
          if (st->ptr.is_value()) s.remove(st->ptr.id());
        } else if (const auto* call = std::get_if<inst::Call>(&i)) {
          call_args(s, *call->data);
        } else {
          s.remove_reads(i);
        }
      }
      s.remove_reads(b.term);
    }
    return s.members();
  }

  void call_args(WidthSet& s, const CallData& c) {
    bool helper = c.fn_name && c.fn_name->starts_with("__");
    if (c.conv != IrCallConv::Fastcall || helper) {
      if (c.func.is_value()) s.remove(c.func.id());
      for (const auto& a : c.args)
        if (a.is_value()) s.remove(a.id());
      return;
    }
    if (!c.fn_name && c.func.is_value()) s.remove(c.func.id());
    const std::vector<IrType>* params = nullptr;
    if (c.param_tys.size() == c.args.size()) params = &c.param_tys;
    else if (c.fn_name)
      if (auto it = prototypes.find(*c.fn_name); it != prototypes.end() && it->second.size() == c.args.size())
        params = &it->second;
    std::uint32_t counted = 0;
    for (std::size_t k = 0; k < c.args.size(); ++k) {
      const IrOperand& a = c.args[k];
      std::optional<IrType> own = a.is_value() ? std::optional<IrType>(recorded(f, a.id(), IrType::Void)) : std::nullopt;
      std::optional<IrType> param = params ? std::optional<IrType>((*params)[k]) : std::nullopt;
      std::optional<IrType> counted_ty = a.is_value() ? own : param;
      bool is_counted = counted_ty && is_int32_or_less(*counted_ty);
      bool first_two = is_counted && counted < 2;
      if (is_counted) ++counted;
      if (!a.is_value()) continue;
      IrType pt = param ? *param : *own;
      if (!(first_two && (pt == IrType::I16 || pt == IrType::U16))) s.remove(a.id());
    }
  }

  HashSet<ValId> plain_sign_extensions(const HashSet<ValId>& shorts, const HashSet<ValId>& mul16) {
    HashSet<ValId> out;
    if (f.value_types.empty()) return out;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* c = std::get_if<inst::Cast>(&i);
            c && c->kind == IrCastKind::Sext && c->src.is_value() && (c->from == IrType::I8 || c->from == IrType::I16) &&
            type_bytes(c->to) <= 4 && c->to != IrType::U8 && c->to != IrType::U16 && !shorts.contains(c->dst) &&
            !facts.narrowed_selectors.contains(c->dst) && !mul16.contains(c->dst) &&
            recorded(f, c->src.id(), IrType::Void) == c->from)
          out.insert(c->dst);
    return out;
  }
};

}  // namespace

std::uint32_t type_bytes(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::U8: return 1;
    case IrType::I16: case IrType::U16: return 2;
    case IrType::I32: case IrType::U32: case IrType::F32: case IrType::Ptr: return 4;
    case IrType::I64: case IrType::U64: case IrType::F64: return 8;
    case IrType::F80: return 12;
    default: return 0;
  }
}

void analyze_narrow_widths(const IrFunction& f, FunctionFacts& facts, const Prototypes& prototypes, std::uint8_t cpu) {
  Narrowing n{f, facts, prototypes, cpu, facts.fell_back};
  facts.narrow_results = n.narrow_results();
  facts.narrow_store_truncs = n.narrow_store_truncs();
  facts.mul16_extensions = n.mul16_extensions();
  facts.narrow_loads = n.narrow_loads(facts.narrow_results, facts.mul16_extensions);
  facts.short_sign_extensions = n.short_sign_extensions();
  facts.plain_sign_extensions = n.plain_sign_extensions(facts.short_sign_extensions, facts.mul16_extensions);
}

}  // namespace cc_core::vmir_select
