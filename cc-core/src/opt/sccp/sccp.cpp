// Sparse conditional constant propagation.
//
// The analysis is block-based: a block is either executable or not, and a
// phi meets the inputs of every executable predecessor block. Sweeps over
// the blocks in storage order repeat until nothing changes; the lattice
// only moves down and the executable set only grows, so they end.
//
// A sweep visits only the blocks with something new to read: a block that
// became executable, one whose phis gained an executable predecessor, or
// one reading a value whose lattice entry moved since the block was last
// visited. Visiting any other block would record nothing new, so the
// visits that are left give the same lattice, sweep by sweep, as sweeping
// every block; but a function whose facts travel one loop further in each
// sweep no longer costs every block in every sweep.
#include "cc-core/sccp.hpp"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "cc-core/const_arith.hpp"
#include "cc-core/ir/op_facts.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core::sccp {
namespace {

struct Lattice {
  enum class State : std::uint8_t { Undefined, Constant, Overdefined };
  State state = State::Undefined;
  std::int64_t word = 0;
  // A constant that reads the word of a wide extension: see run_sccp.
  bool wide = false;

  static Lattice undef() { return {}; }
  static Lattice constant(std::int64_t w) { return {State::Constant, w}; }
  static Lattice over() { return {State::Overdefined, 0}; }
  Lattice reading(bool from_wide) const {
    Lattice l = *this;
    l.wide = is_const() && (wide || from_wide);
    return l;
  }
  bool is_undef() const { return state == State::Undefined; }
  bool is_const() const { return state == State::Constant; }
  bool is_over() const { return state == State::Overdefined; }
  bool operator==(const Lattice&) const = default;
};

Lattice meet(const Lattice& a, const Lattice& b) {
  if (a.is_undef()) return b;
  if (b.is_undef()) return a;
  if (a.is_over() || b.is_over()) return Lattice::over();
  return a.word == b.word ? a.reading(b.wide) : Lattice::over();
}

bool non_float(IrType t) {
  return !ir::is_float_type(t);
}

// A set of block ids. Ids are nearly dense, so a table indexed by id keeps
// a function of many blocks in far less memory than a hash set.
class BlockSet {
 public:
  bool insert(BlockId b) { return m_.try_emplace(b, 1).second; }
  bool contains(BlockId b) const { return m_.contains(b); }

 private:
  IndexMap<BlockId, char> m_;
};

// The tables are indexed by value id and block id (both nearly dense):
// they are read for every operand and every edge, and hash tables of a
// large function would outgrow the caches.
struct Analysis {
  const IrFunction& f;
  IndexMap<ValId, Lattice> values;
  BlockSet executable;
  IndexMap<ValId, const IrInst*> defs;  // BinOp, Cast, Gep and GlobalAddr only
  // Block positions reading each value (sorted pairs), and the blocks
  // whose phis name each block as a predecessor.
  std::vector<std::pair<ValId, std::uint32_t>> readers;
  IndexMap<BlockId, std::vector<std::uint32_t>> phi_readers;
  IndexMap<BlockId, std::uint32_t> position;
  // The blocks still to visit in this sweep (ascending) and in the next.
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> this_sweep;
  std::vector<std::uint32_t> next_sweep;
  std::vector<char> in_this, in_next;
  std::uint32_t at = 0;  // the block being visited

  explicit Analysis(const IrFunction& fn) : f(fn) {}

  void dirty(std::uint32_t p) {
    if (p > at) {
      if (!in_this[p]) {
        in_this[p] = 1;
        this_sweep.push(p);
      }
    } else if (!in_next[p]) {
      in_next[p] = 1;
      next_sweep.push_back(p);
    }
  }
  void value_moved(ValId v) {
    auto lo = std::lower_bound(readers.begin(), readers.end(), std::pair<ValId, std::uint32_t>{v, 0});
    for (; lo != readers.end() && lo->first == v; ++lo) dirty(lo->second);
  }

  Lattice of(const IrOperand& op) const {
    if (op.is_const()) return Lattice::constant(op.constant());
    auto it = values.find(op.id());
    return it == values.end() ? Lattice::undef() : it->second;
  }
  // The constant word of a constant operand or of a value recorded constant.
  std::optional<std::int64_t> known(const IrOperand& op) const {
    Lattice l = of(op);
    if (l.is_const()) return l.word;
    return std::nullopt;
  }

  void record(ValId v, Lattice n) {
    auto [it, fresh] = values.try_emplace(v, n);
    if (fresh) {
      value_moved(v);
      return;
    }
    Lattice m = meet(it->second, n);
    if (!(m == it->second)) {
      it->second = m;
      value_moved(v);
    }
  }
  void mark(BlockId b) {
    if (!executable.insert(b)) return;
    if (auto it = position.find(b); it != position.end()) dirty(it->second);
    if (auto it = phi_readers.find(b); it != phi_readers.end())
      for (std::uint32_t p : it->second) dirty(p);
  }

  static bool operands_equal(const IrOperand& a, const IrOperand& b) { return a == b; }

  bool defs_equal(const IrInst& a, const IrInst& b) const {
    if (a.index() != b.index()) return false;
    if (const auto* x = inst_as<inst::BinOp>(a)) {
      const auto& y = *inst_as<inst::BinOp>(b);
      if (x->op != y.op || x->ty != y.ty) return false;
      if (x->lhs == y.lhs && x->rhs == y.rhs) return true;
      return ir::is_commutative(x->op) && x->lhs == y.rhs && x->rhs == y.lhs;
    }
    if (const auto* x = inst_as<inst::Cast>(a)) {
      const auto& y = *inst_as<inst::Cast>(b);
      return x->kind == y.kind && x->from == y.from && x->to == y.to && x->src == y.src;
    }
    if (const auto* x = inst_as<inst::Gep>(a)) {
      const auto& y = *inst_as<inst::Gep>(b);
      return x->ty == y.ty && x->base == y.base && x->offset == y.offset && x->stride == y.stride;
    }
    if (const auto* x = inst_as<inst::GlobalAddr>(a))
      return x->name == inst_as<inst::GlobalAddr>(b)->name;
    return false;
  }

  bool same_value(const IrOperand& a, const IrOperand& b) const {
    if (a.is_const() || b.is_const()) return a.is_const() && b.is_const() && a.bits == b.bits;
    if (a.id() == b.id()) return true;
    auto da = defs.find(a.id()), db = defs.find(b.id());
    return da != defs.end() && db != defs.end() && defs_equal(*da->second, *db->second);
  }

  Lattice binop(const inst::BinOp& i) const {
    return binop_value(i).reading(of(i.lhs).wide || of(i.rhs).wide);
  }
  Lattice binop_value(const inst::BinOp& i) const {
    using Op = IrBinOp;
    if (non_float(i.ty) && same_value(i.lhs, i.rhs)) {
      switch (i.op) {
        case Op::Sub:
        case Op::Xor:
        case Op::CmpNe:
        case Op::CmpLt:
        case Op::CmpGt:
          return Lattice::constant(0);
        case Op::CmpEq:
        case Op::CmpLe:
        case Op::CmpGe:
          return Lattice::constant(1);
        default:
          break;
      }
    }
    const bool unsigned_like = i.ty == IrType::U8 || i.ty == IrType::U16 || i.ty == IrType::U32 ||
                               i.ty == IrType::U64 || i.ty == IrType::Ptr;
    if (unsigned_like && i.rhs.is_const() && i.rhs.constant() == 0) {
      if (i.op == Op::CmpLt) return Lattice::constant(0);
      if (i.op == Op::CmpGe) return Lattice::constant(1);
    }
    const Lattice l = of(i.lhs), r = of(i.rhs);
    if (l.is_undef() || r.is_undef()) return Lattice::undef();
    if (l.is_const() && r.is_const()) {
      if (ir::is_float_type(i.ty)) return Lattice::over();
      auto v = dce::eval_binop(i.op, i.ty, l.word, r.word);
      return v ? Lattice::constant(*v) : Lattice::over();
    }
    if (l.is_const() && r.is_over()) {
      const std::int64_t c = l.word;
      if (c == 0 && i.op == Op::And) return Lattice::constant(0);
      if (c == 0 && i.op == Op::Mul && non_float(i.ty)) return Lattice::constant(0);
      if (c == 0 && (i.op == Op::Shl || i.op == Op::Shr)) return Lattice::constant(0);
      if (c == -1 && i.op == Op::Or && non_float(i.ty)) return Lattice::constant(-1);
      return Lattice::over();
    }
    if (l.is_over() && r.is_const()) {
      const std::int64_t c = r.word;
      if (c == 0 && i.op == Op::And) return Lattice::constant(0);
      if (c == 0 && i.op == Op::Mul && non_float(i.ty)) return Lattice::constant(0);
      if (c == -1 && i.op == Op::Or && non_float(i.ty)) return Lattice::constant(-1);
      return Lattice::over();
    }
    return Lattice::over();
  }

  // An extension of a narrow integer to 64 bits: how the IR writes a
  // wide constant. The shared cast fold keeps it as written, but its word
  // is known to what reads it.
  static bool wide_extension(const inst::Cast& i) {
    return (i.to == IrType::I64 || i.to == IrType::U64) &&
           (i.kind == IrCastKind::Sext || i.kind == IrCastKind::Zext) &&
           ir::is_integer_type(i.from) && ir::int_width(i.from) <= 32;
  }

  Lattice cast(const inst::Cast& i) const {
    const Lattice s = of(i.src);
    if (!s.is_const()) return s;
    if (wide_extension(i)) {
      const unsigned w = ir::int_width(i.from);
      const std::uint64_t m = (1ull << w) - 1;
      std::uint64_t u = static_cast<std::uint64_t>(s.word) & m;
      if (i.kind == IrCastKind::Sext && (u >> (w - 1)) != 0) u |= ~m;
      return Lattice::constant(static_cast<std::int64_t>(u)).reading(true);
    }
    auto v = ir::fold_int_cast_const(i.kind, i.from, i.to, s.word);
    return v ? Lattice::constant(*v).reading(s.wide) : Lattice::over();
  }

  void eval(const IrInst& inst) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, inst::BinOp>) {
            record(x.dst, binop(x));
          } else if constexpr (std::is_same_v<T, inst::Cast>) {
            record(x.dst, cast(x));
          } else if constexpr (std::is_same_v<T, inst::Neg>) {
            Lattice s = of(x.src);
            if (s.is_const())
              s = ir::is_float_type(x.ty) ? Lattice::over()
                                      : Lattice::constant(ir::normalize_to_type(
                                            static_cast<std::int64_t>(
                                                0 - static_cast<std::uint64_t>(s.word)),
                                            x.ty))
                                            .reading(s.wide);
            record(x.dst, s);
          } else if constexpr (std::is_same_v<T, inst::Not>) {
            Lattice s = of(x.src);
            if (s.is_const())
              s = Lattice::constant(ir::normalize_to_type(~s.word, x.ty)).reading(s.wide);
            record(x.dst, s);
          } else if constexpr (std::is_same_v<T, inst::Phi>) {
            Lattice m = Lattice::undef();
            for (const auto& a : x.args)
              if (executable.contains(a.block)) m = meet(m, of(a.value));
            record(x.dst, m);
          } else if constexpr (std::is_same_v<T, inst::Call>) {
            if (x.data->dst) record(*x.data->dst, Lattice::over());
          } else if constexpr (std::is_same_v<T, inst::Asm>) {
            for (const auto& o : x.data->outputs) record(o.value, Lattice::over());
          } else if constexpr (std::is_same_v<T, inst::Load> || std::is_same_v<T, inst::Alloca> ||
                               std::is_same_v<T, inst::DynAlloca> ||
                               std::is_same_v<T, inst::SaveSP> || std::is_same_v<T, inst::Gep> ||
                               std::is_same_v<T, inst::GlobalAddr> ||
                               std::is_same_v<T, inst::StdArgBase>) {
            record(x.dst, Lattice::over());
          }
        },
        inst);
  }

  // The switch target for a selector word: the first arm equal in the low
  // 32 bits, else the default.
  static BlockId switch_target(const term::Switch& s, std::int64_t w) {
    for (const auto& a : s.arms)
      if (static_cast<std::uint32_t>(a.value) == static_cast<std::uint32_t>(w)) return a.target;
    return s.default_bb;
  }

  void terminator(const IrTerminator& t) {
    if (const auto* br = std::get_if<term::Br>(&t)) {
      if (auto c = known(br->cond)) {
        mark(*c != 0 ? br->then_bb : br->else_bb);
      } else {
        mark(br->then_bb);
        mark(br->else_bb);
      }
    } else if (const auto* j = std::get_if<term::Jmp>(&t)) {
      mark(j->target);
    } else if (const auto* s = std::get_if<term::Switch>(&t)) {
      if (auto c = known(s->val)) {
        mark(switch_target(*s, *c));
      } else {
        mark(s->default_bb);
        for (const auto& a : s->arms) mark(a.target);
      }
    }
  }

  void run() {
    for (const auto& p : f.params) values.insert_or_assign(p.id, Lattice::over());
    executable.insert(f.blocks[0].id);
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        const IrInstKind k = inst_kind(i);
        if (k == IrInstKind::BinOp || k == IrInstKind::Cast || k == IrInstKind::Gep ||
            k == IrInstKind::GlobalAddr)
          if (auto d = ir::inst_dst(i)) defs.emplace(*d, &i);
      }
    const std::size_t n = f.blocks.size();
    for (std::size_t p = 0; p < n; ++p) {
      const IrBlock& b = f.blocks[p];
      const auto at_p = static_cast<std::uint32_t>(p);
      position.try_emplace(b.id, at_p);
      auto read = [&](const IrOperand& op) {
        if (op.is_value()) readers.emplace_back(op.id(), at_p);
      };
      for (const auto& i : b.insts) {
        ir::for_each_operand(i, read);
        if (const auto* phi = inst_as<inst::Phi>(i))
          for (const auto& a : phi->args) {
            auto& list = phi_readers[a.block];
            if (list.empty() || list.back() != at_p) list.push_back(at_p);
          }
      }
      ir::for_each_terminator_operand(b.term, read);
    }
    std::sort(readers.begin(), readers.end());
    readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
    in_this.assign(n, 0);
    in_next.assign(n, 0);
    if (auto it = position.find(f.blocks[0].id); it != position.end()) next_sweep.push_back(it->second);
    while (!next_sweep.empty()) {
      for (std::uint32_t p : next_sweep) {
        in_next[p] = 0;
        in_this[p] = 1;
        this_sweep.push(p);
      }
      next_sweep.clear();
      while (!this_sweep.empty()) {
        at = this_sweep.top();
        this_sweep.pop();
        in_this[at] = 0;
        const IrBlock& b = f.blocks[at];
        if (!executable.contains(b.id)) continue;
        for (const auto& i : b.insts) eval(i);
        terminator(b.term);
      }
      at = 0;
    }
  }
};

}  // namespace

bool run_sccp(IrFunction& f) {
  if (f.blocks.empty()) return false;
  Analysis a(f);
  a.run();

  // Constants found by the analysis, for operand substitution. A 64-bit
  // value whose word comes from a wide extension keeps its register: the
  // extension stays the one place that constant is written, where an
  // immediate in each reader costs a 64-bit load or store apiece. What
  // such words decide (comparisons, branches, narrow results) folds.
  auto constant_of = [&](const IrOperand& op) -> std::optional<std::int64_t> {
    if (!op.is_value()) return std::nullopt;
    auto it = a.values.find(op.id());
    if (it == a.values.end() || !it->second.is_const()) return std::nullopt;
    if (it->second.wide) {
      auto ty = f.value_types.find(op.id());
      if (ty == f.value_types.end() || ty->second == IrType::I64 || ty->second == IrType::U64)
        return std::nullopt;
    }
    return it->second.word;
  };
  bool changed = false;
  auto subst = [&](IrOperand& op) {
    if (auto c = constant_of(op)) {
      op = IrOperand::c(*c);
      changed = true;
    }
  };

  for (auto& b : f.blocks) {
    if (!a.executable.contains(b.id)) {
      const bool already = b.insts.empty() && std::holds_alternative<term::Unreachable>(b.term);
      if (!already) {
        ir::block_clear_insts(b);
        b.term = term::Unreachable{};
        changed = true;
      }
      continue;
    }
    for (auto& i : b.insts) {
      std::visit(
          [&](auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, inst::BinOp>) {
              subst(x.lhs);
              subst(x.rhs);
            } else if constexpr (std::is_same_v<T, inst::Cast> || std::is_same_v<T, inst::Neg> ||
                                 std::is_same_v<T, inst::Not>) {
              subst(x.src);
            } else if constexpr (std::is_same_v<T, inst::Load>) {
              subst(x.ptr);
            } else if constexpr (std::is_same_v<T, inst::Store>) {
              subst(x.ptr);
              subst(x.val);
            } else if constexpr (std::is_same_v<T, inst::Gep>) {
              subst(x.base);
              subst(x.offset);
            } else if constexpr (std::is_same_v<T, inst::Call>) {
              subst(x.data->func);
              for (auto& arg : x.data->args) subst(arg);
            } else if constexpr (std::is_same_v<T, inst::Phi>) {
              for (auto& arg : x.args) subst(arg.value);
            }
          },
          i);
    }
    if (auto* br = std::get_if<term::Br>(&b.term)) {
      if (auto c = a.known(br->cond)) {
        b.term = term::Jmp{*c != 0 ? br->then_bb : br->else_bb};
        changed = true;
      }
    } else if (auto* s = std::get_if<term::Switch>(&b.term)) {
      if (auto c = a.known(s->val)) {
        b.term = term::Jmp{Analysis::switch_target(*s, *c)};
        changed = true;
      }
    } else if (auto* r = std::get_if<term::Ret>(&b.term)) {
      if (r->value) subst(*r->value);
    }
  }

  // The edges (successor, predecessor) after the rewrite, sorted.
  std::vector<std::pair<BlockId, BlockId>> edges;
  for (const auto& b : f.blocks)
    for (BlockId s : ir::unique_successors(b.term)) edges.emplace_back(s, b.id);
  std::sort(edges.begin(), edges.end());
  for (auto& b : f.blocks) {
    if (!a.executable.contains(b.id)) continue;
    for (auto& i : b.insts) {
      auto* phi = inst_as<inst::Phi>(i);
      if (!phi) continue;
      std::size_t before = phi->args.size();
      std::erase_if(phi->args, [&](const PhiIncoming& in) {
        return !std::binary_search(edges.begin(), edges.end(), std::pair{b.id, in.block});
      });
      if (phi->args.size() != before) changed = true;
    }
  }
  return changed;
}

}  // namespace cc_core::sccp
