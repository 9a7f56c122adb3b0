// Token dumps of assembly text under each dialect's tokenizer options.
//
// Each case starts with a line "; options dialect=NAME" (optionally
// followed by tokenizer option overrides "name=value"); the rest is lexed
// and every token is printed with its span and value, then the diagnostics.
#include "asm-core/lexer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <span>
#include <tuple>

#include "asm-core/dialect.hpp"
#include "asm-core/frontend.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

// Sets the tokenizer option of this name; false when there is none.
bool set_option(TokenizerOptions& o, std::string_view name, std::uint8_t v) {
  struct Field {
    std::string_view name;
    std::uint8_t TokenizerOptions::*field;
  };
  static const Field fields[] = {
      {"star_comments", &TokenizerOptions::star_comments},
      {"bar_comments", &TokenizerOptions::bar_comments},
      {"hash_lines", &TokenizerOptions::hash_lines},
      {"slash_comments", &TokenizerOptions::slash_comments},
      {"mwc_tokens", &TokenizerOptions::mwc_tokens},
      {"percent_binary", &TokenizerOptions::percent_binary},
      {"numeric_locals", &TokenizerOptions::numeric_locals},
      {"percent_registers", &TokenizerOptions::percent_registers},
      {"string_escapes", &TokenizerOptions::string_escapes},
      {"bang_operator", &TokenizerOptions::bang_operator},
      {"question_token", &TokenizerOptions::question_token},
      {"backslash_names", &TokenizerOptions::backslash_names},
      {"strict", &TokenizerOptions::strict},
      {"braces_are_tokens", &TokenizerOptions::braces_are_tokens},
      {"hex_0x", &TokenizerOptions::hex_0x},
      {"binary_0b", &TokenizerOptions::binary_0b},
      {"octal_syntax", &TokenizerOptions::octal_syntax},
  };
  for (const auto& f : fields) {
    if (f.name == name) {
      o.*(f.field) = v;
      return true;
    }
  }
  return false;
}

std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c >= 0x7F)
      out += fmt::format("\\x{:02X}", c);
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string dump(const test_support::GoldenCase& c) {
  const std::string& in = c.input;
  const auto nl = in.find('\n');
  const test_support::CaseHeader header = test_support::case_header(in.substr(0, nl));
  const auto name = header.value("dialect");
  const auto d = name ? dialect::from_name(*name) : std::nullopt;
  if (header.option_lines.empty() || !d) return "bad header\n";
  TokenizerOptions o = dialect::profile_for(*d).options;
  for (const std::string& kv : header.options) {
    const auto eq = kv.find('=');
    if (kv.substr(0, eq) == "dialect") continue;
    if (eq == std::string::npos ||
        !set_option(o, kv.substr(0, eq), static_cast<std::uint8_t>(std::stoi(kv.substr(eq + 1)))))
      return "unknown options word " + kv + "\n";
  }
  const std::string_view text = std::string_view(in).substr(nl + 1);
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  AsmLexer lx = lexer::make(text, "t.s", o);
  std::string out;
  for (const AsmToken& t : lexer::tokenize(lx, sink)) {
    out += fmt::format("{} {}..{}", token_kind_name(t.kind), t.start, t.end);
    switch (t.kind) {
      case AsmTokenKind::Identifier:
      case AsmTokenKind::String:
        out += " \"" + printable(t.text) + "\"";
        break;
      case AsmTokenKind::Integer:
        out += fmt::format(" {:#x}", t.int_value);
        break;
      case AsmTokenKind::Float:
        out += fmt::format(" {}", t.float_value);
        break;
      case AsmTokenKind::MacroArg:
        out += fmt::format(" {}", t.aux);
        break;
      case AsmTokenKind::NumericLabelDef:
        out += fmt::format(" {}", t.label_number);
        break;
      case AsmTokenKind::NumericLabelRef:
        out += fmt::format(" {}{}", t.label_number, t.aux ? 'f' : 'b');
        break;
      default:
        break;
    }
    out += "\n";
  }
  for (const auto& diag : sink.records) out += error::format_diagnostic(diag, text) + "\n";
  return out;
}

KZ_GOLDEN_SUITE(LexerDump, KZ_TEST_DATA_DIR "/lexer", ".s", dump);

TEST(Lexer, EndOfInputRepeats) {
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  AsmLexer lx =
      lexer::make(std::string_view("a\0b", 3), "t.s", dialect::profile_for(Dialect::Vasm).options);
  EXPECT_EQ(lexer::next_token(lx, sink).kind, AsmTokenKind::Identifier);
  for (int i = 0; i < 3; ++i) {
    const AsmToken t = lexer::next_token(lx, sink);
    EXPECT_EQ(t.kind, AsmTokenKind::EndOfInput);
    EXPECT_EQ(t.start, 1u);
    EXPECT_EQ(t.end, 1u);
  }
}

// Only the view's length is read: a text of 4 GiB or more does not fit the
// 32-bit spans and is refused once, with no token but the end, by each way
// of lexing it; a text of 4 GiB less one byte is lexed.
TEST(Lexer, TextOf4GiBIsRefused) {
  static const char kText[] = "x\n";
  const TokenizerOptions o = dialect::profile_for(Dialect::Vasm).options;
  for (const std::size_t size : {std::size_t{1} << 32, (std::size_t{1} << 32) + 5}) {
    SCOPED_TRACE(size);
    const std::string_view text(kText, size);
    auto refused = [](const AsmDiagnosticSink& sink) {
      ASSERT_EQ(sink.records.size(), 1u);
      EXPECT_TRUE(sink.has_errors);
      EXPECT_EQ(sink.records[0].message, "source text of 4 GiB or more");
    };
    {
      AsmDiagnosticSink sink = error::new_sink(error::default_policy());
      AsmLexer lx = lexer::make(text, "t.s", o);
      const std::vector<AsmToken> toks = lexer::tokenize(lx, sink);
      ASSERT_EQ(toks.size(), 1u);
      EXPECT_EQ(toks[0].kind, AsmTokenKind::EndOfInput);
      refused(sink);
    }
    {
      AsmDiagnosticSink sink = error::new_sink(error::default_policy());
      AsmLexer lx = lexer::make(text, "t.s", o);
      std::vector<AsmToken> toks;
      EXPECT_TRUE(lexer::tokenize_lines(lx, sink, toks, 1));
      ASSERT_EQ(toks.size(), 1u);
      EXPECT_EQ(toks[0].kind, AsmTokenKind::EndOfInput);
      refused(sink);
    }
    {
      AsmDiagnosticSink sink = error::new_sink(error::default_policy());
      AsmLexer lx = lexer::make(text, "t.s", o);
      EXPECT_EQ(lexer::next_token(lx, sink).kind, AsmTokenKind::EndOfInput);
      refused(sink);
    }
  }
  // Under the limit the text is read: its first line is the name and its
  // line break.
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  AsmLexer lx = lexer::make(std::string_view(kText, 0xFFFFFFFFu), "t.s", o);
  EXPECT_EQ(lexer::next_token(lx, sink).kind, AsmTokenKind::Identifier);
  EXPECT_EQ(lexer::next_token(lx, sink).kind, AsmTokenKind::Newline);
  EXPECT_TRUE(sink.records.empty());
}

TEST(Lexer, StrictGraveAccentIsAnError) {
  TokenizerOptions o = dialect::profile_for(Dialect::Vasm).options;
  for (std::uint8_t strict : {0, 1}) {
    o.strict = strict;
    AsmDiagnosticSink sink = error::new_sink(error::default_policy());
    AsmLexer lx = lexer::make("x ` y", "t.s", o);
    const auto toks = lexer::tokenize(lx, sink);
    EXPECT_EQ(toks.size(), 3u);
    EXPECT_EQ(sink.has_errors, strict == 1);
    EXPECT_EQ(sink.records.size(), strict == 1 ? 1u : 0u);  // the default policy ignores it
  }
}

// tokenize makes the common tokens in a loop of its own; under every
// dialect's options it must give what one next_token after another gives:
// the same tokens, the same lexer state at the end and the same
// diagnostics, on texts mixed from starts that each path treats apart.
TEST(Lexer, TokenizeMatchesOneTokenAtATime) {
  using namespace std::string_view_literals;
  const std::string_view names[] = {"move.l", "d0",  "lab:", ".l",  "_x",   "x_1",
                                    "a!b",    "a~b", "a!",   "%d0", "(a0)", "$1F"};
  const std::string_view numbers[] = {"12",  "0",   "007",  "09",  "1:",   "1$",   "1f",    "1b",
                                      "10h", "0ah", "12.5", "1e3", "0x1F", "0b10", "0f1.5", "%101"};
  const std::string_view spacing[] = {" ", "\t",  "\f", "\n", "\r\n",    "\r",   ";c",
                                      "*", "* c", "//", "|",  "/* c */", "\0"sv, "\x1A"};
  const std::string_view punctuation[] = {",", "[", "]", "#", "# ", ".", ":", "!", "~",
                                          "^", "&", "+", "-", "/",  "{", "}", "?", "`"};
  const std::string_view others[] = {
      "#include \"a.s\"", "'a'", "\"s\"", "\\1", "\\x", "@7", "<<", ">=", "=", "==", "\x80"};
  // Register names after '%', and the '%' of an operator or a binary number.
  const std::string_view percents[] = {"%fp", "%sp)", "%a0!b", "%d1~c", "%", "%_x", "%%", "%1"};
  // Nineteen digits never overflow 64 bits; twenty may.
  const std::string_view long_numbers[] = {"9999999999999999999", "12345678901234567890"};
  using Group = std::span<const std::string_view>;
  std::vector<std::string_view> pieces;
  for (Group group : {Group(names), Group(numbers), Group(spacing), Group(punctuation),
                      Group(others), Group(long_numbers), Group(percents)}) {
    pieces.insert(pieces.end(), group.begin(), group.end());
  }
  std::vector<TokenizerOptions> option_sets;
  for (std::size_t d = 0; d < kDialectCount; ++d) {
    option_sets.push_back(dialect::profile_for(static_cast<Dialect>(d)).options);
  }
  option_sets.push_back(frontend::gas_source_options(1, 0));
  option_sets.push_back(frontend::gas_source_options(0, 1));
  std::mt19937 random(7);
  for (std::size_t round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t count = 1 + random() % 24;
    for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    // Whole sources end in a line break, which the loop takes as its guard.
    if (round % 2 == 1) text += '\n';
    for (const TokenizerOptions& o : option_sets) {
      AsmDiagnosticSink whole_sink = error::new_sink(error::policy_strict());
      AsmLexer whole = lexer::make(text, "t.s", o);
      const std::vector<AsmToken> tokens = lexer::tokenize(whole, whole_sink);
      AsmDiagnosticSink single_sink = error::new_sink(error::policy_strict());
      AsmLexer single = lexer::make(text, "t.s", o);
      std::size_t i = 0;
      for (;; ++i) {
        const AsmToken t = lexer::next_token(single, single_sink);
        ASSERT_LT(i, tokens.size()) << printable(text);
        const AsmToken& u = tokens[i];
        EXPECT_EQ(std::tie(t.kind, t.aux, t.label_number, t.int_value, t.start, t.end),
                  std::tie(u.kind, u.aux, u.label_number, u.int_value, u.start, u.end))
            << printable(text) << " token " << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(t.float_value),
                  std::bit_cast<std::uint64_t>(u.float_value));
        EXPECT_EQ(t.text.data(), u.text.data()) << printable(text) << " token " << i;
        EXPECT_EQ(t.text.size(), u.text.size()) << printable(text) << " token " << i;
        if (t.kind == AsmTokenKind::EndOfInput) break;
      }
      EXPECT_EQ(i + 1, tokens.size()) << printable(text);
      EXPECT_EQ(
          std::tie(single.pos, single.at_line_start, single.label_pending, single.after_operand),
          std::tie(whole.pos, whole.at_line_start, whole.label_pending, whole.after_operand))
          << printable(text);
      ASSERT_EQ(single_sink.records.size(), whole_sink.records.size()) << printable(text);
      for (std::size_t r = 0; r < single_sink.records.size(); ++r) {
        EXPECT_EQ(error::format_diagnostic(single_sink.records[r], text),
                  error::format_diagnostic(whole_sink.records[r], text));
      }
    }
  }
}

// The tokens of `text` made one next_token after another.
std::vector<AsmToken> tokens_one_at_a_time(std::string_view text, const TokenizerOptions& o) {
  AsmDiagnosticSink sink = error::new_sink(error::policy_strict());
  AsmLexer lx = lexer::make(text, "t.s", o);
  std::vector<AsmToken> out;
  do out.push_back(lexer::next_token(lx, sink));
  while (out.back().kind != AsmTokenKind::EndOfInput);
  return out;
}

void expect_same_tokens(const std::vector<AsmToken>& want, const std::vector<AsmToken>& got) {
  ASSERT_EQ(want.size(), got.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const AsmToken& t = want[i];
    const AsmToken& u = got[i];
    ASSERT_EQ(std::tie(t.kind, t.aux, t.label_number, t.start, t.end, t.text),
              std::tie(u.kind, u.aux, u.label_number, u.start, u.end, u.text))
        << "token " << i;
    if (t.kind == AsmTokenKind::Integer) {
      EXPECT_EQ(t.int_value, u.int_value) << "token " << i;
    }
    if (t.kind == AsmTokenKind::Float) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(t.float_value),
                std::bit_cast<std::uint64_t>(u.float_value))
          << "token " << i;
    }
  }
}

// A whole source of `lines` lines mixing names, integers, floats, strings
// and numeric labels, different for each seed.
std::string whole_source(std::size_t lines, unsigned seed) {
  std::mt19937 random(seed);
  std::string t;
  for (std::size_t i = 0; i < lines; ++i) {
    const unsigned r = random();
    switch (r % 4) {
      case 0:
        t += fmt::format("L{}:\tmove.l #{},d{}\n", i, r % 100000, r % 8);
        break;
      case 1:
        t += fmt::format("\tdc.d {}.{}e{},0f{}.5\n", r % 97, r % 13, r % 5, r % 7);
        break;
      case 2:
        t += fmt::format("\tdc.b \"s{}\",'{}',${:x}\n", r, static_cast<char>('a' + r % 26), r);
        break;
      default:
        t += fmt::format("{}:\tbra {}b ; c{}\n", r % 10, r % 10, r);
        break;
    }
  }
  return t;
}

// The storage the parser hands back serves the thread's next whole source;
// tokens made in it are those of fresh storage whatever it held before.
// Texts too small to be whole sources leave the kept storage alone, and a
// buffer above the byte cap is given back to the allocator, not kept.
TEST(Lexer, KeptTokenStorageServesTheNextWholeSource) {
  const std::string first = whole_source(12000, 1);
  const std::string second = whole_source(9000, 2);
  const std::string small = whole_source(40, 3);
  ASSERT_GE(second.size(), std::size_t{64} << 10);
  ASSERT_LT(small.size(), std::size_t{64} << 10);
  std::vector<TokenizerOptions> option_sets;
  for (std::size_t d = 0; d < kDialectCount; ++d) {
    option_sets.push_back(dialect::profile_for(static_cast<Dialect>(d)).options);
  }
  option_sets.push_back(frontend::gas_source_options(1, 0));
  for (const TokenizerOptions& o : option_sets) {
    auto tokenize = [&](std::string_view text) {
      AsmDiagnosticSink sink = error::new_sink(error::policy_strict());
      AsmLexer lx = lexer::make(text, "t.s", o);
      return lexer::tokenize(lx, sink);
    };
    std::vector<AsmToken> tokens = tokenize(first);
    const AsmToken* const kept = tokens.data();
    expect_same_tokens(tokens_one_at_a_time(first, o), tokens);
    lexer::recycle_tokens(std::move(tokens));
    struct Step {
      const std::string* text;
      bool in_kept;
    };
    for (const Step& step :
         {Step{&second, true}, Step{&small, false}, Step{&first, true}, Step{&second, true}}) {
      tokens = tokenize(*step.text);
      EXPECT_EQ(tokens.data() == kept, step.in_kept) << step.text->size() << " bytes";
      expect_same_tokens(tokens_one_at_a_time(*step.text, o), tokens);
      lexer::recycle_tokens(std::move(tokens));
    }
    std::vector<AsmToken> huge;
    huge.reserve(((std::size_t{64} << 20) / sizeof(AsmToken)) + 1);
    lexer::recycle_tokens(std::move(huge));
    tokens = tokenize(first);
    EXPECT_EQ(tokens.data(), kept);
    lexer::recycle_tokens(std::move(tokens));
  }
}

}  // namespace
}  // namespace asm_core
