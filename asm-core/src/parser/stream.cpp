// The parser object, its token cursor and the two ways statements leave it:
// all at once, or one per call for the inline-assembly expander. The cursor
// never passes the final end-of-input token, so any code may read the
// current token's kind without a bounds check.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "asm-core/ast.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/source.hpp"
#include "parser/internal.hpp"
#include "parser/words.hpp"

namespace asm_core::parser {
namespace {

const MacroNames& empty_macro_names() {
  static const MacroNames names = std::make_shared<const KnownNames>();
  return names;
}

// Names fold as ASCII (the program keeps the "C" locale, where toupper
// folds nothing else); inline, without a library call a byte.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return lib::iequals(a, b);
}

unsigned char upper_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 32) : u;
}

}  // namespace

std::size_t count_line_feeds(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  const char* s = text.data();
  std::size_t n = text.size();
  std::size_t count = 0;
  for (; n >= 8; s += 8, n -= 8) {
    std::uint64_t x = 0;
    std::memcpy(&x, s, 8);
    x ^= '\n' * kOnes;
    // The high bit of each byte that is now zero: no sum carries into the
    // next byte.
    const std::uint64_t zero = ~(((x & (0x7F * kOnes)) + 0x7F * kOnes) | x) & (0x80 * kOnes);
    // The sum of the eight flags gathers in the top byte.
    count += static_cast<std::size_t>(((zero >> 7) * kOnes) >> 56);
  }
  for (; n > 0; ++s, --n) count += *s == '\n';
  return count;
}

std::size_t line_bound(const Parser& p) {
  // Tokens of this text spanning no carriage return make one Newline
  // token of each line feed they span and of nothing else, so the bytes
  // give the count without a walk of the longer token list.
  const AsmToken& first = p.tokens[p.pos];
  if (p.feed) {
    // The rest of the text is not tokenized yet: every line break of it
    // (a CR LF pair counts twice) bounds the lines.
    const std::string_view rest = p.source.substr(std::min<std::size_t>(first.start, p.source.size()));
    const std::size_t returns =
        rest.find('\r') == std::string_view::npos
            ? 0
            : static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\r'));
    return 1 + count_line_feeds(rest) + returns;
  }
  const AsmToken& last = p.tokens.back();
  if (p.count_lines_in_text && first.start <= last.end && last.end <= p.source.size()) {
    const std::string_view span = p.source.substr(first.start, last.end - first.start);
    if (span.find('\r') == std::string_view::npos) return 1 + count_line_feeds(span);
  }
  std::size_t lines = 1;
  for (std::size_t i = p.pos; i < p.tokens.size(); ++i)
    if (p.tokens[i].kind == AsmTokenKind::Newline) ++lines;
  return lines;
}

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
  p.sw = syntax.bytes();
  p.setstr_state = new_setstr_cell();
  p.diagnostics = error::new_sink(error::default_policy());
  for (auto& [name, reg] : aliases) define_register_alias(p, name, reg);
  p.macro_names = macro_names ? std::move(macro_names) : empty_macro_names();
  return p;
}

namespace {

// Lines tokenized per fetch, and the consumed tokens that make it worth
// moving the rest of the list to its front between two statements.
constexpr std::uint32_t kFedLines = 256;
constexpr std::size_t kDroppedTokens = 4096;

// Between two top-level statements no token is referred to but the one
// before the cursor, which some readers look back at: the ones before it
// go, so the list holds about one fetch. They go once the tokens still
// ahead are few beside them (near the end of a fetch), so that moving
// those costs little next to the tokens parsed.
void drop_parsed_tokens(Parser& p) {
  if (!p.feed || p.pos < kDroppedTokens || 32 * (p.tokens.size() - p.pos) > p.pos) return;
  p.tokens.erase(p.tokens.begin(), p.tokens.begin() + static_cast<std::ptrdiff_t>(p.pos - 1));
  p.pos = 1;
}

// The most bytes a run of joined data lines holds: enough that a long
// table is a few hundred statements, little enough that its storage
// never moves much at once.
constexpr std::uint32_t kJoinedDataBytes = 4096;

// A data line that is its bytes and nothing else: no label, no kept
// expression, nothing out of line but the items.
bool bare_data_line(const AsmStatement& s) {
  return s.kind == stmt_kind::kDataConstants && !s.label.present() && !s.has_extra() &&
         s.data().width() != 0 && s.data().kept().empty() && s.operands.empty() && !s.value() &&
         s.name().empty() && !s.target_follows && s.flag == 0 && s.flag2 == 0 && s.flag3 == 0 &&
         !s.has_operand && !s.braced;
}

// Appends the bytes of `line` to `run`, the statement before it, when both
// are bare data lines of one size and the run has room; `run` then spans
// both lines. Executing the joined statement leaves the sections as the
// two lines one after the other would.
bool join_data_line(AsmStatement& run, const AsmStatement& line) {
  if (!bare_data_line(line) || !bare_data_line(run) || run.size != line.size ||
      run.mnemonic != line.mnemonic || run.span_end > line.span_start)
    return false;
  if (!run.data_payload().absorb(line.data(), kJoinedDataBytes)) return false;
  run.span_end = line.span_end;
  return true;
}

}  // namespace

void fetch_tokens(Parser& p) {
  TokenFeed& feed = *p.feed;
  p.tokens.pop_back();
  const bool done = lexer::tokenize_lines(feed.lexer, feed.kept ? *feed.kept : feed.repeated,
                                          p.tokens, kFedLines);
  feed.repeated.records.clear();
  if (done) {
    p.feed.reset();
    return;
  }
  AsmToken end;
  end.start = end.end = p.tokens.empty() ? 0 : p.tokens.back().end;
  p.tokens.push_back(end);
}

Parser new_parser_with_profile(std::vector<AsmToken> tokens, std::string_view file_name,
                               std::string_view source, const SyntaxFlags& syntax) {
  return new_parser(std::move(tokens), file_name, source, syntax, {}, empty_macro_names());
}

void skip_to_end_of_line(Parser& p) {
  while (!at_end_of_line(p)) advance(p);
}

ParseResult parse_statements(Parser p, AsmDiagnosticSink& sink) {
  ParseResult out;
  // Every top-level statement ends a line, so the line count bounds the
  // list: reserving it spares moving every statement while the list grows.
  out.statements = ast::take_statement_buffer(line_bound(p));
  for (;;) {
    // A line parsed whole has taken its own line break.
    if (current(p).kind == AsmTokenKind::Newline) skip_newlines(p);
    if (current(p).kind == AsmTokenKind::EndOfInput) break;
    drop_parsed_tokens(p);
    const std::uint64_t before = p.pos;
    // The line is parsed in its place in the list, not moved there.
    AsmStatement& s = out.statements.emplace_back();
    if (!parse_line_into(p, sink, false, s)) {
      out.statements.pop_back();
      // A line parser that consumed nothing would loop for ever.
      if (p.pos == before) {
        skip_to_end_of_line(p);
        if (p.pos == before) break;
      }
      continue;
    }
    if (s.kind == stmt_kind::kEnd) {
      out.statements.pop_back();
      break;
    }
    if (p.merge_data_lines && out.statements.size() >= 2 &&
        join_data_line(out.statements[out.statements.size() - 2], s)) {
      out.statements.pop_back();
      continue;
    }
    ast::note_statement(out.facts, s, out.statements.size() - 1);
  }
  error::emit_all(sink, p.diagnostics.records);
  if (p.setstr_state && p.setstr_state->poisoned_seen.exchange(false)) {
    error::emit(sink, error::make_error(DiagnosticCategory::Internal, p.file_name, 0, 0,
                                        "internal: SETSTR state lock was poisoned"));
  }
  out.complete = !p.had_fatal;
  // A feed whose reports are kept lexes the rest of the text, which a parse
  // stopped by END did not reach.
  if (p.feed && p.feed->kept) {
    std::vector<AsmToken> rest;
    while (!lexer::tokenize_lines(p.feed->lexer, *p.feed->kept, rest, 1024)) rest.clear();
  }
  // The list holds views into the source, none into the tokens: their
  // storage goes back now instead of staying resident through the passes,
  // where it would be the largest block of a whole unit's memory.
  std::vector<AsmToken>().swap(p.tokens);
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
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

Parser with_setstr_cell(Parser p, SharedStateHandle cell) {
  p.setstr_state = cell ? std::move(cell) : new_setstr_cell();
  return p;
}

Parser with_scope(Parser p, std::string_view scope) {
  p.last_global_label = std::string(scope);
  return p;
}

Parser with_alias_map(Parser p, std::vector<std::pair<std::string, std::string>> map) {
  p.opsyn_aliases = std::move(map);
  return p;
}

std::size_t NameKeyHash::operator()(const NameKey& k) const {
  // FNV-1a over the folded bytes: the scoped flag, the name, the scope.
  std::uint64_t h = 1469598103934665603ull;
  auto feed = [&](unsigned char c) {
    h ^= c;
    h *= 1099511628211ull;
  };
  feed(k.scoped ? 1 : 0);
  for (char c : k.name) feed(upper_byte(c));
  if (k.scoped && k.scope) {
    for (char c : *k.scope) feed(upper_byte(c));
  }
  return static_cast<std::size_t>(h);
}

bool NameKeyEq::operator()(const NameKey& a, const NameKey& b) const {
  if (a.scoped != b.scoped || !same_ignoring_case(a.name, b.name)) return false;
  if (!a.scoped) return true;
  return same_ignoring_case(a.scope ? *a.scope : std::string_view{},
                            b.scope ? *b.scope : std::string_view{});
}

ParsedStatements parse_request(stages::ParseRequest request, AsmDiagnosticSink& sink) {
  MacroNames names;
  if (request.known_names)
    names = std::make_shared<const KnownNames>(std::move(*request.known_names));
  Parser p = new_parser(std::move(request.tokens), request.file_name, request.text, request.flags,
                        {}, std::move(names));
  if (request.shared_state) p.setstr_state = std::move(request.shared_state);
  p.merge_data_lines = request.merge_data_lines;
  p.hold_numbers = request.hold_numbers;
  if (request.feed && p.tokens.size() == 1) {
    p.feed = std::make_unique<TokenFeed>();
    p.feed->lexer = *request.feed;
    p.feed->repeated = error::new_sink(error::default_policy());
    p.feed->kept = request.lexed;
    // Each token spans at least one byte: with room for all of them the
    // list never moves while it grows (only the pages written are used).
    p.tokens.reserve(request.text.size() + 16);
    fetch_tokens(p);
  }
  return parse_statements(std::move(p), sink);
}

stages::ParserStage parser_stage() {
  stages::ParserStage st;
  st.parse = &parse_request;
  st.takes_feed = true;
  st.is_mnemonic_name = [](std::string_view upper_word) { return is_mnemonic_name(upper_word); };
  st.is_directive_name = [](std::string_view upper_word) { return is_directive_name(upper_word); };
  st.new_shared_state = [] { return new_setstr_cell(); };
  st.declare_name = [](SharedState& state, std::string_view name, bool local,
                       std::string_view scope, std::int64_t value) {
    SetstrGuard g(state);
    parser::declare_name(state, name, local, scope, value);
  };
  return st;
}

}  // namespace asm_core::parser
