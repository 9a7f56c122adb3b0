// The directive table and the operand readers of the directives: data and
// strings, storage, alignment, sections and ELF symbol attributes, offset
// counters, symbol lists, files, processor and options, messages, equates
// and register equates, argument frames, PRINT, macro, OPSYN, IRP and
// SETSTR operands, the repeat and conditional blocks.
#include "parser/directives.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "asm-core/ast.hpp"
#include "asm-core/macro.hpp"

namespace asm_core::parser {
namespace {

using DC = DiagnosticCategory;

std::unique_ptr<AsmExpr> box(AsmExpr e) {
  return std::make_unique<AsmExpr>(std::move(e));
}
std::unique_ptr<AsmExpr> expr(Parser& p, AsmDiagnosticSink& sink) {
  return box(parse_binary(p, 0, sink));
}
// The number takes the span of the token the parser stands on, so a message about a value the
// source did not write still points at the directive's line.
std::unique_ptr<AsmExpr> lit(Parser& p, std::int64_t v) {
  return box(number_at(v, current(p)));
}

// ", x": the comma is consumed; x only when the line goes on.
std::unique_ptr<AsmExpr> comma_expr(Parser& p, AsmDiagnosticSink& sink) {
  // Null stands for two cases, no comma and a comma at the end of the line; callers treat both as
  // an operand left out.
  if (!accept(p, K::Comma)) return nullptr;
  if (ends_line(current(p))) return nullptr;
  return expr(p, sink);
}

// Surplus operands are parsed, not skipped, so errors inside them are still reported and the
// parser ends up behind them.
void drop_more(Parser& p, AsmDiagnosticSink& sink) {
  while (accept(p, K::Comma)) {
    if (ends_line(current(p))) break;
    (void)parse_binary(p, 0, sink);
  }
}

// Size codes are 0 for byte, 1 for word and 2 for long; 255 means that no size was written, and
// then the directive's own default holds.
std::uint8_t size_or(const Word& w, std::uint8_t d) {
  return w.size == 255 ? d : w.size;
}

// Speaks up only for version 0, so a caller may call it without testing the dialect.
void note_not_in_genst1(Parser& p, AsmDiagnosticSink& sink, std::string_view word) {
  if (p.byte(syn::kDevpacVersion) != 0) return;
  policy_at(sink, p, DC::DirectiveIgnored, current(p),
            fmt::format("{} is not in GenST v1 (Devpac ST v1)", word));
}

// Versions 0 and 1 both lack the word. The span is passed in because the caller may want to point
// at something other than the current token.
void note_requires_genst3(Parser& p, AsmDiagnosticSink& sink, std::uint32_t s, std::uint32_t e,
                          std::string_view word) {
  const std::uint8_t v = p.byte(syn::kDevpacVersion);
  if (v != 0 && v != 1) return;
  policy(sink, p, DC::DirectiveIgnored, s, e,
         fmt::format("{} requires GenST3 (--dialect=devpac3)", word));
}

// Quoted text can arrive as a String token or as an Integer token that was written in quotes, so
// both are tested.
bool current_is_quoted(const Parser& p) {
  return current(p).kind == K::String || token_is_quoted(p, current(p), false);
}

// The name is looked up as it is given, so the caller passes it in upper case.
bool macro_named(const Parser& p, std::string_view upper) {
  return p.macro_names && p.macro_names->contains(std::string(upper));
}

void skip(Parser& p, AsmStatement& out) {
  skip_to_end_of_line(p);
  out.kind = stmt_kind::kNone;
}

// The token is taken before the skip, so the error points at the first operand and not at the end
// of the line.
void not_recognised(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out) {
  const AsmToken& t = current(p);
  skip_to_end_of_line(p);
  err_at(sink, p, DC::SyntaxError, t, "instruction not recognised");
  out.kind = stmt_kind::kNone;
}

// --- Data ---------------------------------------------------------------

void push_bytes(DataList& items, const std::string& bytes, const AsmToken& t) {
  // Going through unsigned char keeps bytes from 0x80 up as 128 to 255; a signed char would make
  // them negative. A byte the list will not hold as a plain number is added as an expression.
  for (unsigned char c : bytes) {
    if (!items.push_number(c)) items.push(number_at(c, t));
  }
}

// A data line's list, its width set from the size code.
DataList& data_list(AsmStatement& out, std::uint8_t size) {
  // Bytes get width 1, words 2 and longs 4. Any other code gives width 0, which push_negated
  // refuses, so such values stay expressions.
  DataList& items = out.data_payload();
  items.set_width(size == 0 ? 1 : size == 1 ? 2 : size == 2 ? 4 : 0);
  return items;
}

// A negated number that the width's signed range holds is written as its
// two's complement, with no word from the writer: held as those bytes, like
// a plain number, it needs no expression kept. False when it is not one.
// The number -n as an item of the list's width, when it fits one.
bool push_negated(DataList& items, std::int64_t n) {
  // With width 1, n may go up to 128: -1 is stored as 255 and -128 as 128, while 129 is refused
  // and left to the expression path. The subtraction is done unsigned, where wrapping is defined,
  // and the mask then cuts the result to the width.
  const std::uint32_t width = items.width();
  if (width == 0 || width > 4 || n < 0 || n > (std::int64_t{1} << (8 * width - 1))) return false;
  const std::uint64_t mask = (std::uint64_t{1} << (8 * width)) - 1;
  return items.push_number((std::uint64_t{0} - static_cast<std::uint64_t>(n)) & mask);
}

// Catches a negated literal that came through the expression parser. Anything with a second
// operand, another operator or a left side that is not a plain number is refused and stays an
// expression.
bool push_negated_number(DataList& items, const AsmExpr& e) {
  if (e.kind != ExprKind::Unary || e.op != 0 || e.right || !e.left || e.left->kind != ExprKind::Int)
    return false;
  return push_negated(items, e.left->int_value);
}

// Reads items up to the end of the line. Short paths take strings, single numbers and negated
// numbers without building an expression, and the last branch handles the rest. For long data
// tables this saves an allocation or a tree per item.
void parse_data_list(Parser& p, std::uint8_t size, AsmDiagnosticSink& sink, AsmStatement& out) {
  out.kind = stmt_kind::kDataConstants;
  out.size = size;
  DataList& items = data_list(out, size);
  for (;;) {
    const AsmToken& t = current(p);
    // A star where an item should begin ends the list, as does the closing brace of a genpc block,
    // which has to be left for the block reader.
    if (t.kind == K::Star || ends_line(t) || (p.on(syn::kGenpc) && t.kind == K::RBrace)) break;
    if (t.kind == K::String) {
      push_bytes(items, decode_string_token(p, t.text, t.start, t.end, sink), t);
      advance(p);
    } else if (size == 0 && t.kind == K::Integer && token_is_quoted(p, t, true) &&
               decode_char_literal(token_source(p, t)).size() > 1) {
      // Only byte lists spread a quoted literal over several items, and only if it decodes to more
      // than one character; a single one is read as the number it stands for.
      push_bytes(items, decode_char_literal(token_source(p, t)), t);
      advance(p);
    } else if (t.kind == K::Integer && (peek(p, 1).kind == K::Comma || ends_line(peek(p, 1))) &&
               items.push_number(t.int_value)) {
      // A number alone in its item is the expression it would make.
      advance(p);
    } else if (t.kind == K::Minus && !p.on(syn::kEasyrider) && peek(p, 1).kind == K::Integer &&
               (peek(p, 2).kind == K::Comma || ends_line(peek(p, 2))) &&
               push_negated(items, static_cast<std::int64_t>(peek(p, 1).int_value))) {
      // So is a negated number: the negation of the number it holds. The
      // number is a token of the list already.
      ++p.pos;
      advance(p);
    } else [[unlikely]] {
      const std::uint64_t before = p.pos;
      AsmExpr e = parse_binary(p, 0, sink);
      // Something like a parenthesised negative number can still reduce to a negated literal here,
      // and is then stored as compactly as on the short path.
      if (!push_negated_number(items, e)) items.push(std::move(e));
      // If the expression parser consumed nothing, trying again would give the same result, so the
      // list ends.
      if (p.pos == before) break;
    }
    if (!accept(p, K::Comma)) break;
  }
}

// ASCIIL puts a length byte before each string, the other forms a zero after it: "abc" becomes 3,
// a, b, c or a, b, c, 0. With several operands this is done for each string by itself.
void parse_strings(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, bool asciil) {
  out.kind = stmt_kind::kDataConstants;
  out.size = 0;
  DataList& items = data_list(out, 0);
  for (;;) {
    const AsmToken& t = current(p);
    std::string bytes;
    if (t.kind == K::String) {
      bytes = decode_string_token(p, t.text, t.start, t.end, sink);
    } else if (t.kind == K::Integer && token_is_quoted(p, t, false)) {
      bytes = decode_char_literal(token_source(p, t));
    } else {
      policy_at(sink, p, DC::ParserHeuristic, t,
                asciil ? "expected string after ASCIIL" : "expected string after .string/.asciz");
      // A terminated form without any string still produces its zero byte. Once items exist, a bad
      // operand adds nothing more.
      if (!asciil && items.empty()) items.push_number(0);
      return;
    }
    advance(p);
    // The length has one byte to fit in, so it is held to 255.
    if (asciil) items.push_number(std::min<std::size_t>(bytes.size(), 255));
    push_bytes(items, bytes, t);
    if (!asciil) items.push_number(0);
    if (!accept(p, K::Comma)) return;
  }
}

// Items have the form "#count,value.size", with count and size optional. For "#4,0.l" the count is
// 4, the value 0 and the size 2; a size written on one item does not carry over to the next.
void parse_init_list(Parser& p, std::uint8_t default_size, AsmDiagnosticSink& sink,
                     AsmStatement& out) {
  out.kind = stmt_kind::kInit;
  out.size = default_size;
  while (!ends_line(current(p)) && !(p.on(syn::kGenpc) && current(p).kind == K::RBrace)) {
    InitItem item;
    item.size = default_size;
    if (accept(p, K::Hash)) {
      AsmExpr c = parse_binary(p, 0, sink);
      // Only a literal count is stored in the item; any other expression leaves 0.
      item.count = c.kind == ExprKind::Int ? static_cast<std::int32_t>(c.int_value) : 0;
      accept(p, K::Comma);
    }
    const std::uint64_t before = p.pos;
    item.value = parse_binary(p, 0, sink);
    if (current(p).kind == K::Dot) {
      advance(p);
      if (current(p).kind == K::Identifier) {
        const std::string_view l = current(p).text;
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(l[0])));
        // One letter b gives byte and one letter l gives long, in either case; every other suffix
        // means word.
        item.size = l.size() == 1 && c == 'b' ? 0 : l.size() == 1 && c == 'l' ? 2 : 1;
        advance(p);
      } else {
        err_at(sink, p, DC::SyntaxError, current(p), "expected identifier");
        item.size = 1;
      }
    }
    out.payload().init_items.push_back(std::move(item));
    // The position is measured from the value, after any count, so an item whose value consumed
    // nothing ends the list.
    if (!accept(p, K::Comma) || p.pos == before) break;
  }
}

// "4" alone reserves four bytes, as DS.B 4 would. "4,7" becomes a fill with the count in value,
// the unit size 1 in value2 and the fill value in value3, the same layout that read_gas_fill
// produces.
void parse_space(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out) {
  auto count = expr(p, sink);
  if (!accept(p, K::Comma)) {
    out.kind = stmt_kind::kDefineStorage;
    out.size = 0;
    out.set_value(std::move(count));
    return;
  }
  out.kind = stmt_kind::kFill;
  out.set_value(std::move(count));
  out.payload().value3 = expr(p, sink);
  out.payload().value2 = lit(p, 1);
}

// The two numbers after the path are kept in the order written. The second is read only if the
// first is there, so value2 does not occur without value.
void parse_incbin(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out) {
  out.kind = stmt_kind::kIncbin;
  out.set_name(parse_file_path(p, sink, "INCBIN", true));
  if (accept(p, K::Comma)) {
    if (!ends_line(current(p))) out.set_value(expr(p, sink));
    if (out.value() && accept(p, K::Comma) && !ends_line(current(p)))
      out.payload().value2 = expr(p, sink);
  }
}

// --- Symbols ------------------------------------------------------------

std::string_view placeholder_text(const AsmToken& t) {
  // Names are stored as views, so a placeholder needs text that outlives the parse; these literals
  // do. An argument number above 9 is shown as "\\0".
  static constexpr std::string_view kArgs[] = {"\\0", "\\1", "\\2", "\\3", "\\4",
                                               "\\5", "\\6", "\\7", "\\8", "\\9"};
  if (t.kind == K::MacroSpecial) return "\\@";
  return kArgs[t.aux <= 9 ? t.aux : 0];
}

void parse_symbol_list(Parser& p, AsmDiagnosticSink& sink, std::uint8_t mode, AsmStatement& out) {
  // The mode is added to the XDEF kind: 0 gives XDEF, 1 XREF and 2 WEAK. The three kinds must
  // therefore stay next to each other and in this order.
  out.kind = static_cast<std::uint8_t>(stmt_kind::kXdef + mode);
  if (ends_line(current(p))) return;
  for (;;) {
    const AsmToken& t = current(p);
    if (t.kind == K::Identifier) {
      out.payload().names.push_back(t.text);
      advance(p);
    } else if (t.kind == K::Integer && peek(p, 1).kind == K::Colon &&
               peek(p, 2).kind == K::Identifier) {
      // A form such as "4:name" is accepted, and the number and colon are dropped.
      out.payload().names.push_back(peek(p, 2).text);
      advance(p);
      advance(p);
      advance(p);
    } else if (t.kind == K::MacroSpecial || t.kind == K::MacroArg) {
      // Inside a macro body a name may be a placeholder. The placeholder's text stands for the
      // name, and an identifier right behind it is consumed without being kept.
      out.payload().names.push_back(placeholder_text(t));
      advance(p);
      if (current(p).kind == K::Identifier) advance(p);
    } else {
      err_at(sink, p, DC::SyntaxError, t, "expected identifier");
      // An empty entry keeps the place of the bad operand. The token is not consumed, so the list
      // goes on only if a comma stands here.
      out.payload().names.emplace_back();
    }
    if (!accept(p, K::Comma)) return;
  }
}

// Unlike parse_symbol_list it lets commas repeat or stand at the end without a message, and stops
// at the first operand that is no name.
void parse_gas_name_list(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out) {
  for (;;) {
    while (accept(p, K::Comma)) {
    }
    const AsmToken& t = current(p);
    if (ends_line(t)) return;
    if (t.kind == K::Identifier) {
      out.payload().names.push_back(t.text);
      advance(p);
    } else if (t.kind == K::Dot) {
      const AsmToken& n = peek(p, 1);
      if (n.kind != K::Identifier) {
        err_at(sink, p, DC::SyntaxError, n, "expected symbol name after '.'");
        return;
      }
      // The slice runs from the dot to the end of the word, so the name keeps its dot.
      out.payload().names.push_back(source_slice(p, t.start, n.end));
      advance(p);
      advance(p);
    } else {
      err_at(sink, p, DC::SyntaxError, t, "expected symbol name");
      return;
    }
    if (current(p).kind != K::Comma) return;
  }
}

// Commas are optional, and the first token that is no name ends the list quietly. The names are
// owned strings because a dotted one is put together here and has no view to refer to.
std::vector<std::string> parse_local_names(Parser& p) {
  std::vector<std::string> names;
  for (;;) {
    const AsmToken& t = current(p);
    if (t.kind == K::Identifier) {
      names.emplace_back(t.text);
      advance(p);
    } else if (t.kind == K::Comma) {
      advance(p);
    } else if (t.kind == K::Dot) {
      advance(p);
      if (current(p).kind == K::Identifier) {
        names.push_back("." + std::string(current(p).text));
        advance(p);
      }
    } else {
      return names;
    }
  }
}

// Returns the name with its leading dot if it has one. On an error an empty view is returned and
// nothing is consumed, so the caller goes on at the same token.
std::string_view parse_symbol_name(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& t = current(p);
  if (t.kind == K::Identifier) {
    advance(p);
    return t.text;
  }
  if (t.kind == K::Dot) {
    const AsmToken& n = peek(p, 1);
    if (n.kind == K::Identifier) {
      advance(p);
      advance(p);
      return source_slice(p, t.start, n.end);
    }
    err_at(sink, p, DC::SyntaxError, n, "expected symbol name");
    return {};
  }
  err_at(sink, p, DC::SyntaxError, t, "expected identifier");
  return {};
}

bool is_piece(const AsmToken& t) {
  return t.kind == K::Identifier || t.kind == K::MacroSpecial || t.kind == K::MacroArg;
}

// Joins names that mix text and macro placeholders, as "foo\\1_end", into one slice of the source.
// Pieces belong together only while each one starts where the last one ended, so a blank ends the
// name: "foo \\1" gives "foo".
std::string_view parse_glued_name(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& t = current(p);
  if (!is_piece(t) && !(t.kind == K::Dot && is_piece(peek(p, 1)))) {
    err_at(sink, p, DC::SyntaxError, t, "expected identifier");
    return {};
  }
  if (t.kind == K::Dot) advance(p);
  std::uint32_t end = current(p).end;
  advance(p);
  while (is_piece(current(p)) && current(p).start == end) {
    end = current(p).end;
    advance(p);
  }
  return source_slice(p, t.start, end);
}

// Returns one side of a text comparison or a blank test. An operand that is missing gives an empty
// view and consumes nothing, so "IFC ,x" compares an empty text with "x".
std::string_view parse_compare_operand(Parser& p) {
  const AsmToken& t = current(p);
  if (t.kind == K::Identifier || t.kind == K::String) {
    advance(p);
    return t.text;
  }
  if (t.kind == K::Integer) {
    advance(p);
    if (token_is_quoted(p, t, true)) {
      const std::string_view s = token_source(p, t);
      // The source of a quoted literal includes both quotes, so one character is cut at each end.
      // An unquoted number is consumed and counts as empty.
      return s.substr(1, s.size() - 2);
    }
    return {};
  }
  if (t.kind == K::LBracket) {
    advance(p);
    accept(p, K::Dot);
    accept(p, K::Identifier);
    const AsmToken& close = current(p);
    if (close.kind == K::RBracket) advance(p);
    // A bracketed operand is returned with its brackets. If the closing one is missing, the slice
    // still runs to the end of the token found in its place.
    return source_slice(p, t.start, close.end);
  }
  return {};
}

// --- Sections and symbol attributes ------------------------------------

void parse_section_operands(Parser& p, AsmDiagnosticSink& sink, bool dotted, AsmStatement& out) {
  // Reads up to four operands in order: name, type, a flag word and a start value. Each comma
  // decides whether the next one is looked for, so a plain "SECTION name" returns early with the
  // other fields untouched.
  out.kind = stmt_kind::kSection;
  out.flag = dotted ? 1 : 0;
  const AsmToken& t = current(p);
  if (t.kind == K::Identifier || t.kind == K::String) {
    out.set_name(t.text);
    advance(p);
  } else if (t.kind == K::Integer) {
    // A numeric name is consumed, but the statement's name stays unset.
    advance(p);
  } else if (t.kind == K::Dot) {
    advance(p);
    // A dotted name is gathered from pieces that touch, so ".text.hot-a" is one name. A blank
    // after the first dot leaves the name empty.
    if (current(p).kind == K::Identifier && glued(t, current(p))) {
      std::uint32_t end = current(p).end;
      advance(p);
      while ((current(p).kind == K::Identifier || current(p).kind == K::Minus ||
              current(p).kind == K::Dot) &&
             current(p).start == end) {
        end = current(p).end;
        advance(p);
      }
      out.set_name(source_slice(p, t.start, end));
    }
  } else if (!ends_line(t)) {
    err_at(sink, p, DC::SyntaxError, t, "expected identifier");
  }
  if (!accept(p, K::Comma)) return;
  const AsmToken& ty = current(p);
  if (ty.kind == K::Identifier || ty.kind == K::String) {
    out.payload().name2 = ty.text;
    advance(p);
  } else if (ty.kind == K::Integer) {
    // Types given by number are turned into words: 0 code, 1 data, 2 bss. Another number gives an
    // empty type.
    out.payload().name2 = ty.int_value == 0   ? "code"
                          : ty.int_value == 1 ? "data"
                          : ty.int_value == 2 ? "bss"
                                              : "";
    advance(p);
  } else if (ty.kind == K::Minus) {
    advance(p);
    // The lexer delivers -1 as two tokens; together they mean data.
    if (current(p).kind == K::Integer && current(p).int_value == 1) {
      out.payload().name2 = "data";
      advance(p);
    }
  }
  if (!accept(p, K::Comma)) return;
  const AsmToken& fl = current(p);
  if (fl.kind == K::Identifier) {
    std::string_view word = fl.text;
    // A leading "@" or "%" is not part of the word, so "@nobits" and "NOBITS" mean the same.
    if (!word.empty() && (word[0] == '@' || word[0] == '%')) word.remove_prefix(1);
    const std::string u = upper_ascii(word);
    if (u == "NOBITS") out.flag2 = 1;
    if (u == "PROGBITS") out.flag3 = 1;
    // An unknown flag word is not consumed here, which leaves it for the caller's check of the
    // line end.
    if (out.flag2 || out.flag3) advance(p);
  }
  if (accept(p, K::Comma)) out.set_value(expr(p, sink));
}

void parse_type_directive(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out) {
  out.kind = stmt_kind::kSymbolType;
  out.set_name(parse_symbol_name(p, sink));
  accept(p, K::Comma);
  const AsmToken& t = current(p);
  std::string_view word;
  // The span of the kind word is kept, because the token has been consumed by the time the word is
  // judged.
  std::uint32_t ws = t.start, we = t.end;
  if (t.kind == K::Identifier) {
    word = t.text;
    if (!word.empty() && word[0] == '@') word.remove_prefix(1);
    advance(p);
  } else if (t.kind == K::Hash) {
    advance(p);
    if (current(p).kind != K::Identifier) {
      out.flag = 0;
      return;
    }
    word = current(p).text;
    ws = current(p).start;
    we = current(p).end;
    advance(p);
  } else if (t.kind == K::String) {
    word = t.text;
    advance(p);
  } else {
    err_at(sink, p, DC::SyntaxError, t, "expected @function or @object after .type");
    out.flag = 0;
    return;
  }
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The result is 2 for a function, 1 for an object and 0 for no type, the values ELF uses for
  // them. The number written as text is accepted too.
  if (lower == "function" || lower == "stt_func" || lower == "2") {
    out.flag = 2;
  } else if (lower == "object" || lower == "stt_object" || lower == "1") {
    out.flag = 1;
  } else {
    policy(sink, p, DC::SyntaxError, ws, we,
           fmt::format("unrecognised .type kind '{}', defaulting to STT_NOTYPE", lower));
    out.flag = 0;
  }
}

// --- Processor and options ---------------------------------------------

std::optional<std::uint8_t> cpu_code(std::string_view u) {
  // The argument must be in upper case already. Several names share a code: 68000 and 68008 are
  // both 0, and the ColdFire names are all 6.
  static constexpr std::pair<std::string_view, std::uint8_t> kNames[] = {
      {"68000", 0},  {"68008", 0},  {"68010", 1},  {"68020", 2},  {"68030", 3},  {"68040", 4},
      {"68060", 5},  {"M68000", 0}, {"M68010", 1}, {"M68020", 2}, {"M68030", 3}, {"M68040", 4},
      {"M68060", 5}, {"CF", 6},     {"CFV4E", 6},  {"CF5208", 6}, {"CF548X", 6}, {"COLDFIRE", 6}};
  for (const auto& [n, c] : kNames)
    if (n == u) return c;
  return std::nullopt;
}

std::uint8_t parse_cpu_operand(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& t = current(p);
  if (t.kind == K::Integer) {
    advance(p);
    // A processor given as a number is turned into text, so that "68020" and "M68020" go through
    // the same table and get the same code, 2.
    const std::string n = fmt::format("{}", t.int_value);
    if (auto c = cpu_code(n)) return *c;
    err_at(sink, p, DC::SyntaxError, t, fmt::format("unknown CPU target '{}'", n));
    // After an error the code is 0, the same as for 68000, so the statement stays usable.
    return 0;
  }
  if (t.kind == K::Identifier) {
    advance(p);
    const std::string u = upper_ascii(t.text);
    if (auto c = cpu_code(u)) return *c;
    err_at(sink, p, DC::SyntaxError, t, fmt::format("unknown CPU target '{}'", u));
    return 0;
  }
  // A missing operand gets two messages, one for the syntax and one for the empty target name.
  err_at(sink, p, DC::SyntaxError, t, "expected identifier");
  err_at(sink, p, DC::SyntaxError, t, "unknown CPU target ''");
  return 0;
}

// Returns 0 for none, 1 and 2 for the 68881 and 68882, 3 and 4 for the units of the 68040 and
// 68060, and 5 for ColdFire. An error also gives 0.
std::uint8_t parse_fpu_operand(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& t = current(p);
  if (t.kind != K::Identifier) {
    err_at(sink, p, DC::SyntaxError, t, "expected identifier");
    err_at(sink, p, DC::SyntaxError, t, "unknown FPU target ''");
    return 0;
  }
  advance(p);
  const std::string u = upper_ascii(t.text);
  static constexpr std::pair<std::string_view, std::uint8_t> kNames[] = {
      {"0", 0},     {"NONE", 0},   {"68881", 1}, {"M68881", 1}, {"68882", 2}, {"M68882", 2},
      {"68040", 3}, {"M68040", 3}, {"68060", 4}, {"M68060", 4}, {"CF", 5},    {"COLDFIRE", 5}};
  for (const auto& [n, c] : kNames)
    if (n == u) return c;
  err_at(sink, p, DC::SyntaxError, t, fmt::format("unknown FPU target '{}'", u));
  return 0;
}

// Collects the options as plain texts and leaves their meaning to whoever reads the statement:
// "O+,W-" becomes "O+" and "W-", and "P=68020" stays one item.
void parse_opt_items(Parser& p, AsmDiagnosticSink& sink, bool rmac, AsmStatement& out) {
  out.kind = stmt_kind::kOpt;
  while (!ends_line(current(p))) {
    // Commas separate nothing that the tokens do not separate already, so they may be repeated or
    // left out.
    if (accept(p, K::Comma)) continue;
    std::string prefix;
    if (current(p).kind == K::Plus || current(p).kind == K::Tilde) {
      prefix = current(p).kind == K::Plus ? "+" : "~";
      advance(p);
    }
    const AsmToken& t = current(p);
    std::string item;
    if (t.kind == K::Identifier) {
      advance(p);
      item = prefix + std::string(t.text);
      // RMAC options have no trailing sign or "=value", so a sign after a word is left as the
      // prefix of the next item.
      if (!rmac) {
        if (current(p).kind == K::Plus || current(p).kind == K::Minus) {
          item += current(p).kind == K::Plus ? "+" : "-";
          advance(p);
        } else if (current(p).kind == K::Equal) {
          advance(p);
          item += "=";
          if (current(p).kind == K::Identifier) {
            item += current(p).text;
            advance(p);
          } else if (current(p).kind == K::Integer) {
            item += fmt::format("{}", current(p).int_value);
            advance(p);
          }
        }
      }
    } else if (t.kind == K::Integer) {
      advance(p);
      item = prefix + fmt::format("{}", t.int_value);
    } else if (t.kind == K::String) {
      advance(p);
      item = prefix + std::string(t.text);
    } else {
      // A sign with nothing usable behind it is kept as an item of its own. With no sign the
      // unknown token is stepped over; either way the loop has consumed something and cannot
      // stall.
      if (!prefix.empty()) {
        out.payload().texts.push_back(prefix);
      } else {
        advance(p);
      }
      continue;
    }
    out.payload().texts.push_back(std::move(item));
  }
  if (rmac) return;
  // The check for GenST3 options runs over the finished list and adds messages only; the items
  // stay in the statement.
  const std::uint8_t v = p.byte(syn::kDevpacVersion);
  if (v != 0 && v != 1) return;
  static constexpr std::string_view kGenst3[] = {
      "case",   "type",   "warn",   "chkpc",   "debug",   "autopc",   "symtab",   "xdebug",
      "nocase", "notype", "nowarn", "nochkpc", "nodebug", "noautopc", "nosymtab", "noxdebug"};
  for (const std::string& item : out.extra().texts) {
    std::string lower = item;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Any "p=" option counts, whatever processor follows, so "P=68020" is reported once it has
    // been lowered to "p=68020".
    bool match = lower.rfind("p=", 0) == 0;
    for (std::string_view g : kGenst3)
      if (g == lower) match = true;
    if (match) {
      // The tokens of the item are gone by now, so the message is placed at the end of the line.
      const AsmToken& end = current(p);
      policy(sink, p, DC::DirectiveIgnored, end.start, end.end,
             fmt::format("{} requires GenST3 (--dialect=devpac3)", fmt::format("OPT {}", item)));
    }
  }
}

// --- Equates, frames, PRINT --------------------------------------------

void parse_argument_frame(Parser& p, AsmDiagnosticSink& sink, bool reversed, AsmStatement& out) {
  // Turns a list of argument names into equates holding stack offsets. The offsets start at 4
  // unless a literal "#n" comes first. "a.l,b.w" gives a=4 and b=8; in reversed order, where the
  // last argument lies lowest, it gives a=6 and b=4.
  std::int64_t start = 4;
  if (accept(p, K::Hash)) {
    AsmExpr e = parse_binary(p, 0, sink);
    if (e.kind == ExprKind::Int) start = e.int_value;
    accept(p, K::Comma);
  }
  struct Item {
    std::string_view name;
    // An argument without a size suffix takes two bytes.
    std::int64_t size = 2;
    AsmToken at;
  };
  std::vector<Item> items;
  while (!ends_line(current(p))) {
    const AsmToken& t = current(p);
    Item it;
    it.at = t;
    if (t.kind == K::Dot) {
      advance(p);
      if (current(p).kind == K::Identifier) {
        it.name = source_slice(p, t.start, current(p).end);
        advance(p);
      } else {
        err_at(sink, p, DC::SyntaxError, current(p), "expected identifier");
        it.name = source_slice(p, t.start, t.end);
      }
    } else if (t.kind == K::Identifier) {
      it.name = t.text;
      advance(p);
    } else {
      err_at(sink, p, DC::SyntaxError, t, "expected identifier");
    }
    // Handles a size that the lexer split off as separate tokens: a dot touching the name and a
    // one-letter word. With a blank before the dot it is not taken as a size.
    if (current(p).kind == K::Dot && peek(p, 1).kind == K::Identifier &&
        peek(p, 1).text.size() == 1 && glued(p.tokens[p.pos - 1], current(p))) {
      const char c =
          static_cast<char>(std::tolower(static_cast<unsigned char>(peek(p, 1).text[0])));
      it.size = c == 'b' ? 1 : c == 'l' ? 4 : 2;
      advance(p);
      advance(p);
    }
    // Handles the other case, where the lexer left ".l" inside the name. The suffix is cut off, so
    // "a.l" defines "a".
    if (it.name.size() >= 2 && it.name[it.name.size() - 2] == '.') {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(it.name.back())));
      it.size = c == 'l' ? 4 : c == 'b' ? 1 : 2;
      it.name = it.name.substr(0, it.name.size() - 2);
    }
    items.push_back(it);
    if (!accept(p, K::Comma)) break;
    if (ends_line(current(p))) break;
  }
  std::int64_t total = 0;
  // The reversed order needs the whole frame size before the first offset can be given.
  for (const Item& it : items) total += it.size;
  std::int64_t offset = start;
  out.kind = stmt_kind::kRept;
  // One directive must yield one statement, so the equates travel in the body of a REPT that runs
  // once.
  out.set_value(box(number_at(1, current(p))));
  for (const Item& it : items) {
    AsmStatement e;
    e.kind = stmt_kind::kEquate;
    e.set_name(it.name);
    std::int64_t v;
    if (reversed) {
      // The size is taken off first: the first of "a.l,b.w" goes from total 6 to 2 and lands at
      // 4+2=6, the last ends at total 0 and lands at the start.
      total -= it.size;
      v = start + total;
    } else {
      v = offset;
      offset += it.size;
    }
    e.set_value(box(number_at(v, it.at)));
    // Each equate takes the position of its own name, so a later message about one argument points
    // at it and not at the whole line.
    e.span_start = it.at.start;
    e.span_end = it.at.end;
    out.payload().body.push_back(std::move(e));
  }
}

// An item is a string or an expression with optional format switches in front, as in "/x value".
void parse_print_items(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out) {
  out.kind = stmt_kind::kPrint;
  while (!ends_line(current(p))) {
    const AsmToken& t = current(p);
    PrintItem item;
    if (t.kind == K::String) {
      item.is_text = true;
      item.text = t.text;
      advance(p);
    } else {
      bool first = true;
      while (current(p).kind == K::Slash) {
        advance(p);
        if (current(p).kind == K::Identifier) {
          // Only the first format word is kept; further ones are consumed without effect.
          if (first) item.format = current(p).text;
          first = false;
          advance(p);
        } else {
          err_at(sink, p, DC::SyntaxError, current(p), "expected identifier");
        }
      }
      const std::uint64_t before = p.pos;
      item.expr = expr(p, sink);
      // The expression parser did not move and no comma follows, so the item is stored as it
      // stands and the list ends before the same token is tried again.
      if (p.pos == before && !accept(p, K::Comma)) {
        out.payload().print_items.push_back(std::move(item));
        return;
      }
    }
    out.payload().print_items.push_back(std::move(item));
    if (!accept(p, K::Comma)) return;
  }
}

// --- Macro, OPSYN, IRP operands ----------------------------------------

void parse_macro_params(Parser& p, AsmStatement& out) {
  // Names and defaults grow in step: entry i of one belongs to entry i of the other. Each path
  // that adds a name has to add a default too, even an empty one.
  while (!ends_line(current(p))) {
    const AsmToken& t = current(p);
    if (t.kind == K::Identifier) {
      out.payload().names.push_back(t.text);
      advance(p);
      // No value means the parameter has no default, while an empty view means that "=" was
      // written with nothing behind it.
      std::optional<std::string_view> def;
      // A qualifier behind a colon is consumed and not stored.
      if (current(p).kind == K::Colon) {
        advance(p);
        if (current(p).kind == K::Identifier) advance(p);
      }
      if (accept(p, K::Equal)) {
        if (current(p).kind == K::Comma || ends_line(current(p))) {
          def = std::string_view();
        } else {
          const std::uint32_t s = current(p).start;
          std::uint32_t e = current(p).end;
          // The default is raw source text up to the next comma, with inner blanks as written. A
          // comma in parentheses ends it as well.
          while (!ends_line(current(p)) && current(p).kind != K::Comma) {
            e = current(p).end;
            advance(p);
          }
          def = source_slice(p, s, e);
        }
      }
      out.payload().defaults.push_back(def);
    } else if (t.kind == K::Comma) {
      advance(p);
    } else if (t.kind == K::LBracket || t.kind == K::Less) {
      // In a bracketed group only the words count as parameters, and punctuation between them is
      // passed over. A group that is not closed ends with the line.
      const K close = t.kind == K::LBracket ? K::RBracket : K::Greater;
      advance(p);
      while (!ends_line(current(p)) && current(p).kind != close) {
        if (current(p).kind == K::Identifier) {
          out.payload().names.push_back(current(p).text);
          out.payload().defaults.emplace_back();
        }
        advance(p);
      }
      accept(p, close);
    } else if (t.kind == K::MacroSpecial || t.kind == K::MacroArg) {
      // A placeholder in the list ends it, and the rest of the line is dropped.
      skip_to_end_of_line(p);
    } else if (t.kind == K::LBrace && p.on(syn::kGenpc)) {
      // The brace opens the body and must stay for parse_macro_body to find.
      return;
    } else {
      // Text that cannot be a parameter is skipped, but under genpc only as far as the brace, for
      // the same reason.
      if (p.on(syn::kGenpc)) {
        while (!ends_line(current(p)) && current(p).kind != K::LBrace) advance(p);
      } else {
        skip_to_end_of_line(p);
      }
      return;
    }
  }
}

// Cuts the line into raw texts at each comma token, even inside parentheses; a comma within a
// string is part of that token and does not cut. "1, 2 ,,3" gives three values, since trailing
// blanks are trimmed and empty operands dropped.
std::vector<std::string_view> split_raw_operands(Parser& p) {
  std::vector<std::string_view> values;
  while (!ends_line(current(p))) {
    if (accept(p, K::Comma)) continue;
    const std::uint32_t s = current(p).start;
    std::uint32_t e = current(p).end;
    while (!ends_line(current(p)) && current(p).kind != K::Comma) {
      e = current(p).end;
      advance(p);
    }
    std::string_view v = source_slice(p, s, e);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    if (!v.empty()) values.push_back(v);
  }
  return values;
}

// A single word or string gives its token text, without quotes in the case of a string. Anything
// else gives the raw source to the end of the line, with white space trimmed at both ends. Only a
// missing operand is an error.
std::string_view parse_irpc_string(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& t = current(p);
  if (t.kind == K::Identifier || t.kind == K::String) {
    advance(p);
    return t.text;
  }
  if (ends_line(t)) {
    err_at(sink, p, DC::SyntaxError, t, "expected string after IRPC sym,");
    return {};
  }
  std::uint32_t e = t.end;
  while (!ends_line(current(p))) {
    e = current(p).end;
    advance(p);
  }
  std::string_view v = source_slice(p, t.start, e);
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
  return v;
}

// --- Blocks --------------------------------------------------------------

struct DepthRaise {
  // Raises a counter for the lifetime of the object if asked to, and lowers it again in the
  // destructor, so every way out of a block reader leaves the depth balanced.
  std::uint32_t& depth;
  bool raised;
  DepthRaise(std::uint32_t& d, bool on) : depth(d), raised(on) {
    if (raised) ++depth;
  }
  ~DepthRaise() {
    if (raised) --depth;
  }
};

// Ties enter_block to its decrement. When ok is false the depth was not raised and is not lowered,
// and the caller gives up the block with an empty statement.
struct BlockGuard {
  Parser& p;
  bool ok;
  BlockGuard(Parser& parser, AsmDiagnosticSink& sink) : p(parser), ok(enter_block(parser, sink)) {}
  ~BlockGuard() {
    if (ok) --p.block_depth;
  }
};

// Shared reader of the counted repeat blocks. The count is evaluated before the body is read,
// because it decides how the definitions in the body are treated.
void rept_block(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, bool in_macro_body) {
  BlockGuard guard(p, sink);
  if (!guard.ok) {
    out.kind = stmt_kind::kNone;
    return;
  }
  out.kind = stmt_kind::kRept;
  out.set_value(expr(p, sink));
  expect_end_of_statement(p, sink);
  // A known count of 1 or more makes the body live, a known count below 1 makes it dead, and a
  // count that cannot be evaluated, or any count in a macro body, makes it deferred: it may run or
  // not.
  bool dead = false, deferred = true;
  if (!in_macro_body) {
    const auto [ok, n] = eval_const(p, *out.value(), nullptr, sink);
    if (ok) {
      deferred = false;
      dead = n < 1;
    }
  }
  DepthRaise d1(p.dead_depth, dead);
  DepthRaise d2(p.deferred_depth, deferred);
  out.payload().body = parse_rept_body(p, sink, in_macro_body);
}

// IF/IIF comparison: A [op B].
Condition relation_condition(Parser& p, AsmDiagnosticSink& sink) {
  // A comparison is rewritten as a difference tested by its sign: "x >= 3" becomes x-3 with the
  // tag for not negative, and "x = 3" becomes x-3 with the tag for zero. Conditions thus need one
  // expression only.
  Condition c;
  AsmExpr a = parse_binary(p, 0, sink);
  std::uint8_t tag = 255;
  switch (current(p).kind) {
    case K::GreaterEqual:
      tag = cond_tag::kNonNegative;
      break;
    case K::LessEqual:
      tag = cond_tag::kNonPositive;
      break;
    case K::Equal:
      tag = cond_tag::kZero;
      break;
    case K::Greater:
      tag = cond_tag::kPositive;
      break;
    case K::Less:
      tag = cond_tag::kNegative;
      break;
    default:
      break;
  }
  // Without an operator the expression itself is the test, true when it is not zero.
  if (tag == 255) {
    c.tag = cond_tag::kNonZero;
    c.expr = box(std::move(a));
    return c;
  }
  advance(p);
  AsmExpr b = parse_binary(p, 0, sink);
  // The span is worked out first, since the next line moves both operands into the new expression.
  const std::uint32_t s = std::min(a.start, b.start), e = std::max(a.end, b.end);
  AsmExpr d = AsmExpr::binary(BinaryOp::Sub, std::move(a), std::move(b));
  d.start = s;
  d.end = e;
  c.tag = tag;
  c.expr = box(std::move(d));
  return c;
}

// A conditional over the single statement that follows on the line. It saves the parse-time state,
// reads the statement, and then keeps, undoes or weakens its effects by the value of the
// condition, much as parse_conditional does for a whole branch.
void iif(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, bool in_macro_body) {
  BlockGuard guard(p, sink);
  if (!guard.ok) {
    out.kind = stmt_kind::kNone;
    return;
  }
  Condition c = relation_condition(p, sink);
  accept(p, K::Comma);
  // Parse-time state saved around the one statement.
  StringVarMap vars;
  NameValueMap values;
  auto opsyn = p.opsyn_aliases;
  auto aliases = p.register_aliases;
  MacroNames macros = p.macro_names;
  // Labels are settled before the set is copied and again after the statement, so both sets are
  // complete when they are compared.
  settle_labels(p);
  LabelSet labels = p.labels_defined;
  std::string scope = p.label_scope;
  const bool pending = p.scope_pending;
  std::string last = p.last_global_label;
  std::uint8_t value = 2;
  if (!in_macro_body) {
    if (p.setstr_state) {
      SetstrGuard g(*p.setstr_state);
      vars = g->string_vars;
      values = g->name_values;
    }
    value = eval_condition(p, c, sink);
  }
  AsmStatement inner;
  const AsmToken& first = current(p);
  {
    // The inner braces matter: the dead depth drops back as soon as the statement is read, before
    // any state is put back.
    DepthRaise dead(p.dead_depth, value == 0);
    parse_statement(p, sink, inner, in_macro_body);
  }
  settle_labels(p);
  // When the condition is known to hold, the statement's effects stay as they are and nothing here
  // applies.
  if (value != 1 && !in_macro_body) {
    if (value == 2 && p.setstr_state) {
      SetstrGuard g(*p.setstr_state);
      // For an undecided condition the saved values that the statement changed are dropped,
      // because afterwards neither the old nor the new one is certain.
      boost::unordered::erase_if(vars, [&](const auto& e) {
        auto it = g->string_vars.find(e.first);
        return it == g->string_vars.end() || !(it->second == e.second);
      });
      boost::unordered::erase_if(values, [&](const auto& e) {
        auto it = g->name_values.find(e.first);
        return it == g->name_values.end() || it->second != e.second;
      });
    }
    if (p.setstr_state) {
      SetstrGuard g(*p.setstr_state);
      g->string_vars = std::move(vars);
      g->name_values = std::move(values);
    }
    if (value == 2) {
      std::erase_if(opsyn, [&](const auto& e) {
        for (const auto& cur : p.opsyn_aliases)
          if (cur == e) return false;
        return true;
      });
      // A label defined only under an undecided condition is noted as seen, while the defined set
      // goes back to what it was before.
      for (const NameKey& k : p.labels_defined)
        if (!labels.contains(k)) p.labels_seen.insert(k);
      // New macro names from an undecided statement join the saved set through a fresh copy, since
      // the old set may be shared. They are also noted in macros_defined.
      if (p.macro_names != macros && p.macro_names) {
        auto merged = std::make_shared<KnownNames>(macros ? *macros : KnownNames{});
        for (const std::string& n : *p.macro_names) {
          if (!macros || !macros->contains(n)) p.macros_defined.insert(n);
          merged->insert(n);
        }
        macros = std::move(merged);
      }
    }
    p.opsyn_aliases = std::move(opsyn);
    p.register_aliases = std::move(aliases);
    p.labels_defined = std::move(labels);
    // This compares the saved scope with the present one, so it has to come before the next line
    // moves the saved scope away.
    p.scope_pending = value == 2 ? (scope != p.label_scope || p.scope_pending) : pending;
    p.label_scope = std::move(scope);
    if (p.on(syn::kEasyrider)) p.last_global_label = std::move(last);
    p.macro_names = std::move(macros);
  }
  if (!in_macro_body) {
    // The one statement may have been a SETSTR or EQUR. Its pending value is dropped so that it
    // does not reach the label handling of the line around it.
    p.pending_setstr.reset();
    p.alias_pending = false;
  }
  out.kind = stmt_kind::kConditional;
  out.payload().condition = std::move(c);
  // A statement that came to nothing leaves the body empty, and the conditional is still produced.
  if (inner.kind != stmt_kind::kNone) {
    inner.span_start = first.start;
    // At the end of input there is no following token to take the end from, so the span falls back
    // to the first token.
    inner.span_end = current(p).kind == K::EndOfInput ? first.end : current(p).end;
    out.payload().body.push_back(std::move(inner));
  }
}

void conditional(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, bool in_macro_body,
                 Condition c) {
  parse_conditional(p, std::move(c), sink, in_macro_body, out);
}

// Serves two forms: "REPEAT n { … }" with a count, and "REPEAT { … } UNTIL c" with a test at the
// end. Whether an expression stands before the brace tells which one it is.
void brace_repeat(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, bool in_macro_body) {
  BlockGuard guard(p, sink);
  if (!guard.ok) {
    out.kind = stmt_kind::kNone;
    return;
  }
  std::unique_ptr<AsmExpr> n;
  if (current(p).kind != K::LBrace && !ends_line(current(p))) n = expr(p, sink);
  while (!ends_line(current(p)) && current(p).kind != K::LBrace) advance(p);
  if (ends_line(current(p))) expect_end_of_statement(p, sink);
  bool dead = false, deferred = false;
  // A known count below 1 makes the body dead and an unknown one makes it deferred. Without a
  // count the body is deferred too, as the number of rounds depends on a test not yet read.
  if (n && !in_macro_body) {
    const auto [ok, v] = eval_const(p, *n, nullptr, sink);
    if (!ok)
      deferred = true;
    else
      dead = v < 1;
  } else {
    deferred = true;
  }
  std::vector<AsmStatement> body;
  {
    DepthRaise d1(p.dead_depth, dead);
    DepthRaise d2(p.deferred_depth, deferred);
    body = parse_nested_brace_block(p, sink, in_macro_body);
  }
  if (n) {
    out.kind = stmt_kind::kRept;
    out.set_value(std::move(n));
    out.payload().body = std::move(body);
    return;
  }
  // The newlines are only looked past, so the error path below still starts right behind the
  // closing brace.
  std::size_t i = 0;
  while (peek(p, i).kind == K::Newline) ++i;
  if (is_ident(peek(p, i), "UNTIL")) {
    skip_newlines(p);
    advance(p);
    out.kind = stmt_kind::kRepeatUntil;
    // After the test, tokens are dropped only up to a closing brace, which belongs to an enclosing
    // block.
    out.set_value(expr(p, sink));
    while (!ends_line(current(p)) && current(p).kind != K::RBrace) advance(p);
    out.payload().body = std::move(body);
    return;
  }
  err_at(sink, p, DC::SyntaxError, current(p), "UNTIL expected after REPEAT { … }");
  skip_newlines(p);
  // At the end of input the error is marked fatal, as it is for a brace block that is not closed.
  if (current(p).kind == K::EndOfInput) p.had_fatal = true;
  out.kind = stmt_kind::kNone;
}

}  // namespace

// Lets other units read a data list through the same code as DC; the size is a size code and not a
// byte count.
void read_data_items(Parser& p, std::uint8_t size, AsmDiagnosticSink& sink, AsmStatement& out) {
  parse_data_list(p, size, sink, out);
}

// Returns both the source text of the operand and its value. Terms joined by "+" form a group and
// groups are separated by commas; all are appended in order, so "a"+"b","c" gives the bytes abc.
std::pair<std::string_view, StringValue> parse_setstr_value(Parser& p, AsmDiagnosticSink& sink) {
  const std::uint32_t start = current(p).start;
  const std::uint64_t first = p.pos;
  StringValue result = StringValue::bytes({});
  auto group = [&] {
    StringValue g = StringValue::bytes({});
    strlit::append_value(g, parse_string_term(p, nullptr, sink));
    while (accept(p, K::Plus)) strlit::append_value(g, parse_string_term(p, nullptr, sink));
    return g;
  };
  result = group();
  while (accept(p, K::Comma)) {
    if (ends_line(current(p))) break;
    strlit::append_value(result, group());
  }
  // The end is that of the last token consumed, so a trailing comma is part of the text. If
  // nothing was consumed the text is empty.
  const std::uint32_t end = p.pos > first ? p.tokens[p.pos - 1].end : start;
  return {source_slice(p, start, end), std::move(result)};
}

// Returns the register as a number from 0 to 15: D0 to D7 and R0 to R7 are 0 to 7, A0 to A7 and R8
// to R15 are 8 to 15, and SP is 15. Thus A2 and R10 both give 10.
std::uint8_t parse_equr_register(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& t = current(p);
  if (t.kind != K::Identifier) {
    err_at(sink, p, DC::SyntaxError, t, "expected register name after equr");
    return 0;
  }
  advance(p);
  const std::string u = upper_ascii(t.text);
  // Each test checks the length before it looks at single characters, so short names are not read
  // past their end.
  if (u.size() == 3 && u[0] == 'R' && u[1] == '1' && u[2] >= '0' && u[2] <= '5')
    return static_cast<std::uint8_t>(10 + (u[2] - '0'));
  if (u.size() == 2 && (u[0] == 'D' || u[0] == 'R') && u[1] >= '0' && u[1] <= '7')
    return static_cast<std::uint8_t>(u[1] - '0');
  if (u == "R8" || u == "R9") return static_cast<std::uint8_t>(u[1] - '0');
  if (u.size() == 2 && u[0] == 'A' && u[1] >= '0' && u[1] <= '7')
    return static_cast<std::uint8_t>(8 + (u[1] - '0'));
  if (u == "SP") return 15;
  // Aliases come last, so a register's own name cannot be redirected by an alias of the same
  // spelling. This allows one EQUR name to be defined through another.
  if (auto a = lookup_register_alias(p, t.text)) return *a;
  return 0;
}

// Changes an equate in place into a group of two statements, an XDEF of the name and the equate
// itself, wrapped in a REPT that runs once. The caller's statement object stays the same one.
void export_equate_group(AsmStatement& s, std::string_view name, std::uint32_t start,
                         std::uint32_t end) {
  AsmStatement x;
  x.kind = stmt_kind::kXdef;
  x.payload().names.push_back(name);
  x.span_start = start;
  x.span_end = end;
  AsmStatement e;
  // Kind, name, flag and value are taken over before s is rewritten below; turned round, the
  // equate would be lost.
  e.kind = s.kind;
  e.set_name(s.name());
  e.flag = s.flag;
  e.set_value(std::move(s.value_payload()));
  e.span_start = start;
  e.span_end = end;
  s.kind = stmt_kind::kRept;
  // The group has no name of its own; the name now lives in the two inner statements.
  s.set_name({});
  s.set_value(std::make_unique<AsmExpr>(AsmExpr::integer(1, start, end)));
  s.payload().body.push_back(std::move(x));
  s.payload().body.push_back(std::move(e));
}

// Reads the parameters and the body once the macro's name is known and stored by the caller. The
// offsets open_end and close_start carry the extent of a brace body over to the statement.
void parse_macro_definition_rest(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out) {
  BlockGuard guard(p, sink);
  if (!guard.ok) {
    out.kind = stmt_kind::kNone;
    return;
  }
  // Parameters come first, because they stand on the MACRO line and the body reader expects the
  // parser at the end of that line or at the brace.
  parse_macro_params(p, out);
  BlockBody body = parse_macro_body(p, sink);
  out.payload().body = std::move(body.statements);
  out.braced = body.braced;
  out.payload().open_end = body.open_end;
  out.payload().close_start = body.close_start;
}

namespace {

// Every word the directive table tests, in byte order. A word not
// listed cannot be a directive of the table, whatever the dialect, so an
// instruction's mnemonic is turned away by one word-table lookup instead of
// the whole chain of comparisons.
constexpr std::string_view kTableWords[] = {
    "ABS",       "ALIGN",   "ALTMACRO",   "ARCH",       "ASCII",    "ASCIIL",   "ASCIIZ",
    "ASCIZ",     "ASSERT",  "BALIGN",     "BALIGNL",    "BALIGNW",  "BLK",      "BLKB",
    "BLKL",      "BLKW",    "BSS",        "BSSD",       "BSSI",     "BSSLONG",  "BYTE",
    "CARGS",     "CHIP",    "CLIST",      "CLRFO",      "CLRSO",    "CNOP",     "CODE",
    "COMLINE",   "COMM",    "COMMENT",    "CPU",        "CSECT",    "CSEG",     "DATA",
    "DATLONG",   "DB",      "DC",         "DCB",        "DEFAULT",  "DL",       "DPHRASE",
    "DR",        "DS",      "DSEG",       "DW",         "DX",       "EINLINE",  "EJECT",
    "ELSE",      "ELSEC",   "END",        "ENDC",       "ENDIF",    "ENDM",     "ENDMOD",
    "ENDPART",   "ENDR",    "ENDSEC",     "ENDSPE",     "ENTRY",    "EQU",      "EQUR",
    "ER68_ASS",  "EREM",    "ERROR",      "EVEN",       "EVEN.Q",   "EXITM",    "EXP",
    "EXPORT",    "EXTERN",  "EXTRN",      "FAIL",       "FILE",     "FILL",     "FO",
    "FORMAT",    "FPU",     "GET",        "GLOBAL",     "GLOBL",    "GOTO",     "HIDDEN",
    "IBYTES",    "IDENT",   "IDNT",       "IF",         "IFB",      "IFC",      "IFD",
    "IFDEF",     "IFEQ",    "IFGE",       "IFGT",       "IFLE",     "IFLT",     "IFMACROD",
    "IFMACROND", "IFNB",    "IFNC",       "IFND",       "IFNDEF",   "IFNE",     "IIF",
    "IMPORT",    "INCBIN",  "INCDIR",     "INCLUDE",    "INFORM",   "INIT",     "INLINE",
    "INT",       "IRP",     "IRPC",       "LCOMM",      "LIST",     "LLEN",     "LOAD",
    "LOC",       "LOCAL",   "LONG",       "LS",         "LST",      "MACHINE",  "MACRO",
    "MAC_BUFFL", "MASK2",   "MC68000",    "MC68008",    "MC68010",  "MC68020",  "MC68030",
    "MC68040",   "MC68060", "MC68851",    "MC68881",    "MC68882",  "MEXIT",    "MLIST",
    "MODUL",     "MODULE",  "NLIST",      "NOALTMACRO", "NOEXP",    "NOFORMAT", "NOL",
    "NOLIST",    "NOPAGE",  "ODD",        "OFFSET",     "OPSYN",    "OPT",      "ORG",
    "OUTPUT",    "P2ALIGN", "P2ALIGNL",   "P2ALIGNW",   "PAGE",     "PAGELEN",  "PAGEWID",
    "PARGS",     "PART",    "PATH",       "PHRASE",     "PIC",      "PLEN",     "POP",
    "POPALL",    "POPCPU",  "POPP",       "POPSECTION", "PRGFLAGS", "PRINT",    "PRVD",
    "PRVI",      "PUBLIC",  "PUSH",       "PUSHALL",    "PUSHCPU",  "PUSHP",    "PUSHSECTION",
    "QPHRASE",   "REG",     "RELOCATION", "REM",        "REP",      "REPEAT",   "REPT",
    "RORG",      "RPT",     "RS",         "RSEND",      "RSEVEN",   "RSRESET",  "RSSET",
    "RSSTRUCT",  "RSUNION", "RUN",        "SAVE",       "SECTION",  "SET",      "SETFO",
    "SETSO",     "SETSTR",  "SHORT",      "SHRD",       "SHRI",     "SIZE",     "SKIP",
    "SO",        "SPACE",   "SPC",        "STRING",     "SUBTTL",   "TEXT",     "TITLE",
    "TTL",       "TXTLONG", "TYPE",       "UNDEFMAC",   "WEAK",     "WHILE",    "WORD",
    "XDEF",      "XLIST",   "XREF",       "ZERO"};

// A word the directive table names, turned into its place in kTableWords
// while the parser is compiled (a word missing from the list does not
// compile), so that the table compares one number per name.
struct TableWord {
  consteval TableWord(const char* word) : index(place_of(word)) {}
  static consteval std::uint16_t place_of(std::string_view word) {
    // Runs at compile time only, so the linear search costs nothing when the program runs.
    // Reaching the throw is what stops the compilation.
    for (std::size_t i = 0; i < std::size(kTableWords); ++i)
      if (kTableWords[i] == word) return static_cast<std::uint16_t>(i);
    throw "a word of the directive table is missing from kTableWords";
  }
  std::uint16_t index;
};

// One directive being read: the parser, the statement it fills, the word
// and the dialect switches that the rows and the readers test. Each row
// of the table below names a test of the dialects it serves and a reader,
// both members of this.
struct DirectiveReader {
  Parser& p;
  AsmDiagnosticSink& sink;
  AsmStatement& out;
  Word& w;
  bool in_macro_body;
  std::string_view b;  // the word, upper-cased
  bool dot, gas, madmac, rmac, genpc, brainstorm;
  // 255 stands for a dialect outside the Devpac family; other values are versions, with 0 for
  // GenST v1 and 2 for GenST3.
  std::uint8_t devpac;
  std::uint16_t index;  // the word's place in kTableWords

  // Whether the word is one of those named.
  bool is(std::initializer_list<TableWord> names) const {
    // Compares places and not texts; both come from kTableWords, so equal words have equal
    // numbers.
    for (TableWord n : names)
      if (n.index == index) return true;
    return false;
  }

  // The dialects a row serves, where it does not serve all of them.
  bool not_rmac() const { return !rmac; }
  bool rmac_dialect() const { return rmac; }
  bool gas_or_dot() const { return gas || dot; }
  // Other dialects get the word only if a quoted operand follows, which leaves an unquoted use
  // free for something else.
  bool asciiz_forms() const { return brainstorm || madmac || current_is_quoted(p); }
  bool asciil_forms() const { return brainstorm || current_is_quoted(p); }
  bool madmac_or_rmac() const { return madmac || rmac; }
  // A user's macro of the same name has priority: the row then does not serve, and unless another
  // row does, the word goes back to the caller as no directive.
  bool not_macro_named() const { return !macro_named(p, b); }
  bool gas_dot() const { return gas && dot; }
  bool mri_or_dot() const { return p.on(syn::kMri) || dot; }
  bool gas_dialect() const { return gas; }
  bool comm_dialects() const {
    return gas || rmac || p.on(syn::kMri) || p.on(syn::kAlcyon) || madmac || p.on(syn::kSozobon) ||
           p.on(syn::kLattice);
  }
  bool alcyon_dialect() const { return p.on(syn::kAlcyon); }
  bool brainstorm_dialect() const { return brainstorm; }
  bool mwc_dialect() const { return p.on(syn::kMwc); }
  bool lattice_dialect() const { return p.on(syn::kLattice); }
  bool dotted_word() const { return dot; }
  bool genpc_dialect() const { return genpc; }
  bool goto_dialects() const { return rmac || madmac || genpc; }
  // A size suffix also rules the row out, so "PUSH.L" is not taken here.
  bool unsized_not_macro_named() const { return w.size == 255 && !macro_named(p, b); }
  bool modul_forms() const { return p.on(syn::kEasyrider) || current_is_quoted(p); }
  bool pargs_dialects() const { return brainstorm || madmac; }
  bool easyrider_dialect() const { return p.on(syn::kEasyrider); }

  // The readers, one per directive or family of directives.
  // Data.
  bool read_data_words() {
    // DC and DW obey a size suffix and default to words. WORD and SHORT ignore one, so "WORD.B"
    // still makes words.
    parse_data_list(p, (is({"DC"}) || is({"DW"})) ? size_or(w, 1) : 1, sink, out);
    return true;
  }
  bool read_data_bytes() {
    // DB obeys a suffix; BYTE and ASCII always make bytes.
    parse_data_list(p, is({"DB"}) ? size_or(w, 0) : 0, sink, out);
    return true;
  }
  bool read_data_longs() {
    parse_data_list(p, is({"DL"}) ? size_or(w, 2) : 2, sink, out);
    return true;
  }
  // Under RMAC, LONG is an alignment to four bytes and not data, which is why the word has two
  // rows with opposite dialect tests.
  bool read_long_alignment() {
    out.kind = stmt_kind::kBalign;
    out.set_value(lit(p, 4));
    return true;
  }
  // Stores the distance from the current location to the operand, built as the expression "operand
  // - location". It is always kept as an expression, since the location is not known while
  // parsing.
  bool read_data_relative() {
    AsmExpr v = parse_binary(p, 0, sink);
    AsmExpr loc = AsmExpr::location();
    loc.start = v.start;
    loc.end = v.end;
    // The positions are copied before v is moved into the difference, which then gets them back as
    // its own span.
    const std::uint32_t s = v.start, e = v.end;
    AsmExpr d = AsmExpr::binary(BinaryOp::Sub, std::move(v), std::move(loc));
    d.start = s;
    d.end = e;
    out.kind = stmt_kind::kDataConstants;
    out.size = size_or(w, 1);
    data_list(out, out.size).push(std::move(d));
    return true;
  }
  // A block of the given count, filled with zeros.
  bool read_data_fill() {
    out.kind = stmt_kind::kDefineConstantBlock;
    out.size = size_or(w, 1);
    out.set_value(expr(p, sink));
    out.payload().value2 = lit(p, 0);
    return true;
  }
  bool read_zero_strings() {
    parse_strings(p, sink, out, false);
    return true;
  }
  bool read_asciiz() {
    parse_strings(p, sink, out, false);
    return true;
  }
  bool read_asciil() {
    parse_strings(p, sink, out, true);
    return true;
  }
  bool read_init_list() {
    parse_init_list(p, size_or(w, 1), sink, out);
    return true;
  }
  // Storage.
  bool read_storage() {
    out.kind = stmt_kind::kDefineStorage;
    out.size = size_or(w, 1);
    out.set_value(expr(p, sink));
    // A second operand is accepted, checked for errors and dropped.
    if (accept(p, K::Comma)) (void)parse_binary(p, 0, sink);
    return true;
  }
  // The fill value may be missing, and then value2 stays null and no zero is put in for it.
  bool read_constant_block() {
    if (is({"DCB"})) note_not_in_genst1(p, sink, "DCB");
    out.kind = stmt_kind::kDefineConstantBlock;
    out.size = size_or(w, 1);
    out.set_value(expr(p, sink));
    out.payload().value2 = comma_expr(p, sink);
    return true;
  }
  bool read_storage_sized() {
    out.kind = stmt_kind::kDefineStorage;
    // Here the size is part of the word itself: BLKB gives 0, BLKW 1 and BLKL 2.
    out.size = is({"BLKB"}) ? 0 : is({"BLKW"}) ? 1 : 2;
    out.set_value(expr(p, sink));
    return true;
  }
  // Reserves one long word of storage, with no operand read.
  bool read_section_longs() {
    out.kind = stmt_kind::kDefineStorage;
    out.size = 2;
    out.set_value(lit(p, 1));
    return true;
  }
  bool read_space() {
    parse_space(p, sink, out);
    return true;
  }
  // Operands are count, unit size and value. A missing size becomes 1 and a missing value 0, so
  // ".fill 3" means three zero bytes and ".fill 3,2" three zero units of two bytes.
  bool read_gas_fill() {
    out.kind = stmt_kind::kFill;
    out.set_value(expr(p, sink));
    // The token after the count is remembered, so that defaults put in later carry a position next
    // to the operand they stand for.
    const AsmToken& after = current(p);
    out.payload().value2 = comma_expr(p, sink);
    out.payload().value3 = comma_expr(p, sink);
    if (!out.extra().value2) out.payload().value2 = box(number_at(1, after));
    if (!out.extra().value3) out.payload().value3 = box(number_at(0, after));
    return true;
  }
  bool read_common() {
    out.kind = stmt_kind::kComm;
    // The flag tells a local common symbol, LCOMM, from a global one.
    out.flag = is({"LCOMM"}) ? 1 : 0;
    out.set_name(expect_identifier(p, sink));
    accept(p, K::Comma);
    out.set_value(expr(p, sink));
    out.payload().value2 = comma_expr(p, sink);
    return true;
  }
  bool read_comline() {
    out.kind = stmt_kind::kComline;
    out.set_value(expr(p, sink));
    return true;
  }
  bool read_incbin() {
    parse_incbin(p, sink, out);
    return true;
  }
  // Alignment.
  bool read_even() {
    // Under Brainstorm, EVEN.L aligns to four bytes; without that suffix, and in other dialects,
    // it is the usual alignment to two.
    if (brainstorm && w.size == 2) {
      out.kind = stmt_kind::kBalign;
      out.set_value(lit(p, 4));
    } else {
      out.kind = stmt_kind::kEven;
    }
    return true;
  }
  bool read_even_quad() {
    out.kind = stmt_kind::kBalign;
    out.set_value(lit(p, 8));
    return true;
  }
  bool read_odd() {
    out.kind = stmt_kind::kOdd;
    return true;
  }
  bool read_align() {
    out.kind = stmt_kind::kAlign;
    if (ends_line(current(p))) {
      // Without an operand the boundary is 2. Its span is empty, because no source text stands for
      // the number.
      out.set_value(box(number_span(2, current(p).start, current(p).start)));
    } else {
      out.set_value(expr(p, sink));
      out.payload().value2 = comma_expr(p, sink);
      // Operands after the fill are read for their errors only.
      drop_more(p, sink);
    }
    return true;
  }
  // GNU's alignments: the boundary, a fill (may be left empty) and the most
  // bytes the gap may take; the W and L forms fill with a word or a long
  // pattern, whose width the flag keeps.
  bool read_gnu_alignment() {
    out.kind = b.starts_with("BALIGN") ? stmt_kind::kBalign : stmt_kind::kP2align;
    out.set_value(expr(p, sink));
    // The width of the fill pattern in bytes follows from the last letter. Plain BALIGN and
    // P2ALIGN end in N and get 1.
    out.flag = b.ends_with('W') ? 2 : b.ends_with('L') ? 4 : 1;
    if (accept(p, K::Comma) && !ends_line(current(p))) {
      // In ".balign 4,,2" the token after the first comma is another comma, so value2 stays null;
      // comma_expr then takes the second comma and reads 2 as the limit.
      if (current(p).kind != K::Comma) out.payload().value2 = expr(p, sink);
      out.payload().value3 = comma_expr(p, sink);
    }
    drop_more(p, sink);
    return true;
  }
  bool read_phrase() {
    out.kind = stmt_kind::kBalign;
    // PHRASE aligns to 8 bytes, DPHRASE to 16 and QPHRASE to 32.
    out.set_value(lit(p, is({"PHRASE"}) ? 8 : is({"DPHRASE"}) ? 16 : 32));
    return true;
  }
  // Takes two operands, the offset first and the boundary second, both kept as expressions.
  bool read_cnop() {
    out.kind = stmt_kind::kCnop;
    out.set_value(expr(p, sink));
    accept(p, K::Comma);
    out.payload().value2 = expr(p, sink);
    return true;
  }
  // Sections.
  bool read_text_section() {
    if (!is({"CSEG"})) note_not_in_genst1(p, sink, "TEXT");
    out.kind = stmt_kind::kSectionKeyword;
    // The section readers share one numbering: 0 for text, 1 for data and 2 for bss.
    out.flag = 0;
    return true;
  }
  bool read_data_section() {
    if (is({"DATA"})) note_not_in_genst1(p, sink, "DATA");
    out.kind = stmt_kind::kSectionKeyword;
    out.flag = 1;
    return true;
  }
  bool read_bss_section() {
    // The genpc form of assembly is flat, so the section change has no effect and the operand is
    // skipped.
    if (genpc) {
      skip(p, out);
      return true;
    }
    note_not_in_genst1(p, sink, "BSS");
    if (p.on(syn::kGst))
      policy_at(sink, p, DC::ParserHeuristic, current(p),
                "BSS section is not supported by historical GST-ASM");
    out.kind = stmt_kind::kSectionKeyword;
    out.flag = 2;
    return true;
  }
  bool read_mwc_section() {
    out.kind = stmt_kind::kSectionKeyword;
    // The private and shared instruction sections both become text, the private and shared data
    // sections data, and the two bss ones bss.
    out.flag = (is({"PRVI"}) || is({"SHRI"})) ? 0 : (is({"PRVD"}) || is({"SHRD"})) ? 1 : 2;
    return true;
  }
  bool read_section() {
    if (genpc) {
      err_at(sink, p, DC::SyntaxError, current(p),
             "SECTION is not supported by sc68/genpc flat assembly");
      skip(p, out);
      return true;
    }
    note_not_in_genst1(p, sink, "SECTION");
    // Alcyon gives sections by number: 14 is data, 15 is bss and others are text. This is tested
    // before the general reader, whose numbers mean something else: there 1 is data.
    if (p.on(syn::kAlcyon) && current(p).kind == K::Integer) {
      const std::uint64_t n = current(p).int_value;
      advance(p);
      out.kind = stmt_kind::kSectionKeyword;
      out.flag = n == 14 ? 1 : n == 15 ? 2 : 0;
      return true;
    }
    parse_section_operands(p, sink, dot, out);
    return true;
  }
  bool read_csect() {
    parse_section_operands(p, sink, dot, out);
    return true;
  }
  bool read_push_section() {
    // Without an operand the current section is pushed and no new one is chosen.
    if (ends_line(current(p))) {
      out.kind = stmt_kind::kPushSection;
      out.flag = dot ? 1 : 0;
      return true;
    }
    parse_section_operands(p, sink, dot, out);
    // The general reader has filled in the operands and set the SECTION kind. Only the kind is
    // changed here, and has_operand tells this form from the bare one.
    if (out.kind == stmt_kind::kSection) {
      out.kind = stmt_kind::kPushSection;
      out.has_operand = true;
    }
    return true;
  }
  bool read_pop_section() {
    out.kind = stmt_kind::kPopSection;
    return true;
  }
  // Origins and offset sections.
  bool read_origin() {
    out.kind = is({"ORG"}) ? stmt_kind::kOrg : stmt_kind::kRorg;
    out.set_value(expr(p, sink));
    out.payload().value2 = comma_expr(p, sink);
    return true;
  }
  bool read_offset() {
    out.kind = stmt_kind::kOffset;
    // A missing operand means offset 0.
    out.set_value(ends_line(current(p)) ? lit(p, 0) : expr(p, sink));
    return true;
  }
  // Offset counters.
  bool read_counter_field() {
    if (is({"RS"})) note_not_in_genst1(p, sink, "RS");
    out.kind = stmt_kind::kRsField;
    out.size = size_or(w, 1);
    // The three counters share their statements and are told apart by the flag: 0 for RS, 1 for SO
    // and 2 for FO. The set and reset readers use the same numbers and must agree with this one.
    out.flag = is({"RS"}) ? 0 : is({"SO"}) ? 1 : 2;
    out.set_value(expr(p, sink));
    return true;
  }
  bool read_counter_set() {
    out.kind = stmt_kind::kRsSet;
    out.flag = is({"RSSET"}) ? 0 : is({"SETSO"}) ? 1 : 2;
    out.set_value(expr(p, sink));
    return true;
  }
  bool read_counter_reset() {
    out.kind = stmt_kind::kRsReset;
    // RSRESET, RSSTRUCT and RSUNION all reset counter 0.
    out.flag = is({"CLRSO"}) ? 1 : is({"CLRFO"}) ? 2 : 0;
    return true;
  }
  bool read_counter_even() {
    out.kind = stmt_kind::kRsEven;
    return true;
  }
  // The word is recognised so that it is not taken for an instruction, but it leaves no statement.
  bool read_counter_end() {
    out.kind = stmt_kind::kNone;
    return true;
  }
  // Repeat blocks.
  bool read_rept() {
    // REP without a count produces nothing, and no body is looked for.
    if (is({"REP"}) && ends_line(current(p))) {
      out.kind = stmt_kind::kNone;
      return true;
    }
    if (is({"REPT"})) note_not_in_genst1(p, sink, "REPT");
    rept_block(p, sink, out, in_macro_body);
    return true;
  }
  bool read_irp() {
    BlockGuard guard(p, sink);
    if (!guard.ok) {
      out.kind = stmt_kind::kNone;
      return true;
    }
    note_requires_genst3(p, sink, current(p).start, current(p).end, b);
    out.kind = is({"IRP"}) ? stmt_kind::kIrp : stmt_kind::kIrpc;
    out.set_name(expect_identifier(p, sink));
    accept(p, K::Comma);
    // An empty list means no round will run, so the body is parsed as dead. In a macro body this
    // cannot be judged, because the operands may still come from arguments.
    bool empty;
    if (is({"IRP"})) {
      // IRP keeps its values as raw texts, one per round; IRPC keeps one text in name2.
      out.payload().names = split_raw_operands(p);
      empty = out.extra().names.empty();
    } else {
      out.payload().name2 = parse_irpc_string(p, sink);
      empty = out.extra().name2.empty();
    }
    expect_end_of_statement(p, sink);
    DepthRaise dead(p.dead_depth, empty && !in_macro_body);
    out.payload().body = parse_rept_body(p, sink, in_macro_body);
    return true;
  }
  bool read_brace_repeat() {
    brace_repeat(p, sink, out, in_macro_body);
    return true;
  }
  bool read_repeat() {
    // Only dialects outside the Devpac family have this block. Under Devpac the word is reported
    // as an unknown instruction, after the version note.
    if (devpac == 255) {
      BlockGuard guard(p, sink);
      if (!guard.ok) {
        out.kind = stmt_kind::kNone;
        return true;
      }
      expect_end_of_statement(p, sink);
      // The test comes after the body, so while the body is read nothing says how often it runs;
      // it is treated as deferred.
      DepthRaise d(p.deferred_depth, true);
      auto [body, cond] = parse_repeat_body(p, sink, in_macro_body);
      out.kind = stmt_kind::kRept;
      out.set_value(box(std::move(cond)));
      out.payload().body = std::move(body);
      return true;
    }
    note_not_in_genst1(p, sink, "REPEAT");
    not_recognised(p, sink, out);
    return true;
  }
  bool read_brace_while() {
    BlockGuard guard(p, sink);
    if (!guard.ok) {
      out.kind = stmt_kind::kNone;
      return true;
    }
    out.kind = stmt_kind::kWhile;
    out.set_value(expr(p, sink));
    while (!ends_line(current(p)) && current(p).kind != K::LBrace) advance(p);
    if (ends_line(current(p))) expect_end_of_statement(p, sink);
    // A condition known to be 0 makes the body dead and one known to be nonzero makes it live. If
    // it cannot be evaluated, or in a macro body, the body is deferred.
    bool dead = false, deferred = true;
    if (!in_macro_body) {
      const auto [ok, v] = eval_const(p, *out.value(), nullptr, sink);
      if (ok) {
        deferred = false;
        dead = v == 0;
      }
    }
    DepthRaise d1(p.dead_depth, dead);
    DepthRaise d2(p.deferred_depth, deferred);
    out.payload().body = parse_nested_brace_block(p, sink, in_macro_body);
    return true;
  }
  // Conditionals.
  bool read_iif() {
    iif(p, sink, out, in_macro_body);
    return true;
  }
  bool read_if_relation() {
    Condition c = relation_condition(p, sink);
    // In genpc the branches stand in braces, so the block has a reader of its own; elsewhere it
    // runs to ENDC.
    if (genpc)
      parse_brace_conditional(p, std::move(c), sink, in_macro_body, out);
    else
      conditional(p, sink, out, in_macro_body, std::move(c));
    return true;
  }
  bool read_if_sign() {
    Condition c;
    // These words compare one expression with zero, so they need no operator. IFLE is what remains
    // when the four tests fail.
    c.tag = is({"IFEQ"})   ? cond_tag::kZero
            : is({"IFGT"}) ? cond_tag::kPositive
            : is({"IFGE"}) ? cond_tag::kNonNegative
            : is({"IFLT"}) ? cond_tag::kNegative
                           : cond_tag::kNonPositive;
    c.expr = expr(p, sink);
    conditional(p, sink, out, in_macro_body, std::move(c));
    return true;
  }
  bool read_if_defined() {
    Condition c;
    c.tag = (is({"IFD"}) || is({"IFDEF"})) ? cond_tag::kDefined : cond_tag::kNotDefined;
    // A name in IFD may contain macro placeholders, so it is read as glued pieces and not as one
    // identifier.
    c.text = parse_glued_name(p, sink);
    conditional(p, sink, out, in_macro_body, std::move(c));
    return true;
  }
  bool read_if_macro() {
    Condition c;
    c.tag = is({"IFMACROD"}) ? cond_tag::kMacroDefined : cond_tag::kMacroNotDefined;
    c.text = expect_identifier(p, sink);
    conditional(p, sink, out, in_macro_body, std::move(c));
    return true;
  }
  bool read_if_text() {
    note_not_in_genst1(p, sink, b);
    Condition c;
    c.tag = is({"IFC"}) ? cond_tag::kTextEqual : cond_tag::kTextDiffer;
    // Both sides are texts, not values: "1+1" and "2" would not be equal. A missing side counts as
    // empty.
    c.text = parse_compare_operand(p);
    accept(p, K::Comma);
    c.text2 = parse_compare_operand(p);
    conditional(p, sink, out, in_macro_body, std::move(c));
    return true;
  }
  bool read_if_blank() {
    Condition c;
    c.tag = is({"IFB"}) ? cond_tag::kBlank : cond_tag::kNotBlank;
    c.text = parse_compare_operand(p);
    conditional(p, sink, out, in_macro_body, std::move(c));
    return true;
  }
  // The block readers consume their own keywords, so one that arrives here belongs to no block
  // being read at this level. It is dropped without a message.
  bool read_block_end() {
    skip(p, out);
    return true;
  }
  // Macros and expansion control.
  bool read_macro() {
    // If macros are not allowed here, only the line itself is dropped; the body that follows is
    // then read as ordinary lines.
    if (!check_macros_allowed(p, sink, current(p).start, current(p).end)) {
      skip(p, out);
      return true;
    }
    std::string_view name;
    // Two orders are accepted, "name MACRO" and "MACRO name", and the label wins if both are
    // present. Taking it out of current_label turns it into the macro's name and keeps it from
    // being treated as a label.
    if (p.current_label) {
      name = *p.current_label;
      p.current_label.reset();
    } else if (current(p).kind == K::Identifier) {
      name = current(p).text;
      advance(p);
    }
    out.kind = stmt_kind::kMacroDef;
    // The suffix is cut the same way the macro table cuts it on definition, so the parser and the
    // table agree on the name.
    out.payload().macro_name = macro_::strip_size_suffix(name);
    // The name is made known before the body is read, so lines in the body that use it already
    // find it.
    register_macro_name(p, in_macro_body, out.extra().macro_name);
    parse_macro_definition_rest(p, sink, out);
    return true;
  }
  // The macro reader consumes the ENDM that closes a body. One that arrives here has no effect
  // and, outside a body, gets a message.
  bool read_endm() {
    if (!in_macro_body)
      policy_at(sink, p, DC::ParserHeuristic, current(p), "ENDM outside macro definition");
    out.kind = stmt_kind::kNone;
    return true;
  }
  bool read_endr() {
    out.kind = stmt_kind::kNone;
    return true;
  }
  bool read_mexit() {
    out.kind = stmt_kind::kMexit;
    return true;
  }
  // Skips everything up to EREM, with or without a dot in front. The text in between is passed
  // over line by line and not parsed as statements. The end of input also ends the comment, with
  // no error.
  bool read_rem() {
    expect_end_of_statement(p, sink);
    for (;;) {
      skip_newlines(p);
      if (current(p).kind == K::EndOfInput) break;
      std::size_t i = current(p).kind == K::Dot ? 1 : 0;
      if (is_ident(peek(p, i), "EREM")) {
        // Steps over the dot, if there is one, and the word itself.
        for (std::size_t j = 0; j <= i; ++j) advance(p);
        break;
      }
      skip_to_end_of_line(p);
    }
    out.kind = stmt_kind::kNone;
    return true;
  }
  bool read_goto_label() {
    out.kind = stmt_kind::kGoto;
    out.set_name(expect_identifier(p, sink));
    return true;
  }
  bool read_alt_macro() {
    out.kind = stmt_kind::kAltMacro;
    out.flag = is({"ALTMACRO"}) ? 1 : 0;
    return true;
  }
  bool read_undefmac() {
    out.kind = stmt_kind::kUndefmac;
    while (!ends_line(current(p))) {
      out.payload().names.push_back(expect_identifier(p, sink));
      if (!accept(p, K::Comma)) break;
    }
    return true;
  }
  bool read_end() {
    out.kind = stmt_kind::kEnd;
    // What stands behind END on its line is ignored.
    skip_to_end_of_line(p);
    return true;
  }
  // Definitions written as directives.
  bool read_equate() {
    std::string_view name;
    // Reads the form "EQU name,value". In a macro body the name may be a placeholder of several
    // tokens, and the pair gives its text and the number of tokens up to the comma.
    if (auto ph = macro_param_placeholder(p); ph && peek(p, ph->second).kind == K::Comma) {
      name = ph->first;
      // The bound is inclusive, so the comma is consumed along with the name.
      for (int i = 0; i <= ph->second; ++i) advance(p);
    } else if (current(p).kind == K::Identifier && peek(p, 1).kind == K::Comma) {
      name = current(p).text;
      advance(p);
      advance(p);
    }
    out.kind = is({"EQU"}) ? stmt_kind::kEquate : stmt_kind::kSet;
    // If neither form was found the name is empty, and the whole operand is the value.
    out.set_name(name);
    out.set_value(expr(p, sink));
    return true;
  }
  bool read_equr() {
    const std::uint8_t r = parse_equr_register(p, sink);
    // The alias needs the label in front of the directive, which this reader does not handle. The
    // register is left in the parser for the code that does.
    p.alias_pending = true;
    p.alias_register = r;
    out.kind = stmt_kind::kEqur;
    out.flag = r;
    return true;
  }
  // "SETSTR name,value" names its variable itself and takes effect here. In the other form the
  // name is the label of the line, so the value is left in pending_setstr.
  bool read_setstr() {
    out.kind = stmt_kind::kSetstr;
    if (current(p).kind == K::Identifier && peek(p, 1).kind == K::Comma) {
      const AsmToken& n = current(p);
      advance(p);
      advance(p);
      auto [text, value] = parse_setstr_value(p, sink);
      out.set_name(n.text);
      out.payload().name2 = text;
      // In a macro body or a dead branch the statement is built, but the parser's own variables
      // are not touched.
      if (!in_macro_body && p.dead_depth == 0 && p.setstr_state) {
        const bool local = !n.text.empty() && n.text[0] == '.';
        // In a block that may run any number of times the value after it is not certain, so the
        // variable is forgotten and not set.
        if (p.deferred_depth > 0) {
          record_label_deferred(p, n.text, local, false);
          SetstrGuard g(*p.setstr_state);
          forget_string_var(*g, n.text, local, p.last_global_label);
        } else {
          record_label(p, n.text, local, false);
          SetstrGuard g(*p.setstr_state);
          set_string_var(*g, n.text, local, p.last_global_label, value);
        }
      }
      // The value is moved into the statement only now, because setting the variable above still
      // needed it.
      out.payload().string_value = std::move(value);
      return true;
    }
    auto [text, value] = parse_setstr_value(p, sink);
    out.payload().name2 = text;
    // Copied here and moved on the next line, as the statement and the parser each need the value.
    out.payload().string_value = value;
    p.pending_setstr = std::move(value);
    return true;
  }
  bool read_opsyn() {
    out.kind = stmt_kind::kOpsyn;
    out.set_name(expect_identifier(p, sink));
    accept(p, K::Comma);
    out.payload().name2 = expect_identifier(p, sink);
    skip_to_end_of_line(p);
    // The rename works from the next line on, so it is registered while parsing and not left to a
    // later pass.
    register_opsyn(p, in_macro_body, out.name(), out.extra().name2);
    return true;
  }
  // Register pseudo-operations.
  bool read_push_pop() {
    const AsmToken& s = current(p);
    // Builds the stack side of the move, with address register 7, the stack pointer. All generated
    // operands point at the source of the directive.
    auto sp_op = [&](std::uint8_t kind) {
      AsmOperand o;
      o.kind = kind;
      o.reg = 7;
      o.start = s.start;
      o.end = s.end;
      return o;
    };
    auto list_op = [&](std::uint16_t mask, std::uint32_t start, std::uint32_t end) {
      AsmOperand o;
      o.kind = operand_kind::kRegList;
      o.mask = mask;
      o.start = start;
      o.end = end;
      return o;
    };
    out.kind = stmt_kind::kInstruction;
    out.size = 2;
    // These become MOVEM.L, pushing with predecrement and popping with postincrement.
    if (is({"PUSHALL"}) || is({"POPALL"})) {
      out.mnemonic = "movem";
      if (is({"PUSHALL"})) {
        // The mask has the low fifteen bits set. Bit 15 would be the stack pointer, which the
        // instruction itself is changing.
        out.operands.push_back(list_op(0x7FFF, s.start, s.end));
        out.operands.push_back(sp_op(operand_kind::kAddrPreDec));
      } else {
        out.operands.push_back(sp_op(operand_kind::kAddrPostInc));
        out.operands.push_back(list_op(0x7FFF, s.start, s.end));
      }
      return true;
    }
    // With a register list the word becomes MOVEM.L over that list. Source and destination change
    // places between PUSH and POP.
    if (auto mask = probe_register_list(p)) {
      out.mnemonic = "movem";
      const std::uint32_t end = p.pos > 0 ? p.tokens[p.pos - 1].end : s.end;
      if (is({"PUSH"})) {
        out.operands.push_back(list_op(*mask, s.start, end));
        out.operands.push_back(sp_op(operand_kind::kAddrPreDec));
      } else {
        out.operands.push_back(sp_op(operand_kind::kAddrPostInc));
        out.operands.push_back(list_op(*mask, s.start, end));
      }
      return true;
    }
    // Otherwise the word is kept as the mnemonic, with the size reset to "none written" and the
    // operands read as for any instruction.
    out.mnemonic = is({"PUSH"}) ? "PUSH" : "POP";
    out.size = 255;
    if (!ends_line(current(p))) parse_operand_list(p, sink, out.operands);
    return true;
  }
  // Defines a name for a register list or for one expression. Registers are gathered into one mask
  // across all operands; the result is an equate whose flag 1 sets it apart from an ordinary one.
  bool read_reg() {
    std::uint16_t mask = 0;
    std::unique_ptr<AsmExpr> e;
    int count = 0, exprs = 0;
    bool trailing = false;
    while (!ends_line(current(p))) {
      AsmOperand o = parse_operand(p, sink);
      ++count;
      // An operand that parses as an absolute address is a plain expression, possibly the name of
      // another list.
      if (o.kind == operand_kind::kAbs || o.kind == operand_kind::kAbsShort) {
        e = o.take_address();
        ++exprs;
      } else if (!ast::add_to_register_mask(mask, o)) {
        err(sink, p, DC::OperandError, o.start, o.end,
            "REG operand must be a register, a register list, or an expression");
      }
      if (!accept(p, K::Comma)) break;
      trailing = ends_line(current(p));
    }
    // Allowed are one expression alone, or one or more register operands; a mixture, several
    // expressions, an empty operand or a trailing comma is reported.
    const bool valid = !trailing && ((count == 1 && exprs == 1) || (count >= 1 && exprs == 0));
    if (!valid)
      err_at(sink, p, DC::OperandError, current(p),
             "REG needs a register, a register list, or one expression");
    out.kind = stmt_kind::kEquate;
    out.flag = 1;
    // After an error the equate is still produced from the mask gathered so far, so that the name
    // is defined.
    if (count == 1 && exprs == 1 && e)
      out.set_value(std::move(e));
    else
      out.set_value(lit(p, mask));
    return true;
  }
  // Symbols.
  bool read_xdef() {
    parse_symbol_list(p, sink, 0, out);
    return true;
  }
  bool read_public() {
    // Under Devpac the word is unknown and is reported as such.
    if (devpac == 255)
      parse_symbol_list(p, sink, 0, out);
    else
      not_recognised(p, sink, out);
    return true;
  }
  bool read_xref() {
    parse_symbol_list(p, sink, 1, out);
    return true;
  }
  bool read_weak() {
    parse_symbol_list(p, sink, 2, out);
    return true;
  }
  bool read_local() {
    // In GAS style the directive lists symbols; in the other dialects it names macro locals or
    // opens a label scope.
    if (gas && dot) {
      out.kind = stmt_kind::kGasLocal;
      parse_gas_name_list(p, sink, out);
      return true;
    }
    out.kind = stmt_kind::kLocal;
    out.payload().texts = parse_local_names(p);
    // LOCAL without names starts a new scope for local labels. Inside a dead branch or a macro
    // body this has no effect on the parser.
    if (out.extra().texts.empty() && !in_macro_body && p.dead_depth == 0) {
      if (p.deferred_depth == 0) {
        ++p.local_scope_counter;
        // The counter makes every scope name different, as in "..local_scope_1", and the two
        // leading dots set it apart from a plain local label.
        p.label_scope = fmt::format("..local_scope_{}", p.local_scope_counter);
        p.last_global_label = p.label_scope;
        p.scope_pending = false;
      } else {
        // In a deferred block it is not certain that the new scope begins, so the scope is only
        // marked as unsettled.
        p.scope_pending = true;
      }
    }
    return true;
  }
  bool read_hidden() {
    out.kind = stmt_kind::kHidden;
    parse_gas_name_list(p, sink, out);
    return true;
  }
  bool read_type() {
    parse_type_directive(p, sink, out);
    return true;
  }
  bool read_size() {
    out.kind = stmt_kind::kSymbolSize;
    out.set_name(parse_symbol_name(p, sink));
    accept(p, K::Comma);
    out.set_value(expr(p, sink));
    return true;
  }
  // Files and modules.
  bool read_include() {
    // If the include is not allowed here the line is dropped and no file name is kept.
    if (!check_turbo_include(p, sink, current(p).start, current(p).end)) {
      skip(p, out);
      return true;
    }
    out.kind = stmt_kind::kInclude;
    out.set_name(parse_file_path(p, sink, "INCLUDE", false));
    return true;
  }
  bool read_incdir() {
    out.kind = stmt_kind::kIncdir;
    out.set_name(parse_file_path(p, sink, "INCDIR", false));
    return true;
  }
  bool read_listing_file() {
    out.kind = stmt_kind::kListingFile;
    out.flag = is({"LST"}) ? 1 : 0;
    out.set_name(parse_file_path(p, sink, b, false));
    return true;
  }
  // Two forms produce a statement: a name alone, and a number followed by a name, with or without
  // a comma. Any other operand is read or skipped and leaves nothing.
  bool read_file() {
    if (current(p).kind == K::String) {
      out.kind = stmt_kind::kFileDirective;
      out.set_name(current(p).text);
      skip_to_end_of_line(p);
      return true;
    }
    if (!ends_line(current(p))) {
      auto n = expr(p, sink);
      accept(p, K::Comma);
      if (current(p).kind == K::String) {
        out.kind = stmt_kind::kFileDirective;
        out.set_value(std::move(n));
        out.set_name(current(p).text);
        skip_to_end_of_line(p);
        return true;
      }
    }
    skip(p, out);
    return true;
  }
  bool read_loc() {
    out.kind = stmt_kind::kLoc;
    out.set_value(expr(p, sink));
    accept(p, K::Comma);
    out.payload().value2 = expr(p, sink);
    accept(p, K::Comma);
    // The third operand is optional, and only a word or a number can begin it. Other things behind
    // the line number are dropped below.
    if (current(p).kind == K::Identifier || current(p).kind == K::Integer)
      out.payload().value3 = expr(p, sink);
    skip_to_end_of_line(p);
    return true;
  }
  bool read_module() {
    note_not_in_genst1(p, sink, "MODULE");
    out.kind = stmt_kind::kModule;
    if (current(p).kind == K::Identifier) {
      out.set_name(current(p).text);
      // has_operand tells a module with a name from the bare word, for which the name stays unset.
      out.has_operand = true;
      advance(p);
    }
    skip_to_end_of_line(p);
    return true;
  }
  bool read_modul() {
    out.kind = stmt_kind::kModule;
    const AsmToken& t = current(p);
    if (t.kind == K::Identifier || t.kind == K::String) {
      out.set_name(t.text);
      out.has_operand = true;
      advance(p);
    } else if (t.kind == K::Integer && token_is_quoted(p, t, true)) {
      const std::string_view s = token_source(p, t);
      // The quotes are part of the token's source, so one character is cut at each end.
      out.set_name(s.substr(1, s.size() - 2));
      out.has_operand = true;
      advance(p);
    }
    skip_to_end_of_line(p);
    return true;
  }
  // Processor, options and modes.
  bool read_opt() {
    parse_opt_items(p, sink, rmac, out);
    return true;
  }
  bool read_cpu() {
    out.kind = stmt_kind::kCpu;
    out.flag = parse_cpu_operand(p, sink);
    return true;
  }
  bool read_fpu() {
    out.kind = stmt_kind::kFpu;
    out.flag = parse_fpu_operand(p, sink);
    return true;
  }
  bool read_push_cpu() {
    out.kind = stmt_kind::kPushCpu;
    // 255 marks a push without a new processor; it lies outside the codes that parse_cpu_operand
    // returns.
    out.flag = ends_line(current(p)) ? 255 : parse_cpu_operand(p, sink);
    return true;
  }
  bool read_pop_cpu() {
    out.kind = stmt_kind::kPopCpu;
    return true;
  }
  bool read_processor_word() {
    // Only RMAC selects a processor by such a word. Other dialects outside Devpac ignore it, and
    // Devpac reports it.
    if (rmac) {
      if (is({"MC68851"})) {
        skip(p, out);
      } else if (is({"MC68881"}) || is({"MC68882"})) {
        out.kind = stmt_kind::kFpu;
        out.flag = is({"MC68881"}) ? 1 : 2;
      } else {
        out.kind = stmt_kind::kCpu;
        // The codes are the same as those of cpu_code, with 5 for the remaining word, MC68060.
        out.flag = is({"MC68000"}) || is({"MC68008"}) ? 0
                   : is({"MC68010"})                  ? 1
                   : is({"MC68020"})                  ? 2
                   : is({"MC68030"})                  ? 3
                   : is({"MC68040"})                  ? 4
                                                      : 5;
      }
      return true;
    }
    if (devpac == 255)
      skip(p, out);
    else
      not_recognised(p, sink, out);
    return true;
  }
  bool read_machine() {
    const AsmToken& t = current(p);
    note_requires_genst3(p, sink, t.start, t.end, "MACHINE");
    // The line is dropped before the check, but t still refers to the operand, so the error points
    // there.
    skip(p, out);
    if (t.kind == K::Integer && devpac == 2) err_at(sink, p, DC::SyntaxError, t, "wrong processor");
    return true;
  }
  bool read_pic() {
    out.kind = stmt_kind::kPic;
    if (is_ident(current(p), "ON")) {
      out.flag = 1;
      advance(p);
    } else if (is_ident(current(p), "OFF")) {
      out.flag = 0;
      advance(p);
    } else {
      err_at(sink, p, DC::SyntaxError, current(p), "expected 'on' or 'off' after pic");
      // After the error the mode is taken as on.
      out.flag = 1;
    }
    return true;
  }
  bool read_relocation() {
    // The word is checked and then has no further effect: no statement is kept.
    if (is_ident(current(p), "ON") || is_ident(current(p), "OFF"))
      advance(p);
    else
      err_at(sink, p, DC::SyntaxError, current(p), "expected ON or OFF after RELOCATION");
    skip(p, out);
    return true;
  }
  bool read_default_size() {
    if (genpc) {
      if (is_ident(current(p), "WORD") || is_ident(current(p), "BYTE"))
        advance(p);
      else
        err_at(sink, p, DC::SyntaxError, current(p), "expected BYTE or WORD after DEFAULT");
      skip(p, out);
      return true;
    }
    if (current(p).kind == K::Integer) {
      skip(p, out);
      return true;
    }
    // Without a number the word is not taken as a directive. No token has been consumed, so the
    // caller can try it as something else.
    return false;
  }
  bool read_prgflags() {
    out.kind = stmt_kind::kPrgflags;
    out.set_value(expr(p, sink));
    return true;
  }
  bool read_cargs() {
    parse_argument_frame(p, sink, false, out);
    return true;
  }
  bool read_pargs() {
    // Brainstorm lays the arguments out in reverse; for the other dialects PARGS works like CARGS.
    parse_argument_frame(p, sink, brainstorm, out);
    return true;
  }
  // Messages and checks.
  bool read_fail() {
    const bool string = current(p).kind == K::String;
    // With a string operand or a leading dot both words are directives. Bare FAIL is one too
    // unless a macro has that name, while bare ERROR is left to the caller.
    const bool ok = is({"FAIL"}) ? (string || dot || !macro_named(p, b)) : (string || dot);
    if (!ok) return false;
    out.kind = stmt_kind::kFail;
    out.flag = dot ? 1 : 0;
    if (string) {
      out.set_name(current(p).text);
      advance(p);
    }
    return true;
  }
  bool read_print() {
    parse_print_items(p, sink, out);
    return true;
  }
  bool read_assert() {
    // In GAS the expression is dropped unread.
    if (gas) {
      skip(p, out);
      return true;
    }
    out.kind = stmt_kind::kAssert;
    out.payload().items.push_back(parse_binary(p, 0, sink));
    while (accept(p, K::Comma)) {
      if (ends_line(current(p))) break;
      // A string ends the list of conditions. It is consumed as the message and not stored.
      if (current(p).kind == K::String) {
        advance(p);
        break;
      }
      out.payload().items.push_back(parse_binary(p, 0, sink));
    }
    return true;
  }
  bool read_inform() {
    note_requires_genst3(p, sink, current(p).start, current(p).end, "INFORM");
    skip(p, out);
    return true;
  }
  // Under GST the words of the comment are kept, joined by single blanks, up to the first token
  // that is no word. Elsewhere the whole line is dropped.
  bool read_comment() {
    if (p.on(syn::kGst)) {
      out.kind = stmt_kind::kComment;
      bool first = true;
      while (current(p).kind == K::Identifier) {
        if (!first) out.payload().text += ' ';
        out.payload().text += current(p).text;
        first = false;
        advance(p);
      }
      skip_to_end_of_line(p);
      return true;
    }
    skip(p, out);
    return true;
  }
  bool read_listing_control() {
    skip(p, out);
    return true;
  }
  bool read_devpac_commands() {
    // A macro called RUN takes precedence over the command; the other words in this row are not
    // tested for one.
    if (is({"RUN"}) && macro_named(p, b)) return false;
    if (devpac == 255) {
      skip(p, out);
    } else {
      not_recognised(p, sink, out);
    }
    return true;
  }
  bool read_page() {
    const AsmToken& t = current(p);
    // The page break has no effect on the output. In the MADMAC family the word is an error as
    // well, placed at the operand remembered above.
    skip(p, out);
    if (madmac || rmac) err_at(sink, p, DC::SyntaxError, t, "unknown op '.page'");
    return true;
  }
};

// The directive table: each row names its words, the dialects it serves
// and its reader. A word is read by the first row that names it and serves
// the dialect.
using R = DirectiveReader;
// Both pointers are to members of DirectiveReader, and the reader's result tells whether the word
// was accepted as a directive.
struct DirectiveRow {
  std::initializer_list<TableWord> words;
  bool (R::*dialects)() const;  // none: every dialect
  bool (R::*read)();
};

// The order counts where a word appears twice. REPEAT has its genpc row before the general one;
// turned round, the general row would take every REPEAT and the brace form would be out of reach.
const DirectiveRow kDirectiveRows[] = {
    // Data.
    {{"DC", "DW", "WORD", "SHORT"}, nullptr, &R::read_data_words},
    {{"DB", "BYTE", "ASCII"}, nullptr, &R::read_data_bytes},
    {{"DL", "INT"}, nullptr, &R::read_data_longs},
    {{"LONG"}, &R::not_rmac, &R::read_data_longs},
    {{"LONG"}, &R::rmac_dialect, &R::read_long_alignment},
    {{"DR"}, nullptr, &R::read_data_relative},
    {{"DX"}, nullptr, &R::read_data_fill},
    {{"ASCIZ", "STRING"}, &R::gas_or_dot, &R::read_zero_strings},
    {{"ASCIIZ"}, &R::asciiz_forms, &R::read_asciiz},
    {{"ASCIIL"}, &R::asciil_forms, &R::read_asciil},
    {{"INIT"}, &R::madmac_or_rmac, &R::read_init_list},
    // Storage.
    {{"DS"}, nullptr, &R::read_storage},
    {{"DCB", "BLK"}, nullptr, &R::read_constant_block},
    {{"BLKB", "BLKW", "BLKL"}, nullptr, &R::read_storage_sized},
    {{"BSSLONG", "TXTLONG", "DATLONG"}, &R::not_macro_named, &R::read_section_longs},
    {{"SKIP", "ZERO"}, &R::gas_dot, &R::read_space},
    {{"SPACE"}, &R::mri_or_dot, &R::read_space},
    {{"FILL"}, &R::gas_dialect, &R::read_gas_fill},
    {{"COMM", "LCOMM"}, &R::comm_dialects, &R::read_common},
    {{"COMLINE"}, &R::alcyon_dialect, &R::read_comline},
    {{"INCBIN"}, nullptr, &R::read_incbin},
    // Alignment.
    {{"EVEN"}, nullptr, &R::read_even},
    {{"EVEN.Q"}, &R::brainstorm_dialect, &R::read_even_quad},
    {{"ODD"}, nullptr, &R::read_odd},
    {{"ALIGN"}, &R::not_macro_named, &R::read_align},
    // GNU's alignments: the boundary, a fill (may be left empty) and the most
    // bytes the gap may take; the W and L forms fill with a word or a long
    // pattern, whose width the flag keeps.
    {{"BALIGN", "BALIGNW", "BALIGNL", "P2ALIGN", "P2ALIGNW", "P2ALIGNL"},
     nullptr,
     &R::read_gnu_alignment},
    {{"PHRASE", "DPHRASE", "QPHRASE"}, nullptr, &R::read_phrase},
    {{"CNOP"}, nullptr, &R::read_cnop},
    // Sections.
    {{"TEXT", "CODE", "CSEG"}, nullptr, &R::read_text_section},
    {{"DATA", "DSEG"}, nullptr, &R::read_data_section},
    {{"BSS"}, nullptr, &R::read_bss_section},
    {{"PRVI", "SHRI", "PRVD", "SHRD", "BSSI", "BSSD"}, &R::mwc_dialect, &R::read_mwc_section},
    {{"SECTION"}, nullptr, &R::read_section},
    {{"CSECT"}, &R::lattice_dialect, &R::read_csect},
    {{"PUSHSECTION"}, nullptr, &R::read_push_section},
    {{"POPSECTION"}, nullptr, &R::read_pop_section},
    // Origins and offset sections.
    {{"ORG", "RORG"}, nullptr, &R::read_origin},
    {{"OFFSET"}, nullptr, &R::read_offset},
    {{"ABS"}, &R::madmac_or_rmac, &R::read_offset},
    // Offset counters.
    {{"RS", "SO", "FO"}, nullptr, &R::read_counter_field},
    {{"RSSET", "SETSO", "SETFO"}, nullptr, &R::read_counter_set},
    {{"RSRESET", "RSSTRUCT"}, nullptr, &R::read_counter_reset},
    {{"RSUNION"}, &R::brainstorm_dialect, &R::read_counter_reset},
    {{"CLRSO", "CLRFO"}, nullptr, &R::read_counter_reset},
    {{"RSEVEN"}, nullptr, &R::read_counter_even},
    {{"RSEND"}, nullptr, &R::read_counter_end},
    // Repeat blocks.
    {{"REPT"}, nullptr, &R::read_rept},
    {{"REP"}, &R::dotted_word, &R::read_rept},
    {{"IRP", "IRPC"}, nullptr, &R::read_irp},
    {{"REPEAT", "RPT"}, &R::genpc_dialect, &R::read_brace_repeat},
    {{"REPEAT"}, nullptr, &R::read_repeat},
    {{"WHILE"}, &R::genpc_dialect, &R::read_brace_while},
    // Conditionals.
    {{"IIF"}, nullptr, &R::read_iif},
    {{"IF", "IFNE"}, nullptr, &R::read_if_relation},
    {{"IFEQ", "IFGT", "IFGE", "IFLT", "IFLE"}, nullptr, &R::read_if_sign},
    {{"IFD", "IFDEF", "IFND", "IFNDEF"}, nullptr, &R::read_if_defined},
    {{"IFMACROD", "IFMACROND"}, nullptr, &R::read_if_macro},
    {{"IFC", "IFNC"}, nullptr, &R::read_if_text},
    {{"IFB", "IFNB"}, nullptr, &R::read_if_blank},
    {{"ELSE", "ELSEC", "ENDC", "ENDIF"}, nullptr, &R::read_block_end},
    // Macros and expansion control.
    {{"MACRO"}, nullptr, &R::read_macro},
    {{"ENDM"}, nullptr, &R::read_endm},
    {{"ENDR", "EREM"}, nullptr, &R::read_endr},
    {{"MEXIT", "EXITM"}, nullptr, &R::read_mexit},
    {{"REM"}, nullptr, &R::read_rem},
    {{"GOTO"}, &R::goto_dialects, &R::read_goto_label},
    {{"ALTMACRO", "NOALTMACRO"}, nullptr, &R::read_alt_macro},
    {{"UNDEFMAC"}, &R::madmac_or_rmac, &R::read_undefmac},
    {{"END"}, nullptr, &R::read_end},
    // Definitions written as directives.
    {{"EQU", "SET"}, nullptr, &R::read_equate},
    {{"EQUR"}, nullptr, &R::read_equr},
    {{"SETSTR"}, nullptr, &R::read_setstr},
    {{"OPSYN"}, nullptr, &R::read_opsyn},
    // Register pseudo-operations.
    {{"PUSH", "POP", "PUSHALL", "POPALL"}, &R::unsized_not_macro_named, &R::read_push_pop},
    {{"REG"}, nullptr, &R::read_reg},
    // Symbols.
    {{"XDEF", "GLOBL", "GLOBAL", "EXPORT", "ENTRY"}, &R::not_macro_named, &R::read_xdef},
    {{"PUBLIC"}, nullptr, &R::read_public},
    {{"XREF", "EXTRN", "EXTERN", "IMPORT"}, nullptr, &R::read_xref},
    {{"WEAK"}, nullptr, &R::read_weak},
    {{"LOCAL"}, nullptr, &R::read_local},
    {{"HIDDEN"}, &R::gas_dot, &R::read_hidden},
    {{"TYPE"}, &R::gas_dot, &R::read_type},
    {{"SIZE"}, &R::gas_dot, &R::read_size},
    // Files and modules.
    {{"INCLUDE", "GET"}, nullptr, &R::read_include},
    {{"INCDIR"}, nullptr, &R::read_incdir},
    {{"LS", "LST"}, &R::genpc_dialect, &R::read_listing_file},
    {{"FILE"}, nullptr, &R::read_file},
    {{"LOC"}, &R::gas_or_dot, &R::read_loc},
    {{"MODULE"}, nullptr, &R::read_module},
    {{"MODUL"}, &R::modul_forms, &R::read_modul},
    // Processor, options and modes.
    {{"OPT"}, nullptr, &R::read_opt},
    {{"CPU", "ARCH"}, nullptr, &R::read_cpu},
    {{"FPU"}, nullptr, &R::read_fpu},
    {{"PUSHCPU"}, nullptr, &R::read_push_cpu},
    {{"POPCPU"}, nullptr, &R::read_pop_cpu},
    {{"MC68000", "MC68008", "MC68010", "MC68020", "MC68030", "MC68040", "MC68060", "MC68881",
      "MC68882", "MC68851"},
     nullptr,
     &R::read_processor_word},
    {{"MACHINE"}, nullptr, &R::read_machine},
    {{"PIC"}, nullptr, &R::read_pic},
    {{"RELOCATION"}, &R::genpc_dialect, &R::read_relocation},
    {{"DEFAULT"}, nullptr, &R::read_default_size},
    {{"PRGFLAGS"}, nullptr, &R::read_prgflags},
    {{"CARGS"}, nullptr, &R::read_cargs},
    {{"PARGS"}, &R::pargs_dialects, &R::read_pargs},
    // Messages and checks.
    {{"FAIL", "ERROR"}, nullptr, &R::read_fail},
    {{"PRINT"}, nullptr, &R::read_print},
    {{"ASSERT"}, nullptr, &R::read_assert},
    {{"INFORM"}, nullptr, &R::read_inform},
    {{"COMMENT"}, nullptr, &R::read_comment},
    {{"NOL",    "TTL",    "SPC",    "EXP",     "PATH",    "PART",    "LIST",    "LLEN",    "PLEN",
      "CHIP",   "IDNT",   "NLIST",  "XLIST",   "MLIST",   "CLIST",   "EJECT",   "NOEXP",   "TITLE",
      "MASK2",  "IDENT",  "OUTPUT", "FORMAT",  "NOLIST",  "NOPAGE",  "IBYTES",  "SUBTTL",  "INLINE",
      "ENDMOD", "ENDSEC", "ENDSPE", "ENDPART", "PAGEWID", "PAGELEN", "EINLINE", "NOFORMAT"},
     nullptr,
     &R::read_listing_control},
    {{"ER68_ASS", "MAC_BUFFL"}, &R::easyrider_dialect, &R::read_listing_control},
    {{"RUN", "LOAD", "SAVE", "PUSHP", "POPP"}, nullptr, &R::read_devpac_commands},
    {{"PAGE"}, nullptr, &R::read_page},
};

// For each word of kTableWords, the rows that name it, in table order.
const std::vector<std::vector<std::uint8_t>>& rows_by_word() {
  // Built once, on first use; the initialisation of a local static is safe between threads.
  static const std::vector<std::vector<std::uint8_t>> rows = [] {
    // Row numbers are stored in one byte each, so the table may not grow past 255 rows without a
    // wider type.
    static_assert(std::size(kDirectiveRows) < 256);
    std::vector<std::vector<std::uint8_t>> t(std::size(kTableWords));
    // Rows are visited in order, so each word's list is ascending and the earlier row is tried
    // first.
    for (std::size_t r = 0; r < std::size(kDirectiveRows); ++r)
      for (TableWord word : kDirectiveRows[r].words)
        t[word.index].push_back(static_cast<std::uint8_t>(r));
    return t;
  }();
  return rows;
}

// Goes from the word's place in the table straight to the rows that name it, and hands the word to
// the first row that serves the dialect. True means that the statement has been read.
bool directive_table_entries(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, Word& w,
                             bool in_macro_body) {
  const std::uint16_t index = w.info.table_index;
  // A place outside the table means the word is none of its names; the check also guards the
  // lookup below.
  if (index >= std::size(kTableWords)) return false;
  DirectiveReader reader{p,
                         sink,
                         out,
                         w,
                         in_macro_body,
                         w.base,
                         w.dotted,
                         p.on(syn::kGas),
                         p.on(syn::kMadmacFamily),
                         p.on(syn::kRmac),
                         p.on(syn::kGenpc),
                         p.on(syn::kBrainstorm),
                         p.byte(syn::kDevpacVersion),
                         index};
  for (std::uint8_t r : rows_by_word()[index]) {
    const DirectiveRow& row = kDirectiveRows[r];
    // The first row that serves decides. If its reader returns false, the later rows are not tried
    // and the word is no directive.
    if (!row.dialects || (reader.*row.dialects)()) return (reader.*row.read)();
  }
  return false;
}

}  // namespace

// The place of a word in this list is the number that directive_table_entries expects in
// table_index, so whoever fills that field has to number the words by it.
std::span<const std::string_view> directive_table_words() {
  return kTableWords;
}

bool directive_table(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, Word& w,
                     bool in_macro_body) {
  // The rows name only words of the list: a word it lacks is none of theirs.
  if ((w.info.bits & word_bit::kTableWord) == 0) return false;
  return directive_table_entries(p, sink, out, w, in_macro_body);
}

}  // namespace asm_core::parser
