// Construction and copying of expression nodes.
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "asm-core/expr.hpp"

namespace asm_core {

namespace {

// Freed nodes wait here for the next allocation of the same thread, up to
// a bound; the rest go back to the allocator. Under AddressSanitizer every
// node goes straight back, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kCachedNodes = 0;
#else
constexpr std::size_t kCachedNodes = std::size_t{1} << 17;
#endif

struct FreeNode {
  FreeNode* next;
};

struct NodeCache {
  FreeNode* head = nullptr;
  std::size_t count = 0;
  ~NodeCache();
};

// Set once the thread's cache is gone: nodes freed by later thread-exit
// destructors bypass it.
thread_local bool node_cache_closed = false;
thread_local NodeCache node_cache;

NodeCache::~NodeCache() {
  node_cache_closed = true;
  while (head) {
    FreeNode* n = head;
    head = n->next;
    ::operator delete(static_cast<void*>(n), sizeof(AsmExpr));
  }
  count = 0;
}

}  // namespace

void* AsmExpr::operator new(std::size_t size) {
  if (size == sizeof(AsmExpr) && !node_cache_closed) {
    NodeCache& c = node_cache;
    if (FreeNode* n = c.head) {
      c.head = n->next;
      --c.count;
      return n;
    }
  }
  return ::operator new(size);
}

void AsmExpr::operator delete(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (size == sizeof(AsmExpr) && !node_cache_closed) {
    NodeCache& c = node_cache;
    if (c.count < kCachedNodes) {
      auto* n = static_cast<FreeNode*>(p);
      n->next = c.head;
      c.head = n;
      ++c.count;
      return;
    }
  }
  ::operator delete(p, size);
}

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
  to.float_value = from.float_value;
  to.name = from.name;
  to.name2 = from.name2;
  to.op_name = from.op_name;
  to.bytes = from.bytes;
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
  x.float_value = v;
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
  x.bytes = std::move(bytes);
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
  x.name2 = b;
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
