// Expressions of instruction operands and definitions: binary operators by
// precedence climbing over a prefix-operator and primary layer. Outside the
// GNU dialect a blank before '*' or '/' ends the expression, so that the
// rest of the line is a comment, as the Motorola-style assemblers read it.
// Nesting is bounded: a deeper expression reports once and yields 0.
#include <fmt/format.h>

#include "asm-core/parser.hpp"

namespace asm_core::parser {
namespace {

struct BinOp {
  BinaryOp op;
  int prec;
  int tokens;  // how many tokens the operator spans
};

bool blank_before(const Parser& p, const AsmToken& t) {
  if (t.start == 0 || t.start > p.source.size()) return false;
  const char c = p.source[t.start - 1];
  return c == ' ' || c == '\t';
}

std::optional<BinOp> binary_at(const Parser& p) {
  const AsmToken& t = current(p);
  switch (t.kind) {
    case AsmTokenKind::Star:
    case AsmTokenKind::Slash:
      // In GNU syntax blanks are insignificant; elsewhere they end the operand.
      if (p.syntax.byte(3) == 0 && blank_before(p, t)) return std::nullopt;
      return BinOp{t.kind == AsmTokenKind::Star ? BinaryOp::Mul : BinaryOp::Div, 6, 1};
    case AsmTokenKind::Percent: return BinOp{BinaryOp::Mod, 6, 1};
    case AsmTokenKind::ShiftLeft: return BinOp{BinaryOp::Shl, 5, 1};
    case AsmTokenKind::ShiftRight: return BinOp{BinaryOp::Shr, 5, 1};
    case AsmTokenKind::Plus: return BinOp{BinaryOp::Add, 4, 1};
    case AsmTokenKind::Minus: return BinOp{BinaryOp::Sub, 4, 1};
    case AsmTokenKind::Ampersand: return BinOp{BinaryOp::And, 3, 1};
    case AsmTokenKind::Caret: return BinOp{BinaryOp::Xor, 2, 1};
    case AsmTokenKind::Pipe: return BinOp{BinaryOp::Or, 2, 1};
    case AsmTokenKind::Equal: return BinOp{BinaryOp::Eq, 1, 1};
    case AsmTokenKind::GreaterEqual: return BinOp{BinaryOp::Ge, 1, 1};
    case AsmTokenKind::LessEqual: return BinOp{BinaryOp::Le, 1, 1};
    case AsmTokenKind::Greater: return BinOp{BinaryOp::Gt, 1, 1};
    case AsmTokenKind::Less:
      if (peek(p, 1).kind == AsmTokenKind::Greater) return BinOp{BinaryOp::Ne, 1, 2};
      return BinOp{BinaryOp::Lt, 1, 1};
    default: return std::nullopt;
  }
}

AsmExpr parse_binary(Parser& p, AsmDiagnosticSink& sink, int min_prec);

AsmExpr parse_unary(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken t = current(p);
  auto prefix = [&](std::uint8_t op) {
    advance(p);
    // Through the depth-counted entry: a long run of prefixes is nesting too.
    AsmExpr operand = parse_binary(p, sink, 7);
    AsmExpr e = AsmExpr::unary(op, std::move(operand));
    e.start = t.start;
    e.end = e.left ? e.left->end : t.end;
    return e;
  };
  switch (t.kind) {
    case AsmTokenKind::Minus: return prefix(0);
    case AsmTokenKind::Tilde:
    case AsmTokenKind::Bang: return prefix(1);
    case AsmTokenKind::Plus:
      advance(p);
      return parse_unary(p, sink);
    case AsmTokenKind::Integer:
      advance(p);
      return AsmExpr::integer(static_cast<std::int64_t>(t.int_value), t.start, t.end);
    case AsmTokenKind::Float: {
      advance(p);
      AsmExpr e = AsmExpr::floating(t.float_value);
      e.start = t.start;
      e.end = t.end;
      return e;
    }
    case AsmTokenKind::String: {
      advance(p);
      AsmExpr e = AsmExpr::string(std::string(t.text));
      e.start = t.start;
      e.end = t.end;
      return e;
    }
    case AsmTokenKind::Identifier: {
      advance(p);
      std::string_view name = t.text;
      std::uint32_t end = t.end;
      // A size written on a name (label.w) belongs to the operand, not the name.
      const auto [base, size] = split_size_suffix(name);
      if (size != 255 && base.size() < name.size() && (size == 1 || size == 2)) {
        p.pending_suffix = size;
        name = base;
        end = t.start + static_cast<std::uint32_t>(base.size());
      }
      if (!name.empty() && name[0] == '.') return AsmExpr::local_symbol(name, t.start, end);
      return AsmExpr::symbol(name, t.start, end);
    }
    case AsmTokenKind::Dot:
      // ".name" written as two glued tokens is a local label.
      if (peek(p, 1).kind == AsmTokenKind::Identifier && peek(p, 1).start == t.end) {
        const AsmToken w = peek(p, 1);
        advance(p);
        advance(p);
        return AsmExpr::local_symbol(p.source.substr(t.start, w.end - t.start), t.start, w.end);
      }
      [[fallthrough]];
    case AsmTokenKind::Star:
    case AsmTokenKind::Dollar: {
      advance(p);
      AsmExpr e = AsmExpr::location();
      e.start = t.start;
      e.end = t.end;
      return e;
    }
    case AsmTokenKind::NumericLabelRef: {
      advance(p);
      AsmExpr e = AsmExpr::numeric_label(t.label_number, t.aux != 0);
      e.start = t.start;
      e.end = t.end;
      return e;
    }
    case AsmTokenKind::LParen:
    case AsmTokenKind::LBracket: {
      const AsmTokenKind close =
          t.kind == AsmTokenKind::LParen ? AsmTokenKind::RParen : AsmTokenKind::RBracket;
      advance(p);
      AsmExpr inner = parse_binary(p, sink, 0);
      if (current(p).kind == close) {
        inner.end = current(p).end;
        advance(p);
      } else {
        const AsmToken& c = current(p);
        error::report_error_owned(sink, DiagnosticCategory::SyntaxError, p.file_name, c.start,
                                  c.end, fmt::format("expected '{}'",
                                                     close == AsmTokenKind::RParen ? ')' : ']'));
      }
      inner.start = t.start;
      return inner;
    }
    default:
      error::report_error(sink, DiagnosticCategory::SyntaxError, p.file_name, t.start, t.end,
                          "expected expression");
      return AsmExpr::integer(0, t.start, t.start);
  }
}

AsmExpr parse_binary(Parser& p, AsmDiagnosticSink& sink, int min_prec) {
  if (p.expr_depth >= kExprDepthLimit) {
    const AsmToken t = current(p);
    error::report_error(sink, DiagnosticCategory::SyntaxError, p.file_name, t.start, t.end,
                        "expression nested too deeply");
    skip_to_end_of_line(p);
    return AsmExpr::integer(0, t.start, t.start);
  }
  ++p.expr_depth;
  AsmExpr left = parse_unary(p, sink);
  // Left-associative climbing: the loop handles equal precedence, recursion
  // only higher precedence, so the depth grows with nesting, not length.
  while (auto op = binary_at(p)) {
    if (op->prec < min_prec) break;
    for (int i = 0; i < op->tokens; ++i) advance(p);
    AsmExpr right = parse_binary(p, sink, op->prec + 1);
    const std::uint32_t s = left.start, e = right.end;
    left = AsmExpr::binary(op->op, std::move(left), std::move(right));
    left.start = s;
    left.end = e;
  }
  --p.expr_depth;
  return left;
}

}  // namespace

AsmExpr parse_expression(Parser& p, AsmDiagnosticSink& sink) { return parse_binary(p, sink, 0); }

}  // namespace asm_core::parser
