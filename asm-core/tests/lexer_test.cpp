// Token dumps of assembly text under each dialect's tokenizer options.
//
// Each case starts with a line "; dialect NAME" (optionally followed by
// option overrides "name=value"); the rest is lexed and every token is
// printed with its span and value, then the diagnostics.
#include "asm-core/lexer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "asm-core/dialect.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

void set_option(TokenizerOptions& o, std::string_view name, std::uint8_t v) {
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
      return;
    }
  }
  ADD_FAILURE() << "unknown option " << name;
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
  std::istringstream header(in.substr(0, nl));
  std::string semi, word, name;
  header >> semi >> word >> name;
  auto d = dialect::from_name(name);
  if (semi != ";" || word != "dialect" || !d) return "bad header\n";
  TokenizerOptions o = dialect::profile_for(*d).options;
  std::string kv;
  while (header >> kv) {
    const auto eq = kv.find('=');
    set_option(o, kv.substr(0, eq), static_cast<std::uint8_t>(std::stoi(kv.substr(eq + 1))));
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

}  // namespace
}  // namespace asm_core
