// Primary expressions: literals with their types, names, parenthesised
// and statement expressions, and _Generic selections.
//
// Literals are the only nodes typed at parse time, because their types
// follow from the token text and the int width alone: an integer constant
// takes the first type of its candidate list (by radix class and suffix)
// that holds its value, the way C99 6.4.4.1 orders them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "cc-core/ir/strings.hpp"
#include "cc-core/literal.hpp"
#include "parse/routines.hpp"

namespace cc_core::parse {

using ast::Expr;
using ast::SourceLoc;
using ast::StrEncoding;
using cc_core::Box;

namespace {

struct IntCandidate {
  std::uint8_t rank;
  bool is_signed;
};

// How many bits of value a candidate type holds.
std::uint64_t limit_of(const IntCandidate& c, bool int_is_short) {
  unsigned bits;
  switch (c.rank) {
    case types::kRankShort:
      bits = 16;
      break;
    case types::kRankInt:
      bits = int_is_short ? 16 : 32;
      break;
    case types::kRankLong:
      bits = 32;
      break;
    default:
      bits = 64;
      break;
  }
  if (c.rank == types::kRankShort && int_is_short) bits = 16;
  if (c.is_signed) bits -= 1;
  return bits >= 64 ? UINT64_MAX : ((std::uint64_t{1} << bits) - 1);
}

// The type an integer constant takes: the first candidate that holds its
// value, else the last.
IntCandidate integer_literal_candidate(std::string_view text, std::uint64_t value,
                                       bool int_is_short) {
  // The suffix letters in either case, read off the text itself: a literal
  // is typed without building anything on the heap.
  // Setting the case bit folds each letter onto its small form (no other
  // character folds onto `u` or `l`).
  bool u = false, ll = false, any_l = false, after_l = false;
  for (char ch : text) {
    const char c = static_cast<char>(ch | 0x20);
    const bool is_l = c == 'l';
    u = u || c == 'u';
    ll = ll || (is_l && after_l);
    any_l = any_l || is_l;
    after_l = is_l;
  }
  bool l = !ll && any_l;
  std::string_view digits = text;
  while (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' ||
                             digits.back() == 'L'))
    digits.remove_suffix(1);
  bool decimal = !(digits.size() >= 2 && digits[0] == '0');

  // "int" is represented by rank short under the 16-bit-int option.
  const std::uint8_t I = int_is_short ? types::kRankShort : types::kRankInt;
  const std::uint8_t L = types::kRankLong, LL = types::kRankLongLong;
  // At most six candidates (no suffix, not decimal, 16-bit int).
  IntCandidate list[6];
  std::size_t count = 0;
  auto add = [&](std::uint8_t r, bool sg) { list[count++] = {r, sg}; };
  if (ll) {
    if (!u) add(LL, true);
    if (u || !decimal) add(LL, false);
  } else if (l) {
    if (u) {
      add(L, false);
      add(LL, false);
    } else if (decimal) {
      add(L, true);
      add(LL, true);
    } else {
      add(L, true);
      add(L, false);
      add(LL, true);
      add(LL, false);
    }
  } else if (u) {
    add(I, false);
    if (int_is_short) add(L, false);
    add(LL, false);
  } else if (decimal) {
    add(I, true);
    if (int_is_short) add(L, true);
    add(LL, true);
  } else {
    add(I, true);
    add(I, false);
    if (int_is_short) {
      add(L, true);
      add(L, false);
    }
    add(LL, true);
    add(LL, false);
  }
  for (std::size_t i = 0; i < count; ++i)
    if (value <= limit_of(list[i], int_is_short)) return list[i];
  return list[count - 1];
}

// A literal of decimal digits alone, short enough that it cannot wrap
// (below 10^18), needs no check and has one list of candidates: int, long
// under the 16-bit-int option, long long, all signed. Its value, or nothing
// for every other literal.
std::optional<std::uint64_t> plain_decimal_value(std::string_view text) {
  constexpr std::size_t kLongest = 18;
  if (text.empty() || text.size() > kLongest || (text[0] == '0' && text.size() > 1))
    return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

types::TypeId plain_decimal_type(std::uint64_t value, bool int_is_short) {
  const IntCandidate i{int_is_short ? types::kRankShort : types::kRankInt, true};
  if (value <= limit_of(i, int_is_short)) return types::TypeTable::int_id(i.rank, true);
  if (int_is_short && value <= limit_of({types::kRankLong, true}, int_is_short))
    return types::TypeTable::int_id(types::kRankLong, true);
  return types::TypeTable::int_id(types::kRankLongLong, true);
}

}  // namespace

CType integer_literal_type(std::string_view text, std::uint64_t value, bool int_is_short) {
  const IntCandidate c = integer_literal_candidate(text, value, int_is_short);
  return types::int_type(c.rank, c.is_signed);
}

namespace {

// The nearest double of a decimal constant that from_chars finds out of
// range: infinity when its magnitude is too large, zero when too small.
// The decimal order of its leading significant digit decides, which is
// far from zero for any text out of range.
double decimal_out_of_range(std::string_view num) {
  std::size_t e = num.find_first_of("eE");
  std::string_view mant = num.substr(0, e);
  std::int64_t order = 0;
  bool seen_digit = false, after_dot = false;
  for (char c : mant) {
    if (c == '.') {
      after_dot = true;
    } else if (c != '0' || seen_digit) {
      seen_digit = true;
      if (!after_dot) ++order;
    } else if (after_dot) {
      --order;
    }
  }
  if (!seen_digit) return 0.0;
  if (e != std::string_view::npos) {
    std::string_view x = num.substr(e + 1);
    bool neg = !x.empty() && x[0] == '-';
    if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.remove_prefix(1);
    std::int64_t ev = 0;
    for (char c : x) {
      if (c < '0' || c > '9') break;
      ev = std::min<std::int64_t>(ev * 10 + (c - '0'), std::int64_t{1} << 40);
    }
    order += neg ? -ev : ev;
  }
  return order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

double float_literal_number(std::string_view text) {
  FloatSuffix suffix = float_literal_suffix(text);
  std::size_t drop = (suffix.letter ? 1 : 0) + (suffix.imaginary ? 1 : 0);
  std::string_view num = text.substr(0, text.size() >= drop ? text.size() - drop : 0);
  if (num.size() >= 2 && num[0] == '0' && (num[1] == 'x' || num[1] == 'X')) {
    std::size_t p = num.find('p');
    if (p == std::string_view::npos) p = num.find('P');
    std::string_view mant =
        num.substr(2, p == std::string_view::npos ? std::string_view::npos : p - 2);
    double m = 0;
    int frac_digits = 0;
    bool after_dot = false;
    for (char c : mant) {
      int d = -1;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else if (c == '.')
        after_dot = true;
      if (d < 0) continue;
      m = m * 16 + d;
      if (after_dot) ++frac_digits;
    }
    std::int64_t exp = 0;
    if (p != std::string_view::npos) {
      std::string_view e = num.substr(p + 1);
      bool neg = false;
      if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
        neg = e[0] == '-';
        e.remove_prefix(1);
      }
      std::int32_t v = 0;
      auto [ptr, ec] = std::from_chars(e.data(), e.data() + e.size(), v);
      if (ec == std::errc() && ptr == e.data() + e.size() && !e.empty())
        exp = neg ? -std::int64_t{v} : v;
    }
    std::int64_t power = exp - 4 * static_cast<std::int64_t>(frac_digits);
    double base = power < 0 ? 0.5 : 2.0;
    std::uint64_t n = static_cast<std::uint64_t>(power < 0 ? -power : power);
    double scale = 1.0;
    while (n) {
      if (n & 1) scale *= base;
      base *= base;
      n >>= 1;
    }
    return m * scale;
  }
  double v = 0;
  auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  if (ptr != num.data() + num.size() || num.empty()) return 0.0;
  if (ec == std::errc::result_out_of_range) return decimal_out_of_range(num);
  return v;
}

namespace {

StrEncoding prefix_encoding(std::string_view t) {
  if (t.starts_with("u8\"")) return StrEncoding::U8;
  if (t.starts_with("u\"")) return StrEncoding::U16;
  if (t.starts_with("U\"")) return StrEncoding::U32;
  if (t.starts_with("L\"")) return StrEncoding::Wide;
  return StrEncoding::None;
}

// An unprefixed or u8 piece inside a wide literal, one unit per character.
void decode_plain_units(std::string_view t, std::vector<std::uint32_t>& out) {
  if (t.starts_with("u8")) t.remove_prefix(2);
  if (t.size() < 2) return;
  t = t.substr(1, t.size() - 2);
  // Code points of the UTF-8 text; bytes that are not UTF-8 stand alone.
  auto next_cp = [&](std::size_t& i) -> std::uint32_t {
    auto b = static_cast<unsigned char>(t[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + static_cast<std::size_t>(len) > t.size()) len = 1;
    std::uint32_t cp = len == 1 ? b : (b & (0x7F >> len));
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    return cp;
  };
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] != '\\') {
      out.push_back(next_cp(i));
      continue;
    }
    ++i;
    if (i >= t.size()) break;  // a backslash at the very end is dropped
    char c = t[i];
    switch (c) {
      case 'a':
        out.push_back(7);
        ++i;
        continue;
      case 'b':
        out.push_back(8);
        ++i;
        continue;
      case 'e':
        out.push_back(27);
        ++i;
        continue;
      case 'f':
        out.push_back(12);
        ++i;
        continue;
      case 'n':
        out.push_back(10);
        ++i;
        continue;
      case 'r':
        out.push_back(13);
        ++i;
        continue;
      case 't':
        out.push_back(9);
        ++i;
        continue;
      case 'v':
        out.push_back(11);
        ++i;
        continue;
      case 'x': {
        ++i;
        std::uint32_t v = 0;
        for (int k = 0; k < 2 && i < t.size() && hexval(t[i]) >= 0; ++k, ++i)
          v = v * 16 + static_cast<std::uint32_t>(hexval(t[i]));
        out.push_back(v);
        continue;
      }
      default:
        break;
    }
    if (c >= '0' && c <= '9') {
      std::uint32_t v = c <= '7' ? static_cast<std::uint32_t>(c - '0') : 0;
      ++i;
      for (int k = 1; k < 3 && i < t.size() && t[i] >= '0' && t[i] <= '7'; ++k, ++i)
        v = v * 8 + static_cast<std::uint32_t>(t[i] - '0');
      out.push_back(v);
      continue;
    }
    out.push_back(next_cp(i));
  }
}

// Sources repeat a few short integer constants (`0`, `1L`, `0UL`) over
// and over: each thread remembers the value and type of the last clean
// constant of each text in a small table, placed by the text, so a repeat
// costs a comparison instead of reading its digits and candidate types
// again. A constant with a report is never kept, so each occurrence gets
// its report.
struct LiteralMemo {
  static constexpr std::size_t kLongest = 22;
  char text[kLongest];
  std::uint8_t length = 0;  // 0: the entry is empty
  bool int_is_short = false;
  types::TypeId type = 0;
  std::uint64_t value = 0;

  bool holds(std::string_view t, bool short_int) const {
    return length == t.size() && int_is_short == short_int &&
           std::memcmp(text, t.data(), t.size()) == 0;
  }
  void keep(std::string_view t, bool short_int, std::uint64_t v, types::TypeId ty) {
    if (t.size() > kLongest) return;
    std::memcpy(text, t.data(), t.size());
    length = static_cast<std::uint8_t>(t.size());
    int_is_short = short_int;
    value = v;
    type = ty;
  }
};

constexpr std::size_t kLiteralMemoSlots = 128;
thread_local LiteralMemo t_literal_memo[kLiteralMemoSlots];

LiteralMemo& literal_memo(std::string_view t, bool short_int) {
  std::size_t h = t.size() * 131 + (short_int ? 7 : 0);
  for (char c : t.substr(0, 8)) h = h * 31 + static_cast<unsigned char>(c);
  if (!t.empty()) h += static_cast<unsigned char>(t.back());
  return t_literal_memo[h % kLiteralMemoSlots];
}

Expr parse_string(ParserState& s) {
  SourceLoc pos = s.ast_loc();
  std::vector<std::string_view> pieces;
  StrEncoding enc = prefix_encoding(s.current().text());
  while (s.at(TokenKind::StringLiteral)) {
    std::string_view t = s.current().text();
    if (!pieces.empty()) {
      StrEncoding e = prefix_encoding(t);
      if (e != StrEncoding::None) enc = e;
    }
    pieces.push_back(t);
    s.advance();
  }
  std::vector<std::uint8_t> bytes;
  std::uint64_t units = 0;
  types::CType element;
  if (enc == StrEncoding::None || enc == StrEncoding::U8) {
    for (auto p : pieces) {
      auto b = ir::decode_string_literal(p);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    units = bytes.size();
    element = types::int_type(types::kRankChar, true);
  } else {
    std::vector<std::uint32_t> cps;
    for (auto p : pieces) {
      StrEncoding e = prefix_encoding(p);
      if (e == StrEncoding::U16 || e == StrEncoding::Wide || e == StrEncoding::U32) {
        unsigned w = e == StrEncoding::U16 ? 2 : 4;
        auto b = ir::decode_wide_string_literal(p, w);
        for (std::size_t i = 0; i + w <= b.size(); i += w) {
          std::uint32_t v = 0;
          for (unsigned k = 0; k < w; ++k) v = (v << 8) | b[i + k];
          cps.push_back(v);
        }
      } else {
        decode_plain_units(p, cps);
      }
    }
    unsigned w = enc == StrEncoding::U16 ? 2 : 4;
    for (std::uint32_t v : cps) {
      if (w == 2 && v > 0xFFFF) v = 0xFFFD;
      for (unsigned k = w; k-- > 0;) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
    units = cps.size();
    element = enc == StrEncoding::U16 ? types::int_type(types::kRankShort, false)
                                      : types::int_type(types::kRankInt, true);
  }
  CType type = types::array_of(std::move(element), units + 1);
  return Expr(std::move(type), ast::StrLit{enc, std::move(bytes)}, pos);
}

std::optional<Expr> parse_generic(ParserState& s) {
  SourceLoc pos = s.ast_loc();
  s.advance();
  expect_here(s, TokenKind::LParen);
  if (!enter_expression(s)) return std::nullopt;
  auto control = parse_expr(s, 2);
  leave_expression(s);
  if (!control) return std::nullopt;
  expect_here(s, TokenKind::Comma);
  std::vector<ast::GenericArm> arms;
  while (!s.at(TokenKind::RParen) && !s.at_eof()) {
    std::optional<CType> type;
    if (s.at(TokenKind::KwDefault)) {
      s.advance();
    } else {
      DeclSpecs spec = parse_declaration_specifiers(s);
      CType base = spec.empty() ? types::int_type(types::kRankInt, true) : std::move(spec.type);
      type = parse_declarator(s, std::move(base), false).type;
    }
    expect_here(s, TokenKind::Colon);
    if (!enter_expression(s)) return std::nullopt;
    auto e = parse_expr(s, 2);
    leave_expression(s);
    if (!e) return std::nullopt;
    arms.push_back(ast::GenericArm{std::move(type), Box<Expr>(std::move(*e))});
    if (!s.accept(TokenKind::Comma)) break;
  }
  expect_here(s, TokenKind::RParen);
  return ast::make_expr(ast::GenericExpr{Box<Expr>(std::move(*control)), std::move(arms)}, pos);
}

// The expression inside parentheses, up to and past the `)`; returned as
// it is built.
std::optional<Expr> parenthesized(ParserState& s) {
  std::optional<Expr> inner = [&]() -> std::optional<Expr> {
    if (!enter_expression(s)) return std::nullopt;
    ExpressionLevel level{s};
    return parse_expr(s, 0);
  }();
  if (inner) expect_here(s, TokenKind::RParen);
  return inner;
}

}  // namespace

std::optional<Expr> parse_primary(ParserState& s) {
  const Token& t = s.current();
  SourceLoc pos = s.ast_loc();
  switch (t.kind) {
    case TokenKind::LParen: {
      if (s.peek_kind() == TokenKind::LBrace) {
        s.advance();
        // What the block declares is its own: a `for` declaration around
        // it declares none of its tags or enumerators.
        const std::uint32_t tags = s.tag_bodies, enumerators = s.enumerators;
        ast::Stmt body = parse_compound_statement(s);
        s.tag_bodies = tags;
        s.enumerators = enumerators;
        s.accept(TokenKind::RParen);
        return ast::make_expr(ast::StmtExprExpr{Box<ast::Stmt>(std::move(body))}, pos);
      }
      s.advance();
      return parenthesized(s);
    }
    case TokenKind::IntLiteral: {
      const std::string_view text = t.text();
      // Plain decimal literals, the commonest, are read at once; the memo
      // keeps the others.
      if (const std::optional<std::uint64_t> v = plain_decimal_value(text)) {
        const types::TypeId type = plain_decimal_type(*v, s.int_is_short);
        s.advance();
        return std::optional<Expr>(std::in_place, std::in_place_type<ast::IntLit>, pos,
                                   static_cast<std::int64_t>(*v), type);
      }
      LiteralMemo& memo = literal_memo(text, s.int_is_short);
      if (!memo.holds(text, s.int_is_short)) {
        IntLiteralCheck check = check_int_literal(text);
        SourceLocation where = ParserState::loc_of(t);
        const bool clean = !check.error && !check.warning;
        if (check.error) diag::push_error(s.diags, s.file, where, std::move(*check.error));
        if (check.warning) diag::push_warning(s.diags, s.file, where, std::move(*check.warning));
        const IntCandidate c = integer_literal_candidate(text, check.value, s.int_is_short);
        const types::TypeId type = types::TypeTable::int_id(c.rank, c.is_signed);
        if (clean) memo.keep(text, s.int_is_short, check.value, type);
        s.advance();
        return std::optional<Expr>(std::in_place, std::in_place_type<ast::IntLit>, pos,
                                   static_cast<std::int64_t>(check.value), type);
      }
      s.advance();
      return std::optional<Expr>(std::in_place, std::in_place_type<ast::IntLit>, pos,
                                 static_cast<std::int64_t>(memo.value), memo.type);
    }
    case TokenKind::FloatLiteral: {
      FloatSuffix suffix = float_literal_suffix(t.text());
      ast::FloatKind fk = !suffix.letter                                     ? ast::FloatKind::F64
                          : (*suffix.letter == 'f' || *suffix.letter == 'F') ? ast::FloatKind::F32
                                                                             : ast::FloatKind::F80;
      double v = float_literal_number(t.text());
      s.advance();
      auto kind = static_cast<std::uint8_t>(fk);
      if (suffix.imaginary)
        return Expr(types::TypeTable::complex_id(kind), ast::ImagLit{fk, v}, pos);
      return Expr(types::TypeTable::float_id(kind), ast::FloatLit{fk, v}, pos);
    }
    case TokenKind::StringLiteral:
      return parse_string(s);
    case TokenKind::CharLiteral: {
      auto v = static_cast<std::int64_t>(int_literal_value(t.text()));
      s.advance();
      const std::uint8_t rank = s.int_is_short ? types::kRankShort : types::kRankInt;
      return Expr(types::TypeTable::int_id(rank, true), ast::CharLit{v}, pos);
    }
    case TokenKind::Identifier: {
      // A typedef name here starts no expression: the caller reports the
      // missing operand before it.
      if (s.typedef_at(s.cursor)) return std::nullopt;
      // The commonest leaf, built where it is returned.
      const Name name = s.name_handle_at(s.cursor);
      s.advance();
      return std::optional<Expr>(std::in_place, std::in_place_type<ast::VarRef>, pos, name);
    }
    case TokenKind::KwGeneric:
      return parse_generic(s);
    default:
      return std::nullopt;
  }
}

}  // namespace cc_core::parse
