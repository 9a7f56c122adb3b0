// Flattening of nested counted loops: two perfectly nested loops over
// i < N and j < M, both counting from 0 by 1, whose body addresses a row-
// major array (an outer address scaled by M times the element size and an
// inner one by the element size, or the index i*M + j) become one loop over
// a 32-bit counter k < N*M that addresses the elements directly.
//
// k stands for i*M + j only because both counters start at 0, so a counter
// starting anywhere else leaves the nest alone. The rewrite empties the
// inner header, the outer latch and the blocks between them; every check
// before it makes sure nothing that survives still needs what it removes:
// the old counters, the values of the emptied blocks, an effect of the
// outer header (which now runs once per element), or a phi of the body.
#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "opt/ivopts/ivopts.hpp"

namespace cc_core::ivopts {

namespace {

struct CounterMatch {
  ValId iv = 0;
  std::int64_t trips = 0;
  std::int64_t start = 0;
  IrType cmp_ty = IrType::I32;
};

const IrInst* first_def_in(const IrBlock& b, ValId v) {
  for (const auto& i : b.insts)
    if (inst_result(i) == std::optional<ValId>(v)) return &i;
  return nullptr;
}

std::optional<CounterMatch> match_counter(const std::vector<IrBlock>& blocks, std::size_t header,
                                          std::size_t preheader, std::size_t latch,
                                          const LoopBlockSet& loop, ValId cond,
                                          const DefBlockMap& defs) {
  const IrBlock& h = blocks[header];
  const IrInst* ci = first_def_in(h, cond);
  const auto* cmp = ci ? inst_as<inst::BinOp>(*ci) : nullptr;
  if (!cmp || !is_comparison(cmp->op) || !cmp->lhs.is_value() || !cmp->rhs.is_const())
    return std::nullopt;
  const ValId iv = cmp->lhs.id();
  const inst::Phi* phi = nullptr;
  for (const auto& i : h.insts)
    if (const auto* p = inst_as<inst::Phi>(i); p && p->dst == iv) {
      phi = p;
      break;
    }
  if (!phi) return std::nullopt;
  const PhiIncoming* in_pre = incoming_from(*phi, static_cast<BlockId>(preheader));
  const PhiIncoming* in_latch = incoming_from(*phi, static_cast<BlockId>(latch));
  if (!in_pre || !in_pre->value.is_const() || !in_latch || !in_latch->value.is_value())
    return std::nullopt;
  const ValId next = in_latch->value.id();
  auto d = defs.find(next);
  if (d == defs.end() || !loop.contains(d->second.block)) return std::nullopt;
  bool stepped = false;
  for (const auto& i : blocks[d->second.block].insts) {
    const auto* a = inst_as<inst::BinOp>(i);
    if (a && a->dst == next && a->op == IrBinOp::Add &&
        ((a->lhs.is_value_of(iv) && a->rhs == IrOperand::c(1)) ||
         (a->rhs.is_value_of(iv) && a->lhs == IrOperand::c(1))))
      stepped = true;
  }
  if (!stepped) return std::nullopt;
  const std::int64_t s = in_pre->value.constant();
  const std::int64_t c = cmp->rhs.constant();
  std::int64_t trips;
  if (cmp->op == IrBinOp::CmpLt) {
    if (__builtin_sub_overflow(c, s, &trips)) return std::nullopt;
  } else if (cmp->op == IrBinOp::CmpLe) {
    // A <= test against the top of its type never fails.
    if (ir::is_integer_type(cmp->ty) && ir::int_width(cmp->ty) < 64) {
      const unsigned w = ir::int_width(cmp->ty);
      const std::int64_t top = ir::is_signed_type(cmp->ty)
                                   ? (std::int64_t{1} << (w - 1)) - 1
                                   : static_cast<std::int64_t>((std::uint64_t{1} << w) - 1);
      if (c >= top) return std::nullopt;
    }
    if (__builtin_add_overflow(c, 1, &trips) || __builtin_sub_overflow(trips, s, &trips))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  return CounterMatch{iv, trips, s, cmp->ty};
}

bool pure_kind(const IrInst& i) {
  switch (inst_kind(i)) {
    case IrInstKind::BinOp:
    case IrInstKind::Cast:
    case IrInstKind::Neg:
    case IrInstKind::Not:
    case IrInstKind::Gep:
    case IrInstKind::GlobalAddr:
    case IrInstKind::Nop: return true;
    default: return false;
  }
}

bool all_pure(const IrBlock& b) {
  return std::all_of(b.insts.begin(), b.insts.end(), pure_kind);
}

const std::vector<std::size_t>& preds_of(const DomTree& dom, std::size_t b) {
  static const std::vector<std::size_t> none;
  return b < dom.preds.size() ? dom.preds[b] : none;
}

// The largest count a value of this type holds without changing sign.
std::int64_t positive_limit(IrType t) {
  const unsigned w = ir::int_width(t);
  return w >= 64 ? INT64_MAX : (std::int64_t{1} << (w - 1)) - 1;
}

struct Pair {
  IrOperand outer_base;
  ValId inner = 0;
  std::uint32_t stride = 0;
};

struct Candidate {
  std::size_t h = 0, lo = 0, ih = 0, li = 0, e = 0;
  bool has_prologue = false;
  std::size_t b1 = 0;
  bool has_inner_exit = false;
  std::size_t xi = 0;
  std::int64_t total = 0;
  BlockId preheader_id = 0, exit_id = 0;
  ValId i = 0, c1 = 0;
  std::vector<Pair> pairs;
  std::vector<ValId> linear;
  HashSet<ValId> nops;  // results of the instructions of H, E and LI the rewrite drops
};

// The cast closure of `root`: every cast result reached from it.
HashSet<ValId> cast_closure(const IrFunction& f, ValId root) {
  HashSet<ValId> s{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* c = inst_as<inst::Cast>(i);
            c && c->src.is_value() && s.contains(c->src.id()) && s.insert(c->dst).second)
          grew = true;
  }
  return s;
}

// The smallest positive limit over a counter's type and every cast of its
// closure, so that a count below it keeps its value through every cast.
std::int64_t closure_limit(const IrFunction& f, const HashSet<ValId>& closure, ValId root) {
  std::int64_t lim = INT64_MAX;
  if (auto t = f.value_types.find(root); t != f.value_types.end() && ir::is_integer_type(t->second))
    lim = positive_limit(t->second);
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* c = inst_as<inst::Cast>(i); c && closure.contains(c->dst)) {
        if (!ir::is_integer_type(c->from) || !ir::is_integer_type(c->to)) return -1;
        lim = std::min({lim, positive_limit(c->from), positive_limit(c->to)});
      }
  return lim;
}

bool linearised_index(const IrFunction& f, const IrOperand& a, const IrOperand& b, ValId i, ValId j,
                      std::int64_t m, const DefBlockMap& defs) {
  if (!a.is_value() || !b.is_value() || !is_cast_chain_of(f, b.id(), j, defs)) return false;
  const IrInst* d = find_definition(f, defs, a.id());
  const auto* mul = d ? inst_as<inst::BinOp>(*d) : nullptr;
  if (!mul || mul->op != IrBinOp::Mul) return false;
  return (mul->lhs == IrOperand::c(m) && mul->rhs.is_value() &&
          is_cast_chain_of(f, mul->rhs.id(), i, defs)) ||
         (mul->rhs == IrOperand::c(m) && mul->lhs.is_value() &&
          is_cast_chain_of(f, mul->lhs.id(), i, defs));
}

// What matching a nest learns beside the candidate itself.
struct NestCounters {
  std::size_t pre = 0;  // the outer preheader
  std::size_t t = 0;    // the outer header's taken successor
  std::int64_t n = 0, m = 0;  // the outer and inner trip counts
  ValId jv = 0, c2 = 0;       // the inner counter and its test
};

// The outer loop: one latch, one preheader, a header test that stays in
// on its taken edge, and a counter from 0.
bool match_outer_loop(const IrFunction& f, const DomTree& dom, const LoopMap& loops, const DefBlockMap& defs,
                      Candidate& c, NestCounters& k) {
  const auto& blocks = f.blocks;
  const std::size_t h = c.h;
  const LoopBlockSet& ah = loops.blocks.at(h);
  const auto& lat = loops.latches.at(h);
  if (lat.size() != 1) return false;
  c.lo = lat[0];
  const auto& hp = preds_of(dom, h);
  if (hp.size() != 2) return false;
  std::optional<std::size_t> pre;
  int outside = 0;
  for (std::size_t p : hp)
    if (!ah.contains(p)) {
      ++outside;
      pre = p;
    }
  if (outside != 1) return false;
  const auto* hbr = std::get_if<term::Br>(&blocks[h].term);
  if (!hbr || !hbr->cond.is_value() || !ah.contains(hbr->then_bb) || ah.contains(hbr->else_bb)) return false;
  c.c1 = hbr->cond.id();
  c.exit_id = hbr->else_bb;
  k.t = hbr->then_bb;
  k.pre = *pre;
  auto outer = match_counter(blocks, h, *pre, c.lo, ah, c.c1, defs);
  if (!outer || outer->trips < 1 || outer->start != 0) return false;
  c.i = outer->iv;
  k.n = outer->trips;
  return true;
}

// The inner loop: entered from the outer header, directly or through a
// pure prologue, left to the outer latch, directly or through a pure exit
// block; its body a chain to its latch; its counter from 0.
bool match_inner_loop(const IrFunction& f, const DomTree& dom, const LoopMap& loops, const DefBlockMap& defs,
                      Candidate& c, NestCounters& k) {
  const auto& blocks = f.blocks;
  const std::size_t h = c.h, t = k.t;
  const LoopBlockSet& ah = loops.blocks.at(h);
  if (loops.blocks.contains(t)) {
    c.ih = t;
    if (c.ih == h) return false;
  } else {
    c.has_prologue = true;
    c.b1 = t;
    const auto& bp = preds_of(dom, t);
    if (bp.size() != 1 || bp[0] != h || !all_pure(blocks[t])) return false;
    const auto* j = std::get_if<term::Jmp>(&blocks[t].term);
    if (!j || j->target == h || j->target >= blocks.size()) return false;
    c.ih = j->target;
  }
  if (!ah.contains(c.ih) || !loops.blocks.contains(c.ih)) return false;
  const LoopBlockSet& aih = loops.blocks.at(c.ih);
  const auto& il = loops.latches.at(c.ih);
  if (il.size() != 1) return false;
  c.li = il[0];
  const std::size_t pi = c.has_prologue ? c.b1 : h;
  const auto& ihp = preds_of(dom, c.ih);
  if (ihp.size() != 2) return false;
  std::vector<std::size_t> ih_out;
  for (std::size_t p : ihp)
    if (!aih.contains(p)) ih_out.push_back(p);
  if (ih_out != std::vector<std::size_t>{pi}) return false;
  const auto* ibr = std::get_if<term::Br>(&blocks[c.ih].term);
  if (!ibr || !ibr->cond.is_value() || !aih.contains(ibr->then_bb) || aih.contains(ibr->else_bb)) return false;
  k.c2 = ibr->cond.id();
  c.e = ibr->then_bb;
  const std::size_t xi = ibr->else_bb;
  if (xi != c.lo) {
    c.has_inner_exit = true;
    c.xi = xi;
    const auto& xp = preds_of(dom, xi);
    if (xp.size() != 1 || xp[0] != c.ih || !all_pure(blocks[xi])) return false;
    const auto* j = std::get_if<term::Jmp>(&blocks[xi].term);
    if (!j || j->target != c.lo) return false;
  }
  auto inner = match_counter(blocks, c.ih, pi, c.li, aih, k.c2, defs);
  if (!inner || inner->trips < 1 || inner->start != 0) return false;
  k.jv = inner->iv;
  k.m = inner->trips;
  if (__builtin_mul_overflow(k.n, k.m, &c.total) || c.total < 1 || c.total > INT32_MAX) return false;
  const auto& ep = preds_of(dom, c.e);
  if (ep.size() != 1 || ep[0] != c.ih) return false;
  if (c.e != c.li) {
    const auto* j = std::get_if<term::Jmp>(&blocks[c.e].term);
    const auto& lp = preds_of(dom, c.li);
    if (!j || j->target != c.li || lp.size() != 1 || lp[0] != c.e) return false;
  }
  const auto* lij = std::get_if<term::Jmp>(&blocks[c.li].term);
  return lij && lij->target == c.ih;
}

// The blocks the rewrite empties or runs differently hold nothing it
// would lose.
bool nest_blocks_fit(const IrFunction& f, const Candidate& c, const NestCounters& k) {
  const auto& blocks = f.blocks;
  if (!all_pure(blocks[c.lo])) return false;
  // The outer latch is emptied: it may only go back to the outer header.
  const auto* loj = std::get_if<term::Jmp>(&blocks[c.lo].term);
  if (!loj || loj->target != c.h) return false;
  // The inner header is emptied unexamined: only its phi and its test.
  for (const auto& i : blocks[c.ih].insts) {
    if (inst_as<inst::Nop>(i)) continue;
    auto r = inst_result(i);
    if (!r || (*r != k.jv && *r != k.c2)) return false;
  }
  // The outer header runs once per element afterwards: nothing with an
  // effect, and no load whose memory the body may change.
  for (const auto& i : blocks[c.h].insts)
    if (!pure_kind(i) && !inst_as<inst::Phi>(i)) return false;
  // The body's only predecessor becomes the outer header.
  for (const auto& i : blocks[c.e].insts)
    if (inst_as<inst::Phi>(i)) return false;
  return true;
}

// Outer addresses by result: their base and their stride over M.
using OuterAddresses = HashMap<ValId, std::pair<IrOperand, std::uint32_t>>;

// What will be rewritten: the outer and inner address pairs and the
// linearised indexes. False when an index is wider than 32 bits.
bool collect_rewrites(const IrFunction& f, const DefBlockMap& defs, Candidate& c, const NestCounters& k,
                      OuterAddresses& outer_addr) {
  const auto& blocks = f.blocks;
  const std::int64_t m = k.m;
  std::vector<std::size_t> scan;
  scan.push_back(c.h);
  if (c.has_prologue) scan.push_back(c.b1);
  scan.push_back(c.e);
  for (std::size_t b : scan)
    for (const auto& i : blocks[b].insts)
      if (const auto* g = inst_as<inst::Gep>(i); g && g->offset.is_value() && g->stride != 0 &&
                                                 g->stride % static_cast<std::uint64_t>(m) == 0 &&
                                                 is_cast_chain_of(f, g->offset.id(), c.i, defs))
        outer_addr[g->dst] = {g->base, static_cast<std::uint32_t>(g->stride / m)};
  for (const auto& i : blocks[c.e].insts) {
    const auto* g = inst_as<inst::Gep>(i);
    if (!g || !g->base.is_value() || !g->offset.is_value()) continue;
    auto it = outer_addr.find(g->base.id());
    if (it == outer_addr.end() || g->stride != it->second.second || !is_cast_chain_of(f, g->offset.id(), k.jv, defs))
      continue;
    c.pairs.push_back(Pair{it->second.first, g->dst, g->stride});
  }
  for (const auto& i : blocks[c.e].insts) {
    const auto* a = inst_as<inst::BinOp>(i);
    if (!a || a->op != IrBinOp::Add) continue;
    if (!linearised_index(f, a->lhs, a->rhs, c.i, k.jv, m, defs) &&
        !linearised_index(f, a->rhs, a->lhs, c.i, k.jv, m, defs))
      continue;
    // k replaces the index in 32 bits.
    if (a->ty != IrType::I32 && a->ty != IrType::U32) return false;
    c.linear.push_back(a->dst);
  }
  return true;
}

// Every value the rewrite replaces or drops: the tests, the steps, the
// addresses, the linearised indexes, the products i*M and the counters'
// cast closures s1 and s2.
HashSet<ValId> rewritten_values(const IrFunction& f, const Candidate& c, const NestCounters& k,
                                const OuterAddresses& outer_addr, const HashSet<ValId>& s1,
                                const HashSet<ValId>& s2) {
  const auto& blocks = f.blocks;
  HashSet<ValId> r{c.c1, k.c2};
  auto add_step = [&](std::size_t b, ValId v) {
    for (const auto& i : blocks[b].insts)
      if (const auto* a = inst_as<inst::BinOp>(i);
          a && a->op == IrBinOp::Add &&
          ((a->lhs.is_value_of(v) && a->rhs == IrOperand::c(1)) ||
           (a->rhs.is_value_of(v) && a->lhs == IrOperand::c(1))))
        r.insert(a->dst);
  };
  add_step(c.lo, c.i);
  add_step(c.li, k.jv);
  for (const Pair& p : c.pairs) r.insert(p.inner);
  for (const auto& [v, _] : outer_addr) r.insert(v);
  for (ValId v : c.linear) r.insert(v);
  for (const auto& i : blocks[c.e].insts)
    if (const auto* a = inst_as<inst::BinOp>(i); a && a->op == IrBinOp::Mul) {
      const bool l_in = a->lhs.is_value() && s1.contains(a->lhs.id());
      const bool r_in = a->rhs.is_value() && s1.contains(a->rhs.id());
      if ((l_in && a->rhs == IrOperand::c(k.m)) || (r_in && a->lhs == IrOperand::c(k.m))) r.insert(a->dst);
    }
  for (ValId v : s1) r.insert(v);
  for (ValId v : s2) r.insert(v);
  return r;
}

// The counters are read only by what the rewrite replaces, the headers
// hold no other phi, and nothing the nest computes is read outside it.
bool counters_read_only_by_rewrite(const IrFunction& f, const LoopBlockSet& ah, const UseBlockMap& readers,
                                   const Candidate& c, const NestCounters& k, const HashSet<ValId>& s1,
                                   const HashSet<ValId>& s2, const HashSet<ValId>& r) {
  const auto& blocks = f.blocks;
  for (const auto& b : blocks) {
    for (const auto& i : b.insts) {
      if (!ir::inst_uses_any_of(i, s1) && !ir::inst_uses_any_of(i, s2)) continue;
      auto res = inst_result(i);
      if (res && (*res == c.i || *res == k.jv) && inst_as<inst::Phi>(i)) continue;
      if (!res || !r.contains(*res)) return false;
    }
    for (ValId v : ir::terminator_used_values(b.term))
      if (s1.contains(v) || s2.contains(v)) return false;
  }
  if (c.pairs.empty() && c.linear.empty()) return false;
  for (const auto& i : blocks[c.h].insts)
    if (const auto* p = inst_as<inst::Phi>(i); p && p->dst != c.i) return false;
  for (const auto& i : blocks[c.ih].insts)
    if (const auto* p = inst_as<inst::Phi>(i); p && p->dst != k.jv) return false;
  for (std::size_t b : ah)
    for (const auto& i : blocks[b].insts)
      if (auto res = inst_result(i))
        if (auto it = readers.find(*res); it != readers.end() && has_block_outside(it->second, ah)) return false;
  return true;
}

// Nothing that survives may read what the rewrite removes; records the
// kept blocks' instructions the rewrite drops.
bool removed_values_unread(const IrFunction& f, Candidate& c, const NestCounters& k, const HashSet<ValId>& r) {
  const auto& blocks = f.blocks;
  const std::size_t h = c.h;
  HashSet<ValId> pair_inner, linear(c.linear.begin(), c.linear.end());
  for (const Pair& p : c.pairs) pair_inner.insert(p.inner);
  HashSet<ValId> gone{c.i, k.jv, c.c1, k.c2};
  std::vector<std::size_t> emptied{c.ih};
  if (c.lo != h && c.lo != c.li) emptied.push_back(c.lo);
  if (c.has_prologue) emptied.push_back(c.b1);
  if (c.has_inner_exit) emptied.push_back(c.xi);
  for (std::size_t b : emptied)
    for (const auto& i : blocks[b].insts)
      if (auto res = inst_result(i)) gone.insert(*res);
  for (ValId v : r)
    if (!pair_inner.contains(v) && !linear.contains(v)) gone.insert(v);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (const auto& i : blocks[b].insts)
      if (b != c.e && ir::inst_uses_any_of(i, linear)) return false;
    for (ValId v : ir::terminator_used_values(blocks[b].term))
      if (linear.contains(v)) return false;
  }
  std::vector<std::size_t> kept{h, c.e};
  if (c.li != c.e) kept.push_back(c.li);
  for (std::size_t b : kept) {
    for (const auto& i : blocks[b].insts) {
      auto res = inst_result(i);
      if (res && (r.contains(*res) || *res == c.i)) {
        if (!pair_inner.contains(*res) && *res != c.c1 && *res != c.i) c.nops.insert(*res);
        continue;
      }
      if (ir::inst_uses_any_of(i, gone)) return false;
    }
  }
  for (const Pair& p : c.pairs)
    if (!p.outer_base.is_value() || gone.contains(p.outer_base.id())) return false;
  return true;
}

std::optional<Candidate> match_nest(const IrFunction& f, const DomTree& dom, const LoopMap& loops,
                                    const DefBlockMap& defs, const UseBlockMap& readers,
                                    std::size_t h) {
  Candidate c;
  c.h = h;
  NestCounters k;
  if (!match_outer_loop(f, dom, loops, defs, c, k) || !match_inner_loop(f, dom, loops, defs, c, k) ||
      !nest_blocks_fit(f, c, k))
    return std::nullopt;
  OuterAddresses outer_addr;
  if (!collect_rewrites(f, defs, c, k, outer_addr)) return std::nullopt;
  const HashSet<ValId> s1 = cast_closure(f, c.i);
  const HashSet<ValId> s2 = cast_closure(f, k.jv);
  // Every count must keep its value through the casts that read it.
  if (closure_limit(f, s1, c.i) < k.n - 1 || closure_limit(f, s2, k.jv) < k.m - 1) return std::nullopt;
  const HashSet<ValId> r = rewritten_values(f, c, k, outer_addr, s1, s2);
  if (!counters_read_only_by_rewrite(f, loops.blocks.at(h), readers, c, k, s1, s2, r) ||
      !removed_values_unread(f, c, k, r))
    return std::nullopt;
  c.preheader_id = f.blocks[k.pre].id;
  return c;
}

void rewrite_nest(IrFunction& f, const Candidate& c) {
  const ValId k = ir::fresh_value(f, IrType::I32);
  const ValId knext = ir::fresh_value(f, IrType::I32);
  const ValId cond = ir::fresh_value(f, IrType::I32);
  auto& blocks = f.blocks;
  const BlockId li_id = blocks[c.li].id;
  const BlockId e_id = blocks[c.e].id;
  for (auto& i : blocks[c.h].insts) {
    if (auto* p = inst_as<inst::Phi>(i); p && p->dst == c.i) {
      *p = inst::Phi{k, IrType::I32,
                     {PhiIncoming{IrOperand::c(0), c.preheader_id},
                      PhiIncoming{IrOperand::v(knext), li_id}}};
    } else if (inst_result(i) == std::optional<ValId>(c.c1)) {
      i = inst::BinOp{cond, IrBinOp::CmpLt, IrType::I32, IrOperand::v(k), IrOperand::c(c.total)};
    }
  }
  blocks[c.h].term = term::Br{IrOperand::v(cond), e_id, c.exit_id};
  for (auto& i : blocks[c.e].insts) {
    if (auto* g = inst_as<inst::Gep>(i)) {
      for (const Pair& p : c.pairs)
        if (p.inner == g->dst) {
          g->base = p.outer_base;
          g->offset = IrOperand::v(k);
          g->stride = p.stride;
        }
    }
    ir::for_each_operand(i, [&](IrOperand& op) {
      if (op.is_value() && std::find(c.linear.begin(), c.linear.end(), op.id()) != c.linear.end())
        op = IrOperand::v(k);
    });
  }
  // What only the old counters read goes now, so the function stays whole.
  std::vector<std::size_t> kept{c.h, c.e};
  if (c.li != c.e) kept.push_back(c.li);
  for (std::size_t b : kept)
    for (auto& i : blocks[b].insts)
      if (auto res = inst_result(i); res && c.nops.contains(*res)) i = inst::Nop{};
  ir::block_push_inst(blocks[c.li],
                      inst::BinOp{knext, IrBinOp::Add, IrType::I32, IrOperand::v(k), IrOperand::c(1)});
  blocks[c.li].term = term::Jmp{blocks[c.h].id};
  auto empty = [&](std::size_t b) {
    ir::block_clear_insts(blocks[b]);
    blocks[b].term = term::Unreachable{};
  };
  empty(c.ih);
  if (c.lo != c.h && c.lo != c.li) empty(c.lo);
  if (c.has_prologue) empty(c.b1);
  if (c.has_inner_exit) empty(c.xi);
}

}  // namespace

std::optional<std::pair<ValId, std::int64_t>> match_unit_step_counter(
    const std::vector<IrBlock>& blocks, std::size_t header, std::size_t preheader,
    std::size_t latch, const LoopBlockSet& loop, ValId cond, const DefBlockMap& defs) {
  auto m = match_counter(blocks, header, preheader, latch, loop, cond, defs);
  if (!m) return std::nullopt;
  return std::make_pair(m->iv, m->trips);
}

bool is_cast_chain_of(const IrFunction& f, ValId v, ValId target, const DefBlockMap& defs) {
  for (std::size_t steps = 0; steps <= f.value_types.size() + 1; ++steps) {
    if (v == target) return true;
    const IrInst* d = find_definition(f, defs, v);
    const auto* c = d ? inst_as<inst::Cast>(*d) : nullptr;
    if (!c || !c->src.is_value()) return false;
    v = c->src.id();
  }
  return false;
}

bool has_block_outside(const std::vector<std::size_t>& a, const HashSet<std::size_t>& b) {
  return std::any_of(a.begin(), a.end(), [&](std::size_t x) { return !b.contains(x); });
}

bool flatten_nested_loops(IrFunction& f) {
  if (f.blocks.size() < 3) return false;
  if (!licm::ids_are_positions(f)) return false;
  const DomTree dom = dom::compute_dominators(f);
  if (find_back_edges(f, dom).size() < 2) return false;
  const LoopMap loops = build_loop_map(f, dom);
  const DefBlockMap defs = build_def_blocks(f);
  const UseBlockMap readers = build_use_blocks(f);
  std::vector<Candidate> cands;
  for (std::size_t h : loops.headers)
    if (auto c = match_nest(f, dom, loops, defs, readers, h)) cands.push_back(std::move(*c));
  for (const Candidate& c : cands) rewrite_nest(f, c);
  return !cands.empty();
}

}  // namespace cc_core::ivopts
