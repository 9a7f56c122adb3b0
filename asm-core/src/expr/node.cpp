// Construction and copying of expression nodes.
#include <cstddef>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "asm-core/expr.hpp"

namespace asm_core {

#if defined(__SANITIZE_ADDRESS__)
#define KZ_NODE_CACHE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZ_NODE_CACHE_SANITIZED 1
#endif
#endif

namespace {

#ifdef KZ_NODE_CACHE_SANITIZED
// Under AddressSanitizer every node comes from the allocator and goes
// straight back, so that a use after free is still caught.
}  // namespace

void* AsmExpr::operator new(std::size_t size) {
  return ::operator new(size);
}

void AsmExpr::operator delete(void* p, std::size_t size) noexcept {
  ::operator delete(p, size);
}
#else
// Nodes are cut from blocks that last as long as the process, and a freed
// node waits on its thread's list for the thread's next allocation: a
// parse makes and drops nodes for nearly every operand, and neither the
// end of a run nor the exit gives them back one by one. A thread that ends
// hands its list to the shared pool, which also serves the allocations
// and frees made after that (by later thread-exit destructors).
struct FreeNode {
  FreeNode* next;
};

constexpr std::size_t kNodesPerBlock = 1024;

struct NodeRun {
  char* next = nullptr;
  char* limit = nullptr;
};

// A fresh block; the pool keeps every block reachable.
NodeRun new_block(std::vector<void*>& blocks) {
  constexpr std::size_t bytes = kNodesPerBlock * sizeof(AsmExpr);
  char* b = static_cast<char*>(::operator new(bytes));
  blocks.push_back(b);
  return {b, b + bytes};
}

struct SharedPool {
  std::mutex lock;
  std::vector<FreeNode*> lists;  // the lists of threads that ended
  FreeNode* loose = nullptr;     // nodes freed after their thread's list closed
  NodeRun run;
  std::vector<void*> blocks;
};

// Never destroyed: nodes may be freed by any destructor that runs at exit.
SharedPool& shared_pool() {
  static SharedPool* pool = new SharedPool;
  return *pool;
}

struct NodeCache {
  FreeNode* head = nullptr;
  NodeRun run;
  ~NodeCache();
};

// Set once the thread's cache is gone: later allocations and frees of the
// thread go through the shared pool.
thread_local bool node_cache_closed = false;
thread_local NodeCache node_cache;

NodeCache::~NodeCache() {
  node_cache_closed = true;
  SharedPool& pool = shared_pool();
  std::lock_guard<std::mutex> g(pool.lock);
  // The rest of the thread's block joins its list.
  for (; run.next && run.next + sizeof(AsmExpr) <= run.limit; run.next += sizeof(AsmExpr)) {
    auto* n = reinterpret_cast<FreeNode*>(run.next);
    n->next = head;
    head = n;
  }
  if (head) pool.lists.push_back(head);
  head = nullptr;
}

void* take_from(FreeNode*& head, NodeRun& run, std::vector<void*>* blocks) {
  if (FreeNode* n = head) {
    head = n->next;
    return n;
  }
  if (!run.next || run.next + sizeof(AsmExpr) > run.limit) {
    if (!blocks) return nullptr;
    run = new_block(*blocks);
  }
  void* p = run.next;
  run.next += sizeof(AsmExpr);
  return p;
}

void* shared_node() {
  SharedPool& pool = shared_pool();
  std::lock_guard<std::mutex> g(pool.lock);
  if (!pool.loose && !pool.lists.empty()) {
    pool.loose = pool.lists.back();
    pool.lists.pop_back();
  }
  return take_from(pool.loose, pool.run, &pool.blocks);
}

// A thread's first node, and the next once its block is used up: a list a
// thread left behind, else a fresh block of its own.
void* refill(NodeCache& c) {
  SharedPool& pool = shared_pool();
  std::lock_guard<std::mutex> g(pool.lock);
  if (!pool.lists.empty()) {
    c.head = pool.lists.back();
    pool.lists.pop_back();
    return take_from(c.head, c.run, nullptr);
  }
  c.run = new_block(pool.blocks);
  return take_from(c.head, c.run, nullptr);
}

}  // namespace

void* AsmExpr::operator new(std::size_t size) {
  if (size != sizeof(AsmExpr)) return ::operator new(size);
  if (node_cache_closed) return shared_node();
  NodeCache& c = node_cache;
  if (void* p = take_from(c.head, c.run, nullptr)) return p;
  return refill(c);
}

void AsmExpr::operator delete(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (size != sizeof(AsmExpr)) {
    ::operator delete(p, size);
    return;
  }
  auto* n = static_cast<FreeNode*>(p);
  if (node_cache_closed) {
    SharedPool& pool = shared_pool();
    std::lock_guard<std::mutex> g(pool.lock);
    n->next = pool.loose;
    pool.loose = n;
    return;
  }
  NodeCache& c = node_cache;
  n->next = c.head;
  c.head = n;
}
#endif

void AsmExpr::release_children() {
  // A few levels on the stack; deeper trees spill into the vector.
  constexpr std::size_t kInline = 16;
  std::unique_ptr<AsmExpr> inline_pending[kInline];
  std::size_t inline_count = 0;
  std::vector<std::unique_ptr<AsmExpr>> more;
  auto push = [&](std::unique_ptr<AsmExpr> n) {
    if (inline_count < kInline)
      inline_pending[inline_count++] = std::move(n);
    else
      more.push_back(std::move(n));
  };
  if (left) push(std::move(left));
  if (right) push(std::move(right));
  for (;;) {
    std::unique_ptr<AsmExpr> n;
    if (!more.empty()) {
      n = std::move(more.back());
      more.pop_back();
    } else if (inline_count > 0) {
      n = std::move(inline_pending[--inline_count]);
    } else {
      break;
    }
    if (n->left) push(std::move(n->left));
    if (n->right) push(std::move(n->right));
  }
}

namespace {
void copy_fields(const AsmExpr& from, AsmExpr& to) {
  to.kind = from.kind;
  to.start = from.start;
  to.end = from.end;
  to.int_value = from.int_value;
  to.name = from.name;
  if (from.has_extra()) to.payload() = from.extra();
  to.op = from.op;
  to.func = from.func;
  to.number = from.number;
  to.forward = from.forward;
}
}  // namespace

AsmExpr AsmExpr::clone() const {
  AsmExpr root;
  std::vector<std::pair<const AsmExpr*, AsmExpr*>> pending{{this, &root}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    copy_fields(*from, *to);
    if (from->left) {
      to->left = std::make_unique<AsmExpr>();
      pending.emplace_back(from->left.get(), to->left.get());
    }
    if (from->right) {
      to->right = std::make_unique<AsmExpr>();
      pending.emplace_back(from->right.get(), to->right.get());
    }
  }
  return root;
}

AsmExpr AsmExpr::integer(std::int64_t v, std::uint32_t s, std::uint32_t e) {
  AsmExpr x;
  x.kind = ExprKind::Int;
  x.int_value = v;
  x.start = s;
  x.end = e;
  return x;
}
AsmExpr AsmExpr::floating(double v) {
  AsmExpr x;
  x.kind = ExprKind::Float;
  x.payload().float_value = v;
  return x;
}
AsmExpr AsmExpr::symbol(std::string_view name, std::uint32_t s, std::uint32_t e) {
  AsmExpr x;
  x.kind = ExprKind::Symbol;
  x.name = name;
  x.start = s;
  x.end = e;
  return x;
}
AsmExpr AsmExpr::local_symbol(std::string_view name, std::uint32_t s, std::uint32_t e) {
  AsmExpr x = symbol(name, s, e);
  x.kind = ExprKind::LocalSymbol;
  return x;
}
AsmExpr AsmExpr::location() {
  AsmExpr x;
  x.kind = ExprKind::Location;
  return x;
}
AsmExpr AsmExpr::string(std::string bytes) {
  AsmExpr x;
  x.kind = ExprKind::String;
  x.payload().bytes = std::move(bytes);
  return x;
}
AsmExpr AsmExpr::empty_list() {
  AsmExpr x;
  x.kind = ExprKind::EmptyList;
  return x;
}
AsmExpr AsmExpr::unary(std::uint8_t op, AsmExpr operand) {
  AsmExpr x;
  x.kind = ExprKind::Unary;
  x.op = op;
  x.start = operand.start;
  x.end = operand.end;
  x.left = std::make_unique<AsmExpr>(std::move(operand));
  return x;
}
AsmExpr AsmExpr::binary(BinaryOp op, AsmExpr l, AsmExpr r) {
  AsmExpr x;
  x.kind = ExprKind::Binary;
  x.op = static_cast<std::uint8_t>(op);
  x.start = l.start;
  x.end = r.end;
  x.left = std::make_unique<AsmExpr>(std::move(l));
  x.right = std::make_unique<AsmExpr>(std::move(r));
  return x;
}
AsmExpr AsmExpr::high_word(AsmExpr operand) {
  AsmExpr x = unary(0, std::move(operand));
  x.kind = ExprKind::HighWord;
  return x;
}
AsmExpr AsmExpr::low_byte(AsmExpr operand) {
  AsmExpr x = unary(0, std::move(operand));
  x.kind = ExprKind::LowByte;
  return x;
}
AsmExpr AsmExpr::numeric_label(std::uint32_t number, bool forward) {
  AsmExpr x;
  x.kind = ExprKind::NumericLabel;
  x.number = number;
  x.forward = forward;
  return x;
}
AsmExpr AsmExpr::builtin(BuiltinFunc f, std::string_view a, std::string_view b) {
  AsmExpr x;
  x.func = f;
  x.name = a;
  if (!b.empty()) x.payload().name2 = b;
  if (f == BuiltinFunc::Streq) {
    x.kind = ExprKind::BuiltinTexts;
  } else if (f == BuiltinFunc::Defined || f == BuiltinFunc::Referenced ||
             f == BuiltinFunc::Macdef || f == BuiltinFunc::Filesize) {
    x.kind = ExprKind::BuiltinName;
  } else {
    x.kind = ExprKind::BuiltinNone;
  }
  return x;
}

}  // namespace asm_core
