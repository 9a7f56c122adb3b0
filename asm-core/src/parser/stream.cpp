// The parser object, its token cursor and the two ways statements leave it:
// all at once, or one per call for the inline-assembly expander. The cursor
// never passes the final end-of-input token, so any code may read the
// current token's kind without a bounds check.
#include <cctype>

#include "asm-core/parser.hpp"
#include "parser/words.hpp"

namespace asm_core::parser {
namespace {

const AsmToken kEndToken{};

const MacroNames& empty_macro_names() {
  static const MacroNames names = std::make_shared<const KnownNames>();
  return names;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

void skip_newlines(Parser& p) {
  while (current(p).kind == AsmTokenKind::Newline) advance(p);
}

}  // namespace

Parser new_parser(std::vector<AsmToken> tokens, std::string_view file_name, std::string_view source,
                  const SyntaxFlags& syntax,
                  std::vector<std::pair<std::string, std::uint8_t>> aliases,
                  MacroNames macro_names) {
  Parser p;
  p.tokens = std::move(tokens);
  if (p.tokens.empty() || p.tokens.back().kind != AsmTokenKind::EndOfInput) {
    AsmToken end;
    end.start = end.end = p.tokens.empty() ? 0 : p.tokens.back().end;
    p.tokens.push_back(end);
  }
  p.file_name = file_name;
  p.source = source;
  p.syntax = syntax;
  p.diagnostics = error::new_sink(error::default_policy());
  for (auto& [name, reg] : aliases) define_register_alias(p, name, reg);
  p.macro_names = macro_names ? std::move(macro_names) : empty_macro_names();
  return p;
}

Parser new_parser_with_profile(std::vector<AsmToken> tokens, std::string_view file_name,
                               std::string_view source, const SyntaxFlags& syntax) {
  return new_parser(std::move(tokens), file_name, source, syntax, {}, empty_macro_names());
}

const AsmToken& current(const Parser& p) {
  return p.pos < p.tokens.size() ? p.tokens[p.pos] : kEndToken;
}

const AsmToken& peek(const Parser& p, std::size_t ahead) {
  const std::uint64_t i = p.pos + ahead;
  return i < p.tokens.size() ? p.tokens[i] : kEndToken;
}

void advance(Parser& p) {
  if (p.pos + 1 < p.tokens.size()) ++p.pos;
}

bool at_end_of_line(const Parser& p) {
  const AsmTokenKind k = current(p).kind;
  return k == AsmTokenKind::Newline || k == AsmTokenKind::EndOfInput;
}

void skip_to_end_of_line(Parser& p) {
  while (!at_end_of_line(p)) advance(p);
}

ParseResult parse_statements(Parser p, AsmDiagnosticSink& sink) {
  ParseResult out;
  for (;;) {
    skip_newlines(p);
    if (current(p).kind == AsmTokenKind::EndOfInput) break;
    const std::uint64_t before = p.pos;
    std::optional<AsmStatement> s = parse_line(p, sink, false);
    if (!s) {
      // A line parser that consumed nothing would loop for ever.
      if (p.pos == before) {
        skip_to_end_of_line(p);
        if (p.pos == before) break;
      }
      continue;
    }
    if (s->kind == stmt_kind::kEnd) break;
    out.statements.push_back(std::move(*s));
  }
  error::emit_all(sink, p.diagnostics.records);
  out.complete = !p.had_fatal;
  return out;
}

std::vector<AsmStatement> parse_statements_into(Parser p, AsmDiagnosticSink& sink) {
  return parse_statements(std::move(p), sink).statements;
}

std::optional<AsmStatement> next_statement(Parser& p, MacroNames macro_names,
                                           AsmDiagnosticSink& sink) {
  p.macro_names = macro_names ? std::move(macro_names) : empty_macro_names();
  std::optional<AsmStatement> s;
  for (;;) {
    skip_newlines(p);
    if (current(p).kind == AsmTokenKind::EndOfInput) break;
    const std::uint64_t before = p.pos;
    s = parse_line(p, sink, false);
    if (s) break;
    if (p.pos == before) {
      skip_to_end_of_line(p);
      if (p.pos == before) break;
    }
  }
  error::emit_all(sink, p.diagnostics.records);
  p.diagnostics.records.clear();
  return s;
}

std::optional<std::uint8_t> lookup_register_alias(const Parser& p, std::string_view name) {
  for (const auto& [n, r] : p.register_aliases) {
    if (n == name) return r;
  }
  for (const auto& [n, r] : p.register_aliases) {
    if (same_ignoring_case(n, name)) return r;
  }
  return std::nullopt;
}

void define_register_alias(Parser& p, std::string_view name, std::uint8_t reg) {
  std::erase_if(p.register_aliases, [&](const auto& e) { return e.first == name; });
  p.register_aliases.emplace_back(std::string(name), reg);
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::pair<std::string_view, std::uint8_t> split_size_suffix(std::string_view word) {
  const auto dot = word.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {word, 255};
  if (dot + 1 == word.size()) return {word.substr(0, dot), 255};
  if (dot + 2 != word.size()) return {word, 255};
  switch (std::tolower(static_cast<unsigned char>(word[dot + 1]))) {
    case 'b': return {word.substr(0, dot), 0};
    case 'w': return {word.substr(0, dot), 1};
    case 'l': return {word.substr(0, dot), 2};
    case 's': return {word.substr(0, dot), 3};
    case 'd': return {word.substr(0, dot), 4};
    case 'x': return {word.substr(0, dot), 5};
    case 'p': return {word.substr(0, dot), 6};
    default: return {word, 255};
  }
}

ParsedStatements parse_request(stages::ParseRequest request, AsmDiagnosticSink& sink) {
  Parser p = new_parser_with_profile(std::move(request.tokens), request.file_name, request.text,
                                     request.flags);
  return parse_statements(std::move(p), sink);
}

stages::ParserStage parser_stage() {
  stages::ParserStage st;
  st.parse = &parse_request;
  st.is_mnemonic_name = [](std::string_view upper_word) { return is_mnemonic_name(upper_word); };
  return st;
}

}  // namespace asm_core::parser
