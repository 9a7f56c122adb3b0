// String literals as bytes, string expressions worked out while parsing,
// the parse-time evaluation of expressions and conditions, the evaluation
// of a text through a fresh parser, and the parse-time macro-name and OPSYN
// tables.
#include <fmt/format.h>

#include <cctype>

#include "asm-core/text.hpp"
#include "atari_text/codec.hpp"
#include "parser/internal.hpp"

namespace asm_core::parser {
namespace {

using DC = DiagnosticCategory;

// UTF-8 text to Atari ST bytes: ASCII as is, other characters through the
// character table, the codec's escape pairs back to their raw byte.
std::string to_atari(std::string_view text) {
  // Text is read one UTF-8 sequence at a time, so output is in general shorter than input. Nothing
  // here fails: a character the table can't map still yields one byte, a question mark.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte's high bits give the length, and any byte that fits no pattern counts as a
    // sequence of one.
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // A sequence cut short by the end of the text is taken as one lone byte, which keeps the loop
    // below from reading past the end.
    if (i + len > text.size()) len = 1;
    // Shifting 0x7F by the length masks off the length bits. For C3 A9 the lead leaves 3, and (3
    // << 6) | 0x29 gives 0xE9.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    if (cp == 0xE000 && i < text.size()) {
      // An escape pair: U+E000 followed by U+E000+b.
      const unsigned char d = static_cast<unsigned char>(text[i]);
      // The second half of a pair lies in U+E000 to U+E0FF, which UTF-8 writes in three bytes, so
      // no other length needs decoding.
      int l2 = (d & 0xF0) == 0xE0 ? 3 : 1;
      if (i + l2 <= text.size() && l2 == 3) {
        char32_t cp2 = d & 0x0F;
        for (int k = 1; k < 3; ++k)
          cp2 = (cp2 << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // U+E000 followed by U+E041 puts out the byte 0x41. When the second character is outside
        // the range, the first is looked up like any other and the second is read on the next
        // turn.
        if (cp2 >= 0xE000 && cp2 <= 0xE0FF) {
          out += static_cast<char>(cp2 - 0xE000);
          i += 3;
          continue;
        }
      }
    }
    if (auto b = atari_text::codec::char_to_atari_byte(cp))
      out += static_cast<char>(*b);
    else
      out += '?';
  }
  return out;
}

std::string decimal(std::int64_t v) {
  return fmt::format("{}", v);
}

std::optional<std::int64_t> decimal_integer(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return strlit::read_number(s, 10);
}

std::string text_of_bytes(const StringValue& v) {
  return strlit::text_of(v);
}

// Takes the state from a caller that already holds the guard. The result is a pointer, so callers
// test it or copy from it before their guard goes out of scope.
const StringValue* var_lookup(Parser& p, SharedState& st, std::string_view name) {
  return lookup_string_var(st.string_vars, name, p.last_global_label);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool same_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A string variable wins over a numeric name, whose value becomes decimal text. A name known as
// neither stands for its own spelling, so an unknown FOO gives the bytes "FOO" and no error.
StringValue name_value(Parser& p, std::string_view name) {
  // Logged before the lookup, known or not: the result alone doesn't show that a name fell back to
  // its spelling, and reread_list_text checks the log for that.
  if (p.string_query_log) p.string_query_log->names.emplace_back(name);
  if (p.setstr_state) {
    SetstrGuard g(*p.setstr_state);
    if (const StringValue* v = var_lookup(p, *g, name)) return *v;
    if (auto n = lookup_name_value(g->name_values, name, p.last_global_label))
      return StringValue::bytes(decimal(*n));
  }
  return StringValue::bytes(std::string(name));
}

std::string string_of_expr(Parser& p, const AsmExpr& e, const EvalContext* ctx,
                           AsmDiagnosticSink& sink) {
  // A numeric result comes first, so 2*3 becomes "6". The cases below are reached only when the
  // expression has no value yet.
  if (auto [ok, v] = eval_const(p, e, ctx, sink); ok) return decimal(v);
  if (e.kind == ExprKind::Symbol) {
    if (p.setstr_state) {
      SetstrGuard g(*p.setstr_state);
      if (const StringValue* v = var_lookup(p, *g, e.name)) return text_of_bytes(*v);
    }
    return std::string(e.name);
  }
  // A local name without a number comes back as its spelling, with the dot added if it is missing.
  // Unlike a plain symbol, it isn't looked up as string text here.
  if (e.kind == ExprKind::LocalSymbol) {
    std::string local;
    if (e.name.empty() || e.name[0] != '.') local = ".";
    local += e.name;
    return local;
  }
  // Any other expression without a value counts as zero, so callers get usable text in each case.
  return "0";
}

AsmExpr logged_expression(Parser& p, AsmDiagnosticSink& sink) {
  AsmExpr e = parse_binary(p, 0, sink);
  // The log needs its own clone, since the caller goes on using the tree. eval_text hands the
  // logged trees out after its parser is gone.
  if (p.string_query_log) p.string_query_log->expressions.push_back(e.clone());
  return e;
}

// Expects the current token to be the opening bracket. On a missing name it reports an error and
// goes on with an empty one; a missing closing bracket is passed over without a report.
StringValue bracket_reference(Parser& p, AsmDiagnosticSink& sink) {
  advance(p);  // "["
  std::string_view name;
  if (current(p).kind == K::Dot && peek(p, 1).kind == K::Identifier) {
    // The slice runs from the dot's start to the identifier's end, so the name keeps its dot for
    // the lookup.
    name = source_slice(p, current(p).start, peek(p, 1).end);
    advance(p);
    advance(p);
  } else if (current(p).kind == K::Identifier) {
    name = current(p).text;
    advance(p);
  } else {
    err_at(sink, p, DC::SyntaxError, current(p), "expected identifier");
  }
  accept(p, K::RBracket);
  return name_value(p, name);
}

// Lists don't nest: the items of a list value are spliced in one by one, while a plain value adds
// a single item.
void append_item(std::vector<std::string>& items, const StringValue& v) {
  if (v.is_list()) {
    for (const auto& i : std::get<StringValue::List>(v.v).items) items.push_back(i);
  } else {
    items.push_back(text_of_bytes(v));
  }
}

bool is_numeric_like(K k) {
  switch (k) {
    // Plus is absent from these cases because it also joins strings: ("a"+"b") must not be taken
    // for arithmetic.
    case K::Minus:
    case K::Star:
    case K::Slash:
    case K::Percent:
    case K::Ampersand:
    case K::Pipe:
    case K::Caret:
    case K::ShiftLeft:
    case K::ShiftRight:
    case K::GreaterEqual:
    case K::LessEqual:
    case K::Equal:
    case K::Greater:
    case K::Less:
      return true;
    default:
      return false;
  }
}

// Decides by lookahead whether the parenthesis holds a string expression or a number, and consumes
// nothing until that is settled. The current token is the opening parenthesis, hence the scan from
// index 1 at depth 1.
StringValue paren_operand(Parser& p, const EvalContext* ctx, AsmDiagnosticSink& sink) {
  bool string_like = false, numeric_like = false, closed = false;
  int depth = 1;
  std::size_t i = 1;
  for (;; ++i) {
    const AsmToken& t = peek(p, i);
    // The scan stops at the line's end, which leaves closed false and sends an unbalanced
    // parenthesis down the numeric path.
    if (ends_line(t)) break;
    if (t.kind == K::LParen) ++depth;
    if (t.kind == K::RParen && --depth == 0) {
      closed = true;
      break;
    }
    if (t.kind == K::Identifier && p.setstr_state) {
      // The guard lives for one token's lookup only, so it is released before the parsing below,
      // which takes guards of its own.
      SetstrGuard g(*p.setstr_state);
      if (var_lookup(p, *g, t.text)) string_like = true;
    }
    const std::string_view src = token_source(p, t);
    if ((t.kind == K::Integer && !src.empty() && (src[0] == '\'' || src[0] == '"')) ||
        t.kind == K::String || t.kind == K::Colon || t.kind == K::LBracket ||
        (t.kind == K::Dollar && peek(p, i + 1).kind == K::LParen))
      string_like = true;
    // Operators count only at the outer level, while signs of a string count at any depth.
    // Arithmetic inside an inner parenthesis therefore doesn't rule out the string reading.
    if (depth == 1 && is_numeric_like(t.kind)) numeric_like = true;
  }
  // On leaving the scan, i stands at the closing parenthesis, so i + 1 is the token after it. A
  // numeric operator there also selects the numeric reading.
  if (closed && string_like && !numeric_like && !is_numeric_like(peek(p, i + 1).kind)) {
    advance(p);
    StringValue v = parse_string_concat(p, ctx, sink);
    // A comma is what makes the result a list; without one the inner value is returned unchanged.
    if (current(p).kind == K::Comma) {
      std::vector<std::string> items;
      append_item(items, v);
      while (accept(p, K::Comma)) {
        // A comma right before the closing parenthesis or the line's end adds no empty item:
        // ("a","b",) has two items.
        if (ends_line(current(p)) || current(p).kind == K::RParen) break;
        append_item(items, parse_string_concat(p, ctx, sink));
      }
      v = StringValue::list(std::move(items));
    }
    accept(p, K::RParen);
    return v;
  }
  // Looks for a quoted character up to the first closing parenthesis, because it changes how the
  // numeric result is turned into text.
  bool char_literal = false;
  for (std::size_t j = 1;; ++j) {
    const AsmToken& t = peek(p, j);
    if (ends_line(t) || t.kind == K::RParen) break;
    const std::string_view src = token_source(p, t);
    if (t.kind == K::Integer && !src.empty() && (src[0] == '\'' || src[0] == '"'))
      char_literal = true;
  }
  AsmExpr e = parse_primary(p, sink);
  if (p.string_query_log) p.string_query_log->expressions.push_back(e.clone());
  if (char_literal) {
    auto [ok, v] = eval_const(p, e, ctx, sink);
    // Zero, a negative result and an unknown value all give an empty string.
    if (!ok || v < 1) return StringValue::bytes({});
    // With a character literal involved, a result of 64 gives the one character '@' and not the
    // text "64". From 256 on, the value no longer fits a byte and is written as decimal text.
    if (v <= 255) return StringValue::bytes(std::string(1, static_cast<char>(v)));
    return StringValue::bytes(string_of_expr(p, e, ctx, sink));
  }
  return StringValue::bytes(string_of_expr(p, e, ctx, sink));
}

}  // namespace

namespace {

// Returns -1 for a character that is no digit of the base. The 99 is above every base used here,
// and the final compare is also what rejects '8' and '9' in octal.
int digit_value(char c, int base) {
  const int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
  return v < base ? v : -1;
}

// GNU as's escapes: the C letters, up to three octal digits and \x with
// hexadecimal digits (the low byte counts); a backslash before any other
// byte stands for that byte.
std::string gnu_unescape(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (bytes[i] != '\\' || i + 1 == bytes.size()) {
      out += bytes[i];
      continue;
    }
    const char c = bytes[++i];
    if (digit_value(c, 8) >= 0) {
      int v = 0;
      // Starts at the first digit itself and stops one past the last, so the index steps back
      // afterwards to let the outer loop's increment land on the next byte. \101 gives 65, and
      // \777 is 511, cut to 255.
      for (int n = 0; n < 3 && i < bytes.size() && digit_value(bytes[i], 8) >= 0; ++n, ++i)
        v = v * 8 + digit_value(bytes[i], 8);
      --i;
      out += static_cast<char>(v & 0xFF);
    } else if ((c == 'x' || c == 'X') && i + 1 < bytes.size() &&
               digit_value(bytes[i + 1], 16) >= 0) {
      // Needs a digit after the x; otherwise the x stands for itself through the branch below.
      // Digits are read by looking ahead, so no step back is needed here. \x141 runs through 1, 20
      // and 321, which is cut to 65.
      int v = 0;
      while (i + 1 < bytes.size() && digit_value(bytes[i + 1], 16) >= 0)
        v = (v * 16 + digit_value(bytes[++i], 16)) & 0xFF;
      out += static_cast<char>(v);
    } else {
      // The two strings run in parallel: a letter's position in the first is the index of its byte
      // in the second, so they must be changed together.
      static constexpr std::string_view kLetters = "bfnrtv", kBytes = "\b\f\n\r\t\v";
      const auto k = kLetters.find(c);
      out += k == std::string_view::npos ? c : kBytes[k];
    }
  }
  return out;
}

}  // namespace

std::string decode_string_token(Parser& p, std::string_view text, std::uint32_t s, std::uint32_t e,
                                AsmDiagnosticSink& sink) {
  // The conversion comes before the escapes, so a byte made by an escape isn't sent through the
  // character table.
  std::string bytes = to_atari(text);
  // GCC writes its strings with GNU as's escapes.
  if (p.on(syn::kGas)) return gnu_unescape(bytes);
  if (p.on(syn::kMadmacFamily) || p.on(syn::kRmac)) {
    UnescapedText u = lib::unescape_string(bytes);
    // The warning doesn't stop the decoding; the bytes produced are returned either way.
    if (u.had_unrecognised)
      error::report_warning(sink, DC::SyntaxError, p.file_name, s, e,
                            "unknown electric backslash escape");
    return u.bytes;
  }
  // With none of these syntax flags on, a backslash in a string is an ordinary character.
  return bytes;
}

// The outer quotes go only when both are present. Inside, a doubled quote gives one quote, so
// 'it''s' becomes it's, and a backslash in last place is kept.
std::string decode_char_literal(std::string_view text) {
  if (text.size() > 1 && text.front() == '\'' && text.back() == '\'')
    text = text.substr(1, text.size() - 2);
  const std::string bytes = to_atari(text);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\'' && i + 1 < bytes.size() && bytes[i + 1] == '\'') {
      out += '\'';
      ++i;
    } else if (c == '\\' && i + 1 < bytes.size()) {
      // One escape may yield more than one byte, and r.count tells how many of r.bytes count.
      const EscapeResult r = lib::unescape_char(static_cast<std::uint8_t>(bytes[i + 1]));
      for (int k = 0; k < r.count; ++k) out += static_cast<char>(r.bytes[k]);
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

bool string_vars_exist(Parser& p) {
  if (!p.setstr_state) return false;
  SetstrGuard g(*p.setstr_state);
  return !g->string_vars.empty();
}

// Reads one operand and leaves the parser on the token after it. Colons and plus signs are left to
// parse_string_term and parse_string_concat, which call this.
StringValue parse_string_operand(Parser& p, const EvalContext* ctx, AsmDiagnosticSink& sink) {
  // The reference is used after advance has moved on, so it relies on the token storage staying in
  // place while parsing.
  const AsmToken& t = current(p);
  switch (t.kind) {
    case K::Identifier:
      advance(p);
      return name_value(p, t.text);
    case K::Integer: {
      advance(p);
      // A character literal arrives as an Integer token; its source text, not its value, shows
      // that it was quoted.
      if (token_is_quoted(p, t, false)) {
        if (p.on(syn::kEasyrider)) {
          std::string_view s = token_source(p, t);
          if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') s = s.substr(1, s.size() - 2);
          std::string out;
          for (std::size_t i = 0; i < s.size(); ++i) {
            // Escapes are found in the source text before conversion, so a backslash counts as one
            // only before an ASCII byte. It is tested ahead of the doubled quote.
            if (s[i] == '\\' && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0x80) {
              const EscapeResult r = lib::unescape_char(static_cast<std::uint8_t>(s[i + 1]));
              for (int k = 0; k < r.count; ++k) out += static_cast<char>(r.bytes[k]);
              ++i;
            } else if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
              out += '\'';
              ++i;
            } else {
              out += to_atari(s.substr(i, 1));
            }
          }
          return StringValue::bytes(std::move(out));
        }
        return StringValue::bytes(decode_char_literal(token_source(p, t)));
      }
      // The spelling is lost here: an integer of value 16 becomes "16" whatever radix it was
      // written in.
      return StringValue::bytes(decimal(static_cast<std::int64_t>(t.int_value)));
    }
    case K::String:
      advance(p);
      // In this syntax a string token's backslashes stay literal, unlike those in its quoted
      // characters above.
      if (p.on(syn::kEasyrider)) return StringValue::bytes(to_atari(t.text));
      return StringValue::bytes(decode_string_token(p, t.text, t.start, t.end, sink));
    case K::Dollar: {
      advance(p);
      // A dollar sign without a parenthesis counts as an empty string.
      if (current(p).kind != K::LParen) return StringValue::bytes({});
      advance(p);
      std::vector<std::string> items;
      if (accept(p, K::RParen)) return StringValue::list({});
      while (!ends_line(current(p)) && current(p).kind != K::RParen) {
        const AsmToken& x = current(p);
        const std::uint64_t before = p.pos;
        if (x.kind == K::String || (x.kind == K::Integer && token_is_quoted(p, x, false))) {
          // Only the quoted token is taken as the item. A colon after it isn't treated as an
          // operator here; lacking a comma, it ends the list.
          items.push_back(text_of_bytes(parse_string_operand(p, ctx, sink)));
        } else if (x.kind == K::LBracket) {
          // A bracketed name that holds a list spreads over several items, while a bare name goes
          // through the expression branch and adds exactly one.
          append_item(items, bracket_reference(p, sink));
        } else {
          AsmExpr e = logged_expression(p, sink);
          items.push_back(string_of_expr(p, e, ctx, sink));
        }
        // Going on takes a comma, so every further turn has consumed a token; the compare with the
        // earlier position is a second stop against looping in place.
        if (!accept(p, K::Comma) || p.pos == before) break;
      }
      accept(p, K::RParen);
      return StringValue::list(std::move(items));
    }
    case K::LParen:
      return paren_operand(p, ctx, sink);
    case K::LBracket:
      return bracket_reference(p, sink);
    default: {
      // Everything else, such as a leading minus, is parsed as a numeric expression and returned
      // as text.
      AsmExpr e = logged_expression(p, sink);
      return StringValue::bytes(string_of_expr(p, e, ctx, sink));
    }
  }
}

// Works from left to right, each result becoming the left side of the next colon. The number of
// colons and the kinds of both sides pick the operation, and the order of the tests settles
// overlaps: with two numbers and one colon, the left one is the index.
StringValue parse_string_term(Parser& p, const EvalContext* ctx, AsmDiagnosticSink& sink) {
  StringValue v = parse_string_operand(p, ctx, sink);
  while (current(p).kind == K::Colon) {
    int k = 0;
    while (accept(p, K::Colon)) ++k;
    StringValue s = parse_string_operand(p, ctx, sink);
    // List against list is a search for the left list's first item. $("b")::$("a","b") gives "2",
    // counting from 1, and 0 means not found. Blanks around items and letter case are ignored.
    if (v.is_list() && k >= 2 && s.is_list()) {
      const auto& vi = std::get<StringValue::List>(v.v).items;
      const auto& si = std::get<StringValue::List>(s.v).items;
      std::int64_t pos = 0;
      // An empty or blank item is not searched for, so it can't match a blank item on the right.
      if (!vi.empty() && !trim(vi[0]).empty()) {
        for (std::size_t i = 0; i < si.size(); ++i)
          if (same_folded(trim(vi[0]), trim(si[i]))) {
            pos = static_cast<std::int64_t>(i + 1);
            break;
          }
      }
      v = StringValue::bytes(decimal(pos));
    } else if (!v.is_list() && k >= 2 && s.is_list()) {
      const auto& si = std::get<StringValue::List>(s.v).items;
      auto n = decimal_integer(text_of_bytes(v));
      // The lower bound is tested before the cast, as a negative number would turn into a huge
      // index. 2::$("a","b") gives a list holding just "b"; an index out of range gives an empty
      // list.
      if (n && *n >= 1 && static_cast<std::size_t>(*n) <= si.size())
        v = StringValue::list({si[static_cast<std::size_t>(*n - 1)]});
      else
        v = StringValue::list({});
    } else if (!v.is_list() && k == 1 && decimal_integer(text_of_bytes(v))) {
      // A number before a single colon selects a character of the right side, and the result is
      // the number from char_at as decimal text, not the character.
      v = StringValue::bytes(decimal(strlit::char_at(s, *decimal_integer(text_of_bytes(v)))));
    } else if (k == 1 && !s.is_list() && decimal_integer(text_of_bytes(s))) {
      // Here the index stands on the right and picks an item of the left value; an item that
      // doesn't exist gives an empty string.
      auto e = strlit::item_at(v, *decimal_integer(text_of_bytes(s)));
      v = e ? *e : StringValue::bytes({});
    } else {
      // With no usable index, a colon simply joins the two sides.
      strlit::append_value(v, std::move(s));
    }
  }
  return v;
}

StringValue parse_string_concat(Parser& p, const EvalContext* ctx, AsmDiagnosticSink& sink) {
  StringValue v = StringValue::bytes({});
  for (;;) {
    // Each term takes in its colons first, so a colon binds tighter than a plus.
    strlit::append_value(v, parse_string_term(p, ctx, sink));
    if (!accept(p, K::Plus)) return v;
  }
}

namespace {

using Folded = std::optional<std::int64_t>;

// A local label's name with its leading '.'.
std::string local_name(std::string_view n) {
  if (!n.empty() && n[0] == '.') return std::string(n);
  std::string dotted(1, '.');
  dotted += n;
  return dotted;
}

// The value a name has at parse time: a string variable's as a number, or
// a known equate's.
Folded numeric_value(Parser& p, std::string_view name) {
  if (!p.setstr_state) return std::nullopt;
  SetstrGuard g(*p.setstr_state);
  // A string variable ends the search even if its text is no number; an equate of the same name
  // isn't consulted then.
  if (const StringValue* v = lookup_string_var(g->string_vars, name, p.last_global_label))
    return strlit::value_as_number(*v);
  return lookup_name_value(g->name_values, name, p.last_global_label);
}

// The string variable a name operand names, if it is one.
std::optional<StringValue> string_var_of(Parser& p, const AsmExpr* x) {
  if (!p.setstr_state || !x) return std::nullopt;
  std::string n;
  if (x->kind == ExprKind::Symbol)
    n = std::string(x->name);
  else if (x->kind == ExprKind::LocalSymbol)
    n = local_name(x->name);
  else
    return std::nullopt;
  SetstrGuard g(*p.setstr_state);
  // Returns a copy, so the caller can work on the value after the guard is released.
  if (const StringValue* v = lookup_string_var(g->string_vars, n, p.last_global_label)) return *v;
  return std::nullopt;
}

// The string selector `a:b`: a character or an item of a string variable.
std::int64_t string_selector(Parser& p, const AsmExpr& x, const EvalContext* ctx,
                             AsmDiagnosticSink& sink) {
  // Tries the left side as an index into the variable on the right, then the reverse. Both
  // operands must be present, which ConstWalk::binary checks before calling. If neither reading
  // works the result is 0, not unknown.
  auto [lok, lv] = eval_const(p, *x.left, ctx, sink);
  Folded r;
  if (lok) {
    if (auto sv = string_var_of(p, x.right.get())) r = strlit::char_at(*sv, lv);
  }
  if (!r) {
    auto [rok, rv] = eval_const(p, *x.right, ctx, sink);
    if (rok) {
      if (auto sv = string_var_of(p, x.left.get())) r = strlit::item_as_number(*sv, rv);
    }
  }
  return r ? *r : 0;
}

// Easyrider's `::`: the expression's text read again as a string
// expression, whose value counts when every name in it is known.
Folded reread_list_text(Parser& p, const AsmExpr& x, const EvalContext* ctx,
                        AsmDiagnosticSink& sink) {
  // A text re-read for "::" may hold "::" again: the re-reading nests
  // only a few levels deep.
  static thread_local int reread_depth = 0;
  // The fifth nested reading gives up with no value. The range checks keep substr within the
  // source for an expression whose positions don't fit it.
  if (reread_depth >= 4 || x.start > x.end || x.end > p.source.size()) return std::nullopt;
  ++reread_depth;
  // Its destructor lowers the depth on each way out, including the early returns below.
  struct Leave {
    ~Leave() { --reread_depth; }
  } leave;
  const std::string_view text = p.source.substr(x.start, x.end - x.start);
  // The reading reports into a sink of its own, so its messages can be moved or dropped once the
  // outcome is known.
  AsmDiagnosticSink sub = error::new_sink(sink.policy);
  EvalTextResult res = eval_text(text, p.file_name, Dialect::Easyrider, {}, p.macro_names,
                                 p.setstr_state, p.last_global_label, ctx, sub);
  bool ok = !sub.has_errors;
  // An expression without a value would have entered the text as "0" or as its own name, so each
  // logged one is checked before the result is trusted.
  for (const AsmExpr& y : res.expressions)
    if (ok && !eval_const(p, y, ctx, sub).first) ok = false;
  if (!ok) {
    // Positions in the inner sink count from the start of the slice; shifting by x.start makes
    // them fit the whole source.
    error::absorb_shifted(sink, sub, x.start);
    return std::nullopt;
  }
  if (p.setstr_state) {
    // Locked only after the evaluation is over, because eval_text and eval_const take guards on
    // the same state.
    SetstrGuard g(*p.setstr_state);
    // A name that nobody knows was read as its own spelling, which would pass for a value; finding
    // one in the log makes the whole result unknown.
    for (const std::string& n : res.names)
      if (!lookup_string_var(g->string_vars, n, p.last_global_label) &&
          !lookup_name_value(g->name_values, n, p.last_global_label))
        return std::nullopt;
  }
  return strlit::value_as_number(res.value);
}

// A prefix operator, the high word or the low byte, applied to a value.
Folded fold_unary(const AsmExpr& x, Folded v) {
  if (!v) return v;
  // Bits above 32 are dropped first: 0x12345678 gives 0x1234, and -1 gives 0xFFFF.
  if (x.kind == ExprKind::HighWord) return (static_cast<std::uint64_t>(*v) & 0xFFFFFFFFu) >> 16;
  if (x.kind == ExprKind::LowByte) return *v & 0xFF;
  // Negating as unsigned makes the smallest 64-bit value wrap to itself, where signed negation
  // would be undefined.
  if (x.op == 0) return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(*v));
  if (x.op == 1) return ~*v;
  return std::nullopt;
}

// Binary operator `op` (0-15) applied to two values: arithmetic wraps,
// shifts see a value that fits 32 bits as signed, a compare is -1 or 0.
Folded fold_binary(std::uint8_t op, std::int64_t L, std::int64_t R) {
  // Addition, subtraction and multiplication go through these unsigned copies, since signed
  // overflow is undefined in C++.
  const auto uL = static_cast<std::uint64_t>(L), uR = static_cast<std::uint64_t>(R);
  // Used by the shifts only. 0xFFFFFFFF becomes -1, so a right shift fills with the sign of the
  // 32-bit value; a value with any higher bit set is left alone.
  const std::int64_t T =
      (uL >> 32) == 0 ? static_cast<std::int64_t>(static_cast<std::int32_t>(uL)) : L;
  switch (op) {
    case 0:
      return static_cast<std::int64_t>(uL + uR);
    case 1:
      return static_cast<std::int64_t>(uL - uR);
    case 2:
      return static_cast<std::int64_t>(uL * uR);
    case 3:
      if (R == 0) return std::nullopt;
      // The smallest value divided by -1 has no 64-bit result and would trap on some processors,
      // so it is answered without dividing.
      return (L == INT64_MIN && R == -1) ? INT64_MIN : L / R;
    case 4:
      if (R == 0) return std::nullopt;
      // Any remainder by -1 is 0, which also avoids the same overflow in the % operator.
      return R == -1 ? 0 : L % R;
    case 5:
      return L & R;
    case 6:
      return L | R;
    case 7:
      return L ^ R;
    case 8:
      // The count is compared as unsigned, so a negative one is huge and gives 0, like any count
      // of 32 or more.
      return uR >= 32 ? 0 : static_cast<std::int64_t>(static_cast<std::uint64_t>(T) << uR);
    case 9:
      return T >> (R < 0 ? 0 : R > 63 ? 63 : R);
    // The count is held to 0 through 63, the range C++ defines: -8 shifted by 100 gives -1, and a
    // negative count shifts nothing.
    case 10:
      // True is -1, all bits set, so that the bitwise operators and ~ also work on the results of
      // compares.
      return L == R ? -1 : 0;
    case 11:
      return L != R ? -1 : 0;
    case 12:
      return L > R ? -1 : 0;
    case 13:
      return L < R ? -1 : 0;
    case 14:
      return L >= R ? -1 : 0;
    case 15:
      return L <= R ? -1 : 0;
    default:
      return std::nullopt;
  }
}

// The walk over the tree, with an explicit stack: the tree's depth is the
// source's choice. A frame's stage counts the operands already worked out.
struct ConstWalk {
  struct Frame {
    // Borrowed, not owned: the tree has to outlive the walk.
    const AsmExpr* e;
    int stage = 0;
  };
  Parser& p;
  const EvalContext* ctx;
  AsmDiagnosticSink& sink;
  std::vector<Frame> stack;
  // Each finished frame leaves exactly one entry, also when its value is unknown, so operands can
  // be taken back by position.
  std::vector<Folded> results;

  // The frame's expression is done with value `v`.
  void done(Folded v) {
    results.push_back(v);
    // Popping ends the life of the frame that the caller's reference names, which is why callers
    // return straight after done.
    stack.pop_back();
  }
  Folded take() {
    const Folded v = results.back();
    results.pop_back();
    return v;
  }
  // Pushes the frame's next operand; false when all are worked out.
  bool descend(Frame& f, int operands) {
    if (f.stage == operands) return false;
    const AsmExpr* next = f.stage == 0 ? f.e->left.get() : f.e->right.get();
    // Must come before the push: push_back may move the stack's storage and leave f dangling.
    ++f.stage;
    stack.push_back({next});
    return true;
  }
  void binary(Frame& f);
  void step();
  Folded run(const AsmExpr& e);
};

void ConstWalk::binary(Frame& f) {
  const AsmExpr& x = *f.e;
  if (!x.left || !x.right) return done(std::nullopt);
  // Both special operators are caught before their operands are walked, since they need the
  // operand's name or source text and not just its number.
  if (x.op == 16) return done(string_selector(p, x, ctx, sink));
  if (x.op == 18) return done(reread_list_text(p, x, ctx, sink));
  if (x.op > 15) return done(std::nullopt);
  // Returns after each push; step comes back to this frame when the operand is done, until both
  // are worked out.
  if (descend(f, 2)) return;
  // The right operand was pushed last, so it comes off first. For 7-2 the results hold 7 and 2,
  // and the order matters for the subtraction.
  const Folded r = take();
  const Folded l = take();
  done(l && r ? fold_binary(x.op, *l, *r) : std::nullopt);
}

void ConstWalk::step() {
  Frame& f = stack.back();
  const AsmExpr& x = *f.e;
  switch (x.kind) {
    case ExprKind::Int:
      return done(x.int_value);
    case ExprKind::Symbol:
      return done(numeric_value(p, x.name));
    case ExprKind::LocalSymbol:
      return done(numeric_value(p, local_name(x.name)));
    case ExprKind::Unary:
    case ExprKind::HighWord:
    case ExprKind::LowByte:
      if (descend(f, 1)) return;
      return done(fold_unary(x, take()));
    case ExprKind::Binary:
      return binary(f);
    default:
      return done(std::nullopt);
  }
}

Folded ConstWalk::run(const AsmExpr& e) {
  stack.push_back({&e});
  while (!stack.empty()) step();
  return results.empty() ? std::nullopt : results.back();
}

}  // namespace

// With a context, an absolute value from the full evaluator wins. Otherwise the walk tries what is
// known while parsing. On failure the flag is false and the number is 0, so callers must look at
// the flag.
std::pair<bool, std::int64_t> eval_const(Parser& p, const AsmExpr& e, const EvalContext* ctx,
                                         AsmDiagnosticSink& sink) {
  if (ctx) {
    const AsmValue v = expr::evaluate(*ctx, e);
    if (v.is_absolute()) return {true, v.value};
  }
  ConstWalk walk{p, ctx, sink, {}, {}};
  const Folded r = walk.run(e);
  return r ? std::pair{true, *r} : std::pair{false, std::int64_t{0}};
}

namespace {

// Text of the form [name] is replaced by that string variable's text. If there is no such
// variable, the text is used with its brackets.
std::string operand_text(Parser& p, std::string_view text) {
  if (auto name = strip_brackets(text, p.source); name && p.setstr_state) {
    SetstrGuard g(*p.setstr_state);
    if (const StringValue* v = lookup_string_var(g->string_vars, *name, p.last_global_label))
      return strlit::text_of(*v);
  }
  return std::string(text);
}

bool is_local_name(const Parser& p, std::string_view n) {
  if (!n.empty() && n[0] == '.') return true;
  if (p.on(syn::kTurbo) && n.size() >= 2 && n.substr(0, 2) == "@@") return true;
  return symbol::is_numeric_local(n);
}

}  // namespace

// Returns 1 for true, 0 for false and 2 when the answer can't be settled while parsing.
std::uint8_t eval_condition(Parser& p, const Condition& c, AsmDiagnosticSink& sink) {
  switch (c.tag) {
    case cond_tag::kDefined:
    case cond_tag::kNotDefined: {
      std::string_view name = c.text;
      const bool local = is_local_name(p, name);
      // A local name belongs to a scope, and while that scope is pending there is no key to look
      // it up with.
      if (local && p.scope_pending) return 2;
      // The label tables are searched without the leading dot, whereas the shared lookups below
      // get the text as written.
      if (!name.empty() && name[0] == '.') name.remove_prefix(1);
      NameKey k;
      k.name = std::string(name);
      if (local) {
        k.scoped = true;
        k.scope = p.label_scope;
      }
      // Has to run before both label tables are read.
      settle_labels(p);
      bool defined = p.labels_defined.contains(k);
      if (!defined && p.setstr_state) {
        SetstrGuard g(*p.setstr_state);
        defined = lookup_string_var(g->string_vars, c.text, p.last_global_label) ||
                  lookup_name_value(g->name_values, c.text, p.last_global_label);
      }
      // A label seen but not yet counted as defined leaves the question open rather than answering
      // no.
      if (!defined && p.labels_seen.contains(k)) return 2;
      // Comparing the two flags serves both tags: for the negated one, an undefined name gives
      // false == false, hence 1.
      return (c.tag == cond_tag::kDefined) == defined ? 1 : 0;
    }
    case cond_tag::kMacroDefined:
    case cond_tag::kMacroNotDefined: {
      const std::string u = upper_ascii(c.text);
      // register_macro_name puts a name here when its definition isn't certain, so this test comes
      // before the one for known names.
      if (p.macros_defined.contains(u)) return 2;
      const bool known = p.macro_names && p.macro_names->contains(u);
      return (c.tag == cond_tag::kMacroDefined) == known ? 1 : 0;
    }
    case cond_tag::kTextEqual:
    case cond_tag::kTextDiffer: {
      const bool eq = operand_text(p, c.text) == operand_text(p, c.text2);
      return (c.tag == cond_tag::kTextEqual) == eq ? 1 : 0;
    }
    case cond_tag::kBlank:
    case cond_tag::kNotBlank: {
      const std::string t = operand_text(p, c.text);
      const bool blank = trim(t).empty();
      return (c.tag == cond_tag::kBlank) == blank ? 1 : 0;
    }
    default: {
      if (!c.expr) return 2;
      // Passing no context limits the answer to names whose values are known during parsing.
      const auto [ok, v] = eval_const(p, *c.expr, nullptr, sink);
      if (!ok) return 2;
      bool r = false;
      switch (c.tag) {
        case cond_tag::kZero:
          r = v == 0;
          break;
        case cond_tag::kNonZero:
          r = v != 0;
          break;
        case cond_tag::kPositive:
          r = v > 0;
          break;
        case cond_tag::kNonNegative:
          r = v >= 0;
          break;
        case cond_tag::kNegative:
          r = v < 0;
          break;
        case cond_tag::kNonPositive:
          r = v <= 0;
          break;
        default:
          return 2;
      }
      return r ? 1 : 0;
    }
  }
}

EvalTextResult eval_text(std::string_view text, std::string_view file_name, Dialect dialect,
                         std::vector<std::pair<std::string, std::uint8_t>> aliases,
                         MacroNames macro_names, SharedStateHandle cell, std::string_view scope,
                         const EvalContext* ctx, AsmDiagnosticSink& sink) {
  const DialectProfile profile = dialect::profile_for(dialect);
  AsmLexer lx = lexer::make(text, file_name, profile.options);
  std::vector<AsmToken> tokens = lexer::tokenize(lx, sink);
  Parser p = new_parser(std::move(tokens), file_name, text, profile.syntax, std::move(aliases),
                        std::move(macro_names));
  // Without a cell the parser keeps whatever state new_parser gave it.
  if (cell) p.setstr_state = cell;
  p.last_global_label = std::string(scope);
  // Turns the logs on; name_value and the expression parsers fill them only when this is set.
  p.string_query_log.emplace();
  StringValue value = StringValue::bytes({});
  auto joined = [&] {
    StringValue v = StringValue::bytes({});
    strlit::append_value(v, parse_string_term(p, ctx, sink));
    while (accept(p, K::Plus)) strlit::append_value(v, parse_string_term(p, ctx, sink));
    return v;
  };
  value = joined();
  // Comma-separated parts are all appended to one value, and a comma at the end of the text adds
  // nothing.
  while (accept(p, K::Comma)) {
    if (ends_line(current(p))) break;
    strlit::append_value(value, joined());
  }
  // The exchange clears the flag as it reads it, so one poisoning is reported once even though the
  // state is shared.
  if (p.setstr_state && p.setstr_state->poisoned_seen.exchange(false)) {
    error::emit(sink, error::make_error(DC::Internal, file_name, 0, 0,
                                        "internal: SETSTR state lock was poisoned"));
  }
  EvalTextResult r;
  r.value = std::move(value);
  // The logs belong to the local parser and are moved out before it is destroyed.
  r.names = std::move(p.string_query_log->names);
  r.expressions = std::move(p.string_query_log->expressions);
  return r;
}

StringValue eval_text_string(std::string_view text, std::string_view file_name, Dialect dialect,
                             std::vector<std::pair<std::string, std::uint8_t>> aliases,
                             MacroNames macro_names, SharedStateHandle cell, std::string_view scope,
                             const EvalContext* ctx, AsmDiagnosticSink& sink) {
  return eval_text(text, file_name, dialect, std::move(aliases), std::move(macro_names),
                   std::move(cell), scope, ctx, sink)
      .value;
}

void register_macro_name(Parser& p, bool in_macro_body, std::string_view name) {
  // A name with a backslash or @ is not registered, nor is anything while dead_depth is above
  // zero.
  if (name.empty() || p.dead_depth > 0 || name.find('\\') != std::string_view::npos ||
      name.find('@') != std::string_view::npos)
    return;
  const std::string u = upper_ascii(name);
  auto add_shared = [&] {
    if (p.macro_names && p.macro_names->contains(u)) return;
    // The set is shared, so a new one is built and swapped in; other holders of the old pointer
    // keep seeing the names they had.
    auto copy = std::make_shared<KnownNames>(p.macro_names ? *p.macro_names : KnownNames{});
    copy->insert(u);
    p.macro_names = std::move(copy);
  };
  static constexpr std::string_view kTakeover[] = {
      "POP",   "RUN",    "PUSH",   "XDEF",   "FAIL",    "ALIGN",   "ENTRY",   "GLOBL",
      "ERROR", "POPALL", "GLOBAL", "EXPORT", "PUSHALL", "BSSLONG", "TXTLONG", "DATLONG"};
  // A definition inside a macro body takes effect only on expansion, so the name is marked
  // uncertain. Only the words in kTakeover become known at once.
  if (in_macro_body) {
    p.macros_defined.insert(u);
    for (std::string_view w : kTakeover)
      if (w == u) add_shared();
    return;
  }
  // Outside any deferred block the definition is certain, so an earlier uncertain mark is removed.
  if (p.deferred_depth == 0) {
    add_shared();
    p.macros_defined.erase(u);
    return;
  }
  // This test must precede add_shared, which would make the name known and so leave the uncertain
  // mark out.
  if (!(p.macro_names && p.macro_names->contains(u))) p.macros_defined.insert(u);
  add_shared();
}

void register_opsyn(Parser& p, bool in_macro_body, std::string_view new_word,
                    std::string_view old_word) {
  if (new_word.empty() || p.dead_depth > 0 || new_word.find('\\') != std::string_view::npos) return;
  const std::string u = upper_ascii(new_word);
  // Runs even when no alias is added below, so a word has at most one alias and an uncertain or
  // empty redefinition just drops the old one.
  std::erase_if(p.opsyn_aliases, [&](const auto& e) { return e.first == u; });
  if (in_macro_body || p.deferred_depth > 0 || old_word.empty()) return;
  p.opsyn_aliases.emplace_back(u, upper_ascii(old_word));
}

// False means the macro is refused. Without the strict flag, a dialect lacking macros only gets a
// diagnostic through policy and the macro is accepted.
bool check_macros_allowed(Parser& p, AsmDiagnosticSink& sink, std::uint32_t s, std::uint32_t e) {
  if (p.on(syn::kNoMacros)) {
    const std::string m = "this dialect does not support macros (DR AS68 / Alcyon)";
    if (!p.on(syn::kStrict)) {
      policy(sink, p, DC::ParserHeuristic, s, e, m);
      return true;
    }
    err(sink, p, DC::ParserHeuristic, s, e, m);
    return false;
  }
  if (p.on(syn::kStrict) && p.on(syn::kTurbo)) {
    err(sink, p, DC::ParserHeuristic, s, e,
        "Turbo Assembler does not support macros (--strict-dialect)");
    return false;
  }
  return true;
}

std::optional<std::string_view> strip_brackets(std::string_view text, std::string_view source) {
  // Three characters is the least that can hold a name, so [] doesn't match.
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return std::nullopt;
  // The byte before the text may be read only if the text lies inside the source and past its
  // first byte. A quote there means the brackets are part of a string.
  if (!source.empty() && text.data() > source.data() &&
      text.data() < source.data() + source.size()) {
    const char before = *(text.data() - 1);
    if (before == '"' || before == '\'') return std::nullopt;
  }
  return trim(text.substr(1, text.size() - 2));
}

}  // namespace asm_core::parser
