// The constant-expression reader.
//
// Operators and parentheses are kept on explicit stacks (operator
// precedence parsing), so a text of any nesting depth is read without
// recursion.
#include "asm-core/const_reader.hpp"

#include <vector>

namespace asm_core::const_reader {
namespace {

bool is_blank(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

void skip_blanks(ConstReader& r) {
  while (r.pos < r.text.size() && is_blank(r.text[r.pos])) ++r.pos;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

ConstRead read_digits(ConstReader& r, int radix) {
  std::uint64_t v = 0;
  bool any = false;
  while (r.pos < r.text.size()) {
    const char c = r.text[r.pos];
    if (c == '_') {
      ++r.pos;
      continue;
    }
    const int d = digit_value(c);
    if (d >= radix) break;
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    any = true;
    ++r.pos;
  }
  return {any, static_cast<std::int64_t>(v)};
}

ConstRead read_char_constant(ConstReader& r) {
  ++r.pos;  // the opening quote
  std::uint64_t v = 0;
  bool any = false;
  while (r.pos < r.text.size()) {
    char c = r.text[r.pos++];
    if (c == '\'') return {any, static_cast<std::int64_t>(v)};
    if (c == '\\') {
      if (r.pos >= r.text.size()) break;
      c = r.text[r.pos++];
      switch (c) {
        case '0':
          c = 0;
          break;
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        case 't':
          c = '\t';
          break;
        default:
          break;
      }
    }
    v = v << 8 | static_cast<unsigned char>(c);
    any = true;
  }
  return {};
}

// An atom: a number or a character constant at the position.
ConstRead read_atom(ConstReader& r) {
  const char c = r.text[r.pos];
  if (c == '$') {
    ++r.pos;
    return read_digits(r, 16);
  }
  if (c == '%') {
    ++r.pos;
    return read_digits(r, 2);
  }
  if (c == '\'') return read_char_constant(r);
  if (c == '0' && r.pos + 1 < r.text.size()) {
    const char n = r.text[r.pos + 1];
    if (n == 'b' || n == 'B') {
      r.pos += 2;
      return read_binary_digits(r);
    }
    if (n == 'x' || n == 'X') {
      r.pos += 2;
      return read_hex_digits(r);
    }
  }
  if (c >= '0' && c <= '9') return read_digits(r, 10);
  return {};
}

// The binary operator at the position: its byte (the first of a shift)
// and precedence, or precedence 0 when there is none.
std::pair<char, std::uint8_t> peek_operator(const ConstReader& r) {
  if (r.pos >= r.text.size()) return {0, 0};
  const char c = r.text[r.pos];
  switch (c) {
    case '|':
      return {c, 1};
    case '^':
      return {c, 2};
    case '&':
      return {c, 3};
    case '+':
    case '-':
      return {c, 5};
    case '*':
    case '/':
    case '%':
      return {c, 6};
    case '<':
    case '>':
      if (r.pos + 1 < r.text.size() && r.text[r.pos + 1] == c) return {c, 4};
      return {0, 0};
    default:
      return {0, 0};
  }
}

bool combine(char op, std::int64_t a, std::int64_t b, std::int64_t& out) {
  const auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
  switch (op) {
    case '|':
      out = static_cast<std::int64_t>(ua | ub);
      return true;
    case '^':
      out = static_cast<std::int64_t>(ua ^ ub);
      return true;
    case '&':
      out = static_cast<std::int64_t>(ua & ub);
      return true;
    case '<':
      out = static_cast<std::int64_t>(ua << (ub & 63));
      return true;
    case '>':
      out = a >> (ub & 63);
      return true;
    case '+':
      out = static_cast<std::int64_t>(ua + ub);
      return true;
    case '-':
      out = static_cast<std::int64_t>(ua - ub);
      return true;
    case '*':
      out = static_cast<std::int64_t>(ua * ub);
      return true;
    case '/':
    case '%':
      if (b == 0) return false;
      if (a == INT64_MIN && b == -1) {
        out = 0;
        return true;
      }
      out = op == '/' ? a / b : a % b;
      return true;
    default:
      return false;
  }
}

std::int64_t apply_unary(char op, std::int64_t v) {
  switch (op) {
    case '!':
      return v == 0 ? 1 : 0;
    case '~':
      return ~v;
    case '-':
      return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v));
    default:
      return v;
  }
}

// An entry of the operator stack: a prefix operator, an open parenthesis
// or a binary operator with its precedence.
struct Pending {
  enum Kind : std::uint8_t { Unary, Paren, Binary } kind;
  char op = 0;
  std::uint8_t precedence = 0;
};

// Reads an expression at precedence `min`; with `primary_only` it stops
// after the first complete operand.
ConstRead read_expression(ConstReader& r, std::uint8_t min, bool primary_only) {
  std::vector<Pending> ops;
  std::vector<std::int64_t> values;
  std::size_t open_parens = 0;

  // Applies the binary operators above the innermost open parenthesis
  // whose precedence is at least `floor`.
  auto reduce = [&](std::uint8_t floor) {
    while (!ops.empty() && ops.back().kind == Pending::Binary && ops.back().precedence >= floor) {
      const char op = ops.back().op;
      ops.pop_back();
      const std::int64_t b = values.back();
      values.pop_back();
      std::int64_t out = 0;
      if (!combine(op, values.back(), b, out)) return false;
      values.back() = out;
    }
    return true;
  };
  auto apply_prefixes = [&] {
    while (!ops.empty() && ops.back().kind == Pending::Unary) {
      values.back() = apply_unary(ops.back().op, values.back());
      ops.pop_back();
    }
  };

  while (true) {
    // An operand, after any prefix operators and open parentheses.
    skip_blanks(r);
    if (r.pos >= r.text.size()) return {};
    const char c = r.text[r.pos];
    if (c == '!' || c == '~' || c == '-' || c == '+') {
      ops.push_back({Pending::Unary, c, 0});
      ++r.pos;
      continue;
    }
    if (c == '(') {
      ops.push_back({Pending::Paren, c, 0});
      ++open_parens;
      ++r.pos;
      continue;
    }
    const ConstRead atom = read_atom(r);
    if (!atom.ok) return {};
    values.push_back(atom.value);
    apply_prefixes();

    // Operators and closing parentheses until the next operand.
    while (true) {
      if (primary_only && open_parens == 0) return {true, values.back()};
      skip_blanks(r);
      const auto [op, precedence] = peek_operator(r);
      if (precedence != 0 && (open_parens > 0 || precedence >= min)) {
        if (!reduce(precedence)) return {};
        ops.push_back({Pending::Binary, op, precedence});
        r.pos += (op == '<' || op == '>') ? 2 : 1;
        break;
      }
      if (open_parens == 0) {
        if (!reduce(0)) return {};
        return {true, values.back()};
      }
      if (r.pos >= r.text.size() || r.text[r.pos] != ')') return {};
      ++r.pos;
      if (!reduce(0)) return {};
      ops.pop_back();  // the parenthesis
      --open_parens;
      apply_prefixes();
    }
  }
}

}  // namespace

std::optional<std::int64_t> evaluate_text(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  if (text.empty() || text.size() > UINT32_MAX) return std::nullopt;
  ConstReader r{text, 0};
  const ConstRead v = parse_binary(r, 0);
  if (!v.ok) return std::nullopt;
  skip_blanks(r);
  if (r.pos != r.text.size()) return std::nullopt;
  return v.value;
}

ConstRead parse_binary(ConstReader& reader, std::uint8_t min) {
  return read_expression(reader, min, false);
}

ConstRead parse_primary(ConstReader& reader) {
  return read_expression(reader, 0, true);
}

ConstRead read_binary_digits(ConstReader& reader) {
  return read_digits(reader, 2);
}

ConstRead read_hex_digits(ConstReader& reader) {
  return read_digits(reader, 16);
}

}  // namespace asm_core::const_reader
