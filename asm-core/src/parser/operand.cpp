// Instruction operands: registers, immediates, the register-indirect forms,
// displacements and indexes on An or PC (both the d(An,Xi) and the
// (d,An,Xi) spelling), absolute addresses with their .w/.l hint, and
// register lists. A malformed operand still yields a best-effort record;
// the problem goes to the sink.
#include <cctype>

#include "asm-core/parser.hpp"
#include "asm-core/registers.hpp"

namespace asm_core::parser {
namespace {

// A register named by an identifier: 0 data, 1 address, 2 SP, 3 PC,
// 4 FP data register, 5 control register; 255 none.
struct RegName {
  std::uint8_t cls = 255;
  std::uint8_t num = 0;
};

RegName register_named(const Parser& p, std::string_view name) {
  const std::string u = upper_ascii(name);
  if (u.size() == 2 && (u[0] == 'D' || u[0] == 'A') && u[1] >= '0' && u[1] <= '7')
    return {static_cast<std::uint8_t>(u[0] == 'D' ? 0 : 1), static_cast<std::uint8_t>(u[1] - '0')};
  if (u.size() == 2 && u[0] == 'R' && u[1] >= '0' && u[1] <= '7')
    return {0, static_cast<std::uint8_t>(u[1] - '0')};
  if (auto [is_a, n] = registers::match_numbered_register(u); is_a) return {1, n};
  if (u == "SP") return {2, 7};
  if (u == "PC") return {3, 0};
  if (u.size() == 3 && u[0] == 'F' && u[1] == 'P' && u[2] >= '0' && u[2] <= '7')
    return {4, static_cast<std::uint8_t>(u[2] - '0')};
  if (u == "FP" && (p.syntax.byte(3) != 0 || p.syntax.byte(12) != 0)) return {1, 6};
  if (registers::lookup_control_register(u)) return {5, 0};
  if (auto alias = lookup_register_alias(p, name)) {
    return {static_cast<std::uint8_t>(*alias >= 8 ? 1 : 0), static_cast<std::uint8_t>(*alias & 7)};
  }
  return {};
}

// An address-type base (An, SP or PC) at the current token.
RegName base_at(const Parser& p) {
  const AsmToken& t = current(p);
  if (t.kind != AsmTokenKind::Identifier) return {};
  RegName r = register_named(p, t.text);
  if (r.cls == 2) r.cls = 1;
  return (r.cls == 1 || r.cls == 3) ? r : RegName{};
}

void report(Parser& p, AsmDiagnosticSink& sink, const AsmToken& t, std::string_view message) {
  error::report_error(sink, DiagnosticCategory::SyntaxError, p.file_name, t.start, t.end, message);
}

void expect(Parser& p, AsmDiagnosticSink& sink, AsmTokenKind kind, std::string_view message,
            AsmOperand& op) {
  if (current(p).kind == kind) {
    op.end = current(p).end;
    advance(p);
  } else {
    report(p, sink, current(p), message);
  }
}

// The size letter of a ".w" written as its own tokens after an operand part.
std::uint8_t size_tokens(Parser& p) {
  if (current(p).kind != AsmTokenKind::Dot || peek(p, 1).kind != AsmTokenKind::Identifier)
    return 255;
  const std::string word = "x." + std::string(peek(p, 1).text);
  const std::uint8_t size = split_size_suffix(word).second;
  if (size == 255) return 255;
  advance(p);
  advance(p);
  return size;
}

IndexSpec parse_index(Parser& p, AsmDiagnosticSink& sink) {
  IndexSpec ix;
  const AsmToken t = current(p);
  ix.start = t.start;
  ix.end = t.end;
  if (t.kind != AsmTokenKind::Identifier) {
    report(p, sink, t, "expected index register");
    return ix;
  }
  advance(p);
  auto [name, size] = split_size_suffix(t.text);
  ix.name = name;
  const RegName r = register_named(p, name);
  if (r.cls == 0 || r.cls == 1 || r.cls == 2) {
    ix.kind = r.cls == 0 ? 0 : 1;
    ix.reg = r.num;
  } else {
    ix.kind = 2;
  }
  if (size == 255) size = size_tokens(p);
  if (size != 255) {
    if (size != 1 && size != 2)
      report(p, sink, t, "index register size must be .w or .l");
    else
      ix.size = size;
  }
  if (current(p).kind == AsmTokenKind::Star) {
    advance(p);
    const AsmToken s = current(p);
    if (s.kind == AsmTokenKind::Integer &&
        (s.int_value == 1 || s.int_value == 2 || s.int_value == 4 || s.int_value == 8)) {
      ix.scale = static_cast<std::uint8_t>(s.int_value);
      advance(p);
    } else {
      ix.scale_expr = std::make_shared<AsmExpr>(parse_expression(p, sink));
    }
  }
  return ix;
}

// After "(" [disp ","]: the base register, an optional index and ")".
void finish_based(Parser& p, AsmDiagnosticSink& sink, AsmOperand& op, RegName base) {
  advance(p);  // the base register
  const bool pc = base.cls == 3;
  op.reg = base.num;
  if (current(p).kind == AsmTokenKind::Comma) {
    advance(p);
    op.index = parse_index(p, sink);
    op.kind = pc ? operand_kind::kPcIdx : operand_kind::kAddrIdx;
  } else {
    op.kind = pc ? operand_kind::kPcDisp : operand_kind::kAddrDisp;
  }
  expect(p, sink, AsmTokenKind::RParen, "expected ')'", op);
}

void take_displacement(AsmOperand& op, AsmExpr e, Parser& p) {
  op.address = std::make_unique<AsmExpr>(std::move(e));
  op.size_hint = p.pending_suffix;
  p.pending_suffix = 255;
}

// "(" at the current token: (An), (An)+, (An,Xi), (d,An[,Xi]), (d,PC[,Xi]).
// Answers false, with the cursor restored, when the parenthesis opens an
// expression instead.
bool parse_parenthesised(Parser& p, AsmDiagnosticSink& sink, AsmOperand& op) {
  const std::uint64_t open = p.pos;
  advance(p);
  if (RegName base = base_at(p); base.cls != 255) {
    const AsmTokenKind after = peek(p, 1).kind;
    if (after == AsmTokenKind::RParen) {
      advance(p);
      op.end = current(p).end;
      advance(p);
      if (base.cls == 3) {
        op.kind = operand_kind::kPcDisp;
        op.address = std::make_unique<AsmExpr>(AsmExpr::integer(0));
      } else if (current(p).kind == AsmTokenKind::Plus) {
        op.kind = operand_kind::kAddrPostInc;
        op.end = current(p).end;
        advance(p);
      } else {
        op.kind = operand_kind::kAddrInd;
      }
      op.reg = base.num;
      return true;
    }
    if (after == AsmTokenKind::Comma) {
      op.address = std::make_unique<AsmExpr>(AsmExpr::integer(0));
      finish_based(p, sink, op, base);
      return true;
    }
  }
  // (d,An...) needs a comma right after the displacement; anything else is
  // a parenthesised expression, re-read from the "(" by the caller.
  AsmDiagnosticSink probe = error::new_sink(sink.policy);
  const std::uint64_t inner = p.pos;
  (void)parse_expression(p, probe);
  p.pending_suffix = 255;
  if (current(p).kind == AsmTokenKind::Comma) {
    const std::uint64_t comma = p.pos;
    advance(p);
    const RegName base = base_at(p);
    if (base.cls != 255) {
      p.pos = inner;
      AsmExpr d = parse_expression(p, sink);
      take_displacement(op, std::move(d), p);
      p.pos = comma + 1;
      finish_based(p, sink, op, base);
      return true;
    }
  }
  p.pos = open;
  return false;
}

std::uint16_t register_bit(RegName r) {
  return static_cast<std::uint16_t>(1u << ((r.cls == 0 ? 0 : 8) + r.num));
}

bool is_list_register(RegName r) { return r.cls == 0 || r.cls == 1 || r.cls == 2; }

// d0-d3/a0/a6: ranges and single registers joined by "/".
void parse_register_list(Parser& p, AsmDiagnosticSink& sink, AsmOperand& op, RegName first) {
  op.kind = operand_kind::kRegList;
  RegName r = first;
  for (;;) {
    op.end = current(p).end;
    advance(p);
    if (current(p).kind == AsmTokenKind::Minus) {
      advance(p);
      const AsmToken t = current(p);
      const RegName last =
          t.kind == AsmTokenKind::Identifier ? register_named(p, t.text) : RegName{};
      if (!is_list_register(last)) {
        report(p, sink, t, "expected register after '-' in register list");
        op.mask |= register_bit(r);
      } else {
        const int a = (r.cls == 0 ? 0 : 8) + r.num, b = (last.cls == 0 ? 0 : 8) + last.num;
        for (int i = std::min(a, b); i <= std::max(a, b); ++i)
          op.mask |= static_cast<std::uint16_t>(1u << i);
        op.end = t.end;
        advance(p);
      }
    } else {
      op.mask |= register_bit(r);
    }
    if (current(p).kind != AsmTokenKind::Slash) return;
    advance(p);
    const AsmToken t = current(p);
    r = t.kind == AsmTokenKind::Identifier ? register_named(p, t.text) : RegName{};
    if (!is_list_register(r)) {
      report(p, sink, t, "expected register in register list");
      return;
    }
  }
}

// After a displacement or address expression: "(An...)", "(PC...)", or an
// absolute address with its size hint.
void finish_expression_operand(Parser& p, AsmDiagnosticSink& sink, AsmOperand& op, AsmExpr e) {
  op.end = e.end;
  if (current(p).kind == AsmTokenKind::LParen) {
    advance(p);
    const RegName base = base_at(p);
    if (base.cls != 255) {
      take_displacement(op, std::move(e), p);
      finish_based(p, sink, op, base);
      return;
    }
    report(p, sink, current(p), "expected base register");
    skip_to_end_of_line(p);
  }
  std::uint8_t size = p.pending_suffix;
  p.pending_suffix = 255;
  if (size == 255) size = size_tokens(p);
  op.address = std::make_unique<AsmExpr>(std::move(e));
  if (size == 1) {
    op.kind = operand_kind::kAbsShort;
  } else {
    op.kind = operand_kind::kAbs;
    op.long_written = size == 2;
    if (size != 255 && size != 2)
      report(p, sink, current(p), "absolute address size must be .w or .l");
  }
}

AsmOperand parse_one(Parser& p, AsmDiagnosticSink& sink) {
  AsmOperand op;
  const AsmToken t = current(p);
  op.start = t.start;
  op.end = t.end;
  p.pending_suffix = 255;
  switch (t.kind) {
    case AsmTokenKind::Hash: {
      advance(p);
      AsmExpr e = parse_expression(p, sink);
      p.pending_suffix = 255;
      op.kind = operand_kind::kImmediate;
      op.end = e.end;
      op.address = std::make_unique<AsmExpr>(std::move(e));
      return op;
    }
    case AsmTokenKind::Minus:
      if (peek(p, 1).kind == AsmTokenKind::LParen && peek(p, 3).kind == AsmTokenKind::RParen) {
        advance(p);
        advance(p);
        const RegName base = base_at(p);
        if (base.cls == 1) {
          advance(p);
          op.kind = operand_kind::kAddrPreDec;
          op.reg = base.num;
          op.end = current(p).end;
          advance(p);
          return op;
        }
        p.pos -= 2;
      }
      break;
    case AsmTokenKind::LParen:
      if (parse_parenthesised(p, sink, op)) return op;
      break;
    case AsmTokenKind::Identifier: {
      const RegName r = register_named(p, t.text);
      const AsmTokenKind next = peek(p, 1).kind;
      if (is_list_register(r) &&
          (next == AsmTokenKind::Slash || next == AsmTokenKind::Minus)) {
        parse_register_list(p, sink, op, r);
        return op;
      }
      if (r.cls != 255 && r.cls != 3) {
        advance(p);
        op.reg = r.num;
        switch (r.cls) {
          case 0: op.kind = operand_kind::kDataReg; break;
          case 1: op.kind = operand_kind::kAddrReg; break;
          case 2: op.kind = operand_kind::kSp; break;
          case 4: op.kind = operand_kind::kFpReg; break;
          default:
            op.kind = operand_kind::kCtrlReg;
            op.name = t.text;
            break;
        }
        return op;
      }
      break;
    }
    default:
      break;
  }
  AsmExpr e = parse_expression(p, sink);
  finish_expression_operand(p, sink, op, std::move(e));
  return op;
}

}  // namespace

// The span runs to the end of the last token the operand used.
AsmOperand parse_operand(Parser& p, AsmDiagnosticSink& sink) {
  const std::uint64_t first = p.pos;
  AsmOperand op = parse_one(p, sink);
  if (p.pos > first) op.end = p.tokens[p.pos - 1].end;
  return op;
}

}  // namespace asm_core::parser
