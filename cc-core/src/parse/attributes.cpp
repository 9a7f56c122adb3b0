// GNU attribute lists (`__attribute__((...))`, `__asm("...")` after a
// declarator, `__extension__`) wherever the grammar lets them stand.
//
// An attribute group is consumed whole first and then scanned several times
// over its tokens, once per kind of effect: layout (aligned, packed) comes
// back to the caller, every other effect lands in the pending declaration
// state for the declaration parser to take. Names are compared after
// trimming underscores, so `__packed__` is `packed`.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "cc-core/reg_name.hpp"
#include "parse/routines.hpp"

namespace cc_core::codegen {

namespace {

std::string_view trim_reg_text(std::string_view text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.front() == '%') text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<std::uint8_t> parse_fp_reg_name(std::string_view text) {
  text = trim_reg_text(text);
  if (text.size() != 3 || (text[0] != 'f' && text[0] != 'F') || (text[1] != 'p' && text[1] != 'P')) return std::nullopt;
  if (text[2] < '0' || text[2] > '7') return std::nullopt;
  return static_cast<std::uint8_t>(text[2] - '0');
}

RegName parse_reg_name(std::string_view text) {
  text = trim_reg_text(text);
  if (text.size() != 2) return {};
  char a = text[0];
  char b = text[1];
  if ((a == 's' || a == 'S') && (b == 'p' || b == 'P')) return {RegBank::Address, 7};
  if (b < '0' || b > '7') return {};
  auto n = static_cast<std::uint8_t>(b - '0');
  if (a == 'd' || a == 'D') return {RegBank::Data, n};
  if (a == 'a' || a == 'A') return {RegBank::Address, n};
  return {};
}

}  // namespace cc_core::codegen

namespace cc_core::parse {

namespace {

constexpr std::uint64_t kMaxAlignment = 67108864;  // 64 MiB

constexpr std::string_view kKnownAttributes[] = {
    "packed",
    "aligned",
    "cdecl",
    "stdargs",
    "regargs",
    "fastcall",
    "interrupt",
    "interrupt_handler",
    "gnu_inline",
    "noreturn",
    "returns_twice",
    "weak",
    "always_inline",
    "noinline",
    "flatten",
    "section",
    "visibility",
    "alias",
    "reg",
    "saveds",
    "near",
    "far",
    "chip",
    "pascal",
    "format",
    "format_arg",
    "unused",
    "used",
    "pure",
    "const",
    "hot",
    "cold",
    "nothrow",
    "nonnull",
    "warn_unused_result",
    "sentinel",
    "alloc_size",
    "malloc",
    "leaf",
    "artificial",
    "externally_visible",
    "transparent_union",
    "mode",
    "may_alias",
    "fallthrough",
    "optimize",
    "deprecated",
    "cleanup",
    "constructor",
    "destructor",
    "target",
    "common",
    "nocommon",
    "tls_model",
    "vector_size",
    "warn_if_not_aligned",
    "assume_aligned",
    "alloc_align",
    "copy",
    "nodiscard",
    "no_sanitize",
    "no_sanitize_address",
    "no_sanitize_undefined",
};

bool known_attribute(std::string_view name) {
  for (std::string_view k : kKnownAttributes) {
    if (k == name) return true;
  }
  return false;
}

std::string_view trim_underscores(std::string_view s) {
  while (!s.empty() && s.front() == '_') s.remove_prefix(1);
  while (!s.empty() && s.back() == '_') s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A string literal's text without wide prefixes and quotes.
std::string_view literal_body(std::string_view t) {
  while (!t.empty() && t.front() == 'L') t.remove_prefix(1);
  if (!t.empty() && t.front() == '"') t.remove_prefix(1);
  if (!t.empty() && t.back() == '"') t.remove_suffix(1);
  return t;
}

// Consumes the parenthesised group at the cursor (the `(` is current);
// returns the index just past it.
std::size_t consume_group(ParserState& s) {
  std::size_t depth = 0;
  while (!s.at_eof()) {
    if (s.at(TokenKind::LParen))
      ++depth;
    else if (s.at(TokenKind::RParen))
      --depth;
    s.advance();
    if (depth == 0) break;
  }
  return s.cursor;
}

void parse_asm_label(ParserState& s) {
  s.advance();
  if (!s.at(TokenKind::LParen)) return;
  const std::size_t begin = s.cursor;
  const std::size_t end = consume_group(s);
  std::string text;
  for (std::size_t i = begin; i < end; ++i) {
    if (s.tokens[i].kind == TokenKind::StringLiteral) text.append(literal_body(s.tokens[i].text()));
  }
  codegen::RegName reg = codegen::parse_reg_name(lower(text));
  if (reg.bank != codegen::RegBank::None) {
    s.decl_reg_hint =
        fmt::format("{}{}", reg.bank == codegen::RegBank::Data ? 'd' : 'a', reg.number);
  } else if (!text.empty()) {
    s.asm_name = std::move(text);
  }
}

std::uint8_t convention_of(std::string_view name) {
  std::string n = lower(trim_underscores(name));
  if (n == "cdecl" || n == "stdargs") return kConvStdargs;
  if (n == "regargs" || n == "fastcall") return kConvFastcall;
  if (n == "interrupt" || n == "interrupt_handler") return kConvInterrupt;
  return 0;
}

struct Group {
  std::size_t begin;  // the outer `(`
  std::size_t end;    // just past the matching `)`
};

void scan_layout(ParserState& s, Group g, AggregateAttrs& out) {
  for (std::size_t i = g.begin; i < g.end; ++i) {
    const Token& t = s.tokens[i];
    if (t.kind != TokenKind::Identifier) continue;
    std::string_view name = trim_underscores(t.text());
    if (name == "packed") {
      out.packed = true;
    } else if (name == "aligned" && i + 1 < g.end && s.tokens[i + 1].kind == TokenKind::LParen) {
      const std::size_t saved = s.cursor;
      s.cursor = i + 2;
      std::int64_t value = s.past_end() ? 0 : eval_token_constant(s);
      s.cursor = saved;
      const SourceLocation at = ParserState::loc_of(t);
      if (value > static_cast<std::int64_t>(kMaxAlignment)) {
        diag::push_error(s.diags, s.file, at, "requested alignment is too large");
      } else if (value <= 0 || (value & (value - 1)) != 0) {
        diag::push_error(s.diags, s.file, at, "requested alignment is not a power of 2");
      } else {
        auto v = static_cast<std::uint32_t>(value);
        out.aligned = out.aligned ? std::max(*out.aligned, v) : v;
      }
    }
  }
}

void scan_convention(ParserState& s, Group g) {
  for (std::size_t i = g.begin; i < g.end; ++i) {
    const Token& t = s.tokens[i];
    if (t.kind != TokenKind::Identifier && t.kind != TokenKind::KwFastcall &&
        t.kind != TokenKind::KwStdargs && t.kind != TokenKind::KwInterrupt) {
      continue;
    }
    if (std::uint8_t c = convention_of(t.text())) {
      s.one_shot_conv = c;
      return;
    }
  }
}

void scan_flags(ParserState& s, Group g) {
  for (std::size_t i = g.begin; i < g.end; ++i) {
    const Token& t = s.tokens[i];
    if (t.kind != TokenKind::Identifier) continue;
    std::string_view n = trim_underscores(t.text());
    AttrFlags& f = s.attr_flags;
    if (n == "gnu_inline")
      f.gnu_inline = true;
    else if (n == "noreturn")
      f.noreturn = true;
    else if (n == "returns_twice")
      f.returns_twice = true;
    else if (n == "weak")
      f.weak = true;
    else if (n == "always_inline")
      f.always_inline = true;
    else if (n == "noinline")
      f.noinline = true;
    else if (n == "flatten")
      f.flatten = true;
  }
}

void scan_text(ParserState& s, Group g, std::string_view attr, std::optional<std::string>& slot) {
  for (std::size_t i = g.begin; i + 1 < g.end; ++i) {
    const Token& t = s.tokens[i];
    if (t.kind != TokenKind::Identifier || trim_underscores(t.text()) != attr ||
        s.tokens[i + 1].kind != TokenKind::LParen) {
      continue;
    }
    for (std::size_t j = i + 2; j < g.end && s.tokens[j].kind != TokenKind::RParen; ++j) {
      if (s.tokens[j].kind == TokenKind::StringLiteral) {
        slot = std::string(literal_body(s.tokens[j].text()));
        return;
      }
    }
  }
}

void scan_unknown(ParserState& s, Group g) {
  int depth = 0;
  for (std::size_t i = g.begin; i < g.end; ++i) {
    const Token& t = s.tokens[i];
    if (t.kind == TokenKind::LParen) {
      ++depth;
    } else if (t.kind == TokenKind::RParen) {
      if (depth > 0) --depth;
    } else if (t.kind == TokenKind::Identifier && depth == 2 &&
               !known_attribute(trim_underscores(t.text()))) {
      diag::push_category_warning(s.diags, s.file, ParserState::loc_of(t), "attributes",
                                  fmt::format("unknown attribute '{}' ignored", t.text()),
                                  std::nullopt);
    }
  }
}

}  // namespace

void merge_attrs(AggregateAttrs& into, const AggregateAttrs& from) {
  if (from.aligned)
    into.aligned = into.aligned ? std::max(*into.aligned, *from.aligned) : *from.aligned;
  if (from.cap) into.cap = into.cap ? std::min(*into.cap, *from.cap) : *from.cap;
  into.packed = into.packed || from.packed;
}

AggregateAttrs parse_attribute_run(ParserState& s) {
  AggregateAttrs out;
  while (!s.past_end()) {
    switch (s.kind()) {
      case TokenKind::KwExtension:
        s.advance();
        continue;
      case TokenKind::KwAsm:
        parse_asm_label(s);
        continue;
      case TokenKind::KwAttribute: {
        s.advance();
        if (!s.at(TokenKind::LParen)) continue;
        Group g{s.cursor, 0};
        g.end = consume_group(s);
        scan_layout(s, g, out);
        scan_convention(s, g);
        scan_flags(s, g);
        scan_text(s, g, "section", s.section);
        scan_text(s, g, "visibility", s.visibility);
        scan_text(s, g, "alias", s.alias);
        scan_unknown(s, g);
        continue;
      }
      default:
        break;
    }
    break;
  }
  return out;
}

}  // namespace cc_core::parse
