// Front-end entries: tokenize a whole text, then hand the tokens to the
// statement parser. A sink that already holds an error (from include
// expansion, say) skips the parser: the run fails anyway and a parse of a
// broken text only adds noise.
#include "asm-core/frontend.hpp"

#include "asm-core/source.hpp"
#include "asm-core/stages.hpp"

namespace asm_core::frontend {
namespace {

using K = AsmTokenKind;

// Makes the complete token list in one call. What the tokenizer reports goes to the caller's sink,
// so run_parser can tell from that sink whether the lexing succeeded.
std::vector<AsmToken> lex_all(std::string_view text, std::string_view file_name,
                              const TokenizerOptions& options, AsmDiagnosticSink& sink) {
  AsmLexer lx = lexer::make(text, file_name, options);
  return lexer::tokenize(lx, sink);
}

// The request's fields other than its tokens, the same whether the parser
// is handed the whole list or a feed.
stages::ParseRequest parse_request(std::string_view file_name, std::string_view text,
                                   const SyntaxFlags& flags, SharedStateHandle shared,
                                   std::optional<KnownNames> known, bool merge_data_lines,
                                   bool hold_numbers) {
  // The request leaves here with neither tokens nor feed set. The caller fills in exactly one of
  // them: run_parser sets tokens, the fed roads set feed.
  stages::ParseRequest req;
  req.merge_data_lines = merge_data_lines;
  req.hold_numbers = hold_numbers;
  req.file_name = file_name;
  req.text = text;
  req.flags = flags;
  req.shared_state = std::move(shared);
  req.known_names = std::move(known);
  return req;
}

ParsedStatements run_parser(std::vector<AsmToken> tokens, std::string_view file_name,
                            std::string_view text, const SyntaxFlags& flags,
                            SharedStateHandle shared, std::optional<KnownNames> known,
                            AsmDiagnosticSink& sink, bool merge_data_lines,
                            bool hold_numbers = false) {
  // The tokens were made before this call, so errors from that lexing stop the run here as well as
  // older ones. The result is then an empty statement list with the second field set to true.
  if (sink.has_errors) return ParsedStatements{{}, true};
  stages::ParseRequest req = parse_request(file_name, text, flags, std::move(shared),
                                           std::move(known), merge_data_lines, hold_numbers);
  req.tokens = std::move(tokens);
  return stages::installed().parser.parse(std::move(req), sink);
}

// A whole source: a first lexing reports what the tokenizer finds, and an
// error stops the run before the parser as with the whole list; the
// parser then has the tokens made again as it reaches them, so that only
// a few hundred lines' tokens are alive at once.
ParsedStatements lex_and_parse_fed(std::string_view text, std::string_view file_name,
                                   const TokenizerOptions& options, const SyntaxFlags& flags,
                                   SharedStateHandle shared, std::optional<KnownNames> known,
                                   AsmDiagnosticSink& sink, bool merge_data_lines,
                                   bool hold_numbers = false) {
  // A parser that can't take a feed gets the whole list through run_parser, so callers needn't
  // know which kind of parser is installed.
  if (!stages::installed().parser.takes_feed) {
    return run_parser(lex_all(text, file_name, options, sink), file_name, text, flags,
                      std::move(shared), std::move(known), sink, merge_data_lines, hold_numbers);
  }
  // An error that was there on entry ends the run before the first lexing, so nothing more is
  // reported on top of it.
  if (sink.has_errors) return ParsedStatements{{}, true};
  {
    AsmLexer lx = lexer::make(text, file_name, options);
    // The tokens of this pass are thrown away; only the reports in the sink matter. clear() keeps
    // the vector's capacity, so one buffer serves all rounds until tokenize_lines returns true.
    std::vector<AsmToken> chunk;
    chunk.reserve(8192);
    while (!lexer::tokenize_lines(lx, sink, chunk, 1024)) chunk.clear();
  }
  if (sink.has_errors) return ParsedStatements{{}, true};
  stages::ParseRequest req = parse_request(file_name, text, flags, std::move(shared),
                                           std::move(known), merge_data_lines, hold_numbers);
  // The first lexer has run to the end of the text, so the parser needs a new one that starts
  // again at the beginning.
  req.feed = lexer::make(text, file_name, options);
  return stages::installed().parser.parse(std::move(req), sink);
}

// A whole source through the fed parser alone, the lexer's reports kept
// aside: the parse when there are none, else none and the sink restored.
std::optional<ParsedStatements> parse_fed_once(std::string_view text, std::string_view file_name,
                                               const TokenizerOptions& options,
                                               const SyntaxFlags& flags, SharedStateHandle shared,
                                               std::optional<KnownNames> known,
                                               AsmDiagnosticSink& sink, bool merge_data_lines,
                                               bool hold_numbers) {
  // An empty optional doesn't mean that the source is bad. It says that no single-pass result
  // exists: the parser takes no feed, the sink already held an error, or the lexer reported
  // something during the parse.
  if (!stages::installed().parser.takes_feed || sink.has_errors) return std::nullopt;
  // The parser writes straight into the caller's sink, so a copy is taken first to undo those
  // reports if the parse is dropped.
  AsmDiagnosticSink before = sink;
  AsmDiagnosticSink lexed = error::new_sink(sink.policy);
  stages::ParseRequest req = parse_request(file_name, text, flags, std::move(shared),
                                           std::move(known), merge_data_lines, hold_numbers);
  req.feed = lexer::make(text, file_name, options);
  // The request holds a pointer to a local sink, so the parse has to finish within this function,
  // as it does in the next statement.
  req.lexed = &lexed;
  ParsedStatements out = stages::installed().parser.parse(std::move(req), sink);
  // The test is for any record, not just errors: a single lexer warning is enough to drop the
  // parse and put the sink back.
  if (lexed.records.empty()) return out;
  sink = std::move(before);
  return std::nullopt;
}

// The tokenizer options and syntax switches a dialect's source is parsed
// under.
struct SourceRoad {
  TokenizerOptions options;
  SyntaxFlags syntax;
};

// Finds where the mnemonic should stand after one optional label. "move d0,d1" gives 0, "foo:
// move" gives 2 and "foo:: move" gives 3. The index can lie past the last token when a label
// stands alone, so callers check it against the size before use.
std::size_t mnemonic_index(const std::vector<AsmToken>& toks) {
  if (toks.size() >= 2 && toks[0].kind == K::Identifier && toks[1].kind == K::Colon) {
    return (toks.size() >= 3 && toks[2].kind == K::Colon) ? 3 : 2;
  }
  return 0;
}

// Spaces go first so that a separating comma becomes the last character. parse_fragment cuts an
// operand up to the start of the next one, so "d0, d1" yields the slice "d0, ", which is reduced
// to "d0" here.
std::string_view trim_operand(std::string_view s) {
  s = lib::trim_spaces(s);
  while (!s.empty() && s.back() == ',') s.remove_suffix(1);
  return s;
}

// Turns byte ranges of the text into operands, each lexed again on its own to collect its
// identifiers. Ranges that trim down to nothing are dropped, so "a,,b" yields two operands and an
// operand's index need not match its range's index.
void add_operands(AsmLineParts& parts, std::string_view text,
                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges,
                  std::string_view file_name, const TokenizerOptions& options) {
  for (const auto& [s, e] : ranges) {
    const std::string_view t = trim_operand(lexer::text_slice(text, s, e));
    if (t.empty()) continue;
    parts.operands.push_back(OperandText{lex_text(t, file_name, options), t});
  }
}

}  // namespace

TokenizerOptions gas_source_options(std::uint8_t numeric_locals, std::uint8_t strict) {
  TokenizerOptions o;
  o.bar_comments = 1;
  o.hash_lines = 1;
  // The tokenizer is given 1 where the flag is 2, and other values pass unchanged. road_for still
  // hands the parser the original 2 in its syntax flags.
  o.numeric_locals = numeric_locals == 2 ? 1 : numeric_locals;
  o.percent_registers = 1;
  o.strict = strict;
  o.hex_0x = 1;
  o.binary_0b = 1;
  o.unused = 2;
  o.octal_syntax = 2;
  return o;
}

// Takes the whole-list road with the profile's own options, without merging data lines or holding
// numbers, unlike parse_source, which uses the feed where it can and holds numbers.
ParsedStatements lex_and_parse(const DialectProfile& profile, std::string_view text,
                               std::string_view file_name, AsmDiagnosticSink& sink) {
  auto tokens = lex_all(text, file_name, profile.options, sink);
  return run_parser(std::move(tokens), file_name, text, profile.syntax, profile.shared_state,
                    profile.known_names, sink, false);
}

// Only the statements are returned, so an empty vector can mean an empty source or a run stopped
// by errors. The sink tells the two apart.
std::vector<AsmStatement> lex_and_parse_into(const DialectProfile& profile, std::string_view text,
                                             std::string_view file_name, AsmDiagnosticSink& sink) {
  return lex_and_parse(profile, text, file_name, sink).statements;
}

namespace {

SourceRoad road_for(Dialect dialect, const SyntaxFlags& flags) {
  if (dialect != Dialect::Gas) {
    DialectProfile profile = dialect::profile_with_syntax(dialect, flags);
    return {profile.options, profile.syntax};
  }
  // For Gas, the syntax starts from the dialect's defaults and takes just these four switches from
  // the caller; other fields set in flags have no effect. The tokenizer options are built from two
  // of the same four, which keeps lexer and parser in step.
  SyntaxFlags gas = dialect::syntax_flags_for(Dialect::Gas);
  gas.gas_tokens = flags.gas_tokens;
  gas.suffix_sizes = flags.suffix_sizes;
  gas.strict = flags.strict;
  gas.numeric_locals = flags.numeric_locals;
  return {gas_source_options(flags.numeric_locals, flags.strict), gas};
}

}  // namespace

ParsedStatements parse_source(Dialect dialect, const SyntaxFlags& flags, std::string_view text,
                              std::string_view file_name, SharedStateHandle shared_state,
                              std::optional<KnownNames> known_names, AsmDiagnosticSink& sink,
                              bool merge_data_lines) {
  const SourceRoad road = road_for(dialect, flags);
  // The parse of a whole source holds small operand numbers.
  return lex_and_parse_fed(text, file_name, road.options, road.syntax, std::move(shared_state),
                           std::move(known_names), sink, merge_data_lines, true);
}

// Uses the same road and the same number holding as parse_source but lexes once. On an empty
// result the sink is as it was on entry, so a caller can go on to parse_source with it, passing
// the shared state and known names anew if it moved them in here.
std::optional<ParsedStatements> parse_source_lexed_once(
    Dialect dialect, const SyntaxFlags& flags, std::string_view text, std::string_view file_name,
    SharedStateHandle shared_state, std::optional<KnownNames> known_names,
    AsmDiagnosticSink& sink, bool merge_data_lines) {
  const SourceRoad road = road_for(dialect, flags);
  return parse_fed_once(text, file_name, road.options, road.syntax, std::move(shared_state),
                        std::move(known_names), sink, merge_data_lines, true);
}

// Leaves merge_data_lines at its declared default and, like lex_and_parse_into, leaves the sink as
// the one sign of failure.
std::vector<AsmStatement> parse_source_into(Dialect dialect, const SyntaxFlags& flags,
                                            std::string_view text, std::string_view file_name,
                                            SharedStateHandle shared_state,
                                            std::optional<KnownNames> known_names,
                                            AsmDiagnosticSink& sink) {
  return parse_source(dialect, flags, text, file_name, std::move(shared_state),
                      std::move(known_names), sink)
      .statements;
}

// Parses in isolation: no shared state and no known names are passed, so nothing from another
// source reaches the parser through them.
std::vector<AsmStatement> parse_source_plain(Dialect dialect, const SyntaxFlags& flags,
                                             std::string_view text, std::string_view file_name,
                                             AsmDiagnosticSink& sink) {
  return parse_source(dialect, flags, text, file_name, nullptr, std::nullopt, sink).statements;
}

std::vector<AsmStatement> parse_source_default(Dialect dialect, std::string_view text,
                                               std::string_view file_name,
                                               AsmDiagnosticSink& sink) {
  return parse_source_plain(dialect, dialect::syntax_flags_for(dialect), text, file_name, sink);
}

// The tokenizer settings are fixed at numeric_locals 1 and strict 0, while the parser gets the Gas
// default flags. It goes through the whole token list, not the feed, and holds no numbers.
std::vector<AsmStatement> lex_and_parse_gnu(std::string_view text, std::string_view file_name,
                                            AsmDiagnosticSink& sink) {
  auto tokens = lex_all(text, file_name, gas_source_options(1, 0), sink);
  return run_parser(std::move(tokens), file_name, text, dialect::syntax_flags_for(Dialect::Gas),
                    nullptr, std::nullopt, sink, false)
      .statements;
}

// Cuts the rest of one line into byte spans at commas outside brackets. For "8(a0,d1),d2" the
// comma at byte 4 is at depth 1 and is passed over, the one at byte 8 splits, and the result is
// (0,8) and (9,11).
std::vector<std::pair<std::uint32_t, std::uint32_t>> token_line_spans(
    const std::vector<AsmToken>& tokens, std::size_t from) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  // Callers pass the index just after the mnemonic, which may be past the end or on the line's end
  // when there are no operands; both give an empty list.
  if (from >= tokens.size() || tokens[from].kind == K::Newline ||
      tokens[from].kind == K::EndOfInput) {
    return out;
  }
  int depth = 0;
  std::uint32_t current = tokens[from].start;
  std::uint32_t last_end = current;
  for (std::size_t i = from; i < tokens.size(); ++i) {
    const AsmToken& t = tokens[i];
    if (t.kind == K::Newline || t.kind == K::EndOfInput) break;
    switch (t.kind) {
      case K::LParen:
      case K::LBracket:
      case K::LBrace:
        ++depth;
        break;
      case K::RParen:
      case K::RBracket:
      case K::RBrace:
        --depth;
        break;
      case K::Comma:
        if (depth == 0) {
          out.emplace_back(current, t.start);
          current = t.end;
        }
        break;
      default:
        break;
    }
    last_end = t.end;
  }
  // After a trailing comma, current and last_end are equal, so "d0," gives one span and no empty
  // one behind it.
  if (last_end > current) out.emplace_back(current, last_end);
  return out;
}

std::vector<std::string_view> lex_text(std::string_view text, std::string_view file_name,
                                       const TokenizerOptions& options) {
  // The sink is local and dropped on return, so callers hear nothing of lexing problems inside an
  // operand. What can be read still yields its identifiers.
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  std::vector<std::string_view> out;
  for (const auto& t : lex_all(text, file_name, options, sink)) {
    if (t.kind == K::Identifier) out.push_back(t.text);
  }
  return out;
}

// Splits a line from its tokens alone, without the statement parser. A leading label is skipped
// but not stored, and the operands stop at the first newline. If no identifier stands at the
// mnemonic's place, the parts come back empty.
AsmLineParts lex_lines(std::string_view text, std::string_view file_name,
                       const TokenizerOptions& options) {
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  const auto tokens = lex_all(text, file_name, options, sink);
  AsmLineParts parts;
  const std::size_t m = mnemonic_index(tokens);
  if (m >= tokens.size() || tokens[m].kind != K::Identifier) return parts;
  parts.mnemonic = tokens[m].text;
  add_operands(parts, text, token_line_spans(tokens, m + 1), file_name, options);
  return parts;
}

// Splits a fragment with the real parser, but keeps a second reading ready for a macro parameter
// in the mnemonic's place. That reading is used when the parser returns no statement or just
// labels; an instruction from the parser wins over it.
AsmLineParts parse_fragment(std::string_view text, std::string_view file_name,
                            const TokenizerOptions& options, SyntaxFlags& flags,
                            SharedStateHandle shared_state) {
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  auto tokens = lex_all(text, file_name, options, sink);
  const std::size_t m = mnemonic_index(tokens);
  std::optional<std::string_view> param;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> param_ranges;
  if (m < tokens.size()) {
    const AsmToken& t = tokens[m];
    auto adjacent = [&](std::size_t i, K kind) {
      return i < tokens.size() && tokens[i].kind == kind && tokens[i].start == tokens[i - 1].end;
    };
    if (t.kind == K::MacroArg) {
      param = lexer::text_slice(text, t.start, t.end);
      param_ranges = token_line_spans(tokens, m + 1);
    } else if (t.kind == K::Backslash && adjacent(m + 1, K::Identifier)) {
      param = lexer::text_slice(text, t.start, tokens[m + 1].end);
      param_ranges = token_line_spans(tokens, m + 2);
    } else if (t.kind == K::Backslash && adjacent(m + 1, K::LBrace) &&
               adjacent(m + 2, K::Identifier) && adjacent(m + 3, K::RBrace)) {
      // For "\{name}" the slice runs from the backslash through the closing brace, four tokens in
      // all, so the operands begin at m + 4.
      param = lexer::text_slice(text, t.start, tokens[m + 3].end);
      param_ranges = token_line_spans(tokens, m + 4);
    }
  }
  std::uint32_t text_end = static_cast<std::uint32_t>(text.size());
  // Looks backwards for the last token whose kind is numbered below Newline, so this depends on
  // the order of the enum. Its end bounds the last operand; with no such token the bound is the
  // text's end. It has to run before the tokens are moved into the request.
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    if (static_cast<std::uint8_t>(it->kind) < static_cast<std::uint8_t>(K::Newline)) {
      text_end = std::min<std::uint32_t>(it->end, static_cast<std::uint32_t>(text.size()));
      break;
    }
  }
  // The parser is called directly, without run_parser's error check, so a fragment with lexing
  // errors is still split as far as possible.
  stages::ParseRequest req;
  req.tokens = std::move(tokens);
  req.file_name = file_name;
  req.text = text;
  req.flags = flags;
  req.shared_state = std::move(shared_state);
  ParsedStatements parsed = stages::installed().parser.parse(std::move(req), sink);
  AsmLineParts parts;
  if (!parsed.statements.empty()) {
    const AsmStatement& s = parsed.statements.front();
    if (s.label.present()) parts.label = s.label.name;
    if (s.kind == stmt_kind::kInstruction) {
      parts.mnemonic = s.mnemonic;
      std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
      for (std::size_t i = 0; i < s.operands.size(); ++i) {
        // An operand's range runs to the start of the next, separator included, and add_operands
        // trims that off. The last one has no successor, so it ends at the later of text_end and
        // the statement's span end, capped at the text's size.
        const std::uint32_t a = s.operands[i].start;
        std::uint32_t b;
        if (i + 1 < s.operands.size()) {
          b = s.operands[i + 1].start;
        } else {
          b = std::min<std::uint32_t>(std::max(text_end, s.span_end),
                                      static_cast<std::uint32_t>(text.size()));
        }
        ranges.emplace_back(a, b);
      }
      add_operands(parts, text, ranges, file_name, options);
    } else if (s.kind == stmt_kind::kLabelsOnly && param) {
      // For a fragment such as "foo: \1 d0" the parser may see the label alone; the label set
      // above is kept and the parameter supplies the mnemonic and operands.
      parts.mnemonic = param;
      add_operands(parts, text, param_ranges, file_name, options);
    }
  } else if (param) {
    parts.mnemonic = param;
    add_operands(parts, text, param_ranges, file_name, options);
  }
  return parts;
}

AsmLineParts parse_fragment_fresh(std::string_view text, std::string_view file_name,
                                  const TokenizerOptions& options, SyntaxFlags& flags,
                                  SharedStateHandle shared_state) {
  // flags is the caller's own object, so the 0 stays in it after the call and affects later parses
  // with the same flags.
  flags.label_heuristics = 0;
  return parse_fragment(text, file_name, options, flags, std::move(shared_state));
}

// Leaves label_heuristics as the caller set it, which is the difference from parse_fragment_fresh.
AsmLineParts parse_fragment_into(std::string_view text, std::string_view file_name,
                                 const TokenizerOptions& options, SyntaxFlags& flags,
                                 SharedStateHandle shared_state) {
  return parse_fragment(text, file_name, options, flags, std::move(shared_state));
}

}  // namespace asm_core::frontend
