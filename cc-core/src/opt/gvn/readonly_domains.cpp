// Read-only integer domains: an element of a constant table of this unit,
// read at an index the code does not know, can only hold one of the
// table's values, so an equality test against a constant outside them is
// false, and against the one value of a table of equal elements is true.
#include <algorithm>
#include <map>

#include "cc-core/fold.hpp"
#include "cc-core/gvn.hpp"

namespace cc_core::fold_readonly {
namespace {

// The step budget of one call; a charge it cannot pay fails.
struct Budget {
  std::uint64_t left;
  // A failed charge leaves the budget as it was, and a charge of 0 succeeds even when nothing is
  // left.
  bool pay(std::uint64_t n) {
    if (n > left) return false;
    left -= n;
    return true;
  }
};

using DefMap = HashMap<ValId, const IrInst*>;

// Width in bytes, with 0 standing for every type that is not an integer; integer() relies on that.
std::uint32_t element_size(IrType ty) {
  switch (ty) {
    case IrType::I8:
    case IrType::U8:
      return 1;
    case IrType::I16:
    case IrType::U16:
      return 2;
    case IrType::I32:
    case IrType::U32:
      return 4;
    case IrType::I64:
    case IrType::U64:
      return 8;
    default:
      return 0;
  }
}

// The word as a value of the type holds it: narrow types sign- or
// zero-extended from their width, the others unchanged.
std::int64_t canonical(std::int64_t v, IrType ty) {
  switch (ty) {
    case IrType::I8:
      return static_cast<std::int8_t>(v);
    case IrType::I16:
      return static_cast<std::int16_t>(v);
    case IrType::I32:
      return static_cast<std::int32_t>(v);
    case IrType::U8:
      return static_cast<std::uint8_t>(v);
    case IrType::U16:
      return static_cast<std::uint16_t>(v);
    case IrType::U32:
      return static_cast<std::uint32_t>(v);
    default:
      return v;
  }
}

bool integer(IrType ty) { return element_size(ty) != 0; }

// The constant an operand stands for, at the cost of one step. nullopt alone means the operand is
// not a known constant; exhausted set as well means the budget ran out, which makes the caller
// give up all folds.
std::optional<std::int64_t> constant_operand(const IrOperand& op, IrType ty, const DefMap& defs,
                                             Budget& budget, bool& exhausted) {
  if (budget.left == 0) {
    exhausted = true;
    return std::nullopt;
  }
  --budget.left;
  if (op.is_const()) return canonical(op.constant(), ty);
  auto d = defs.find(op.id());
  if (d == defs.end()) return std::nullopt;
  const auto* c = inst_as<inst::Cast>(*d->second);
  if (c && (c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext) && c->src.is_const() &&
      c->to == ty && (ty == IrType::I64 || ty == IrType::U64) && integer(c->from))
    return c->src.constant();
  return std::nullopt;
}

// Walks back from an address to the globals it may be based on. It succeeds only if every path
// ends at the same global, each offset is a multiple of size, and a variable index or a phi was
// met on the way. With size 4, a variable index of stride 8 passes, but stride 2 fails because the
// read could straddle two elements.
std::optional<std::string> readonly_global_of_pointer(const IrOperand& ptr, std::uint32_t size,
                                                      const DefMap& defs, Budget& budget,
                                                      bool& exhausted) {
  std::vector<IrOperand> stack{ptr};
  HashSet<ValId> seen;
  bool variable = false;
  std::optional<std::string> name;
  auto multiple = [&](__int128 v) { return v % static_cast<__int128>(size) == 0; };
  while (!stack.empty()) {
    IrOperand op = stack.back();
    stack.pop_back();
    if (budget.left == 0) {
      exhausted = true;
      return std::nullopt;
    }
    --budget.left;
    if (op.is_const()) return std::nullopt;
    // Phis in a loop can lead back to a value already walked; skipping it lets the walk end.
    if (!seen.insert(op.id()).second) continue;
    auto d = defs.find(op.id());
    if (d == defs.end()) return std::nullopt;
    const IrInst& i = *d->second;
    if (const auto* bo = inst_as<inst::BinOp>(i)) {
      if ((bo->op != IrBinOp::Add && bo->op != IrBinOp::Sub) || bo->ty != IrType::Ptr ||
          !bo->rhs.is_const() || !multiple(bo->rhs.constant()))
        return std::nullopt;
      stack.push_back(bo->lhs);
    } else if (const auto* c = inst_as<inst::Cast>(i)) {
      if (c->kind != IrCastKind::Bitcast || c->from != IrType::Ptr || c->to != IrType::Ptr)
        return std::nullopt;
      stack.push_back(c->src);
    } else if (const auto* g = inst_as<inst::Gep>(i)) {
      if (g->offset.is_const()) {
        // The product is taken in 128 bits so that it cannot wrap and pass for a multiple.
        if (!multiple(static_cast<__int128>(g->stride) * g->offset.constant())) return std::nullopt;
      } else {
        // A zero stride would pass the remainder test although the index then selects nothing, so
        // it is refused separately.
        if (g->stride == 0 || g->stride % size != 0) return std::nullopt;
        variable = true;
      }
      stack.push_back(g->base);
    } else if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
      if (!name)
        name = ga->name;
      else if (*name != ga->name)
        return std::nullopt;
    } else if (const auto* p = inst_as<inst::Phi>(i)) {
      if (p->ty != IrType::Ptr || p->args.empty()) return std::nullopt;
      if (!budget.pay(p->args.size())) {
        exhausted = true;
        return std::nullopt;
      }
      for (const auto& a : p->args) stack.push_back(a.value);
      variable = true;
    } else {
      return std::nullopt;
    }
  }
  if (variable && name) return name;
  return std::nullopt;
}

// A decided comparison, kept aside until the whole scan has succeeded.
struct Fold {
  std::size_t block;
  std::size_t index;
  ValId dst;
  int value;
};

}  // namespace

bool fold_readonly_integer_domains(IrFunction& f, const std::vector<IrGlobal>& globals,
                                   std::uint64_t limit) {
  Budget budget{limit};
  HashMap<std::string, const std::vector<std::uint8_t>*> tables;
  for (const auto& g : globals) {
    if (budget.left == 0) return false;
    --budget.left;
    // The initializer must be the very bytes a load sees: another definition could replace a weak
    // or external one, and relocations alter bytes at link time.
    if (g.read_only && !g.external && !g.is_volatile && !g.weak && g.relocs.empty() && g.init &&
        g.init->size() == g.size)
      tables.emplace(g.name, &*g.init);
  }
  if (tables.empty()) return false;

  // Points into the instruction vectors of f, so nothing may be inserted or moved while the scan
  // uses it.
  DefMap defs;
  for (const auto& b : f.blocks) {
    std::uint64_t n = b.insts.size();
    // With n instructions the block costs n + 1 steps; comparing with <= first keeps the
    // subtraction from wrapping.
    if (budget.left <= n) return false;
    budget.left -= n + 1;
    if (const auto* sw = std::get_if<term::Switch>(&b.term))
      if (!budget.pay(sw->arms.size())) return false;
    for (const auto& i : b.insts) {
      std::uint64_t extra = 0;
      if (const auto* a = inst_as<inst::Asm>(i)) {
        extra = a->data->inputs.size() + a->data->outputs.size();
        // Further outputs get no entry. That changes nothing for the walks below, which stop at an
        // Asm as they do at an unknown value.
        if (!a->data->outputs.empty()) defs[a->data->outputs[0].value] = &i;
      } else if (const auto* p = inst_as<inst::Phi>(i)) {
        extra = p->args.size();
        defs[p->dst] = &i;
      } else if (const auto* c = inst_as<inst::Call>(i)) {
        extra = c->data->args.size();
        if (c->data->dst) defs[*c->data->dst] = &i;
      } else {
        std::visit(
            [&](const auto& x) {
              if constexpr (requires { x.dst; }) defs[x.dst] = &i;
            },
            i);
      }
      if (!budget.pay(extra)) return false;
    }
  }

  bool exhausted = false;
  std::vector<Fold> folds;
  // Sorted distinct values of a table. The comparison type is part of the key because it decides
  // how bytes read: 0xFF is -1 as I8 but 255 as U8.
  std::map<std::pair<std::string, IrType>, std::vector<std::int64_t>> domains;
  for (std::size_t bp = 0; bp < f.blocks.size(); ++bp) {
    const IrBlock& b = f.blocks[bp];
    for (std::size_t idx = 0; idx < b.insts.size(); ++idx) {
      if (budget.left == 0) return false;
      --budget.left;
      const auto* cmp = inst_as<inst::BinOp>(b.insts[idx]);
      if (!cmp || (cmp->op != IrBinOp::CmpEq && cmp->op != IrBinOp::CmpNe) || !integer(cmp->ty))
        continue;
      auto kl = constant_operand(cmp->lhs, cmp->ty, defs, budget, exhausted);
      auto kr = constant_operand(cmp->rhs, cmp->ty, defs, budget, exhausted);
      // Exactly one side must be constant; the other is traced back to a load.
      if (kl.has_value() == kr.has_value()) continue;
      std::int64_t k = kl ? *kl : *kr;
      IrOperand cur = kl ? cmp->rhs : cmp->lhs;
      IrType t = cmp->ty;
      const inst::Load* load = nullptr;
      bool skip = false;
      // Each step keeps the test equivalent to cur == k at the same width, moving an operation
      // from the value over to the constant.
      while (!load && !skip) {
        if (budget.left == 0) {
          exhausted = true;
          skip = true;
          break;
        }
        --budget.left;
        if (!cur.is_value()) {
          skip = true;
          break;
        }
        auto d = defs.find(cur.id());
        if (d == defs.end()) {
          skip = true;
          break;
        }
        const IrInst& i = *d->second;
        if (const auto* c = inst_as<inst::Cast>(i)) {
          // Only casts between integers of equal width pass, since they keep all the bits.
          if ((c->kind == IrCastKind::Trunc || c->kind == IrCastKind::Bitcast) && c->to == t &&
              integer(c->from) && element_size(c->from) == element_size(t)) {
            cur = c->src;
            t = c->from;
          } else {
            skip = true;
          }
        } else if (const auto* ng = inst_as<inst::Neg>(i); ng && ng->ty == t) {
          // -x == 5 holds exactly when x == -5. Negating as unsigned makes the smallest 64-bit
          // value wrap to itself instead of overflowing.
          k = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(k));
          cur = ng->src;
        } else if (const auto* nt = inst_as<inst::Not>(i); nt && nt->ty == t) {
          k = ~k;
          cur = nt->src;
        } else if (const auto* l = inst_as<inst::Load>(i); l && l->ty == t && !l->is_volatile) {
          load = l;
        } else {
          skip = true;
        }
      }
      if (skip) continue;
      // t began as an integer type and changed only to others of equal width, so esize is not 0
      // and also fits cmp->ty.
      const std::uint32_t esize = element_size(t);
      auto name = readonly_global_of_pointer(load->ptr, esize, defs, budget, exhausted);
      if (!name) continue;
      auto table = tables.find(*name);
      if (table == tables.end()) continue;
      const auto& bytes = *table->second;
      if (bytes.empty() || bytes.size() % esize != 0) continue;
      auto key = std::make_pair(*name, cmp->ty);
      auto dom = domains.find(key);
      if (dom == domains.end()) {
        // Charged by the byte once per table and type; later comparisons reuse the stored values.
        if (!budget.pay(bytes.size())) return false;
        std::vector<std::int64_t> values;
        for (std::size_t at = 0; at < bytes.size(); at += esize) {
          std::uint64_t w = 0;
          // Bytes are joined most significant first: FF FE read as I16 gives 0xFFFE, which
          // canonical turns into -2.
          for (std::uint32_t k2 = 0; k2 < esize; ++k2) w = (w << 8) | bytes[at + k2];
          values.push_back(canonical(static_cast<std::int64_t>(w), cmp->ty));
        }
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        dom = domains.emplace(key, std::move(values)).first;
      }
      const auto& values = dom->second;
      // The steps above may have left k outside the type's range, so it is brought into the same
      // form as the table's values before comparing.
      k = canonical(k, cmp->ty);
      bool equal;
      // A table of 3, 7, 7 has the values 3 and 7: a test against 5 is false, while one against 7
      // stays open. With a single value both answers are certain.
      if (values.size() == 1) {
        equal = k == values[0];
      } else if (!std::binary_search(values.begin(), values.end(), k)) {
        equal = false;
      } else {
        continue;
      }
      bool outcome = cmp->op == IrBinOp::CmpEq ? equal : !equal;
      folds.push_back({bp, idx, cmp->dst, outcome ? 1 : 0});
    }
  }
  // Running out of steps anywhere drops all folds, so f is either fully rewritten or untouched.
  if (exhausted || folds.empty()) return false;

  gvn::ReplacementMap map;
  for (const Fold& fo : folds) {
    f.blocks[fo.block].insts[fo.index] = inst::Nop{};
    map[fo.dst] = IrOperand::c(fo.value);
  }
  // Noted before the replacement, which turns these conditions into constants that can no longer
  // be looked up in map. Branches that were constant already are left alone.
  std::vector<char> decided(f.blocks.size(), 0);
  for (std::size_t bp = 0; bp < f.blocks.size(); ++bp)
    if (const auto* br = std::get_if<term::Br>(&f.blocks[bp].term))
      decided[bp] = br->cond.is_value() && map.contains(br->cond.id());
  gvn::replace_uses(f, map);
  bool branches = false;
  for (std::size_t bp = 0; bp < f.blocks.size(); ++bp) {
    IrBlock& b = f.blocks[bp];
    if (const auto* br = std::get_if<term::Br>(&b.term); br && decided[bp]) {
      // The target is copied out first, because br points into the terminator that the next line
      // overwrites.
      BlockId to = br->cond.constant() != 0 ? br->then_bb : br->else_bb;
      b.term = term::Jmp{to};
      branches = true;
    }
  }
  if (branches) {
    // A branch turned into a jump loses an edge, so phis in the block no longer reached from here
    // must drop that argument, which can leave some of them trivial.
    fold::prune_dead_phi_inputs(f);
    fold::remove_trivial_phis(f);
  }
  return true;
}

}  // namespace cc_core::fold_readonly
