// Operations of the syntax tree: operator texts, the iterative copy and
// destruction of deep node chains, and the one-line item summary.
//
// Case chains (one Case per value of a GNU range) and operator chains grow
// with the input, so their destruction moves children onto a work list
// instead of recursing, an expression is copied node by node from a work
// list, and a Case chain is copied link by link.
#include "cc-core/ast.hpp"

#include <fmt/format.h>

#include <boost/container/small_vector.hpp>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace cc_core::types {

// An empty list holds no vector: most members and parameters have no
// bounds, and their types are copied often.
ExprList::ExprList() = default;
ExprList::~ExprList() = default;
ExprList::ExprList(std::vector<ast::Expr>&& items) {
  if (!items.empty()) items_ = std::make_unique<std::vector<ast::Expr>>(std::move(items));
}
ExprList::ExprList(const ExprList& o) {
  if (!o.empty()) items_ = std::make_unique<std::vector<ast::Expr>>(o.items());
}
ExprList::ExprList(ExprList&& o) noexcept : items_(std::move(o.items_)) {}
ExprList& ExprList::operator=(const ExprList& o) {
  if (this == &o) return *this;
  if (o.empty())
    items_.reset();
  else
    items_ = std::make_unique<std::vector<ast::Expr>>(o.items());
  return *this;
}
ExprList& ExprList::operator=(ExprList&& o) noexcept {
  items_ = std::move(o.items_);
  return *this;
}
std::vector<ast::Expr>& ExprList::items() {
  if (!items_) items_ = std::make_unique<std::vector<ast::Expr>>();
  return *items_;
}
const std::vector<ast::Expr>& ExprList::items() const {
  static const std::vector<ast::Expr> kEmpty;
  return items_ ? *items_ : kEmpty;
}
bool ExprList::empty() const { return !items_ || items_->empty(); }
std::size_t ExprList::size() const { return items_ ? items_->size() : 0; }
const ast::Expr* ExprList::begin() const { return items_ ? items_->data() : nullptr; }
const ast::Expr* ExprList::end() const { return items_ ? items_->data() + items_->size() : nullptr; }
const ast::Expr& ExprList::operator[](std::size_t i) const { return (*items_)[i]; }
void ExprList::clear() { items_.reset(); }

}  // namespace cc_core::types

namespace cc_core::ast {

const char* binary_op_text(CBinaryOp op) {
  static const char* const t[] = {"+",  "-",  "*",  "/",  "%", "&",  "|", "^",  "<<",
                                  ">>", "&&", "||", "==", "!=", "<", "<=", ">", ">="};
  return t[static_cast<int>(op)];
}

const char* binary_op_name(CBinaryOp op) {
  static const char* const t[] = {"Add",    "Sub", "Mul", "Div", "Rem", "BitAnd",
                                  "BitOr",  "BitXor", "Shl", "Shr", "And", "Or",
                                  "Eq",     "Ne",  "Lt",  "Le",  "Gt",  "Ge"};
  return t[static_cast<int>(op)];
}

const char* unary_op_text(UnaryOp op) {
  static const char* const t[] = {"+", "-", "!", "~", "*", "&", "++pre", "--pre", "post++",
                                  "post--"};
  return t[static_cast<int>(op)];
}

const char* assign_op_text(AssignOp op) {
  static const char* const t[] = {"=",  "+=", "-=", "*=", "/=",  "%=",
                                  "&=", "|=", "^=", "<<=", ">>="};
  return t[static_cast<int>(op)];
}

std::string regcall_list_text(const RegcallDecl& r) {
  std::string out;
  for (std::size_t i = 0; i < r.registers().size(); ++i) {
    if (i != 0) out += ", ";
    out += r.registers()[i].empty() ? std::string("void") : r.registers()[i];
  }
  return out;
}

namespace {

template <class T>
bool present(const Box<T>& b) {
  return b.operator->() != nullptr;
}

// The expressions a destruction still has to take apart: whole boxes and
// whole lists, moved as they are, so no node is moved on its way out. The
// work of most trees fits in the room kept beside the lists, so taking one
// apart costs no allocation of its own.
struct ExprWork {
  boost::container::small_vector<Box<Expr>, 32> nodes;
  boost::container::small_vector<OptionalBox<Expr>, 4> optional_nodes;
  boost::container::small_vector<std::vector<Expr>, 2> lists;
  boost::container::small_vector<ListBox<Expr>, 8> arg_lists;
};

// Moves the boxed children of `e` onto `out`, leaving `e` without deep links.
void take_children(Expr& e, ExprWork& out) {
  auto take = [&](Box<Expr>& b) {
    if (present(b)) out.nodes.push_back(std::move(b));
  };
  auto take_list = [&](std::vector<Expr>& l) {
    if (!l.empty()) out.lists.push_back(std::move(l));
    l.clear();
  };
  std::visit(
      [&](auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, BinOpExpr> || std::is_same_v<K, CommaExpr>) {
          take(k.lhs);
          take(k.rhs);
        } else if constexpr (std::is_same_v<K, UnOpExpr>) {
          take(k.operand);
        } else if constexpr (std::is_same_v<K, AssignExpr>) {
          take(k.target);
          take(k.value);
        } else if constexpr (std::is_same_v<K, MemberExpr>) {
          take(k.base);
        } else if constexpr (std::is_same_v<K, IndexExpr>) {
          take(k.base);
          take(k.index);
        } else if constexpr (std::is_same_v<K, CallExpr>) {
          take(k.callee);
          if (!k.args.empty()) out.arg_lists.push_back(std::move(k.args));
        } else if constexpr (std::is_same_v<K, CastExpr>) {
          take(k.operand);
          if (!k.vla_bounds.empty()) take_list(k.vla_bounds.items());
        } else if constexpr (std::is_same_v<K, SizeofExpr> || std::is_same_v<K, AlignofExpr>) {
          if (auto* b = std::get_if<Box<Expr>>(&k.operand)) take(*b);
        } else if constexpr (std::is_same_v<K, TernaryExpr>) {
          if (k.then) out.optional_nodes.push_back(std::move(k.then));
          take(k.cond);
          take(k.otherwise);
        } else if constexpr (std::is_same_v<K, CompoundLitExpr>) {
          for (InitItem& it : k.items) take(it.value);
          if (!k.vla_bounds.empty()) take_list(k.vla_bounds.items());
        } else if constexpr (std::is_same_v<K, VaArgExpr>) {
          take(k.ap);
          if (!k.vla_bounds.empty()) take_list(k.vla_bounds.items());
        } else if constexpr (std::is_same_v<K, GenericExpr>) {
          take(k.control);
          for (GenericArm& a : k.arms) take(a.expr);
        }
      },
      e.kind);
}

// The single statement child of a Case, Default or Label link.
Box<Stmt>* chain_child(Stmt& s) {
  if (auto* c = std::get_if<CaseStmt>(&s.kind)) return &c->stmt;
  if (auto* d = std::get_if<DefaultStmt>(&s.kind)) return &d->stmt;
  if (auto* l = std::get_if<LabelStmt>(&s.kind)) return &l->stmt;
  return nullptr;
}

// One node still to copy: its source and the node that receives it.
struct CopyTask {
  const Expr* src;
  Expr* dst;
};

// Copies `src` into `dst` except for its expression children: each child
// of `dst` is a fresh node, queued on `work` with its source.
void copy_node(const Expr& src, Expr& dst, std::vector<CopyTask>& work) {
  dst.loc = src.loc;
  auto child = [&](const Box<Expr>& from) {
    Box<Expr> to;
    if (!present(from)) {
      Box<Expr> gone(std::move(to));  // a moved-from source stays empty
      return to;
    }
    work.push_back(CopyTask{&*from, &*to});
    return to;
  };
  auto list = [&](const std::vector<Expr>& from) {
    std::vector<Expr> to(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) work.push_back(CopyTask{&from[i], &to[i]});
    return to;
  };
  // The copy's elements stay where they are made, where the tasks find them.
  auto list_box = [&](const ListBox<Expr>& from) {
    ListBox<Expr> to = ListBox<Expr>::of_size(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) work.push_back(CopyTask{&from[i], &to[i]});
    return to;
  };
  auto operand = [&](const TypeOrExpr& from) -> TypeOrExpr {
    if (const auto* b = std::get_if<Box<Expr>>(&from)) return child(*b);
    return std::get<types::TypeRef>(from);
  };
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, BinOpExpr>) {
          dst.kind = BinOpExpr{k.op, child(k.lhs), child(k.rhs)};
        } else if constexpr (std::is_same_v<K, CommaExpr>) {
          dst.kind = CommaExpr{child(k.lhs), child(k.rhs)};
        } else if constexpr (std::is_same_v<K, UnOpExpr>) {
          dst.kind = UnOpExpr{k.op, child(k.operand)};
        } else if constexpr (std::is_same_v<K, AssignExpr>) {
          dst.kind = AssignExpr{k.op, child(k.target), child(k.value)};
        } else if constexpr (std::is_same_v<K, MemberExpr>) {
          dst.kind = MemberExpr{k.arrow, child(k.base), k.member};
        } else if constexpr (std::is_same_v<K, IndexExpr>) {
          dst.kind = IndexExpr{child(k.base), child(k.index)};
        } else if constexpr (std::is_same_v<K, CallExpr>) {
          dst.kind = CallExpr{child(k.callee), list_box(k.args)};
        } else if constexpr (std::is_same_v<K, CastExpr>) {
          dst.kind = CastExpr{child(k.operand), k.target, list(k.vla_bounds.items())};
        } else if constexpr (std::is_same_v<K, SizeofExpr>) {
          dst.kind = SizeofExpr{operand(k.operand)};
        } else if constexpr (std::is_same_v<K, AlignofExpr>) {
          dst.kind = AlignofExpr{operand(k.operand)};
        } else if constexpr (std::is_same_v<K, TernaryExpr>) {
          OptionalBox<Expr> then;
          if (k.then) work.push_back(CopyTask{&*k.then, &then.emplace()});
          dst.kind = TernaryExpr{std::move(then), child(k.cond), child(k.otherwise)};
        } else if constexpr (std::is_same_v<K, CompoundLitExpr>) {
          std::vector<InitItem> items;
          items.reserve(k.items.size());
          for (const InitItem& it : k.items) items.push_back(InitItem{it.designators, child(it.value)});
          dst.kind = CompoundLitExpr{k.type, std::move(items), list(k.vla_bounds.items())};
        } else if constexpr (std::is_same_v<K, VaArgExpr>) {
          dst.kind = VaArgExpr{child(k.ap), k.type, list(k.vla_bounds.items())};
        } else if constexpr (std::is_same_v<K, GenericExpr>) {
          std::vector<GenericArm> arms;
          arms.reserve(k.arms.size());
          for (const GenericArm& a : k.arms) arms.push_back(GenericArm{a.type, child(a.expr)});
          dst.kind = GenericExpr{child(k.control), std::move(arms)};
        } else {
          // Leaves, and children whose depth the parser's nesting limits
          // bound (designators, statement expressions, type pairs).
          dst.kind = k;
        }
      },
      src.kind);
}

}  // namespace

// The tree's store: the blocks of its expression and statement nodes, in
// sizes a multiple of 16 bytes, carved in turn from chunks aligned to their
// size, so a block finds its chunk from its address. A chunk counts the
// blocks it has handed out that are still held and goes back to the general
// allocator as a whole when the last is given back; a given-back block is
// not handed out again before that. Each thread carves from its own chunks,
// one for a function's body and one for everything else, so a body's nodes
// share chunks only with the nodes of the bodies parsed before and after it:
// lowering lets each body go once it is lowered, and its chunks are then
// there for the IR. A tree holds one node per operator, operand and boxed
// statement, and the general allocator's cost per block was most of what
// making and dropping a small one cost. Lists keep to the general
// allocator, since a growing list gives back its old block. Under the
// address sanitizer a given-back block stays poisoned until its chunk goes.
namespace {

constexpr std::size_t kPoolGrain = 16;
constexpr std::size_t kPoolLargest = 512;

constexpr std::size_t kChunkBytes = std::size_t{32} << 10;

// The head of a chunk: the blocks handed out and not yet given back, plus
// a hold of kCarving while a thread still carves from it (so the count
// cannot reach zero before the chunk is full), taken off, less the blocks
// carved, when the thread moves on.
struct alignas(kPoolGrain) ChunkHead {
  std::atomic<std::uint32_t> held;
};
constexpr std::uint32_t kCarving = std::uint32_t{1} << 30;
static_assert(kChunkBytes / kPoolGrain < kCarving);

#if defined(__SANITIZE_ADDRESS__)
void poison_block(void* p, std::size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void unpoison_block(void* p, std::size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
void poison_block(void*, std::size_t) {}
void unpoison_block(void*, std::size_t) {}
#endif

void free_chunk(ChunkHead* head) noexcept {
  unpoison_block(head, kChunkBytes);
  head->~ChunkHead();
  ::operator delete(static_cast<void*>(head), kChunkBytes, std::align_val_t{kChunkBytes});
}

// A thread's chunk to carve from: its head, its next free byte and its end,
// and the blocks carved from it so far.
struct Carver {
  ChunkHead* head = nullptr;
  std::byte* next = nullptr;
  std::byte* end = nullptr;
  std::uint32_t carved = 0;

  void retire() noexcept {
    if (!head) return;
    ChunkHead* h = head;
    const std::uint32_t drop = kCarving - carved;
    head = nullptr;
    next = end = nullptr;
    carved = 0;
    if (h->held.fetch_sub(drop, std::memory_order_acq_rel) == drop) free_chunk(h);
  }
};

enum : std::size_t { kOutsideBodies, kInBodies, kCarvers };
thread_local Carver t_carvers[kCarvers];
thread_local std::size_t t_carving = kOutsideBodies;

// Hands back the thread's holds on its chunks when the thread ends.
struct CarverRetire {
  ~CarverRetire() {
    for (Carver& c : t_carvers) c.retire();
  }
};

void new_chunk(Carver& c) {
  thread_local CarverRetire retire_at_exit;
  (void)retire_at_exit;
  c.retire();
  void* raw = ::operator new(kChunkBytes, std::align_val_t{kChunkBytes});
  auto* head = ::new (raw) ChunkHead{kCarving};
  c.head = head;
  c.next = static_cast<std::byte*>(raw) + sizeof(ChunkHead);
  c.end = static_cast<std::byte*>(raw) + kChunkBytes;
}

constexpr std::size_t rounded(std::size_t size) { return (size + kPoolGrain - 1) & ~(kPoolGrain - 1); }

// A block of `bytes` bytes (a multiple of the grain, at most kPoolLargest).
inline void* take_block(std::size_t bytes) {
  Carver& c = t_carvers[t_carving];
  if (static_cast<std::size_t>(c.end - c.next) < bytes) new_chunk(c);
  void* p = c.next;
  c.next += bytes;
  ++c.carved;
  return p;
}

inline void give_block(void* p, std::size_t bytes) noexcept {
  poison_block(p, bytes);
  auto* head = reinterpret_cast<ChunkHead*>(reinterpret_cast<std::uintptr_t>(p) &
                                            ~(std::uintptr_t{kChunkBytes} - 1));
  if (head->held.fetch_sub(1, std::memory_order_acq_rel) == 1) free_chunk(head);
}

constexpr std::size_t kExprBytes = rounded(sizeof(Expr));
constexpr std::size_t kStmtBytes = rounded(sizeof(Stmt));
static_assert(sizeof(Stmt) <= kPoolLargest && sizeof(Expr) <= kPoolLargest);

// A block of `size` bytes, given back with pool_give and the same size.
void* pool_take(std::size_t size) {
  if (size == 0 || size > kPoolLargest) return ::operator new(size);
  return take_block(rounded(size));
}

void pool_give(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (size == 0 || size > kPoolLargest) {
    ::operator delete(p, size);
    return;
  }
  give_block(p, rounded(size));
}

}  // namespace

BodyNodes::BodyNodes() noexcept : outer_(t_carving) { t_carving = kInBodies; }
BodyNodes::~BodyNodes() { t_carving = outer_; }

void* Expr::operator new(std::size_t size) {
  return size == sizeof(Expr) ? take_block(kExprBytes) : pool_take(size);
}
void Expr::operator delete(void* p, std::size_t size) noexcept {
  if (p && size == sizeof(Expr))
    give_block(p, kExprBytes);
  else
    pool_give(p, size);
}
void* Stmt::operator new(std::size_t size) {
  return size == sizeof(Stmt) ? take_block(kStmtBytes) : pool_take(size);
}
void Stmt::operator delete(void* p, std::size_t size) noexcept {
  if (p && size == sizeof(Stmt))
    give_block(p, kStmtBytes);
  else
    pool_give(p, size);
}

Expr::Expr(const Expr& o) {
  std::vector<CopyTask> work;
  copy_node(o, *this, work);
  while (!work.empty()) {
    const CopyTask task = work.back();
    work.pop_back();
    copy_node(*task.src, *task.dst, work);
  }
}

Expr& Expr::operator=(const Expr& o) {
  if (this != &o) {
    Expr copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// The outermost destruction on a thread drives one work list; a
// destruction inside it (a node's last child, an expression held by a
// type's bounds) only hands its children to that list, so a tree costs one
// list instead of one per node.
namespace {
thread_local ExprWork* g_expr_work = nullptr;

// The place of kind T among the expression kinds (its variant index).
template <class T, class V>
struct KindIndex;
template <class T, class... Ks>
struct KindIndex<T, std::variant<Ks...>> {
  static constexpr std::size_t value = [] {
    std::size_t i = 0;
    (void)((std::is_same_v<T, Ks> ? true : (++i, false)) || ...);
    return i;
  }();
};
template <class T>
constexpr std::size_t kKind = KindIndex<T, ExprKind>::value;
static_assert(std::variant_size_v<ExprKind> == 24, "a new kind needs its case below");

template <class T>
const T& as(const Expr& e) {
  return *std::get_if<T>(&e.kind);
}

// Whether a node still holds expression nodes of its own. Leaves, and the
// nodes a move has emptied (as the parser leaves behind at every step),
// hold none, and their destruction needs no work list. A switch over the
// kind rather than a visit: every case is a test or two, inline.
bool holds_nodes(const Expr& e) {
  switch (e.kind.index()) {
    case kKind<BinOpExpr>: return present(as<BinOpExpr>(e).lhs) || present(as<BinOpExpr>(e).rhs);
    case kKind<CommaExpr>: return present(as<CommaExpr>(e).lhs) || present(as<CommaExpr>(e).rhs);
    case kKind<UnOpExpr>: return present(as<UnOpExpr>(e).operand);
    case kKind<AssignExpr>:
      return present(as<AssignExpr>(e).target) || present(as<AssignExpr>(e).value);
    case kKind<MemberExpr>: return present(as<MemberExpr>(e).base);
    case kKind<IndexExpr>: return present(as<IndexExpr>(e).base) || present(as<IndexExpr>(e).index);
    case kKind<CallExpr>: return present(as<CallExpr>(e).callee) || !as<CallExpr>(e).args.empty();
    case kKind<CastExpr>:
      return present(as<CastExpr>(e).operand) || !as<CastExpr>(e).vla_bounds.empty();
    case kKind<SizeofExpr>: {
      const auto* b = std::get_if<Box<Expr>>(&as<SizeofExpr>(e).operand);
      return b && present(*b);
    }
    case kKind<AlignofExpr>: {
      const auto* b = std::get_if<Box<Expr>>(&as<AlignofExpr>(e).operand);
      return b && present(*b);
    }
    case kKind<TernaryExpr>: {
      const auto& k = as<TernaryExpr>(e);
      return k.then || present(k.cond) || present(k.otherwise);
    }
    case kKind<CompoundLitExpr>: {
      const auto& k = as<CompoundLitExpr>(e);
      return !k.items.empty() || !k.vla_bounds.empty();
    }
    case kKind<VaArgExpr>: return present(as<VaArgExpr>(e).ap) || !as<VaArgExpr>(e).vla_bounds.empty();
    case kKind<GenericExpr>:
      return present(as<GenericExpr>(e).control) || !as<GenericExpr>(e).arms.empty();
    default:
      // The literals, names, offsetof, type comparisons, label addresses
      // and statement expressions (whose bodies nest no deeper than the
      // parser allows).
      return false;
  }
}

bool is_leaf(const Box<Expr>& b) { return !present(b) || !holds_nodes(*b); }

// Whether every node the node holds is a leaf: then its members' own
// destruction goes one level down and no further, and a work list would
// cost more than the nodes. Most expressions of a body are that small
// (`x + 1`, `f(a, b)`, `p->m`).
bool holds_only_leaves(const Expr& e) {
  switch (e.kind.index()) {
    case kKind<BinOpExpr>: return is_leaf(as<BinOpExpr>(e).lhs) && is_leaf(as<BinOpExpr>(e).rhs);
    case kKind<CommaExpr>: return is_leaf(as<CommaExpr>(e).lhs) && is_leaf(as<CommaExpr>(e).rhs);
    case kKind<UnOpExpr>: return is_leaf(as<UnOpExpr>(e).operand);
    case kKind<AssignExpr>:
      return is_leaf(as<AssignExpr>(e).target) && is_leaf(as<AssignExpr>(e).value);
    case kKind<MemberExpr>: return is_leaf(as<MemberExpr>(e).base);
    case kKind<IndexExpr>: return is_leaf(as<IndexExpr>(e).base) && is_leaf(as<IndexExpr>(e).index);
    case kKind<CallExpr>: {
      const auto& k = as<CallExpr>(e);
      return is_leaf(k.callee) && std::none_of(k.args.begin(), k.args.end(), holds_nodes);
    }
    case kKind<CastExpr>:
      return is_leaf(as<CastExpr>(e).operand) && as<CastExpr>(e).vla_bounds.empty();
    case kKind<SizeofExpr>: {
      const auto* b = std::get_if<Box<Expr>>(&as<SizeofExpr>(e).operand);
      return !b || is_leaf(*b);
    }
    case kKind<AlignofExpr>: {
      const auto* b = std::get_if<Box<Expr>>(&as<AlignofExpr>(e).operand);
      return !b || is_leaf(*b);
    }
    case kKind<CompoundLitExpr>: {
      // The designators' index expressions are destroyed with their
      // items, each as an expression of its own.
      const auto& k = as<CompoundLitExpr>(e);
      return k.vla_bounds.empty() && std::all_of(k.items.begin(), k.items.end(),
                                                 [](const InitItem& it) { return is_leaf(it.value); });
    }
    default:
      return false;
  }
}

}  // namespace

Expr::~Expr() {
  if (!holds_nodes(*this)) return;
  if (g_expr_work) {
    take_children(*this, *g_expr_work);
    return;
  }
  if (holds_only_leaves(*this)) return;
  ExprWork work;
  g_expr_work = &work;
  take_children(*this, work);
  while (!work.nodes.empty() || !work.optional_nodes.empty() || !work.lists.empty() ||
         !work.arg_lists.empty()) {
    if (!work.nodes.empty()) {
      Box<Expr> node = std::move(work.nodes.back());
      work.nodes.pop_back();
      take_children(*node, work);
    } else if (!work.optional_nodes.empty()) {
      OptionalBox<Expr> node = std::move(work.optional_nodes.back());
      work.optional_nodes.pop_back();
      take_children(*node, work);
    } else if (!work.arg_lists.empty()) {
      ListBox<Expr> list = std::move(work.arg_lists.back());
      work.arg_lists.pop_back();
      for (Expr& x : list) take_children(x, work);
    } else {
      std::vector<Expr> list = std::move(work.lists.back());
      work.lists.pop_back();
      for (Expr& x : list) take_children(x, work);
    }
  }
  g_expr_work = nullptr;
}

Stmt::Stmt(const Stmt& o) {
  const Stmt* src = &o;
  Stmt* dst = this;
  for (;;) {
    dst->loc = src->loc;
    if (const auto* c = std::get_if<CaseStmt>(&src->kind)) {
      dst->kind = CaseStmt{c->value, Box<Stmt>(), c->low, c->high};
    } else if (std::holds_alternative<DefaultStmt>(src->kind)) {
      dst->kind = DefaultStmt{Box<Stmt>()};
    } else if (const auto* l = std::get_if<LabelStmt>(&src->kind)) {
      dst->kind = LabelStmt{l->name, Box<Stmt>()};
    } else {
      dst->kind = src->kind;
      return;
    }
    src = &**chain_child(const_cast<Stmt&>(*src));
    dst = &**chain_child(*dst);
  }
}

Stmt& Stmt::operator=(const Stmt& o) {
  if (this != &o) {
    Stmt copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    // An empty block (what a statement starts as) holds nothing to walk.
    if (const auto* b = std::get_if<BlockStmt>(&kind); b && b->items.empty()) {
      kind = std::move(o.kind);
      loc = o.loc;
      return *this;
    }
    StmtKind old = std::move(kind);
    kind = std::move(o.kind);
    loc = o.loc;
    Stmt drop(std::move(old), SourceLoc{});  // destroyed iteratively below
  }
  return *this;
}

const ExprStmt* labelled_expr_stmt(const Stmt& s) {
  const Stmt* cur = &s;
  while (const auto* l = std::get_if<LabelStmt>(&cur->kind)) cur = &*l->stmt;
  const auto* es = std::get_if<ExprStmt>(&cur->kind);
  return es && es->expr ? es : nullptr;
}

Stmt::~Stmt() {
  Box<Stmt>* child = chain_child(*this);
  if (!child || !present(*child)) return;
  Box<Stmt> next = std::move(*child);
  for (;;) {
    Box<Stmt>* inner = present(next) ? chain_child(*next) : nullptr;
    if (!inner || !present(*inner)) return;
    Box<Stmt> after = std::move(*inner);
    next = std::move(after);
  }
}

namespace {

// Gives a number or character literal its type; false for the other kinds.
bool give_literal_type(ExprKind& kind, types::TypeId scalar) {
  types::TypeId* at = nullptr;
  if (auto* i = std::get_if<IntLit>(&kind))
    at = &i->type;
  else if (auto* f = std::get_if<FloatLit>(&kind))
    at = &f->type;
  else if (auto* m = std::get_if<ImagLit>(&kind))
    at = &m->type;
  else if (auto* c = std::get_if<CharLit>(&kind))
    at = &c->type;
  if (!at) return false;
  assert(scalar < types::TypeTable::kScalarCount && "a number literal's type is a scalar");
  // Where the checks are off, a literal given another type reads as void
  // rather than past the scalars.
  *at = scalar < types::TypeTable::kScalarCount ? scalar : types::TypeTable::kVoidId;
  return true;
}

}  // namespace

Expr::Expr(types::TypeId scalar, ExprKind k, SourceLoc l) : kind(std::move(k)), loc(l) {
  [[maybe_unused]] const bool literal = give_literal_type(kind, scalar);
  assert(literal && "a scalar handle types only a number or character literal");
}

Expr::Expr(CType t, ExprKind k, SourceLoc l) : kind(std::move(k)), loc(l) {
  if (give_literal_type(kind, types::TypeTable::scalar_id(t)))
    return;
  if (auto* s = std::get_if<StrLit>(&kind))
    s->parts->type = std::move(t);
  else if (auto* v = std::get_if<VarRef>(&kind); v && !t.is(types::TypeTag::Void))
    v->type = std::move(t);
}

const CType& Expr::recorded_type() const {
  static const CType kVoid = types::void_type();
  switch (kind.index()) {
    case 0:
      return types::TypeTable::scalar_type(std::get<IntLit>(kind).type);
    case 1:
      return types::TypeTable::scalar_type(std::get<FloatLit>(kind).type);
    case 2:
      return types::TypeTable::scalar_type(std::get<ImagLit>(kind).type);
    case 3: return std::get<StrLit>(kind).type();
    case 4:
      return types::TypeTable::scalar_type(std::get<CharLit>(kind).type);
    case 5: {
      const auto& v = std::get<VarRef>(kind);
      return v.type ? *v.type : kVoid;
    }
    default: return kVoid;
  }
}

Expr make_expr(ExprKind kind, SourceLoc loc) { return Expr(std::move(kind), loc); }

Stmt make_stmt(StmtKind kind, SourceLoc loc) { return Stmt(std::move(kind), loc); }

void format_declaration_item(const DeclKind& item, std::string& out) {
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, TypedefDecl>) {
          out += "typedef ";
          out += k.name.spelling();
          out += " = ";
          types::format_type_to(k.type, out);
        } else if constexpr (std::is_same_v<K, VarDecl>) {
          if (k.storage != StorageClass::None) {
            out += types::storage_class_name(k.storage);
            out += ' ';
          }
          out += k.name.spelling();
          out += " : ";
          types::format_type_to(k.type, out);
        } else if constexpr (std::is_same_v<K, TagDecl>) {
          types::format_type_to(k.type, out);
        } else if constexpr (std::is_same_v<K, StaticAssertDecl>) {
          out += "_Static_assert(\"" + k.message + "\")";
        } else if constexpr (std::is_same_v<K, AsmDecl>) {
          out += "__asm__";
        } else if constexpr (std::is_same_v<K, AliasDecl>) {
          out += "alias " + k.name() + " = " + k.target();
        } else if constexpr (std::is_same_v<K, RegcallDecl>) {
          out += "regcall " + k.function() + "(";
          for (std::size_t i = 0; i < k.registers().size(); ++i) {
            if (i) out += ", ";
            out += k.registers()[i];
          }
          out += ")";
        }
      },
      item);
}

std::string format_declaration_item(const DeclKind& item) {
  std::string out;
  format_declaration_item(item, out);
  return out;
}

}  // namespace cc_core::ast
