// Global value numbering over the dominator tree.
//
// Each pure computation is keyed by its kind and its already-numbered
// operands; the first instruction seen with a key leads it, and a later
// instruction with the same key in the leader's dominator subtree reads the
// leader instead. With load numbering, loads also read what memory is known
// to hold: the value a dominating store wrote, a part of a wider constant
// store, or a dominating load of the same location. Everything is decided
// first and applied at the end in one sweep; no instruction is removed.
//
// The walk keeps an explicit stack of blocks, so a dominator tree as deep as
// the function is long costs no native stack.
#include <algorithm>
#include <boost/container_hash/hash.hpp>
#include <type_traits>
#include <utility>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/op_facts.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"

namespace cc_core::gvn {
namespace {

struct KeyArg {
  bool is_value = false;
  std::int64_t bits = 0;
  bool operator==(const KeyArg&) const = default;
};

// Const before Value; values by id, constants by signed value.
bool key_arg_less(const KeyArg& a, const KeyArg& b) {
  if (a.is_value != b.is_value) return !a.is_value;
  if (a.is_value) return static_cast<ValId>(a.bits) < static_cast<ValId>(b.bits);
  return a.bits < b.bits;
}

enum class KeyKind : std::uint8_t { BinOp, Neg, Not, Cast, Gep, GlobalAddr, Call };

struct ValueKey {
  KeyKind kind = KeyKind::BinOp;
  std::uint8_t op = 0;  // the operator or the cast kind
  IrType t1 = IrType::Void;
  IrType t2 = IrType::Void;
  std::uint32_t stride = 0;
  KeyArg a, b;
  std::vector<KeyArg> args;
  std::string name;
  bool operator==(const ValueKey&) const = default;
};

// A key as the tables hold it: the name and argument list of a global
// address or a call stand as one interned number, so that the table's
// slots stay small and a large function's table stays in the caches.
struct PackedKey {
  std::int64_t a = 0, b = 0;
  std::uint32_t stride = 0;
  std::uint32_t tail = 0;  // 0: no name and no arguments
  KeyKind kind = KeyKind::BinOp;
  std::uint8_t op = 0;
  IrType t1 = IrType::Void;
  IrType t2 = IrType::Void;
  std::uint8_t values = 0;  // bit 0: a is a value, bit 1: b is
  bool operator==(const PackedKey&) const = default;
};

struct PackedKeyHash {
  std::size_t operator()(const PackedKey& k) const {
    std::size_t h = 0;
    boost::hash_combine(h, k.a);
    boost::hash_combine(h, k.b);
    boost::hash_combine(h, (std::uint64_t{k.stride} << 32) | k.tail);
    boost::hash_combine(h, (static_cast<unsigned>(k.kind) << 24) | (unsigned{k.op} << 16) |
                               (static_cast<unsigned>(k.t1) << 8) | static_cast<unsigned>(k.t2));
    boost::hash_combine(h, k.values);
    return h;
  }
};

struct KeyTail {
  std::string name;
  std::vector<KeyArg> args;
  bool operator==(const KeyTail&) const = default;
};

struct KeyTailHash {
  std::size_t operator()(const KeyTail& t) const {
    std::size_t h = 0;
    boost::hash_combine(h, t.name);
    for (const auto& x : t.args) {
      boost::hash_combine(h, x.is_value);
      boost::hash_combine(h, x.bits);
    }
    return h;
  }
};

// The nested value tables of the blocks on the path from the entry, kept
// as one stack of entries per key so that a lookup costs one probe however
// deep the path is. An entry without a leader shadows the key. All stacks
// share one pool, each entry linking to the one it hides, and a scope's
// entries are the pool's tail from where the scope began.
class ScopeStack {
 public:
  struct Found {
    bool present = false;
    std::optional<ValId> leader;
  };

  void push() { marks_.push_back(pool_.size()); }
  void pop() {
    const std::size_t mark = marks_.back();
    marks_.pop_back();
    while (pool_.size() > mark) {
      head_[pool_.back().id] = pool_.back().prev;
      pool_.pop_back();
    }
  }
  Found lookup(const ValueKey& k) const {
    auto p = pack(k, nullptr);
    if (!p) return {};
    auto it = ids_.find(*p);
    if (it == ids_.end() || head_[it->second] == kNone) return {};
    return {true, pool_[head_[it->second]].leader};
  }
  void insert(const ValueKey& k, std::optional<ValId> leader) { set(intern(k), leader); }
  // Every global-address key of any table gets a leaderless entry in the
  // innermost one.
  void shadow_global_addresses() {
    for (std::uint32_t id : global_ids_)
      if (head_[id] != kNone) set(id, std::nullopt);
  }

 private:
  using TailMap = boost::unordered_flat_map<KeyTail, std::uint32_t, KeyTailHash>;
  static constexpr std::uint32_t kNone = 0xffffffffu;
  struct Entry {
    std::size_t depth;
    std::optional<ValId> leader;
    std::uint32_t id;
    std::uint32_t prev;  // the entry of the same key this one hides
  };
  // The packed form of a key; without `tails` to add to, none when its
  // name and arguments were never interned (so no entry can hold it).
  std::optional<PackedKey> pack(const ValueKey& k, TailMap* tails) const {
    PackedKey p;
    p.a = k.a.bits;
    p.b = k.b.bits;
    p.stride = k.stride;
    p.kind = k.kind;
    p.op = k.op;
    p.t1 = k.t1;
    p.t2 = k.t2;
    p.values = static_cast<std::uint8_t>((k.a.is_value ? 1 : 0) | (k.b.is_value ? 2 : 0));
    if (!k.name.empty() || !k.args.empty()) {
      KeyTail t{k.name, k.args};
      if (tails) {
        p.tail = tails->try_emplace(std::move(t), static_cast<std::uint32_t>(tails->size() + 1)).first->second;
      } else {
        auto it = tails_.find(t);
        if (it == tails_.end()) return std::nullopt;
        p.tail = it->second;
      }
    }
    return p;
  }
  std::uint32_t intern(const ValueKey& k) {
    auto [it, fresh] = ids_.try_emplace(*pack(k, &tails_), static_cast<std::uint32_t>(head_.size()));
    if (fresh) {
      head_.push_back(kNone);
      if (k.kind == KeyKind::GlobalAddr) global_ids_.push_back(it->second);
    }
    return it->second;
  }
  void set(std::uint32_t id, std::optional<ValId> leader) {
    const std::size_t depth = marks_.size();
    if (head_[id] != kNone && pool_[head_[id]].depth == depth) {
      pool_[head_[id]].leader = leader;
      return;
    }
    pool_.push_back({depth, leader, id, head_[id]});
    head_[id] = static_cast<std::uint32_t>(pool_.size() - 1);
  }

  TailMap tails_;
  boost::unordered_flat_map<PackedKey, std::uint32_t, PackedKeyHash> ids_;
  std::vector<std::uint32_t> head_;
  std::vector<Entry> pool_;
  std::vector<std::uint32_t> global_ids_;
  std::vector<std::size_t> marks_;
};

// A store checks every remembered location, so in a very long stretch of
// loads and stores that nothing clobbers the maps would make the walk
// quadratic; past this many locations a new one is not remembered (which
// only forgoes forwarding it).
constexpr std::size_t kMaxRemembered = 256;

using LoadsMap = HashMap<LocationKey, ValId>;
using ContentsMap = HashMap<LocationKey, IrOperand>;

struct MemState {
  LoadsMap loads;
  ContentsMap contents;
};

struct Affine {
  IrOperand base;
  std::int64_t offset = 0;
  IrType ty = IrType::I32;
};

std::int64_t extend(std::int64_t c, IrCastKind kind, IrType from) {
  unsigned w = ir::int_width(from);
  if (w == 0 || w >= 64) return c;
  std::uint64_t mask = (std::uint64_t{1} << w) - 1;
  std::uint64_t u = static_cast<std::uint64_t>(c) & mask;
  if (kind == IrCastKind::Sext && (u >> (w - 1)) != 0) u |= ~mask;
  return static_cast<std::int64_t>(u);
}

ValueKey binop_key(KeyArg a, KeyArg b, IrType ty, IrBinOp op) {
  if (ir::is_commutative(op)) {
    if (key_arg_less(b, a)) std::swap(a, b);
  } else if (op >= IrBinOp::CmpLt) {
    bool swap = (!a.is_value && b.is_value) ||
                (a.is_value && b.is_value && static_cast<ValId>(b.bits) < static_cast<ValId>(a.bits));
    if (swap) {
      std::swap(a, b);
      op = ir::mirrored_compare(op);
    }
  }
  ValueKey k;
  k.kind = KeyKind::BinOp;
  k.op = static_cast<std::uint8_t>(op);
  k.t1 = ty;
  k.a = a;
  k.b = b;
  return k;
}

class Numbering {
 public:
  Numbering(IrFunction& f, bool load_numbering, bool late, AliasInfo info)
      : f_(f), load_(load_numbering), late_(late), info_(std::move(info)) {}

  ReplacementMap run();

 private:
  IrOperand resolve(const IrOperand& op) const {
    if (op.is_value())
      if (auto it = repl_.find(op.id()); it != repl_.end()) return it->second;
    return op;
  }
  KeyArg key_arg(const IrOperand& op) const {
    IrOperand r = resolve(op);
    return {r.is_value(), r.bits};
  }
  void record(ValId dst, IrOperand op) { repl_[dst] = op; }

  void fill_affine();
  bool distribute(const inst::BinOp& m);
  std::optional<ValueKey> key_of(const IrInst& i) const;
  void memory_step(const IrInst& i, MemState& mem);
  void load_step(const inst::Load& l, MemState& mem);
  bool scan_contents(ValId d, ValId p, IrType t, const ContentsMap& contents);
  void process_block(std::size_t b, MemState& mem);
  MemState join(std::size_t b, std::size_t c, MemState& current, bool last);
  MemState loop_entry(std::size_t b, std::size_t c, const std::vector<std::size_t>& preds);
  // The underlying pointer and the address base of a pointer that a
  // processed load or store used. Everything these walks read (the fixed
  // tables and the replacements of values that dominate the access, all
  // decided already) stays as it is for the rest of the run.
  ValId object_of(ValId p);
  const std::optional<AddressBase>& base_of(ValId p);
  void index_contents(const LocationKey& key);
  void store_step(const inst::Store& s, MemState& mem);
  bool sef(const CallData& d) const {
    return d.fn_name && f_.pure_names.view().contains(*d.fn_name);
  }

  IrFunction& f_;
  bool load_;
  bool late_;
  AliasInfo info_;
  DomTree tree_;
  std::vector<std::vector<std::size_t>> preds_;
  HashMap<ValId, std::int64_t> constant_casts_;
  HashMap<ValId, Affine> affine_;
  ScopeStack scopes_;
  ReplacementMap repl_;
  std::vector<char> processed_;
  std::vector<char> needs_save_;
  std::vector<std::optional<MemState>> saved_;
  std::vector<std::uint32_t> seen_;
  std::uint32_t stamp_ = 0;
  HashMap<ValId, ValId> object_memo_;
  HashMap<ValId, std::optional<AddressBase>> base_memo_;
  // Every location ever known, by the global it lies in or, for any other
  // address, by its base: the address scan visits only its own group.
  HashMap<std::string, std::vector<LocationKey>> by_name_;
  HashMap<ValId, std::vector<LocationKey>> by_base_;
  HashSet<LocationKey> indexed_;
};

ValId Numbering::object_of(ValId p) {
  if (auto it = object_memo_.find(p); it != object_memo_.end()) return it->second;
  ValId o = pointer_root(p, info_, repl_);
  object_memo_.emplace(p, o);
  return o;
}

const std::optional<AddressBase>& Numbering::base_of(ValId p) {
  if (auto it = base_memo_.find(p); it != base_memo_.end()) return it->second;
  return base_memo_.emplace(p, address_base(p, info_, repl_)).first->second;
}

void Numbering::index_contents(const LocationKey& key) {
  if (!indexed_.insert(key).second) return;
  const auto& b = base_of(key.first);
  if (!b) return;
  if (b->name)
    by_name_[*b->name].push_back(key);
  else
    by_base_[b->base].push_back(key);
}

void Numbering::fill_affine() {
  for (const auto& b : f_.blocks)
    for (const auto& i : b.insts)
      if (const auto* c = inst_as<inst::Cast>(i);
          c && c->src.is_const() && (c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext))
        constant_casts_[c->dst] = extend(c->src.constant(), c->kind, c->from);
  auto cast_const = [&](const IrOperand& op) -> std::optional<std::int64_t> {
    if (!op.is_value()) return std::nullopt;
    auto it = constant_casts_.find(op.id());
    if (it == constant_casts_.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& b : f_.blocks) {
    for (const auto& i : b.insts) {
      const auto* bo = inst_as<inst::BinOp>(i);
      if (!bo) continue;
      if (bo->op == IrBinOp::Sub) {
        std::optional<std::int64_t> c;
        if (bo->rhs.is_const())
          c = bo->rhs.constant();
        else
          c = cast_const(bo->rhs);
        if (c) affine_[bo->dst] = {bo->lhs, static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(*c)), bo->ty};
      } else if (bo->op == IrBinOp::Add) {
        if (bo->rhs.is_const())
          affine_[bo->dst] = {bo->lhs, bo->rhs.constant(), bo->ty};
        else if (auto c = cast_const(bo->rhs))
          affine_[bo->dst] = {bo->lhs, *c, bo->ty};
        else if (bo->lhs.is_const())
          affine_[bo->dst] = {bo->rhs, bo->lhs.constant(), bo->ty};
        else if (auto c2 = cast_const(bo->lhs))
          affine_[bo->dst] = {bo->rhs, *c2, bo->ty};
      }
    }
  }
}

// x·k where x = base + c: the product is base·k + c·k, which a dominating
// computation may already hold.
bool Numbering::distribute(const inst::BinOp& m) {
  const std::pair<const IrOperand*, const IrOperand*> pairs[] = {{&m.lhs, &m.rhs},
                                                                {&m.rhs, &m.lhs}};
  for (const auto& [x, k] : pairs) {
    if (!x->is_value()) continue;
    IrOperand xr = resolve(*x);
    if (xr.is_const()) continue;
    auto af = affine_.find(xr.id());
    if (af == affine_.end() || af->second.ty != m.ty) continue;
    KeyArg kk = key_arg(*k), bk = key_arg(af->second.base);
    ValueKey key1 = binop_key(bk, kk, m.ty, IrBinOp::Mul);
    auto l1 = scopes_.lookup(key1);
    if (!l1.leader) continue;
    std::int64_t c = af->second.offset;
    ValueKey target;
    if (c == 0) {
      target = key1;
    } else if (c == 1) {
      target = binop_key(key_arg(IrOperand::v(*l1.leader)), kk, m.ty, IrBinOp::Add);
    } else {
      auto l2 = scopes_.lookup(binop_key(KeyArg{false, c}, kk, m.ty, IrBinOp::Mul));
      if (!l2.leader) continue;
      target = binop_key(key_arg(IrOperand::v(*l1.leader)), key_arg(IrOperand::v(*l2.leader)), m.ty,
                         IrBinOp::Add);
    }
    auto t = scopes_.lookup(target);
    if (t.leader) {
      record(m.dst, IrOperand::v(*t.leader));
      return true;
    }
    scopes_.insert(target, m.dst);
    return false;
  }
  return false;
}

std::optional<ValueKey> Numbering::key_of(const IrInst& i) const {
  ValueKey k;
  if (const auto* bo = inst_as<inst::BinOp>(i)) return binop_key(key_arg(bo->lhs), key_arg(bo->rhs), bo->ty, bo->op);
  if (const auto* c = inst_as<inst::Cast>(i)) {
    k.kind = KeyKind::Cast;
    k.a = key_arg(c->src);
    k.op = static_cast<std::uint8_t>(c->kind);
    k.t1 = c->from;
    k.t2 = c->to;
  } else if (const auto* n = inst_as<inst::Neg>(i)) {
    k.kind = KeyKind::Neg;
    k.a = key_arg(n->src);
    k.t1 = n->ty;
  } else if (const auto* n2 = inst_as<inst::Not>(i)) {
    k.kind = KeyKind::Not;
    k.a = key_arg(n2->src);
    k.t1 = n2->ty;
  } else if (const auto* g = inst_as<inst::Gep>(i)) {
    k.kind = KeyKind::Gep;
    k.a = key_arg(g->base);
    k.b = key_arg(g->offset);
    k.stride = g->stride;
    k.t1 = g->ty;
  } else if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
    k.kind = KeyKind::GlobalAddr;
    k.name = ga->name;
  } else if (const auto* call = inst_as<inst::Call>(i)) {
    const CallData& d = *call->data;
    if (!d.dst || !d.fn_name || !f_.const_names.view().contains(*d.fn_name)) return std::nullopt;
    k.kind = KeyKind::Call;
    k.name = *d.fn_name;
    for (const auto& a : d.args) k.args.push_back(key_arg(a));
  } else {
    return std::nullopt;
  }
  return k;
}

std::optional<ValId> result_of(const IrInst& i) {
  if (const auto* call = inst_as<inst::Call>(i)) return call->data->dst;
  std::optional<ValId> out;
  std::visit(
      [&](const auto& x) {
        if constexpr (requires { x.dst; }) {
          if constexpr (std::is_same_v<std::decay_t<decltype(x.dst)>, ValId>) out = x.dst;
        }
      },
      i);
  return out;
}

// Part of a constant that a wider (or equal) store wrote, big-endian.
std::optional<std::int64_t> extract(std::int64_t c, IrType stored, std::int64_t off_s,
                                    IrType loaded, std::int64_t off_l) {
  std::uint32_t ssize;
  switch (stored) {
    case IrType::I16:
    case IrType::U16:
      ssize = 2;
      break;
    case IrType::I32:
    case IrType::U32:
    case IrType::Ptr:
      ssize = 4;
      break;
    default:
      return std::nullopt;
  }
  switch (loaded) {
    case IrType::I16:
    case IrType::U16:
    case IrType::I32:
    case IrType::U32:
    case IrType::Ptr:
      break;
    default:
      return std::nullopt;
  }
  std::uint32_t lsize = access_size(loaded);
  if (off_s > off_l) return std::nullopt;
  __int128 end_s = static_cast<__int128>(off_s) + ssize, end_l = static_cast<__int128>(off_l) + lsize;
  if (end_s < end_l) return std::nullopt;
  __int128 bytes = end_s - end_l;
  if (bytes >= 8) return std::nullopt;
  std::uint64_t v = static_cast<std::uint64_t>(c) >> (8 * static_cast<unsigned>(bytes));
  switch (loaded) {
    case IrType::I16:
      return static_cast<std::int64_t>(static_cast<std::int16_t>(v & 0xFFFF));
    case IrType::I32:
      return static_cast<std::int64_t>(static_cast<std::int32_t>(v & 0xFFFFFFFF));
    case IrType::U16:
      return static_cast<std::int64_t>(v & 0xFFFF);
    default:
      return static_cast<std::int64_t>(v & 0xFFFFFFFF);
  }
}

bool Numbering::scan_contents(ValId d, ValId p, IrType t, const ContentsMap& contents) {
  const auto lb = base_of(p);
  if (!lb) return false;
  const std::vector<LocationKey>* group = nullptr;
  if (lb->name) {
    if (auto it = by_name_.find(*lb->name); it != by_name_.end()) group = &it->second;
  } else if (auto it = by_base_.find(lb->base); it != by_base_.end()) {
    group = &it->second;
  }
  if (!group) return false;
  for (const LocationKey& key : *group) {
    auto entry = contents.find(key);
    if (entry == contents.end()) continue;
    const IrOperand& op = entry->second;
    const auto& sb = base_of(key.first);
    if (!sb) continue;
    bool same = sb->base == lb->base || (sb->name && lb->name && *sb->name == *lb->name);
    if (!same) continue;
    IrType u = key.second;
    if (op.is_const()) {
      if (u == t && sb->offset == lb->offset) {
        record(d, op);
        return true;
      }
      if (auto v = extract(op.constant(), u, sb->offset, t, lb->offset)) {
        record(d, IrOperand::c(*v));
        return true;
      }
    } else if (info_.global_addresses.contains(op.id()) && u == t && sb->offset == lb->offset) {
      record(d, op);
      return true;
    }
  }
  return false;
}

void Numbering::store_step(const inst::Store& s, MemState& mem) {
  IrOperand p = resolve(s.ptr);
  if (s.is_volatile || !p.is_value()) {
    mem.loads.clear();
    mem.contents.clear();
    return;
  }
  const ValId ptr = p.id();
  const std::uint32_t size = access_size(s.ty);
  const ValId obj = object_of(ptr);
  // For locations whose underlying pointer differs from the store's, the
  // answer depends on the two underlying pointers alone (unless both are
  // addresses of one global), so it is asked once per pointer.
  HashMap<ValId, std::optional<bool>> by_object;
  const AliasQueryPointer stored = prepare_alias_pointer(ptr, info_, repl_);
  auto clobbered = [&](const LocationKey& q) {
    if (q.first == ptr) return true;
    ValId oq = object_of(q.first);
    if (oq != obj) {
      auto [it, fresh] = by_object.try_emplace(oq);
      if (fresh) it->second = objects_may_alias(oq, obj, info_);
      if (it->second) return *it->second;
    }
    return pointers_may_alias(q.first, access_size(q.second), stored, size, info_, repl_);
  };
  boost::unordered::erase_if(mem.loads, [&](const auto& e) { return clobbered(e.first); });
  boost::unordered::erase_if(mem.contents, [&](const auto& e) { return clobbered(e.first); });
  if (mem.contents.size() >= kMaxRemembered) return;
  LocationKey key{ptr, s.ty};
  mem.contents[key] = resolve(s.val);
  index_contents(key);
}

void Numbering::load_step(const inst::Load& l, MemState& mem) {
  if (l.is_volatile) {
    mem.loads.clear();
    mem.contents.clear();
    return;
  }
  IrOperand p = resolve(l.ptr);
  if (!p.is_value()) return;
  LocationKey key{p.id(), l.ty};
  if (auto it = mem.contents.find(key); it != mem.contents.end()) {
    record(l.dst, it->second);
    return;
  }
  if (!mem.contents.empty() && scan_contents(l.dst, p.id(), l.ty, mem.contents)) return;
  if (auto it = mem.loads.find(key); it != mem.loads.end()) {
    record(l.dst, IrOperand::v(it->second));
    return;
  }
  if (mem.contents.size() >= kMaxRemembered || mem.loads.size() >= kMaxRemembered) return;
  mem.loads[key] = l.dst;
  mem.contents[key] = IrOperand::v(l.dst);
  index_contents(key);
}

void Numbering::memory_step(const IrInst& i, MemState& mem) {
  if (const auto* l = inst_as<inst::Load>(i)) {
    load_step(*l, mem);
  } else if (const auto* s = inst_as<inst::Store>(i)) {
    store_step(*s, mem);
  } else if (const auto* c = inst_as<inst::Call>(i)) {
    if (sef(*c->data)) return;
    auto keep = [&](const LocationKey& q) { return is_private_stack_pointer(info_, q.first); };
    boost::unordered::erase_if(mem.loads, [&](const auto& e) { return !keep(e.first); });
    boost::unordered::erase_if(mem.contents, [&](const auto& e) { return !keep(e.first); });
    scopes_.shadow_global_addresses();
  } else if (inst_as<inst::Asm>(i)) {
    mem.loads.clear();
    mem.contents.clear();
    scopes_.shadow_global_addresses();
  }
}

void Numbering::process_block(std::size_t b, MemState& mem) {
  scopes_.push();
  for (const auto& i : f_.blocks[b].insts) {
    if (const auto* bo = inst_as<inst::BinOp>(i);
        bo && bo->op == IrBinOp::Mul && !ir::is_float_type(bo->ty) && distribute(*bo))
      continue;
    if (auto key = key_of(i)) {
      ValId dst = *result_of(i);
      auto found = scopes_.lookup(*key);
      if (found.leader)
        record(dst, IrOperand::v(*found.leader));
      else
        scopes_.insert(*key, dst);
    }
    if (load_) memory_step(i, mem);
  }
  processed_[b] = 1;
  if (needs_save_[b]) saved_[b] = mem;
  if (late_) scopes_.pop();
}

// Private globals' known contents carried into a loop whose latches are
// not processed yet: only when nothing in the loop can change them.
MemState Numbering::loop_entry(std::size_t b, std::size_t c, const std::vector<std::size_t>& preds) {
  MemState out;
  std::vector<std::size_t> work;
  for (std::size_t p : preds)
    if (!processed_[p]) {
      if (!tree_.dominates_pos(b, p)) return out;
      work.push_back(p);
    }
  // One mark vector for every loop entry, stamped afresh each time: a
  // cleared one per loop would cost the whole function once per loop.
  if (seen_.size() != f_.blocks.size()) seen_.assign(f_.blocks.size(), 0);
  const std::uint32_t stamp = ++stamp_;
  std::vector<std::size_t> region{b};
  seen_[b] = stamp;
  while (!work.empty()) {
    std::size_t x = work.back();
    work.pop_back();
    if (seen_[x] == stamp) continue;
    seen_[x] = stamp;
    if (!tree_.dominates_pos(b, x)) return out;
    region.push_back(x);
    for (std::size_t q : preds_[x])
      if (seen_[q] != stamp) work.push_back(q);
  }
  std::vector<std::pair<ValId, std::uint32_t>> stores;
  for (std::size_t x : region) {
    for (const auto& i : f_.blocks[x].insts) {
      if (const auto* l = inst_as<inst::Load>(i)) {
        if (l->is_volatile) return out;
      } else if (const auto* s = inst_as<inst::Store>(i)) {
        IrOperand p = resolve(s->ptr);
        if (s->is_volatile || !p.is_value()) return out;
        stores.emplace_back(p.id(), access_size(s->ty));
      } else if (const auto* call = inst_as<inst::Call>(i)) {
        if (!sef(*call->data)) return out;
      } else if (inst_as<inst::Asm>(i)) {
        return out;
      }
    }
  }
  const MemState* first = nullptr;
  for (std::size_t p : preds)
    if (processed_[p]) {
      first = saved_[p] ? &*saved_[p] : nullptr;
      break;
    }
  if (!first) return out;
  std::vector<std::pair<AliasQueryPointer, std::uint32_t>> prepared;
  prepared.reserve(stores.size());
  for (const auto& [r, s] : stores) prepared.emplace_back(prepare_alias_pointer(r, info_, repl_), s);
  for (const auto& [key, op] : first->contents) {
    ValId root = pointer_root(key.first, info_, repl_);
    auto g = info_.global_addresses.find(root);
    if (g == info_.global_addresses.end() || !info_.private_globals.contains(g->second)) continue;
    if (!op.is_const() && !info_.global_addresses.contains(op.id())) continue;
    bool agreed = true;
    for (std::size_t p : preds) {
      if (!processed_[p] || !saved_[p] || &*saved_[p] == first) continue;
      auto it = saved_[p]->contents.find(key);
      if (it == saved_[p]->contents.end() || !(it->second == op)) {
        agreed = false;
        break;
      }
    }
    if (!agreed) continue;
    bool stored = false;
    for (const auto& [r, s] : prepared)
      if (pointers_may_alias(key.first, access_size(key.second), r, s, info_, repl_)) {
        stored = true;
        break;
      }
    if (!stored) out.contents.emplace(key, op);
  }
  (void)c;
  return out;
}

MemState Numbering::join(std::size_t b, std::size_t c, MemState& current, bool last) {
  MemState out;
  if (!load_) return out;
  const auto& preds = preds_[c];
  if (preds.size() == 1) {
    if (last)
      out = std::move(current);
    else
      out = current;
  } else if (preds.size() > 1) {
    std::size_t done = 0;
    for (std::size_t p : preds) done += processed_[p] ? 1 : 0;
    if (done == preds.size()) {
      const MemState& first = *saved_[preds[0]];
      for (const auto& [key, v] : first.loads) {
        bool all = true;
        for (std::size_t k = 1; k < preds.size() && all; ++k) {
          auto it = saved_[preds[k]]->loads.find(key);
          all = it != saved_[preds[k]]->loads.end() && it->second == v;
        }
        if (all) out.loads.emplace(key, v);
      }
      if (!late_)
        for (const auto& [key, op] : first.contents) {
          bool all = true;
          for (std::size_t k = 1; k < preds.size() && all; ++k) {
            auto it = saved_[preds[k]]->contents.find(key);
            all = it != saved_[preds[k]]->contents.end() && it->second == op;
          }
          if (all) out.contents.emplace(key, op);
        }
    } else if (done > 0) {
      out = loop_entry(b, c, preds);
    }
  }
  if (late_) {
    out.loads.clear();
    boost::unordered::erase_if(out.contents, [&](const auto& e) {
      return !e.second.is_const() && !info_.global_addresses.contains(e.second.id());
    });
  }
  return out;
}

ReplacementMap Numbering::run() {
  tree_ = dom::compute_dominators(f_);
  const std::size_t n = f_.blocks.size();
  preds_ = std::move(tree_.preds);
  needs_save_.assign(n, 0);
  for (auto& ps : preds_) {
    std::sort(ps.begin(), ps.end());
    ps.erase(std::unique(ps.begin(), ps.end()), ps.end());
    if (ps.size() > 1)
      for (std::size_t p : ps) needs_save_[p] = 1;
  }
  processed_.assign(n, 0);
  saved_.assign(n, std::nullopt);
  fill_affine();

  struct Frame {
    std::size_t block;
    std::size_t next_child;
    MemState mem;
  };
  std::vector<Frame> frames;
  frames.push_back({0, 0, {}});
  process_block(0, frames.back().mem);
  while (!frames.empty()) {
    std::size_t top = frames.size() - 1;
    const auto& kids = tree_.children[frames[top].block];
    if (frames[top].next_child < kids.size()) {
      std::size_t c = kids[frames[top].next_child++];
      bool last = frames[top].next_child == kids.size();
      MemState entry = join(frames[top].block, c, frames[top].mem, last);
      frames.push_back({c, 0, std::move(entry)});
      process_block(c, frames.back().mem);
    } else {
      if (!late_) scopes_.pop();
      frames.pop_back();
    }
  }
  return std::move(repl_);
}

bool ids_are_positions(const IrFunction& f) {
  for (std::size_t i = 0; i < f.blocks.size(); ++i)
    if (f.blocks[i].id != i) return false;
  return true;
}

}  // namespace

bool run_gvn(IrFunction& f, bool load_numbering, const GlobalNameSets& names, bool late) {
  if (f.blocks.empty() || !ids_are_positions(f)) return false;
  AliasInfo info = load_numbering ? compute_alias_info(f, names) : AliasInfo{};
  ReplacementMap repl = Numbering(f, load_numbering, late, std::move(info)).run();
  if (repl.empty()) return false;
  replace_uses(f, repl);
  return true;
}

bool run_gvn_fresh(IrFunction& f, bool load_numbering) {
  return run_gvn(f, load_numbering, GlobalNameSets{}, false);
}

}  // namespace cc_core::gvn
