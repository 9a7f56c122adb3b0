// Construction and copying of expression nodes.
#include <utility>
#include <vector>

#include "asm-core/expr.hpp"

namespace asm_core {

AsmExpr::~AsmExpr() {
  if (!left && !right) return;
  std::vector<std::unique_ptr<AsmExpr>> pending;
  if (left) pending.push_back(std::move(left));
  if (right) pending.push_back(std::move(right));
  while (!pending.empty()) {
    std::unique_ptr<AsmExpr> n = std::move(pending.back());
    pending.pop_back();
    if (n->left) pending.push_back(std::move(n->left));
    if (n->right) pending.push_back(std::move(n->right));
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
