// Instruction operands: registers, pairs and lists, the register-indirect
// forms in Motorola and MIT spelling, displacements and indexes on An or
// PC, base-suppressed and memory-indirect forms, absolute addresses with
// their size, immediates and raw FPU immediates; and the operand field of
// an instruction with bit-field specifiers and empty slots. A malformed
// operand still yields a best-effort record; the problem goes to the sink.
#include <fmt/format.h>

#include <cctype>

#include "asm-core/ast.hpp"
#include "asm-core/registers.hpp"
#include "asm-core/source.hpp"
#include "parser/internal.hpp"

namespace asm_core::parser {
namespace {

// The operand's expression, held in the operand when the parse asks for
// that and it is a small number.
void give_address(const Parser& p, AsmOperand& op, AsmExpr&& e) {
  // With hold_numbers off the expression is stored as it is, so a caller that needs a node behind
  // each address gets one. The overload below makes the same choice for an expression that already
  // sits in its own node.
  if (p.hold_numbers)
    op.set_address_holding(std::move(e));
  else
    op.set_address(std::move(e));
}
// Takes ownership of the node. A null pointer skips the holding test and is passed on to
// set_address as it is.
void give_address(const Parser& p, AsmOperand& op, std::unique_ptr<AsmExpr> e) {
  if (p.hold_numbers && e) {
    // Zero bits mean that the expression cannot be held, so control falls through to set_address
    // and the node stays the operand's address.
    if (const std::uint64_t bits = OperandAddress::hold(*e)) {
      op.set_held_address(bits);
      // The child of a negated number is a leaf: freed first, the root
      // goes as one too, without the walk a tree's release takes.
      e->left.reset();
      return;
    }
  }
  op.set_address(std::move(e));
}

// A default Reg is "none", which is why the readers below can return {} for failure and test kind
// against 2. The number means something when kind is 0 or 1.
struct Reg {
  std::uint8_t kind = 2;  // 0 data, 1 address, 2 none
  std::uint8_t num = 0;
};

// Compares without folding case, so the caller passes text already in upper case. The bounds are
// inclusive: with 'D', '0' and '7' it takes D0 to D7 and turns down D8.
bool two(std::string_view u, char a, char lo, char hi) {
  return u.size() == 2 && u[0] == a && u[1] >= lo && u[1] <= hi;
}

// Built-in data and address registers (SP included), no aliases.
Reg builtin_register(std::string_view name) {
  // Every built-in name has two or three characters.
  if (name.size() < 2 || name.size() > 3) return {};
  // Three bytes are enough because longer names were turned away above. The buffer has no
  // terminator, so the view over it must carry the length of the name.
  char b[3];
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    b[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  }
  const std::string_view u(b, name.size());
  // Rn is a second spelling of Dn here: both "d3" and "r3" give {0, 3}.
  if (two(u, 'D', '0', '7') || two(u, 'R', '0', '7'))
    return {0, static_cast<std::uint8_t>(u[1] - '0')};
  if (auto [a, n] = registers::match_numbered_register(u); a) return {1, n};
  if (u == "SP") return {1, 7};
  return {};
}

// An alias stands for a number in one run over both register files: 0 to 7 are data registers, 8
// and up address registers. The low three bits give the number within the file, so alias value 10
// becomes {1, 2}, which is A2.
Reg alias_register(const Parser& p, std::string_view name) {
  if (auto a = lookup_register_alias(p, name)) {
    return {static_cast<std::uint8_t>(*a >= 8 ? 1 : 0), static_cast<std::uint8_t>(*a & 7)};
  }
  return {};
}

// Data/address register by built-in name, then alias. GNU and MRI syntax
// name the frame pointer A6 FP, also as the base of a displacement.
Reg any_register(const Parser& p, std::string_view name) {
  // The order decides who wins: a built-in name cannot be redefined by an alias, while an alias
  // called FP is taken before the dialect's meaning of A6.
  Reg r = builtin_register(name);
  if (r.kind != 2) return r;
  r = alias_register(p, name);
  if (r.kind == 2 && lib::iequals(name, "FP") && (p.on(syn::kGas) || p.on(syn::kMri)))
    return {1, 6};
  return r;
}

Reg token_register(const Parser& p, const AsmToken& t) {
  if (t.kind != K::Identifier) return {};
  return any_register(p, t.text);
}

// Writes `num` just when it returns true, so a caller's variable keeps its earlier value after a
// failed test.
bool is_addr_reg_token(const Parser& p, const AsmToken& t, std::uint8_t& num) {
  const Reg r = token_register(p, t);
  if (r.kind != 1) return false;
  num = r.num;
  return true;
}

// A program may have given the name PC to an address register; then the word is that register and
// not the program counter. An alias to a data register does not hide the program counter, because
// the test asks for 8 or more.
bool is_pc(const Parser& p, const AsmToken& t) {
  if (t.kind != K::Identifier || !lib::iequals(t.text, "PC")) return false;
  const auto a = lookup_register_alias(p, t.text);
  return !(a && *a >= 8);
}

// The length test keeps the other FP words out: "FP" alone may be the frame pointer, and "FPCR"
// and its kin are control registers.
std::optional<std::uint8_t> fp_register_number(std::string_view name) {
  if (name.size() != 3 || !lib::iequals(name.substr(0, 2), "FP")) return std::nullopt;
  if (name[2] >= '0' && name[2] <= '7') return name[2] - '0';
  return std::nullopt;
}

bool is_list_separator(const AsmToken& t) {
  return t.kind == K::Slash || t.kind == K::Backslash;
}

// A register name after "/" that continues a list.
bool list_register_name(const Parser& p, const AsmToken& t) {
  if (t.kind != K::Identifier) return false;
  return any_register(p, t.text).kind != 2 || fp_register_number(t.text).has_value();
}

// Called with the cursor on a minus, to tell a register range from a subtraction or a new term. A
// blank before the minus rules a range out; a bare number after it is accepted, since "d0-7" is a
// range too.
bool register_follows(const Parser& p) {
  const AsmToken& t = current(p);
  if (blank_before(p, t)) return false;
  const AsmToken& n = peek(p, 1);
  if (n.kind == K::Integer) return true;
  if (n.kind != K::Identifier) return false;
  return any_register(p, n.text).kind != 2 || fp_register_number(n.text).has_value();
}

// End offset of the token consumed last, or 0 when nothing has been consumed. Operand spans are
// closed with it after the cursor has moved past their final token.
std::uint32_t last_end(const Parser& p) {
  return p.pos > 0 ? p.tokens[p.pos - 1].end : 0;
}

// Takes the larger of the two ends, so an end that was set earlier from the expression can grow
// over a closing parenthesis or size letter but never shrinks.
void finish_span(const Parser& p, AsmOperand& op) {
  op.end = std::max(op.end, last_end(p));
}

// A missing ")" is tolerated without a report; the operand is built from what was read so far.
void accept_close(Parser& p) {
  accept(p, K::RParen);
}

// Bit position in a register mask: D0 to D7 are bits 0 to 7 and A0 to A7 bits 8 to 15, so A2 is
// bit 10. The caller must have ruled out kind 2, which would otherwise be counted as an address
// register.
int bit_of(Reg r) {
  return (r.kind == 0 ? 0 : 8) + r.num;
}

// Starts with the cursor just after the first register and collects ranges and single registers
// until a token that continues neither. "d0-d3/a2" gives 0x000F for the range and 0x0400 for A2,
// together 0x040F.
std::uint16_t parse_register_list_rest(Parser& p, Reg first) {
  std::uint16_t mask = static_cast<std::uint16_t>(1u << bit_of(first));
  Reg prev = first;
  for (;;) {
    const AsmToken& t = current(p);
    if (t.kind == K::Minus) {
      advance(p);
      const AsmToken& e = current(p);
      Reg end;
      if (e.kind == K::Integer) {
        // A bare number as the end of a range takes the register file of the range's start, so
        // "a0-3" ends at A3. The remainder keeps the number within 0 to 7 and so the shift within
        // the mask.
        end = {prev.kind, static_cast<std::uint8_t>(e.int_value % 8)};
      } else if (e.kind == K::Identifier && any_register(p, e.text).kind != 2) {
        end = any_register(p, e.text);
      } else {
        // The minus has been consumed by now and stays consumed; the registers gathered before it
        // are still returned.
        return mask;
      }
      advance(p);
      // Both files share one bit numbering, so a range may cross from data to address registers:
      // "d6-a1" sets bits 6 to 9, or 0x03C0. When the end lies below the start the loop does not
      // run and the range adds nothing.
      for (int i = bit_of(prev); i <= bit_of(end); ++i) mask |= static_cast<std::uint16_t>(1u << i);
      prev = end;
    } else if (is_list_separator(t)) {
      advance(p);
      const AsmToken& e = current(p);
      if (e.kind != K::Identifier || any_register(p, e.text).kind == 2) return mask;
      advance(p);
      // `e` still refers to the name although the cursor has moved on. The name becomes the start
      // of a range that may follow, as in "d0/a2-a4".
      prev = any_register(p, e.text);
      mask |= static_cast<std::uint16_t>(1u << bit_of(prev));
    } else {
      return mask;
    }
  }
}

// The floating-point mask runs the other way from the integer one: FP0 is bit 7 and FP7 bit 0.
// "fp1-fp3" gives 0x40, 0x20 and 0x10, together 0x70.
std::uint8_t parse_fp_register_list_rest(Parser& p, std::uint8_t first) {
  std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> first);
  std::uint8_t prev = first;
  for (;;) {
    const AsmToken& t = current(p);
    if (t.kind != K::Minus && !is_list_separator(t)) return mask;
    advance(p);
    const auto m =
        current(p).kind == K::Identifier ? fp_register_number(current(p).text) : std::nullopt;
    if (!m) return mask;
    advance(p);
    // `t` is the separator read at the top of this round, not the current token, so the kind of
    // joint is still known after the name has been consumed.
    if (t.kind == K::Minus) {
      if (*m >= prev)
        for (int i = prev; i <= *m; ++i) mask |= static_cast<std::uint8_t>(0x80u >> i);
    } else {
      mask |= static_cast<std::uint8_t>(0x80u >> *m);
    }
    prev = *m;
  }
}

// Reads Xn with an optional size and scale, and fills in a record whatever it meets. An unknown
// name is marked by kind 2 with its text kept; anything that is neither a name nor a macro
// parameter is reported, left unconsumed and recorded as data register 0.
IndexSpec parse_index_register(Parser& p, AsmDiagnosticSink& sink) {
  IndexSpec ix;
  const AsmToken& t = current(p);
  ix.start = t.start;
  ix.end = t.end;
  std::uint8_t size = 255;
  if (t.kind == K::Identifier) {
    auto [name, suffix] = split_size_suffix(t.text);
    const std::string u = upper_ascii(name);
    advance(p);
    const Reg b = builtin_register(name);
    // The alias table is asked just when no built-in register matched, so built-in names win here
    // as they do in any_register.
    const Reg a = b.kind == 2 ? alias_register(p, name) : Reg{};
    if (b.kind != 2) {
      ix.kind = b.kind;
      ix.reg = b.num;
    } else if (a.kind != 2) {
      ix.kind = a.kind;
      ix.reg = a.num;
    } else if ((u == "A" || u == "D") &&
               (current(p).kind == K::MacroArg || current(p).kind == K::MacroSpecial) &&
               glued(t, current(p))) {
      // A letter with a macro parameter glued to it names a register whose number is not known at
      // this point. The letter settles the file and the number is recorded as 0.
      advance(p);
      ix.kind = u == "A" ? 1 : 0;
      ix.reg = 0;
    } else {
      ix.kind = 2;
      ix.reg = 0;
    }
    ix.set_name(name);
    // The size can be part of the name's own token or come as tokens after it. The suffix in the
    // name wins, and parse_size_letter is called just when there is none, so it cannot consume
    // anything after a name that already has its size.
    size = suffix != 255 ? suffix : parse_size_letter(p);
  } else if (t.kind == K::MacroArg || t.kind == K::MacroSpecial) {
    advance(p);
    ix.kind = 0;
    size = parse_size_letter(p);
  } else {
    err_at(sink, p, DiagnosticCategory::OperandError, t, "expected index register");
    ix.kind = 0;
    size = parse_size_letter(p);
  }
  // An index without a written size is a word index, code 1.
  ix.size = size == 255 ? 1 : size;
  if (current(p).kind == K::Star) {
    advance(p);
    const AsmToken& s = current(p);
    if (s.kind == K::Integer) {
      advance(p);
      const std::uint64_t v = s.int_value;
      if (v == 1 || v == 2 || v == 4 || v == 8) {
        ix.scale = static_cast<std::uint8_t>(v);
      } else {
        err_at(sink, p, DiagnosticCategory::OperandError, s,
               fmt::format("index scale must be 1, 2, 4, or 8 (got {})",
                           static_cast<std::int64_t>(v)));
        // After the report the low byte of the written value is kept, so the record still reflects
        // what stood in the source.
        ix.scale = static_cast<std::uint8_t>(v & 0xFF);
      }
    } else {
      // A scale that is not a literal number, such as a symbol, is kept as an expression beside
      // the index, and the numeric scale is set to 1. One primary is read, so operators after it
      // are left in the token stream.
      ix.payload().scale_expr = std::make_shared<AsmExpr>(parse_primary(p, sink));
      ix.scale = 1;
    }
  }
  return ix;
}

bool is_register_text(const Parser& p, std::string_view name) {
  if (builtin_register(name).kind != 2 || lib::iequals(name, "PC")) return true;
  return lookup_register_alias(p, name).has_value();
}

// Moves a size suffix out of the last symbol of an expression.
std::uint8_t take_size_hint(AsmExpr& e) {
  // Follows the right edge of the tree, because a suffix at the end of the text belongs to the
  // last name in it. In "a+b.w" the walk goes from the sum to "b.w", shortens that name to "b" and
  // returns 1. A tree that ends in anything but a name gives 255 and is not changed.
  AsmExpr* cur = &e;
  while ((cur->kind == ExprKind::Binary && cur->right) ||
         (cur->kind == ExprKind::Unary && cur->left))
    cur = cur->kind == ExprKind::Binary ? cur->right.get() : cur->left.get();
  if (cur->kind != ExprKind::Symbol && cur->kind != ExprKind::LocalSymbol) return 255;
  auto [base, size] = split_size_suffix(cur->name);
  if (size == 255 || base.size() == cur->name.size()) return 255;
  if (cur->kind == ExprKind::Symbol) {
    // A register name with a suffix is left whole. Local names are not put to this test, since
    // they cannot be mistaken for registers.
    if (base.empty() || builtin_register(base).kind != 2 || lib::iequals(base, "PC")) return 255;
  }
  cur->name = base;
  return size;
}

// An outer displacement has no place for a size in its result, so a size is consumed or cut off
// the name and then dropped. Without that, "label.w" would stay a symbol whose name contains the
// suffix.
AsmExpr parse_outer_displacement(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& t = current(p);
  if (t.kind == K::Identifier) {
    auto [base, size] = split_size_suffix(t.text);
    if (size != 255 && base.size() < t.text.size() && !is_register_text(p, base)) {
      advance(p);
      return AsmExpr::symbol(base, t.start, t.end);
    }
  }
  AsmExpr e = parse_binary(p, 0, sink);
  if (parse_displacement_size(p) == 255) take_size_hint(e);
  return e;
}

// Recovery after a report: it consumes tokens through the first ")" or stops in front of the
// line's end. Nested parentheses are not counted.
void skip_past_close_paren(Parser& p) {
  while (!ends_line(current(p))) {
    const bool close = current(p).kind == K::RParen;
    advance(p);
    if (close) return;
  }
}

// Reads from "[" through the optional index and outer displacement; the ")" around the whole is
// left to the caller. "([4,a0],d1.w*2,8)" gives base displacement 4, base A0, a postindex D1 with
// scale 2 and outer displacement 8. With `outer` false, reading stops after the bracket.
AsmOperand memory_indirect(Parser& p, AsmDiagnosticSink& sink, std::uint32_t start,
                           bool outer = true) {
  AsmOperand op;
  op.start = start;
  auto mi = std::make_unique<MemoryIndirect>();
  const AsmToken& open = current(p);
  advance(p);  // "["
  // Both displacements begin as a zero placed at the bracket, so a form that leaves one out still
  // has an expression there and neither pointer is null.
  mi->base_disp = std::make_unique<AsmExpr>(number_at(0, open));
  mi->outer_disp = std::make_unique<AsmExpr>(number_at(0, open));
  bool pre = false;
  const AsmToken& t = current(p);
  std::uint8_t an = 0;
  // The dot and the name are separate tokens here and are joined into one local symbol that spans
  // both.
  if (t.kind == K::Dot && peek(p, 1).kind == K::Identifier) {
    const AsmToken& id = peek(p, 1);
    advance(p);
    advance(p);
    auto [base, size] = split_size_suffix(id.text);
    // The suffix goes into the hint and not into the name, so the symbol can be looked up by its
    // base name.
    mi->base_hint = size;
    mi->base_disp = std::make_unique<AsmExpr>(AsmExpr::local_symbol(base, t.start, id.end));
  } else if (is_addr_reg_token(p, t, an) && peek(p, 1).kind != K::Star &&
             split_size_suffix(t.text).second == 255) {
    advance(p);
    mi->base_present = true;
    mi->base_reg = an;
  } else if (is_pc(p, t)) {
    advance(p);
    mi->pc_relative = true;
  } else if (t.kind == K::Identifier && split_size_suffix(t.text).second != 255 &&
             split_size_suffix(t.text).first.size() < t.text.size() &&
             !is_register_text(p, split_size_suffix(t.text).first)) {
    auto [base, size] = split_size_suffix(t.text);
    advance(p);
    mi->base_hint = size;
    mi->base_disp = std::make_unique<AsmExpr>(AsmExpr::symbol(base, t.start, t.end));
  } else if (t.kind != K::Comma && t.kind != K::RBracket) {
    mi->base_disp = std::make_unique<AsmExpr>(parse_binary(p, 0, sink));
    mi->base_hint = parse_displacement_size(p);
  }
  while (current(p).kind == K::Comma) {
    advance(p);
    const AsmToken& x = current(p);
    // A comma directly before "]" or the end of input adds nothing; leaving the loop here avoids a
    // report about a missing index.
    if (x.kind == K::RBracket || x.kind == K::EndOfInput) break;
    // A register in this place is the base as long as none was found and it has neither size nor
    // scale; otherwise it is the index. In "[4,a0,d1.w]" A0 is the base and D1 the index, while in
    // "[a0,a1]" the second register is the index.
    if (!mi->base_present && !mi->pc_relative && x.kind == K::Identifier &&
        split_size_suffix(x.text).second == 255 && peek(p, 1).kind != K::Star) {
      if (is_addr_reg_token(p, x, an)) {
        advance(p);
        mi->base_present = true;
        mi->base_reg = an;
        continue;
      }
      if (is_pc(p, x)) {
        advance(p);
        mi->pc_relative = true;
        continue;
      }
    }
    mi->index = parse_index_register(p, sink);
    pre = true;
    // Accepts a scale written after a comma, as in "[a0,d1,4]". The "]" behind the number is part
    // of the test, so a longer tail is not mistaken for a scale.
    if (current(p).kind == K::Comma && peek(p, 1).kind == K::Integer &&
        peek(p, 2).kind == K::RBracket) {
      advance(p);
      mi->index.scale = static_cast<std::uint8_t>(current(p).int_value);
      advance(p);
    }
    // A single index is read inside the brackets, so the loop ends after it.
    break;
  }
  accept(p, K::RBracket);
  // A bare bracket operand ends at "]": the comma separates operands.
  if (outer && current(p).kind == K::Comma) {
    advance(p);
    const AsmToken& x = current(p);
    // After "]," either an index or the outer displacement can follow. A register name settles it
    // for the index; an unknown name counts as an index if a comma comes after it, or a "*" with a
    // comma two tokens further on. A last name before ")" that is no register is therefore the
    // displacement.
    bool post_index = false;
    if (x.kind == K::Identifier) {
      const std::string_view base = split_size_suffix(x.text).first;
      if (builtin_register(base).kind != 2 || lookup_register_alias(p, base)) {
        post_index = true;
      } else if (peek(p, 1).kind == K::Comma) {
        post_index = true;
      } else if (peek(p, 1).kind == K::Star && peek(p, 3).kind == K::Comma && !pre) {
        post_index = true;
      }
    }
    // With an index already inside the brackets there is no room for a second, so whatever follows
    // is read as the outer displacement.
    if (post_index && !pre) {
      mi->index = parse_index_register(p, sink);
      if (accept(p, K::Comma))
        mi->outer_disp = std::make_unique<AsmExpr>(parse_outer_displacement(p, sink));
    } else {
      mi->outer_disp = std::make_unique<AsmExpr>(parse_outer_displacement(p, sink));
    }
  }
  // The postindexed kind also covers the form with no index at all; just an index inside the
  // brackets makes it preindexed.
  op.kind = pre ? operand_kind::kMemIndirectPre : operand_kind::kMemIndirectPost;
  op.payload().indirect = std::move(mi);
  finish_span(p, op);
  return op;
}

// The operand that a displacement or address `d` starts, into `op` (a
// fresh one); `d` is moved from.
void finish_displaced_into(Parser& p, AsmExpr& d, std::uint32_t start, AsmDiagnosticSink& sink,
                           AsmOperand& op);
AsmOperand finish_displaced(Parser& p, AsmExpr&& d, std::uint32_t start, AsmDiagnosticSink& sink) {
  AsmOperand op;
  finish_displaced_into(p, d, start, sink, op);
  return op;
}

// The end is copied before the expression is moved away. The address goes in through set_address
// directly, so it is not held as a number even when the parse asks for that.
AsmOperand abs_of(AsmExpr d, std::uint32_t start, bool long_written) {
  AsmOperand op;
  op.start = start;
  op.kind = operand_kind::kAbs;
  op.long_written = long_written;
  op.end = d.end;
  op.set_address(std::move(d));
  return op;
}

// (d,...) after the displacement: the comma has been consumed.
AsmOperand displaced_after_comma(Parser& p, AsmExpr d, std::uint8_t s, std::uint32_t start,
                                 AsmDiagnosticSink& sink) {
  AsmOperand op;
  op.start = start;
  // A size read after the displacement takes precedence over one in its last name. This must come
  // before `d` is moved into the operand, since it may shorten that name.
  if (s == 255) s = take_size_hint(d);
  const AsmToken& t = current(p);
  std::uint8_t an = 0;
  // A register followed by "*" is scaled and so an index, not a base; it is left to the register
  // branch further down.
  if (is_addr_reg_token(p, t, an) && peek(p, 1).kind != K::Star) {
    advance(p);
    op.reg = an;
    op.size_hint = s;
    give_address(p, op, std::move(d));
    if (accept(p, K::Comma)) {
      op.index_payload() = parse_index_register(p, sink);
      op.kind = operand_kind::kAddrIdx;
    } else {
      op.kind = operand_kind::kAddrDisp;
    }
    accept_close(p);
  } else if (t.kind == K::Identifier && lib::iequals(split_size_suffix(t.text).first, "PC") &&
             (t.text.size() == 2 || split_size_suffix(t.text).second != 255)) {
    // Tells a bare PC from one with a size suffix. The displacement's size hint is kept in the
    // indexed form for the bare spelling and set to none for the other.
    const bool plain = t.text.size() == 2;
    advance(p);
    give_address(p, op, std::move(d));
    if (accept(p, K::Comma)) {
      op.index_payload() = parse_index_register(p, sink);
      op.kind = operand_kind::kPcIdx;
      op.size_hint = plain ? s : 255;
    } else {
      op.kind = operand_kind::kPcDisp;
    }
    accept_close(p);
  } else if (t.kind == K::Identifier && is_register_text(p, split_size_suffix(t.text).first)) {
    // A register that was not accepted as a base is read as an index with no base written, and the
    // record is the PC-indexed kind: "(table,d0.w)" has the same kind as "(table,pc,d0.w)".
    op.index_payload() = parse_index_register(p, sink);
    accept_close(p);
    op.kind = operand_kind::kPcIdx;
    give_address(p, op, std::move(d));
  } else if (t.kind == K::Identifier && t.text.size() == 3 &&
             (t.text[0] == 'z' || t.text[0] == 'Z') && (t.text[1] == 'a' || t.text[1] == 'A') &&
             t.text[2] >= '0' && t.text[2] <= '9') {
    // The pattern lets the digits 8 and 9 through on purpose of the report below, which can then
    // name the register. After it the number becomes 0, so the record holds a valid one.
    std::uint8_t n = static_cast<std::uint8_t>(t.text[2] - '0');
    if (n > 7) {
      err_at(sink, p, DiagnosticCategory::OperandError, t,
             fmt::format("invalid suppressed base register '{}'; expected ZA0..ZA7",
                         upper_ascii(t.text)));
      n = 0;
    }
    advance(p);
    op.za_written = true;
    op.reg = n;
    give_address(p, op, std::move(d));
    op.kind = operand_kind::kNoBaseIdx;
    if (accept(p, K::Comma)) {
      op.index_payload() = parse_index_register(p, sink);
      (void)parse_displacement_size(p);
    } else {
      // (d,ZAn) without an index: an index-free base-suppressed operand.
    }
    accept_close(p);
  } else if (t.kind == K::LBracket) {
    // For "(d,[...])" the bracket reader makes the whole operand and the displacement read earlier
    // is then put in as the outer one, replacing what the reader stored there. `op` is not used on
    // this path.
    AsmOperand mi = memory_indirect(p, sink, start);
    accept_close(p);
    if (mi.extra().indirect)
      mi.extra().indirect->outer_disp = std::make_unique<AsmExpr>(std::move(d));
    mi.start = start;
    finish_span(p, mi);
    return mi;
  } else if (t.kind == K::MacroArg || t.kind == K::MacroSpecial) {
    // A macro parameter in the base's place is taken for an address register of unknown number and
    // recorded as 0. A dot and name after it are skipped so that the comma or ")" is next.
    advance(p);
    if (current(p).kind == K::Dot && peek(p, 1).kind == K::Identifier) {
      advance(p);
      advance(p);
    }
    give_address(p, op, std::move(d));
    op.reg = 0;
    if (accept(p, K::Comma)) {
      op.index_payload() = parse_index_register(p, sink);
      op.kind = operand_kind::kAddrIdx;
    } else {
      op.kind = operand_kind::kAddrDisp;
    }
    accept_close(p);
  } else {
    error::report_by_policy(sink, DiagnosticCategory::EqurUnresolved, p.file_name, t.start, t.end,
                            "expected An or PC in indirect EA");
    // Skipping to the ")" leaves the cursor behind the operand, so one bad base is less likely to
    // cause further reports. The displacement is kept as an absolute address.
    skip_past_close_paren(p);
    op = abs_of(std::move(d), start, false);
  }
  finish_span(p, op);
  return op;
}

bool continues_expression(const AsmToken& t) {
  switch (t.kind) {
    case K::Plus:
    case K::Minus:
    case K::Star:
    case K::Slash:
    case K::Ampersand:
    case K::Pipe:
    case K::Caret:
    case K::ShiftLeft:
    case K::ShiftRight:
      return true;
    default:
      return false;
  }
}

// Handles an operand that opens with "(" and tries the register forms first, because an expression
// would read a register name as a symbol. The results pass through `done`, apart from empty
// parentheses.
AsmOperand parse_paren(Parser& p, AsmDiagnosticSink& sink) {
  const std::uint64_t open_pos = p.pos;
  const AsmToken& open = current(p);
  advance(p);
  const AsmToken& t = current(p);
  AsmOperand op;
  op.start = open.start;
  std::uint8_t an = 0;
  // Parentheses may turn out to be the start of a longer expression. For "(2+3)*4(a0)" the first
  // reading gives an absolute address with "*" behind it; the cursor then goes back to "(", the
  // full expression is read, and finish_displaced finds A0 as its base.
  auto done = [&](AsmOperand o) {
    finish_span(p, o);
    if (o.kind == operand_kind::kAbs && continues_expression(current(p))) {
      p.pos = open_pos;
      AsmExpr e = parse_binary(p, 0, sink);
      return finish_displaced(p, std::move(e), open.start, sink);
    }
    return o;
  };
  if (is_addr_reg_token(p, t, an) && split_size_suffix(t.text).second == 255) {
    advance(p);
    op.reg = an;
    // No comma means (An) or (An)+, and the plus is looked for after the closing parenthesis.
    if (current(p).kind != K::Comma) {
      accept_close(p);
      if (accept(p, K::Plus)) {
        op.kind = operand_kind::kAddrPostInc;
      } else {
        op.kind = operand_kind::kAddrInd;
      }
      return done(std::move(op));
    }
    advance(p);
    const AsmToken& n = current(p);
    // The base may come first: "(a0,4)" is recorded like "4(a0)". A number, "(" or minus after the
    // comma marks a displacement; anything else, names included, is read as an index.
    if (n.kind == K::Integer || n.kind == K::LParen || n.kind == K::Minus) {
      give_address(p, op, parse_binary(p, 0, sink));
      op.size_hint = parse_displacement_size(p);
      accept_close(p);
      op.kind = operand_kind::kAddrDisp;
      return done(std::move(op));
    }
    op.index_payload() = parse_index_register(p, sink);
    (void)parse_displacement_size(p);
    accept_close(p);
    op.kind = operand_kind::kAddrIdx;
    // The form has no displacement, so a zero placed at the "(" is stored and (An,Xn) has the same
    // fields as (d,An,Xn).
    give_address(p, op, number_at(0, open));
    return done(std::move(op));
  }
  if (is_pc(p, t)) {
    advance(p);
    accept_close(p);
    op.kind = operand_kind::kPcDisp;
    give_address(p, op, number_at(0, open));
    return done(std::move(op));
  }
  // An index with no base, such as "(d1.l*4,100)", where the displacement may come after the
  // index. The star or comma is required, so "(d0)" does not match and goes on to the expression
  // form.
  if (t.kind == K::Identifier && is_register_text(p, split_size_suffix(t.text).first) &&
      (peek(p, 1).kind == K::Star || peek(p, 1).kind == K::Comma)) {
    op.index_payload() = parse_index_register(p, sink);
    if (accept(p, K::Comma)) {
      give_address(p, op, parse_outer_displacement(p, sink));
    } else {
      give_address(p, op, number_at(0, open));
    }
    accept_close(p);
    op.kind = operand_kind::kNoBaseIdx;
    return done(std::move(op));
  }
  if (t.kind == K::LBracket) {
    AsmOperand mi = memory_indirect(p, sink, open.start);
    accept_close(p);
    return done(std::move(mi));
  }
  // A macro parameter spelled as a backslash and a name stands for an address register here. Its
  // number is unknown and recorded as 0, and a plus after the ")" still selects postincrement.
  if (t.kind == K::Backslash) {
    advance(p);
    if (current(p).kind == K::Identifier && glued(t, current(p))) advance(p);
    (void)parse_displacement_size(p);
    accept_close(p);
    op.kind = accept(p, K::Plus) ? operand_kind::kAddrPostInc : operand_kind::kAddrInd;
    op.reg = 0;
    return done(std::move(op));
  }
  // Empty parentheses become an immediate zero without a report. The early return bypasses `done`,
  // so the operand's end stays at the "(".
  if (t.kind == K::RParen) {
    advance(p);
    op.kind = operand_kind::kImmediate;
    give_address(p, op, number_at(0, open));
    op.end = open.end;
    return op;
  }
  const bool expr_start = t.kind == K::Identifier || t.kind == K::Integer ||
                          t.kind == K::MacroArg || t.kind == K::NumericLabelRef ||
                          t.kind == K::Hash || t.kind == K::LParen || t.kind == K::Plus ||
                          t.kind == K::Minus || t.kind == K::Caret || t.kind == K::Dot;
  if (!expr_start) {
    err_at(sink, p, DiagnosticCategory::SyntaxError, t, "unexpected token in indirect EA");
    skip_past_close_paren(p);
    return done(abs_of(number_at(0, open), open.start, false));
  }
  // (d ...): the expression form.
  const bool macro_first = t.kind == K::MacroArg;
  AsmExpr d = parse_binary(p, 0, sink);
  const std::uint8_t s = parse_displacement_size(p);
  if (current(p).kind == K::Comma) {
    advance(p);
    return done(displaced_after_comma(p, std::move(d), s, open.start, sink));
  }
  accept_close(p);
  // "(name)+" at the end of an operand is postincrement through a register that is not known by
  // name, recorded as number 0. If a value follows the plus, as in "(name)+4", it is a sum: the
  // code goes on to the absolute form and `done` reads it again as an expression. After a leading
  // macro parameter the plus is always postincrement.
  const AsmToken& after = current(p);
  if (after.kind == K::Plus &&
      (macro_first || (d.kind == ExprKind::Symbol &&
                       !(peek(p, 1).kind == K::Identifier || peek(p, 1).kind == K::Integer ||
                         peek(p, 1).kind == K::Hash || peek(p, 1).kind == K::LParen)))) {
    advance(p);
    op.kind = operand_kind::kAddrPostInc;
    op.reg = 0;
    return done(std::move(op));
  }
  if (after.kind == K::Dot && peek(p, 1).kind == K::Identifier && peek(p, 1).text.size() == 1) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(peek(p, 1).text[0])));
    // The size after the parenthesis picks the form: W and S give the short address, L the long
    // one marked as written, and B the long one without that mark. Other letters are not consumed.
    if (c == 'W' || c == 'S' || c == 'L' || c == 'B') {
      advance(p);
      advance(p);
      if (c == 'W' || c == 'S') {
        op.kind = operand_kind::kAbsShort;
        give_address(p, op, std::move(d));
        return done(std::move(op));
      }
      return done(abs_of(std::move(d), open.start, c == 'L'));
    }
  }
  // A second "(" means that the first pair enclosed a displacement, as in "(4)(a0)".
  if (after.kind == K::LParen) return done(finish_displaced(p, std::move(d), open.start, sink));
  return done(abs_of(std::move(d), open.start, false));
}

// The size a symbol's name names as its suffix ("label.w", "label.l"):
// 1 word, 2 long, 255 none.
std::uint8_t name_size_suffix(std::string_view name) {
  // The suffix must be exactly one letter after the last dot, and the dot may not be the first
  // character. "label.w" has its dot at 5 and length 7, so 5 + 2 matches; ".w" is a name of its
  // own.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 2 != name.size()) return 255;
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[dot + 1])));
  if (c != 'w' && c != 'l') return 255;
  return c == 'w' ? 1 : 2;
}

// The size an address names as the suffix of its symbol, taken off the
// name: 1 word, 2 long, 255 none.
std::uint8_t take_address_size(AsmExpr& d) {
  // Unlike take_size_hint, this looks at a lone symbol and not into a sum. Cutting two characters
  // shortens the view, so "label.w" becomes "label" while the expression's span still covers the
  // suffix.
  if (d.kind != ExprKind::Symbol) return 255;
  const std::uint8_t size = name_size_suffix(d.name);
  if (size != 255) d.name.remove_suffix(2);
  return size;
}

// An address operand's form from its size: .w is the short form, anything
// else the long one, which ends where the address does (`end`).
void put_absolute_form(AsmOperand& op, std::uint8_t size, std::uint32_t end) {
  // The short form leaves op.end to the caller, which extends it over the tokens consumed.
  if (size == 1) {
    op.kind = operand_kind::kAbsShort;
  } else {
    op.kind = operand_kind::kAbs;
    op.long_written = size == 2;
    op.end = end;
  }
}

// An address operand's form from the size written after it (`size`, 255
// none) or, failing that, its symbol's suffix.
void set_absolute_form(AsmOperand& op, AsmExpr& d, std::uint8_t size) {
  // A size written after the address wins, and the name is then left whole. Needs `d` intact, so
  // it has to run before the expression is moved into the operand.
  if (size == 255) size = take_address_size(d);
  put_absolute_form(op, size, d.end);
}

// Looks at what follows the expression: a "(" with a base register makes it a displacement, and
// everything else makes it an absolute address. The tests use lookahead, so a "(" that fits none
// of them is not consumed here.
void finish_displaced_into(Parser& p, AsmExpr& d, std::uint32_t start, AsmDiagnosticSink& sink,
                           AsmOperand& op) {
  op.start = start;
  if (current(p).kind == K::LParen && peek(p, 1).kind == K::Identifier) {
    const AsmToken& r = peek(p, 1);
    std::uint8_t an = 0;
    if (is_addr_reg_token(p, r, an) && split_size_suffix(r.text).second == 255) {
      advance(p);
      advance(p);
      op.reg = an;
      give_address(p, op, std::move(d));
      if (accept(p, K::Comma)) {
        op.index_payload() = parse_index_register(p, sink);
        op.kind = operand_kind::kAddrIdx;
      } else {
        op.kind = operand_kind::kAddrDisp;
      }
      accept_close(p);
      finish_span(p, op);
      return;
    }
    if (is_pc(p, r)) {
      advance(p);
      advance(p);
      give_address(p, op, std::move(d));
      if (accept(p, K::Comma)) {
        op.index_payload() = parse_index_register(p, sink);
        op.kind = operand_kind::kPcIdx;
      } else {
        op.kind = operand_kind::kPcDisp;
      }
      accept_close(p);
      (void)parse_size_letter(p);
      finish_span(p, op);
      return;
    }
    // Accepts the index before the base, as in "4(d0,a0)". Just a data register can lead here,
    // since an unsized address register in that place was already taken as the base. The first
    // advance passes the "(", the one after the comma passes the base.
    const Reg x = any_register(p, split_size_suffix(r.text).first);
    std::uint8_t base = 0;
    if (x.kind == 0 && peek(p, 2).kind == K::Comma && is_addr_reg_token(p, peek(p, 3), base)) {
      advance(p);
      op.index_payload() = parse_index_register(p, sink);
      accept(p, K::Comma);
      advance(p);
      accept_close(p);
      op.kind = operand_kind::kAddrIdx;
      op.reg = base;
      give_address(p, op, std::move(d));
      finish_span(p, op);
      return;
    }
  }
  std::uint8_t size = parse_size_letter(p);
  // A size may also be written with a backslash glued to the address, as in "label\w". The
  // letter's position in the string is the size code: b 0, w 1, l 2, s 3 and so on, which makes
  // the order of the letters significant.
  if (size == 255 && current(p).kind == K::Backslash && p.pos > 0 &&
      glued(p.tokens[p.pos - 1], current(p)) && peek(p, 1).kind == K::Identifier &&
      peek(p, 1).text.size() == 1) {
    constexpr std::string_view kLetters = "bwlsdxp";
    const auto i = kLetters.find(
        static_cast<char>(std::tolower(static_cast<unsigned char>(peek(p, 1).text[0]))));
    if (i != std::string_view::npos) {
      size = static_cast<std::uint8_t>(i);
      advance(p);
      advance(p);
    }
  }
  // The form is settled first because it may trim the symbol's name and reads the expression's
  // end; the next line moves the expression away.
  set_absolute_form(op, d, size);
  give_address(p, op, std::move(d));
  op.start = start;
  finish_span(p, op);
}

// Starts on the "{" and reads words up to the "}". Each problem is reported and the words read so
// far are kept. The callers use it both for real raw immediates and to get past one in a place
// where it is not allowed.
AsmOperand parse_fpu_raw_immediate(Parser& p, const AsmToken& hash, AsmDiagnosticSink& sink) {
  AsmOperand op;
  op.kind = operand_kind::kFpuRaw;
  op.start = hash.start;
  advance(p);  // "{"
  int count = 0;
  for (;;) {
    const AsmToken& t = current(p);
    if (t.kind != K::Integer) {
      err_at(sink, p, DiagnosticCategory::SyntaxError, t,
             "FPU raw immediate must be one to three 32-bit words");
      break;
    }
    if (t.int_value > 0xFFFFFFFFull) {
      err_at(sink, p, DiagnosticCategory::ImmediateRange, t,
             "FPU raw immediate word exceeds 32 bits");
    } else {
      // An oversized word is reported and not stored, so `count` counts stored words and not words
      // written.
      op.payload().words[count++] = static_cast<std::uint32_t>(t.int_value);
    }
    advance(p);
    if (current(p).kind != K::Comma) break;
    advance(p);
    // Checked after the comma and before the next store, so the index into the words never goes
    // past 2.
    if (count == 3) {
      err_at(sink, p, DiagnosticCategory::SyntaxError, current(p),
             "FPU raw immediate takes at most three 32-bit words");
      break;
    }
  }
  if (current(p).kind == K::RBrace) {
    advance(p);
  } else {
    err_at(sink, p, DiagnosticCategory::SyntaxError, current(p),
           "FPU raw immediate is missing its closing `}`");
  }
  if (count == 0) {
    err_at(sink, p, DiagnosticCategory::SyntaxError, current(p),
           "FPU raw immediate must contain at least one 32-bit word");
  }
  // Each stored word is four bytes, so two words give 8.
  op.byte_count = static_cast<std::uint8_t>(4 * count);
  op.end = current(p).end;
  return op;
}

// GCC writes single and double constants of FPU instructions as their bit
// patterns in hexadecimal (fcmp.d #0x3fe0000000000000, and 0.0 as
// #0x000000000). GNU as takes an integer immediate of an .s or .d source
// as the data itself, so in the gas dialect a hexadecimal literal there is
// a raw immediate of the format's width; a decimal integer stays a number
// to be converted, as in the other dialects.
std::optional<AsmOperand> gas_fpu_bit_pattern(const Parser& p, const AsmToken& lit,
                                              const AsmToken& hash) {
  // Returning nothing leaves the literal to the caller as an ordinary number. That is the outcome
  // for each test that fails here, and nothing is reported.
  if (!p.operands_fpu || !p.on(syn::kGas) || lit.kind != K::Integer) return std::nullopt;
  // Size codes 3 and 4 are the s and d letters, with 4 and 8 bytes. Other formats give 0 and are
  // turned down.
  const std::size_t bytes = p.operands_fpu_size == 3 ? 4 : p.operands_fpu_size == 4 ? 8 : 0;
  if (bytes == 0 || lit.end > p.source.size() || lit.start >= lit.end) return std::nullopt;
  // The token's value no longer tells hexadecimal from decimal, so the spelling is taken from the
  // source text. The bounds test above keeps the slice inside it.
  std::string_view digits = p.source.substr(lit.start, lit.end - lit.start);
  if (digits.size() < 3 || digits[0] != '0' || (digits[1] != 'x' && digits[1] != 'X'))
    return std::nullopt;
  digits.remove_prefix(2);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Leading zeros are gone by now, apart from a last one, so nine zeros count as one digit and
  // fit. For a four-byte format up to eight significant digits pass.
  if (digits.size() > 2 * bytes) return std::nullopt;  // wider than the format
  std::uint64_t v = 0;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v << 4 | static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(c))
                                                ? c - '0'
                                                : std::tolower(c) - 'a' + 10);
  }
  AsmOperand op;
  op.kind = operand_kind::kFpuRaw;
  op.start = hash.start;
  op.end = lit.end;
  // The high half comes first: 0x3fe0000000000000 is stored as 0x3FE00000 and 0.
  if (bytes == 8) {
    op.payload().words[0] = static_cast<std::uint32_t>(v >> 32);
    op.payload().words[1] = static_cast<std::uint32_t>(v);
  } else {
    op.payload().words[0] = static_cast<std::uint32_t>(v);
  }
  op.byte_count = static_cast<std::uint8_t>(bytes);
  return op;
}

// Recognises "(Rn):(Rm)" by its seven tokens: the registers stand at offsets 1 and 5, the colon at
// 3. Nothing is consumed until both registers are known, so a failed test leaves the cursor on the
// "(" for parse_paren.
std::optional<AsmOperand> indirect_pair(Parser& p) {
  const AsmToken& r1 = peek(p, 1);
  if (peek(p, 2).kind != K::RParen || peek(p, 3).kind != K::Colon || peek(p, 4).kind != K::LParen ||
      peek(p, 6).kind != K::RParen)
    return std::nullopt;
  const Reg a = token_register(p, r1);
  const Reg b = token_register(p, peek(p, 5));
  if (a.kind == 2 || b.kind == 2) return std::nullopt;
  AsmOperand op;
  op.kind = operand_kind::kIndirectPair;
  op.start = current(p).start;
  op.reg_kind = a.kind;
  op.reg = a.num;
  op.reg2_kind = b.kind;
  op.reg2 = b.num;
  for (int i = 0; i < 7; ++i) advance(p);
  op.end = last_end(p);
  return op;
}

// The fields of an operand read from one token, written into a fresh one.
bool put_single(AsmOperand& op, const AsmToken& t, std::uint8_t kind, std::uint8_t reg) {
  // The return value is always true, so register_operand can fill in the operand and return
  // success in one statement.
  op.kind = kind;
  op.reg = reg;
  op.start = t.start;
  op.end = t.end;
  return true;
}

AsmOperand single(const AsmToken& t, std::uint8_t kind, std::uint8_t reg) {
  AsmOperand op;
  put_single(op, t, kind, reg);
  return op;
}

bool put_reg_list(Parser& p, const AsmToken& t, Reg first, AsmOperand& op) {
  op.kind = operand_kind::kRegList;
  op.start = t.start;
  // Must be called with the cursor just past the first register, because the reader expects a
  // separator there.
  op.mask = parse_register_list_rest(p, first);
  op.end = last_end(p);
  return true;
}

// Looks past the separator before a list is begun. After "/" a register name is required, so
// "d0/4" is not a list; after a minus a number will do.
bool list_starts(const Parser& p) {
  const AsmToken& n = current(p);
  if (n.kind == K::Minus) return register_follows(p);
  return is_list_separator(n) && list_register_name(p, peek(p, 1));
}

// A register, register pair or list, or a control register: true with the
// operand in `out` (a fresh one); false, with `out` untouched, for any other
// operand.
bool register_operand(Parser& p, AsmDiagnosticSink& sink, AsmOperand& out) {
  const AsmToken& t = current(p);
  const std::string_view w = t.text;
  // MIT spelling: a0@, a0@+, a0@-, a0@(d), a0@(d1:l:4), a0@(d,d1:w:2) and
  // the same with pc@ as the base.
  if (p.on(syn::kMitIndirect) && w.size() > 1 && w.back() == '@') {
    const std::string_view base = w.substr(0, w.size() - 1);
    const bool pc = lib::iequals(base, "PC");
    // The program counter passes through this branch as if it were address register 0, and its
    // kinds are changed near the end. Any other base that is not an address register is refused
    // before a token is consumed.
    const Reg r = pc ? Reg{1, 0} : any_register(p, base);
    if (r.kind != 1) return false;
    advance(p);
    // The size and scale letters after an index register: Xn[:s[:scale]].
    auto index_suffix = [&](IndexSpec& ix) {
      if (current(p).kind == K::Identifier) {
        const std::string s = upper_ascii(current(p).text);
        // L gives 2 and B gives 0; any other word in this place counts as word size.
        ix.size = s == "L" ? 2 : s == "B" ? 0 : 1;
        advance(p);
      }
      if (accept(p, K::Colon) && current(p).kind == K::Integer) {
        ix.scale = static_cast<std::uint8_t>(current(p).int_value);
        advance(p);
      }
    };
    AsmOperand op;
    op.start = t.start;
    op.reg = r.num;
    if (current(p).kind == K::LParen) {
      advance(p);
      // What the parenthesis holds is known just after its first expression: ")" makes that a
      // displacement, a comma and register make it the displacement of an index, and a colon shows
      // that it was the index itself.
      AsmExpr e = parse_binary(p, 0, sink);
      if (current(p).kind == K::RParen) {
        advance(p);
        op.kind = operand_kind::kAddrDisp;
        give_address(p, op, std::move(e));
      } else if (current(p).kind == K::Comma && token_register(p, peek(p, 1)).kind <= 1) {
        advance(p);
        const AsmToken& x = current(p);
        const Reg xr = token_register(p, x);
        advance(p);
        op.kind = operand_kind::kAddrIdx;
        give_address(p, op, std::move(e));
        IndexSpec ix;
        ix.start = x.start;
        ix.end = x.end;
        ix.kind = xr.kind;
        ix.reg = xr.num;
        ix.set_name(x.text);
        if (accept(p, K::Colon)) index_suffix(ix);
        accept_close(p);
        op.index_payload() = ix;
      } else if (current(p).kind == K::Colon) {
        // In "a0@(d1:l:4)" the expression reader has read D1 as a symbol. Its name is now looked
        // up as a register and a zero displacement is supplied. An unknown name is kept with kind
        // 2.
        advance(p);
        op.kind = operand_kind::kAddrIdx;
        give_address(p, op, number_span(0, e.start, e.start));
        IndexSpec ix;
        ix.start = e.start;
        ix.end = e.end;
        ix.kind = 0;
        if (e.kind == ExprKind::Symbol) {
          const Reg x = any_register(p, e.name);
          if (x.kind != 2) {
            ix.kind = x.kind;
            ix.reg = x.num;
          } else {
            ix.kind = 2;
          }
          ix.set_name(e.name);
        }
        index_suffix(ix);
        accept_close(p);
        op.index_payload() = ix;
      } else {
        op.kind = operand_kind::kAddrDisp;
        give_address(p, op, std::move(e));
      }
    } else if (accept(p, K::Plus)) {
      op.kind = operand_kind::kAddrPostInc;
    } else if (accept(p, K::Minus)) {
      op.kind = operand_kind::kAddrPreDec;
    } else {
      op.kind = operand_kind::kAddrInd;
    }
    if (pc) {
      if (op.kind != operand_kind::kAddrDisp && op.kind != operand_kind::kAddrIdx) return false;
      // Two kinds have a counterpart on the program counter, so just these are converted.
      op.kind = op.kind == operand_kind::kAddrDisp ? operand_kind::kPcDisp : operand_kind::kPcIdx;
    }
    op.end = last_end(p);
    out = std::move(op);
    return true;
  }
  const Reg b = builtin_register(w);
  // SP is the one built-in address register not spelled An.
  const bool is_sp = b.kind == 1 && b.num == 7 && lib::iequals(w, "SP");
  if (b.kind == 0) {
    advance(p);
    // The colon of a pair must touch the first register. If no data register follows it, the colon
    // is left alone and the operand is the single register.
    if (current(p).kind == K::Colon && glued(t, current(p))) {
      const Reg r2 = token_register(p, peek(p, 1));
      if (r2.kind == 0) {
        advance(p);
        advance(p);
        AsmOperand& op = out;
        put_single(op, t, operand_kind::kRegPair, b.num);
        op.reg2 = r2.num;
        op.end = last_end(p);
        return true;
      }
    }
    if (list_starts(p)) return put_reg_list(p, t, b, out);
    return put_single(out, t, operand_kind::kDataReg, b.num);
  }
  if (b.kind == 1 && !is_sp) {
    advance(p);
    if (list_starts(p)) return put_reg_list(p, t, b, out);
    return put_single(out, t, operand_kind::kAddrReg, b.num);
  }
  // This comes before the FP0 to FP7 test and the alias lookup, so in these dialects the word FP
  // as an operand is A6.
  if ((p.on(syn::kGas) || p.on(syn::kMri)) && lib::iequals(w, "FP")) {
    advance(p);
    return put_single(out, t, operand_kind::kAddrReg, 6);
  }
  if (is_sp) {
    advance(p);
    const AsmToken& n = current(p);
    if (n.kind == K::Minus || is_list_separator(n)) return put_reg_list(p, t, b, out);
    return put_single(out, t, operand_kind::kSp, 7);
  }
  if (auto f = fp_register_number(w)) {
    advance(p);
    if (current(p).kind == K::Colon && glued(t, current(p)) && peek(p, 1).kind == K::Identifier &&
        fp_register_number(peek(p, 1).text)) {
      const std::uint8_t m = *fp_register_number(peek(p, 1).text);
      advance(p);
      advance(p);
      AsmOperand& op = out;
      put_single(op, t, operand_kind::kFpRegPair, *f);
      op.reg2 = m;
      op.end = last_end(p);
      return true;
    }
    const AsmToken& n = current(p);
    if (n.kind == K::Minus || is_list_separator(n)) {
      AsmOperand& op = out;
      // The registers of the list are in the mask; the register number is set to 0.
      put_single(op, t, operand_kind::kFpRegList, 0);
      op.mask = parse_fp_register_list_rest(p, *f);
      op.end = last_end(p);
      return true;
    }
    return put_single(out, t, operand_kind::kFpReg, *f);
  }
  // Aliases come after the built-in names. A list is tested first, then an address register, then
  // a colon pair, so an alias of an address register never forms a pair.
  if (auto a = lookup_register_alias(p, w)) {
    advance(p);
    const Reg r{static_cast<std::uint8_t>(*a >= 8 ? 1 : 0), static_cast<std::uint8_t>(*a & 7)};
    if (list_starts(p)) return put_reg_list(p, t, r, out);
    if (r.kind == 1) return put_single(out, t, operand_kind::kAddrReg, r.num);
    if (current(p).kind == K::Colon && glued(t, current(p)) &&
        token_register(p, peek(p, 1)).kind == 0) {
      const std::uint8_t lo = token_register(p, peek(p, 1)).num;
      advance(p);
      advance(p);
      AsmOperand& op = out;
      put_single(op, t, operand_kind::kRegPair, r.num);
      op.reg2 = lo;
      op.end = last_end(p);
      return true;
    }
    return put_single(out, t, operand_kind::kDataReg, r.num);
  }
  if (registers::lookup_control_register(w)) {
    advance(p);
    // The three floating-point control registers can be joined into a list: "fpcr/fpsr" gives 4 |
    // 2 = 6. One register alone, or the same one repeated, leaves the mask equal to `first` and
    // becomes a plain control register.
    const std::uint8_t first = fp_control_register_bit(w);
    if (first != 0) {
      std::uint8_t mask = first;
      while (is_list_separator(current(p)) && peek(p, 1).kind == K::Identifier &&
             fp_control_register_bit(peek(p, 1).text) != 0) {
        mask |= fp_control_register_bit(peek(p, 1).text);
        advance(p);
        advance(p);
      }
      if (mask != first) {
        AsmOperand& op = out;
        put_single(op, t, operand_kind::kFpCtrlList, 0);
        op.mask = mask;
        op.end = last_end(p);
        return true;
      }
    }
    AsmOperand& op = out;
    put_single(op, t, operand_kind::kCtrlReg, 0);
    op.payload().name = w;
    return true;
  }
  return false;
}

}  // namespace

// One bit for each register, so a list is the OR of its members. Zero means that the name is none
// of the three, and register_operand uses it as that test.
std::uint8_t fp_control_register_bit(std::string_view name) {
  if (lib::iequals(name, "FPCR")) return 4;
  if (lib::iequals(name, "FPSR")) return 2;
  if (lib::iequals(name, "FPIAR")) return 1;
  return 0;
}

namespace {

// One operand into `op`, a fresh one. The common forms are written in
// place; the rarer ones are built by their readers and moved in.
void read_operand(Parser& p, AsmDiagnosticSink& sink, AsmOperand& op) {
  const AsmToken& t = current(p);
  switch (t.kind) {
    case K::ShiftLeft:
    case K::ShiftRight: {
      // A shift sign standing alone as an operand gives a direction. The token after it must end
      // the operand; otherwise the sign is left to the expression reader.
      const K n = peek(p, 1).kind;
      if (n == K::Comma || n == K::Newline || n == K::EndOfInput) {
        advance(p);
        put_single(op, t, operand_kind::kMacShift, 0);
        op.shift_left = t.kind == K::ShiftLeft;
        return;
      }
      break;
    }
    case K::Hash: {
      advance(p);
      if (current(p).kind == K::LBrace) {
        if (p.operands_fpu) {
          op = parse_fpu_raw_immediate(p, t, sink);
          return;
        }
        // The braces are still read after the report, and the result is dropped, so the cursor
        // ends up behind them. An immediate zero takes the operand's place.
        err_at(sink, p, DiagnosticCategory::SyntaxError, current(p),
               "raw FPU immediate `#{$...}` is only valid on an FPU instruction");
        (void)parse_fpu_raw_immediate(p, t, sink);
        put_single(op, t, operand_kind::kImmediate, 0);
        give_address(p, op, number_at(0, t));
        return;
      }
      const std::uint64_t first = p.pos;
      AsmExpr e = parse_binary(p, 0, sink);
      // One token consumed means that the literal is the whole immediate. "#0x3f800000+1" uses
      // three tokens and stays a number.
      if (p.pos == first + 1) {
        if (auto raw = gas_fpu_bit_pattern(p, p.tokens[first], t)) {
          op = std::move(*raw);
          return;
        }
      }
      op.kind = operand_kind::kImmediate;
      op.start = t.start;
      // The end is read here because the next line moves the expression away.
      op.end = std::max(e.end, t.end);
      give_address(p, op, std::move(e));
      return;
    }
    case K::LParen:
      // The pair has to be tried first, since parse_paren would take "(a0)" as a complete operand
      // and leave the colon behind.
      if (auto pair = indirect_pair(p)) {
        op = std::move(*pair);
        return;
      }
      op = parse_paren(p, sink);
      return;
    case K::LBracket:
      op = memory_indirect(p, sink, t.start, false);
      return;
    case K::Minus: {
      std::uint8_t an = 0;
      // Three tokens ahead settle the matter: "-(a0)" is predecrement, while "-4(a0)" and "-(4)"
      // break out and are read as expressions.
      if (peek(p, 1).kind == K::LParen && is_addr_reg_token(p, peek(p, 2), an)) {
        advance(p);
        advance(p);
        advance(p);
        accept_close(p);
        put_single(op, t, operand_kind::kAddrPreDec, an);
        op.end = last_end(p);
        return;
      }
      break;
    }
    case K::Identifier:
      if (register_operand(p, sink, op)) return;
      break;
    case K::MacroArg:
    case K::MacroSpecial:
      // A macro parameter followed by a plus is taken as postincrement on an unknown register,
      // recorded as 0.
      if (peek(p, 1).kind == K::Plus) {
        advance(p);
        advance(p);
        put_single(op, t, operand_kind::kAddrPostInc, 0);
        op.end = last_end(p);
        return;
      }
      break;
    default:
      break;
  }
  const std::uint32_t start = t.start;
  AsmExpr e = parse_binary(p, 0, sink);
  // Every form not recognised above ends here as an expression, which becomes a displacement or an
  // absolute address depending on what follows.
  finish_displaced_into(p, e, start, sink, op);
}

}  // namespace

AsmOperand parse_operand(Parser& p, AsmDiagnosticSink& sink) {
  AsmOperand op;
  read_operand(p, sink, op);
  return op;
}

// Tries the operand against a private sink, so a failed attempt leaves no report behind. It
// succeeds if the operand converts to a register mask and a line end or colon follows; the cursor
// then stays after the list. In all other cases the cursor is put back.
std::optional<std::uint16_t> probe_register_list(Parser& p) {
  const std::uint64_t save = p.pos;
  AsmDiagnosticSink scratch = error::new_sink(error::default_policy());
  AsmOperand op = parse_operand(p, scratch);
  std::optional<std::uint16_t> mask;
  if (std::uint16_t m = 0; !scratch.has_errors && ast::add_to_register_mask(m, op)) mask = m;
  const K n = current(p).kind;
  if (mask && (n == K::Newline || n == K::EndOfInput || n == K::Colon)) return mask;
  p.pos = save;
  return std::nullopt;
}

void parse_operand_list(Parser& p, AsmDiagnosticSink& sink, StatementOperands& list) {
  list.clear();
  // In the one dialect a closing brace also ends the operand field, so a statement inside braces
  // does not read into it.
  auto stop_here = [&] {
    return ends_line(current(p)) || (p.on(syn::kGenpc) && current(p).kind == K::RBrace);
  };
  if (stop_here()) return;
  if (list.capacity() == 0) list = ast::take_operand_buffer();
  // Most instructions have two operands: room for both spares a regrowth.
  list.reserve(2);
  // Leading commas are skipped and make no empty slots, unlike doubled commas further on: ",d0" is
  // a list of one operand.
  while (current(p).kind == K::Comma) {
    advance(p);
    if (ends_line(current(p))) return;
  }
  for (;;) {
    const std::uint64_t before = p.pos;
    // Parsed in its place in the list, not moved there.
    read_operand(p, sink, list.emplace_back());
    if (current(p).kind == K::LBrace) {
      const AsmToken& brace = current(p);
      // A gap between the operand and the "{" decides between a trailing comment and a bit field.
      // For a comment the rest of the line is skipped and the list ends with the operands read so
      // far.
      if (list.back().end < brace.start && list.size() > 0 && blank_before(p, brace)) {
        policy_at(sink, p, DiagnosticCategory::ParserHeuristic, brace,
                  "'{' after whitespace treated as trailing comment; use '{offset:width}' "
                  "directly after operand for bitfield");
        skip_to_end_of_line(p);
        return;
      }
      advance(p);
      // Offset and width are appended as operands of their own, so "d0{4:8}" gives three: D0,
      // immediate 4 and immediate 8. Each may also be a data register, and the "#" before it is
      // optional.
      auto field = [&] {
        accept(p, K::Hash);
        const AsmToken& f = current(p);
        if (f.kind == K::Identifier) {
          const std::string u = upper_ascii(f.text);
          if (u.size() == 2 && (u[0] == 'D' || u[0] == 'R') && u[1] >= '0' && u[1] <= '7') {
            advance(p);
            list.push_back(
                single(f, operand_kind::kDataReg, static_cast<std::uint8_t>(u[1] - '0')));
            return;
          }
          // An alias counts here just when it names a data register; one for an address register
          // goes on to the expression reader.
          if (auto a = lookup_register_alias(p, f.text); a && *a < 8) {
            advance(p);
            list.push_back(single(f, operand_kind::kDataReg, *a));
            return;
          }
        }
        AsmExpr e = parse_binary(p, 0, sink);
        AsmOperand op;
        op.kind = operand_kind::kImmediate;
        op.start = f.start;
        op.end = e.end;
        give_address(p, op, std::move(e));
        list.push_back(std::move(op));
      };
      field();
      // The width may be left out, which appends one operand and not two, and a missing "}" passes
      // without a report.
      if (accept(p, K::Colon)) field();
      accept(p, K::RBrace);
    }
    if (current(p).kind != K::Comma) break;
    advance(p);
    if (ends_line(current(p))) break;
    // One comma is already consumed, so each further one marks an empty slot: "d0,,d1" gives D0,
    // an empty operand and D1. The slot has a span of zero length at the comma.
    while (current(p).kind == K::Comma) {
      AsmOperand empty;
      empty.kind = operand_kind::kEmpty;
      empty.start = empty.end = current(p).start;
      list.push_back(std::move(empty));
      advance(p);
    }
    if (ends_line(current(p))) break;  // "d0,," ends the list here
    if (p.pos == before) break;
  }
  return;
}

}  // namespace asm_core::parser

namespace asm_core::parser {
namespace {

// The direct reader of the common operand shapes. Each operand's tokens
// are checked by lookahead alone before anything is built, and what is
// built comes from the general readers' own pieces, so a shape it takes
// gives the very record read_operand gives; an operand of any other shape
// ends the direct reading before it consumes a token.

// A two-letter word in either case, as lib::iequals compares it.
bool two_letters(std::string_view w, char a, char b) {
  // Clearing bit 0x20 folds a letter to upper case: 'p' is 0x70 and becomes 0x50, 'P'. The letters
  // to compare with must therefore be given in upper case.
  return w.size() == 2 && (w[0] & ~0x20) == a && (w[1] & ~0x20) == b;
}

bool frame_pointer_name(const Parser& p, std::string_view w) {
  return (p.on(syn::kGas) || p.on(syn::kMri)) && two_letters(w, 'F', 'P');
}

bool ends_plain_operand(const AsmToken& t) {
  // A "{" is not among the ends, so an operand with a bit field is left to the general reader.
  return t.kind == K::Comma || t.kind == K::Newline || t.kind == K::EndOfInput;
}

// A name as an expression primary reads it: a plain symbol, no parameter
// glued to it, no operator word.
bool plain_symbol_text(std::string_view w) {
  if (w.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(w[0])) return false;
  for (char c : w)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '$') return false;
  return true;
}

// A name at the head of an operand that register_operand turns down, so
// read_operand reads it as an expression. Register-like words the direct
// reader does not sort out (FP, PC) are left to the general reader.
bool plain_head_name(const Parser& p, std::string_view w) {
  if (!plain_symbol_text(w)) return false;
  if (builtin_register(w).kind != 2) return false;
  if (two_letters(w, 'F', 'P') || two_letters(w, 'P', 'C') || fp_register_number(w)) return false;
  // With no aliases defined the lookup is skipped, and the result is the same.
  if (!p.register_aliases.empty() && lookup_register_alias(p, w)) return false;
  return !registers::lookup_control_register(w);
}

// An operator the direct reader glues into an expression: those that
// continue one but `^`, which may start a `^^` query.
bool simple_operator(const AsmToken& t) {
  return t.kind != K::Caret && continues_expression(t);
}

// The extent of a simple expression from token `at` (an offset from the
// cursor): an optional minus, then names and numbers joined by binary
// operators with no blank on either side, so that no blank rule of the
// expression reader applies. The offset after it, or 0 when the tokens are
// not of that form; `single` tells a lone name or number.
std::size_t simple_expression_end(const Parser& p, std::size_t at, bool& single) {
  // `i` is an offset and the cursor does not move. For "a+4(a0)" it passes "a", "+" and "4" and
  // returns 3, the offset of the "(", with `single` false. At least one token is passed on
  // success, so 0 is free to mean failure.
  std::size_t i = at;
  single = true;
  if (ahead(p, i).kind == K::Minus) {
    single = false;
    ++i;
  }
  for (;;) {
    const AsmToken* t = &ahead(p, i);
    if (t->kind == K::Dot) {
      // A local name, ".name".
      const AsmToken& name = ahead(p, i + 1);
      if (name.kind != K::Identifier || !plain_symbol_text(name.text)) return 0;
      ++i;
      // For a local name the blank test below must look at the name and not at its dot, so `t`
      // moves on to it.
      t = &name;
    } else if (t->kind == K::Identifier) {
      if (!plain_symbol_text(t->text)) return 0;
    } else if (t->kind != K::Integer) {
      return 0;
    }
    ++i;
    const AsmToken& op = ahead(p, i);
    if (!simple_operator(op)) return i;
    if (!glued(*t, op) || !glued(op, ahead(p, i + 1))) return 0;
    single = false;
    ++i;
  }
}

// An address register as is_addr_reg_token reads it when no alias can
// stand in the way: a built-in An or SP, or FP where GNU and MRI syntax
// name A6 so.
bool plain_address_register(const Parser& p, const AsmToken& t, std::uint8_t& num) {
  if (t.kind != K::Identifier) return false;
  const Reg r = builtin_register(t.text);
  if (r.kind == 1) {
    num = r.num;
    return true;
  }
  // Taken just when no alias exists, because any_register would prefer an alias called FP. With
  // aliases present the general reader decides.
  if (r.kind == 2 && frame_pointer_name(p, t.text) && p.register_aliases.empty()) {
    num = 6;
    return true;
  }
  return false;
}

// An index register as parse_index_register reads it without report: a
// built-in Dn or An with or without a size suffix, then ")".
bool plain_index_then_close(const Parser& p, std::size_t at) {
  const AsmToken& x = ahead(p, at);
  if (x.kind != K::Identifier) return false;
  // Requiring ")" straight after the index excludes a scale, which is what lets put_plain_index do
  // without one.
  if (builtin_register(split_size_suffix(x.text).first).kind == 2) return false;
  return ahead(p, at + 1).kind == K::RParen;
}

enum class PlainShape : std::uint8_t {
  kNone,
  kRegister,
  kImmediate,
  kAddress,
  kIndirect,
  kIndexed,
  kPreDec
};

// The result of the lookahead and the plan for build_plain_operand. `tokens` is also the check:
// after building, the cursor must have moved by exactly that many.
struct PlainOperand {
  PlainShape shape = PlainShape::kNone;
  bool single = false;     // the expression is one name or number
  bool pc = false;         // d(PC) and d(PC,Xn)
  Reg reg;                 // the register, or the base of (An), -(An) and d(An)
  std::size_t tokens = 0;  // the operand's tokens
};

// Which shape the operand at the cursor has, by lookahead alone.
PlainOperand plain_operand_shape(const Parser& p) {
  const AsmToken& t = ahead(p, 0);
  PlainOperand out;
  // A reference into the result, so plain_address_register writes the base number there directly.
  // The kind of that register is not set for the address forms and must not be relied on.
  std::uint8_t& an = out.reg.num;
  switch (t.kind) {
    case K::Identifier: {
      if (p.on(syn::kMitIndirect) && t.text.size() > 1 && t.text.back() == '@') return out;
      out.reg = builtin_register(t.text);
      if (out.reg.kind != 2) {
        // Something other than an operand's end after the register may be a list or a pair, so the
        // shape stays kNone.
        if (!ends_plain_operand(ahead(p, 1))) return out;
        out.shape = PlainShape::kRegister;
        out.tokens = 1;
        return out;
      }
      if (frame_pointer_name(p, t.text)) {
        if (!ends_plain_operand(ahead(p, 1))) return out;
        out.reg = {1, 6};
        out.shape = PlainShape::kRegister;
        out.tokens = 1;
        return out;
      }
      if (!plain_head_name(p, t.text)) return out;
      break;
    }
    case K::Hash: {
      // The expression starts after the "#" but the returned offset counts from the cursor, so it
      // is already the operand's token count.
      const std::size_t end = simple_expression_end(p, 1, out.single);
      if (end == 0 || !ends_plain_operand(ahead(p, end))) return out;
      // "#pc" reads as the location counter.
      if (out.single && two_letters(ahead(p, 1).text, 'P', 'C')) return out;
      out.shape = PlainShape::kImmediate;
      out.tokens = end;
      return out;
    }
    case K::LParen: {
      if (!plain_address_register(p, ahead(p, 1), an)) return out;
      // The tokens of (An,Xn) sit at offsets 0 to 4, and the one at 5 must end the operand.
      if (ahead(p, 2).kind == K::Comma) {
        // (An,Xn)
        if (!plain_index_then_close(p, 3) || !ends_plain_operand(ahead(p, 5))) return out;
        out.shape = PlainShape::kIndexed;
        out.tokens = 5;
        return out;
      }
      if (ahead(p, 2).kind != K::RParen) return out;
      std::size_t end = 3;
      if (ahead(p, end).kind == K::Plus) ++end;
      if (!ends_plain_operand(ahead(p, end))) return out;
      out.shape = PlainShape::kIndirect;
      out.tokens = end;
      return out;
    }
    case K::Minus:
      // With "-(" it is predecrement or nothing: a parenthesised expression is left to the general
      // reader. A minus before anything else goes on to the expression test.
      if (ahead(p, 1).kind == K::LParen) {
        if (!plain_address_register(p, ahead(p, 2), an) || ahead(p, 3).kind != K::RParen ||
            !ends_plain_operand(ahead(p, 4)))
          return out;
        out.shape = PlainShape::kPreDec;
        out.tokens = 4;
        return out;
      }
      break;
    case K::Integer:
    case K::Dot:
      break;
    default:
      return out;
  }
  // An expression: an address, or the displacement of d(An), d(An,Xn),
  // d(PC) or d(PC,Xn).
  std::size_t end = simple_expression_end(p, 0, out.single);
  if (end == 0) return out;
  const AsmToken& after = ahead(p, end);
  if (after.kind == K::LParen) {
    const AsmToken& base = ahead(p, end + 1);
    // An alias could give the name PC to an address register, so PC is recognised here just while
    // the alias table is empty. Otherwise the operand is declined.
    out.pc = base.kind == K::Identifier && two_letters(base.text, 'P', 'C') &&
             p.register_aliases.empty();
    if (!out.pc && !plain_address_register(p, base, an)) return out;
    // In "8(a0,d1.w)" the expression ends at 1, the base is at 2 and `close` starts at 3. The
    // comma there moves it to 5, the ")", so the operand has 6 tokens.
    std::size_t close = end + 2;
    if (ahead(p, close).kind == K::Comma) {
      if (!plain_index_then_close(p, close + 1)) return out;
      close += 2;
    }
    if (ahead(p, close).kind != K::RParen) return out;
    end = close + 1;
  } else if (after.kind == K::Dot) {
    // The size letter of an address, glued to it.
    const AsmToken& letter = ahead(p, end + 1);
    if (!glued(ahead(p, end - 1), after) || letter.kind != K::Identifier ||
        letter.text.size() != 1 ||
        std::string_view("bwlsdxpBWLSDXP").find(letter.text[0]) == std::string_view::npos)
      return out;
    end += 2;
  }
  if (!ends_plain_operand(ahead(p, end))) return out;
  out.shape = PlainShape::kAddress;
  out.tokens = end;
  return out;
}

// The expression of an operand in its node: a lone name or number as
// parse_primary reads it, anything longer by the expression reader.
std::unique_ptr<AsmExpr> plain_expression(Parser& p, AsmDiagnosticSink& sink, bool single) {
  // A longer expression goes to parse_binary, which the shape test has prepared for by admitting
  // just operators with no blanks around them.
  if (!single) return std::make_unique<AsmExpr>(parse_binary(p, 0, sink));
  const AsmToken& t = ahead(p, 0);
  ++p.pos;
  auto e = std::make_unique<AsmExpr>();
  e->start = t.start;
  e->end = t.end;
  if (t.kind == K::Dot) {
    const AsmToken& name = ahead(p, 0);
    ++p.pos;
    e->kind = ExprKind::LocalSymbol;
    e->name = name.text;
    e->end = name.end;
  } else if (t.kind == K::Integer) {
    e->kind = ExprKind::Int;
    e->int_value = static_cast<std::int64_t>(t.int_value);
  } else {
    check_percent_name(p, t, sink);
    e->kind = symbol::is_numeric_local(t.text) ? ExprKind::LocalSymbol : ExprKind::Symbol;
    e->name = t.text;
  }
  return e;
}

// The expression of a checked shape into `op`, and where it ends: a
// single number token is held in the operand as plain_expression's node
// would read, without the node; anything else as plain_expression makes it.
std::uint32_t put_plain_expression(Parser& p, AsmDiagnosticSink& sink, bool single,
                                   AsmOperand& op) {
  // Each attempt to hold a value moves the cursor just after it has succeeded. When the value does
  // not fit, the bits are 0 and plain_expression reads the same tokens into a node.
  if (single && p.hold_numbers) {
    const AsmToken& t = ahead(p, 0);
    if (t.kind == K::Integer) {
      if (const std::uint64_t bits = OperandAddress::hold_number(
              static_cast<std::int64_t>(t.int_value), t.start, t.end)) {
        ++p.pos;
        op.set_held_address(bits);
        return t.end;
      }
    } else if (t.kind == K::Dot) {
      // A name held in the operand, from op.start, which is set.
      const AsmToken& name = ahead(p, 1);
      if (const std::uint64_t bits =
              OperandAddress::hold_name(true, name.text, t.start, name.end, op.start)) {
        p.pos += 2;
        op.set_held_address(bits);
        return name.end;
      }
    } else if (const std::uint64_t bits = OperandAddress::hold_name(
                   symbol::is_numeric_local(t.text), t.text, t.start, t.end, op.start)) {
      ++p.pos;
      check_percent_name(p, t, sink);
      op.set_held_address(bits);
      return t.end;
    }
  }
  if (!single && p.hold_numbers && !p.on(syn::kEasyrider)) {
    // "-n" before the operand's parenthesis or its end: the negation
    // parse_binary makes of it, held.
    const AsmToken& minus = ahead(p, 0);
    const AsmToken& n = ahead(p, 1);
    // The token after the number must end the expression, so "-4+x" is not mistaken for a held -4.
    const K after = ahead(p, 2).kind;
    if (minus.kind == K::Minus && n.kind == K::Integer &&
        (after == K::LParen || after == K::Comma || after == K::Newline ||
         after == K::EndOfInput) &&
        n.int_value <= static_cast<std::uint64_t>(OperandAddress::kHeldMax)) {
      if (const std::uint64_t bits = OperandAddress::hold_negated_number(
              static_cast<std::int64_t>(n.int_value), minus.start, n.start, n.end)) {
        p.pos += 2;
        op.set_held_address(bits);
        return n.end;
      }
    }
  }
  std::unique_ptr<AsmExpr> e = plain_expression(p, sink, single);
  // The end is saved first, because the next line gives the node away.
  const std::uint32_t end = e->end;
  give_address(p, op, std::move(e));
  return end;
}

// The index register of a checked shape, as parse_index_register reads it.
void put_plain_index(Parser& p, IndexSpec& ix) {
  const AsmToken& x = ahead(p, 0);
  const auto [name, suffix] = split_size_suffix(x.text);
  // The shape test accepted a built-in register, so the alias table is not needed here and the
  // kind is 0 or 1.
  const Reg r = builtin_register(name);
  ix.start = x.start;
  ix.end = x.end;
  ix.kind = r.kind;
  ix.reg = r.num;
  ix.set_name(name);
  ix.size = suffix == 255 ? 1 : suffix;
  ++p.pos;
}

// Builds the operand of a checked shape into `op`, a fresh one, as
// read_operand and the readers it calls would.
void build_plain_operand(Parser& p, AsmDiagnosticSink& sink, const PlainOperand& shape,
                         AsmOperand& op) {
  const AsmToken& t = ahead(p, 0);
  switch (shape.shape) {
    case PlainShape::kRegister: {
      ++p.pos;
      const bool is_sp = shape.reg.kind == 1 && shape.reg.num == 7 && two_letters(t.text, 'S', 'P');
      put_single(op, t,
                 shape.reg.kind == 0 ? operand_kind::kDataReg
                 : is_sp             ? operand_kind::kSp
                                     : operand_kind::kAddrReg,
                 shape.reg.num);
      return;
    }
    case PlainShape::kImmediate: {
      ++p.pos;
      op.kind = operand_kind::kImmediate;
      // Set before the expression is read, because a held name is stored relative to the operand's
      // start.
      op.start = t.start;
      op.end = std::max(put_plain_expression(p, sink, shape.single, op), t.end);
      return;
    }
    case PlainShape::kIndirect: {
      for (int i = 0; i < 3; ++i) ++p.pos;
      op.start = t.start;
      op.reg = shape.reg.num;
      op.kind = operand_kind::kAddrInd;
      if (ahead(p, 0).kind == K::Plus) {
        ++p.pos;
        op.kind = operand_kind::kAddrPostInc;
      }
      op.end = last_end(p);
      return;
    }
    case PlainShape::kIndexed: {
      // Steps over "(", the base and the comma, which leaves the cursor on the index.
      p.pos += 3;
      put_plain_index(p, op.index_payload());
      ++p.pos;  // ")"
      op.start = t.start;
      op.reg = shape.reg.num;
      op.kind = operand_kind::kAddrIdx;
      give_address(p, op, number_at(0, t));
      op.end = last_end(p);
      return;
    }
    case PlainShape::kPreDec: {
      for (int i = 0; i < 4; ++i) ++p.pos;
      put_single(op, t, operand_kind::kAddrPreDec, shape.reg.num);
      op.end = last_end(p);
      return;
    }
    case PlainShape::kAddress:
      break;
    case PlainShape::kNone:
      return;
  }
  op.start = t.start;
  // The end comes back from the call because a held number or name has no node to ask for it
  // later.
  const std::uint32_t address_end = put_plain_expression(p, sink, shape.single, op);
  if (ahead(p, 0).kind == K::LParen) {
    // d(An), d(An,Xn), d(PC), d(PC,Xn): the shape has the index as a
    // built-in register with its size, and no scale.
    ++p.pos;
    ++p.pos;
    bool indexed = false;
    if (ahead(p, 0).kind == K::Comma) {
      ++p.pos;
      put_plain_index(p, op.index_payload());
      indexed = true;
    }
    ++p.pos;  // ")"
    if (shape.pc) {
      op.kind = indexed ? operand_kind::kPcIdx : operand_kind::kPcDisp;
    } else {
      op.reg = shape.reg.num;
      op.kind = indexed ? operand_kind::kAddrIdx : operand_kind::kAddrDisp;
    }
    op.end = last_end(p);
    return;
  }
  // An address, with the size written after it or as its name's suffix. A
  // held number or name stays held unless the suffix comes off the name.
  const std::uint8_t size = parse_size_letter(p);
  const std::optional<AsmOperand::Name> name =
      op.boxed_address() ? std::nullopt : op.address_name();
  // set_absolute_form needs a node to trim, so it is used for addresses in a node and for a held
  // name such as "label.w" with no size after it. Held numbers and other held names take the size
  // and the saved end directly.
  if (op.boxed_address() || (size == 255 && name && !name->local && name_size_suffix(name->text) != 255)) {
    set_absolute_form(op, *op.address_payload(), size);
  } else {
    put_absolute_form(op, size, address_end);
  }
  op.end = std::max(op.end, last_end(p));
}

}  // namespace

// Returns true with the whole field read, or false with the list empty and the cursor back at the
// start, so that the general reader can begin again from the same token. One operand of another
// shape gives up the entire list, including operands already built.
bool read_plain_operands(Parser& p, AsmDiagnosticSink& sink, StatementOperands& list) {
  list.clear();
  if (ahead(p, 0).kind == K::Newline || ahead(p, 0).kind == K::EndOfInput) return true;
  const std::uint64_t start = p.pos;
  auto decline = [&] {
    list.clear();
    p.pos = start;
    return false;
  };
  for (;;) {
    const PlainOperand shape = plain_operand_shape(p);
    if (shape.shape == PlainShape::kNone) return decline();
    if (list.empty()) {
      if (list.capacity() == 0) list = ast::take_operand_buffer();
      // The shape tells whether a comma follows the first operand: two
      // operands take room for both, a lone one room for itself only.
      list.reserve(ahead(p, shape.tokens).kind == K::Comma ? 2 : 1);
    }
    // Computed before building, since the cursor moves during it.
    const std::uint64_t expected = p.pos + shape.tokens;
    build_plain_operand(p, sink, shape, list.emplace_back());
    // The shapes are read to their last token; a reader that stopped
    // elsewhere would mean the shape test is wrong.
    if (p.pos != expected) return decline();
    if (ahead(p, 0).kind != K::Comma) return true;
    ++p.pos;
    const K k = ahead(p, 0).kind;
    // A trailing comma ends the list without an empty slot, as in parse_operand_list.
    if (k == K::Newline || k == K::EndOfInput) return true;
    // Doubled commas need empty operands, which are made by the general reader alone.
    if (k == K::Comma) return decline();
  }
}

}  // namespace asm_core::parser
