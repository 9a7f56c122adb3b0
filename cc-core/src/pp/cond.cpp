// Conditional inclusion: the conditional stack and the #if evaluator.
// An operand has `defined` resolved, is macro-expanded, joined and re-lexed
// into expression tokens, and is evaluated in 64 bits with an unsigned flag
// per value, the way C's usual conversions would treat intmax_t/uintmax_t.
#include <fmt/format.h>

#include "cc-core/literal.hpp"
#include "internal.hpp"

namespace cc_core::pp {

namespace {

// The bits are kept unsigned whatever the type, so arithmetic wraps without signed overflow. The
// flag decides only how they are read: -1 is all ones with uns false.
struct Value {
  std::uint64_t v = 0;
  bool uns = false;
};

// Nesting beyond this many parentheses, conditionals or unary operators is
// refused rather than risking the stack.
constexpr int kMaxNesting = 512;

// Recursive descent over one token list with a single cursor, pos_, that moves only forward, so an
// instance serves one run. The tokens are views, and the string they were cut from must outlive
// the evaluator.
class Evaluator {
 public:
  explicit Evaluator(std::vector<std::string_view> toks) : t_(std::move(toks)) {}

  // The value is written even when an error is returned, so the caller has to test the error
  // first.
  std::optional<std::string> run(Value& out) {
    out = conditional(0);
    return error_;
  }

 private:
  // Past the end this gives an empty view, which has precedence 0 and matches no operator, so the
  // parsing loops stop there without their own bounds checks.
  std::string_view peek() const { return pos_ < t_.size() ? t_[pos_] : std::string_view(); }
  bool at(std::string_view s) const { return pos_ < t_.size() && t_[pos_] == s; }
  // Only the first error is kept; later ones are usually consequences of it, met while the
  // recursion unwinds.
  void fail(std::string msg) {
    if (!error_) error_ = std::move(msg);
  }

  Value conditional(int depth) {
    if (depth > kMaxNesting) {
      fail("expression nested too deeply");
      // Moving the cursor to the end leaves the pending outer levels nothing to parse, so they
      // return at once.
      pos_ = t_.size();
      return {};
    }
    Value a = binary(0, depth);
    if (!at("?")) return a;
    ++pos_;
    // Both arms are evaluated whatever the condition, because the cursor has to pass them and the
    // result's type depends on both. In (1 ? -1 : 0u) > 0 the chosen -1 becomes unsigned, so the
    // comparison is true.
    Value b = conditional(depth + 1);
    if (!at(":")) {
      fail("expected ':'");
      return {};
    }
    ++pos_;
    Value c = conditional(depth + 1);
    Value r = a.v != 0 ? b : c;
    r.uns = b.uns || c.uns;
    return r;
  }

  static int precedence(std::string_view op) {
    if (op == "||") return 1;
    if (op == "&&") return 2;
    if (op == "|") return 3;
    if (op == "^") return 4;
    if (op == "&") return 5;
    if (op == "==" || op == "!=") return 6;
    if (op == "<" || op == ">" || op == "<=" || op == ">=") return 7;
    if (op == "<<" || op == ">>") return 8;
    if (op == "+" || op == "-") return 9;
    if (op == "*" || op == "/" || op == "%") return 10;
    // Zero also covers ")", ":", "?" and the end of the tokens, which is how binary() knows where
    // its operand stops.
    return 0;
  }

  // Left-associative binary levels by precedence climbing.
  Value binary(int min_prec, int depth) {
    // An operator is taken only if it binds tighter than min_prec. In 10 - 4 - 3 the right side is
    // parsed with 9, stops at the second minus and returns 4, so the result is (10 - 4) - 3 = 3.
    // In 1 + 2 * 3 the right side goes on through the "*", giving 7.
    Value lhs = unary(depth);
    for (;;) {
      std::string_view op = peek();
      int p = precedence(op);
      if (p == 0 || p <= min_prec) return lhs;
      ++pos_;
      Value rhs = binary(p, depth + 1);
      lhs = apply(op, lhs, rhs);
    }
  }

  // One unsigned operand makes the operation unsigned, so -1 < 0u is false, while comparisons and
  // logical operators yield a signed 0 or 1. Both operands arrive already evaluated; "&&" and "||"
  // do not skip the right one.
  static Value apply(std::string_view op, Value a, Value b) {
    bool uns = a.uns || b.uns;
    auto sa = static_cast<std::int64_t>(a.v), sb = static_cast<std::int64_t>(b.v);
    auto flag = [](bool x) { return Value{x ? 1u : 0u, false}; };
    if (op == "||") return flag(a.v != 0 || b.v != 0);
    if (op == "&&") return flag(a.v != 0 && b.v != 0);
    if (op == "|") return {a.v | b.v, uns};
    if (op == "^") return {a.v ^ b.v, uns};
    if (op == "&") return {a.v & b.v, uns};
    if (op == "==") return flag(a.v == b.v);
    if (op == "!=") return flag(a.v != b.v);
    if (op == "<") return flag(uns ? a.v < b.v : sa < sb);
    if (op == ">") return flag(uns ? a.v > b.v : sa > sb);
    if (op == "<=") return flag(uns ? a.v <= b.v : sa <= sb);
    if (op == ">=") return flag(uns ? a.v >= b.v : sa >= sb);
    if (op == "<<" || op == ">>") {
      // The count is clamped to 0..63 because C++ leaves shifts of a 64-bit value by other counts
      // undefined. The result takes its signedness from the left operand alone, and a signed right
      // shift keeps the sign: -8 >> 1 is -4.
      std::int64_t n = b.uns ? (b.v > 63 ? 63 : static_cast<std::int64_t>(b.v))
                             : (sb < 0 ? 0 : (sb > 63 ? 63 : sb));
      if (op == "<<") return {a.v << n, a.uns};
      if (a.uns) return {a.v >> n, true};
      return {static_cast<std::uint64_t>(sa >> n), false};
    }
    if (op == "+") return {a.v + b.v, uns};
    if (op == "-") return {a.v - b.v, uns};
    if (op == "*") return {a.v * b.v, uns};
    // Only "/" and "%" get this far, so this one test keeps both from dividing by zero on the
    // host; the result is then 0.
    if (b.v == 0) return {0, uns};
    if (op == "/") {
      if (uns) return {a.v / b.v, true};
      if (sb == -1) return {0 - a.v, false};  // wraps for the most negative value
      return {static_cast<std::uint64_t>(sa / sb), false};
    }
    if (uns) return {a.v % b.v, true};
    // Any remainder by -1 is 0, and computing it for the most negative value would overflow in
    // C++.
    if (sb == -1) return {0, false};
    return {static_cast<std::uint64_t>(sa % sb), false};
  }

  Value unary(int depth) {
    // Prefix operators are gathered in a loop, not by recursion, then applied from the innermost
    // outwards: -!0 first turns 0 into 1, then into -1. "!" makes the result signed, whereas "-"
    // and "~" keep the operand's flag.
    std::vector<char> ops;
    for (;;) {
      std::string_view s = peek();
      if (s == "!" || s == "-" || s == "~" || s == "+") {
        if (ops.size() > kMaxNesting) {
          fail("expression nested too deeply");
          pos_ = t_.size();
          return {};
        }
        ops.push_back(s[0]);
        ++pos_;
        continue;
      }
      break;
    }
    Value v = primary(depth);
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      switch (*it) {
        case '!': v = {v.v == 0 ? 1u : 0u, false}; break;
        case '-': v.v = 0 - v.v; break;
        case '~': v.v = ~v.v; break;
        default: break;
      }
    }
    return v;
  }

  Value primary(int depth) {
    if (pos_ >= t_.size()) return {};
    std::string_view s = t_[pos_++];
    if (s == "(") {
      Value v = conditional(depth + 1);
      if (at(")")) ++pos_;
      return v;
    }
    return constant(s);
  }

  // Only tokens that start with a digit have their spelling checked. The findings are collected,
  // not printed, since the evaluator has no access to the preprocessor state.
  Value constant(std::string_view s) {
    Value v;
    v.v = parse::int_literal_value(s);
    if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
      auto check = parse::check_int_literal(s);
      if (check.error) literal_reports.push_back({true, std::move(*check.error)});
      if (check.warning) literal_reports.push_back({false, std::move(*check.warning)});
    }
    bool is_char = !s.empty() && (s[0] == '\'' || (s.size() > 1 && s[1] == '\'' &&
                                                   (s[0] == 'L' || s[0] == 'u' || s[0] == 'U')));
    // A character constant stays signed even if its top bit is set, so it must leave before the
    // magnitude test below.
    if (is_char) return v;
    std::size_t e = s.size();
    bool u = false;
    // Suffix letters are read from the end in any order: 10UL sets u, 10L does not.
    while (e > 0 && (s[e - 1] == 'u' || s[e - 1] == 'U' || s[e - 1] == 'l' || s[e - 1] == 'L')) {
      if (s[e - 1] == 'u' || s[e - 1] == 'U') u = true;
      --e;
    }
    // A constant too big for the signed range is unsigned without a suffix: 0x7FFFFFFFFFFFFFFF is
    // signed, 0x8000000000000000 is not.
    v.uns = u || v.v > 0x7FFFFFFFFFFFFFFFull;
    return v;
  }

  std::vector<std::string_view> t_;
  std::size_t pos_ = 0;
  std::optional<std::string> error_;

 public:
  // What the constants' texts drew, in order: (is an error, message).
  std::vector<std::pair<bool, std::string>> literal_reports;
};

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Splits the joined text into views of it, so L'a'>=1 becomes L'a', >= and 1. A prefix letter is
// part of the constant only when the quote follows directly.
std::vector<std::string_view> relex(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
      ++i;
      continue;
    }
    std::size_t start = i;
    bool quote = c == '\'' ||
                 ((c == 'L' || c == 'U' || c == 'u') && i + 1 < t.size() && t[i + 1] == '\'');
    if (quote) {
      if (c != '\'') ++i;
      ++i;
      while (i < t.size() && t[i] != '\'') {
        // The character after a backslash is skipped too, so the escaped quote in '\'' does not
        // end the constant. This can step past the end of the text, hence the clamp below.
        if (t[i] == '\\') ++i;
        ++i;
      }
      if (i < t.size()) ++i;
      if (i > t.size()) i = t.size();
    } else if (is_alnum(c)) {
      while (i < t.size() && is_alnum(t[i])) ++i;
    } else {
      i += punct_length(t, i);
      if (i > t.size()) i = t.size();
    }
    out.push_back(t.substr(start, i - start));
  }
  return out;
}

}  // namespace

// Must run after macro expansion, or macro names would turn into 0 before being replaced. An L, u
// or U directly before a character literal is kept, as it belongs to the constant.
std::vector<PpToken> undefined_to_zero(std::vector<PpToken> tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    PpToken& t = tokens[i];
    if (t.kind != PpTokenKind::Identifier) continue;
    const bool prefix = (t.text == "L" || t.text == "u" || t.text == "U") && i + 1 < tokens.size() &&
                        tokens[i + 1].kind == PpTokenKind::CharLiteral;
    if (!prefix) t = PpToken{"0", {}, PpTokenKind::Number};
  }
  return tokens;
}

// Relies on the numeric order of PpTokenKind: kinds above 6 are skipped, so reordering the enum
// changes what counts as a value. On success pos ends up just past the returned index.
std::optional<std::size_t> next_value_token(const std::vector<PpToken>& tokens, std::size_t& pos) {
  while (pos < tokens.size() && static_cast<std::uint8_t>(tokens[pos].kind) > 6) ++pos;
  if (pos >= tokens.size()) return std::nullopt;
  return pos++;
}

EvalOutcome eval_if_expression(PpState& s, const std::vector<PpToken>& operand, bool file_level,
                               std::uint32_t line) {
  std::vector<PpToken> toks =
      file_level ? replace_line_tokens(operand, s.keep(std::to_string(line))) : operand;
  // `defined` is resolved before expansion, so its operand never expands.
  std::vector<PpToken> resolved;
  resolved.reserve(toks.size());
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const PpToken& t = toks[i];
    if (t.kind != PpTokenKind::Identifier || t.text != "defined") {
      resolved.push_back(t);
      continue;
    }
    std::size_t j = i + 1;
    // The next token that is not layout, taken only when `accept` holds.
    auto take = [&](auto accept) -> const PpToken* {
      // The search runs on a copy of the position, so a token that is not accepted, and the layout
      // before it, stay unconsumed.
      std::size_t k = j;
      auto at = next_value_token(toks, k);
      if (!at || !accept(toks[*at])) return nullptr;
      j = k;
      return &toks[*at];
    };
    const auto punct = [](std::string_view p) { return [p](const PpToken& t) { return detail::is_punct(t, p); }; };
    const bool paren = take(punct("(")) != nullptr;
    std::string_view name;
    if (const PpToken* id = take([](const PpToken& t) { return t.kind == PpTokenKind::Identifier; })) {
      name = id->text;
      // The closing parenthesis is taken only if one was opened after `defined`; in (defined X) it
      // belongs to the outer expression.
      if (paren) take(punct(")"));
    } else if (paren) {
      take(punct(")"));
    }
    bool def = !name.empty() && s.macros.find(name) != s.macros.end();
    resolved.push_back(PpToken{def ? "1" : "0", {}, PpTokenKind::Number});
    // The loop's increment then lands on j, the first token not consumed.
    i = j - 1;
  }
  auto expanded = undefined_to_zero(expand_macros(s, resolved, {}, 0));
  // Significant tokens joined by one blank, except that an encoding prefix
  // stays glued to the character constant it directly precedes (the scanner
  // keeps L'x' as two tokens, and a blank between would lose the prefix).
  std::string joined;
  // Reset by any insignificant token, so it is set only when the previous token directly adjoins
  // the current one.
  const PpToken* prev = nullptr;
  for (const auto& t : expanded) {
    if (!is_significant(t)) {
      prev = nullptr;
      continue;
    }
    bool glued = prev && prev->kind == PpTokenKind::Identifier &&
                 (prev->text == "L" || prev->text == "u" || prev->text == "U") &&
                 t.kind == PpTokenKind::CharLiteral;
    if (!joined.empty() && !glued) joined += ' ';
    joined += t.text;
    prev = &t;
  }
  Evaluator ev(relex(joined));
  Value v;
  auto err = ev.run(v);
  // A malformed number is reported as the compiler proper reports it; the
  // group is then skipped.
  bool bad_literal = false;
  for (auto& [is_error, msg] : ev.literal_reports) {
    if (is_error) {
      detail::error(s, s.current_file, line, 0, std::move(msg));
      bad_literal = true;
    } else {
      detail::warning(s, s.current_file, line, 0, std::move(msg));
    }
  }
  // The literal error is already reported, so no error text is returned; otherwise the caller
  // would add a second message.
  if (bad_literal) return EvalOutcome{false, std::nullopt};
  if (err) return EvalOutcome{false, err};
  return EvalOutcome{v.v != 0, std::nullopt};
}

void handle_conditional(PpState& s, std::string_view name, const std::vector<PpToken>& operand,
                        std::string_view file, std::uint32_t line) {
  bool active = s.is_active();
  auto eval = [&]() {
    auto r = eval_if_expression(s, operand, true, line);
    if (r.error) {
      detail::warning(s, file, line, 0, fmt::format("#if eval error: {}", *r.error));
      return false;
    }
    return r.value;
  };
  auto first_name = [&]() -> std::string_view {
    for (const auto& t : operand)
      if (t.kind != PpTokenKind::Space) return t.text;
    return "?";
  };
  if (name == "if") {
    // In a skipped region the operand is not evaluated, so it draws no diagnostics, but the entry
    // is still pushed so that the matching #endif has something to pop.
    bool v = active && eval();
    s.cond_stack.push_back(CondEntry{line, 1, active, v, v, false});
  } else if (name == "ifdef" || name == "ifndef") {
    std::string_view id = first_name();
    bool defined = s.macros.find(id) != s.macros.end();
    bool v = active && (name == "ifdef" ? defined : !defined);
    s.cond_stack.push_back(CondEntry{line, 1, active, v, v, false});
    if (detail::verbose(s))
      detail::trace(s, file, line, "pp:cond",
                    fmt::format("#{} {} \u2192 {}", name, id, v ? "taken" : "skipped"));
  } else if (name == "elif") {
    if (s.cond_stack.empty()) return detail::error(s, file, line, 0, "#elif without #if");
    auto& top = s.cond_stack.back();
    if (top.else_seen) return detail::error(s, file, line, 0, "#elif after #else");
    // Once a group has been taken, later #elif operands are not evaluated at all.
    if (top.parent_active && !top.taken) {
      bool v = eval();
      // The entry is fetched again after the evaluation, which receives the whole state; a
      // reference into the vector would dangle if the stack had been reallocated.
      auto& top2 = s.cond_stack.back();
      top2.active = v;
      top2.taken = v;
    } else {
      top.active = false;
    }
  } else if (name == "else") {
    if (s.cond_stack.empty()) return detail::error(s, file, line, 0, "#else without #if");
    auto& top = s.cond_stack.back();
    if (top.else_seen) return detail::error(s, file, line, 0, "#else after #else");
    // After #if 0 and #elif 1, taken is true and the #else group is skipped. else_seen is set even
    // inside a skipped parent, so a second #else or a late #elif is reported there too.
    top.active = top.parent_active && !top.taken;
    top.else_seen = true;
  } else if (name == "endif") {
    if (s.cond_stack.empty()) return detail::error(s, file, line, 0, "#endif without #if");
    s.cond_stack.pop_back();
  }
}

// start_depth is the stack size when the file began, so entries from that index on were opened in
// it. With start_depth 1 and three entries, only entry 1, the outermost open one, is reported;
// both extra entries are dropped, so the including file resumes with its own conditionals.
void end_of_file_check(PpState& s, std::size_t start_depth, std::string_view file) {
  if (s.cond_stack.size() <= start_depth) return;
  const auto& e = s.cond_stack[start_depth];
  detail::error(s, file, e.line, 1,
                "unterminated conditional directive: this `#if`/`#ifdef`/`#ifndef` has no "
                "matching `#endif` (C99 \xC2\xA7" "6.10.1p4)");
  s.cond_stack.resize(start_depth);
}

}  // namespace cc_core::pp
