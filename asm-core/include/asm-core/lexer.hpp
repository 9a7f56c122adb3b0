// Tokens of assembly text and the tokenizer that makes them. One tokenizer
// serves every dialect; the differences are the 18 option bytes of the
// dialect's profile and the position of a token on its line. Lexing never
// fails: problems go to the sink and the list always ends in EndOfInput.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/dialect.hpp"

namespace asm_core {

enum class AsmTokenKind : std::uint8_t {
  Identifier = 0,
  Integer = 1,
  Float = 2,
  String = 3,
  Comma = 5,
  Colon = 6,
  Hash = 7,
  Dollar = 8,
  LParen = 9,
  RParen = 10,
  LBracket = 11,
  RBracket = 12,
  LBrace = 13,
  RBrace = 14,
  Plus = 15,
  Minus = 16,
  Star = 17,
  Slash = 18,
  Percent = 19,
  Ampersand = 20,
  Pipe = 21,
  Bang = 22,
  Caret = 23,
  Question = 24,
  Tilde = 25,
  ShiftLeft = 26,
  ShiftRight = 27,
  GreaterEqual = 28,
  LessEqual = 29,
  Equal = 30,
  Greater = 31,
  Less = 32,
  Backslash = 33,
  MacroSpecial = 34,
  MacroArg = 35,
  Dot = 36,
  NumericLabelDef = 37,
  NumericLabelRef = 38,
  Newline = 39,
  EndOfInput = 40,
};

std::string_view token_kind_name(AsmTokenKind k);

struct AsmToken {
  AsmTokenKind kind = AsmTokenKind::EndOfInput;
  std::uint8_t aux = 0;  // MacroArg: the digit; NumericLabelRef: 0 back, 1 forward
  std::uint32_t label_number = 0;
  // A token is an Integer or a Float, never both: the two values share
  // their storage, read only under the kind that wrote them.
  union {
    std::uint64_t int_value = 0;
    double float_value;
  };
  std::string_view text;  // Identifier and String: a view into the source
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// A whole source makes about one token per two bytes, written once by the
// tokenizer and read once by the parser: the size is their memory traffic.
static_assert(sizeof(AsmToken) <= 40);

struct AsmLexer {
  std::string_view text;
  std::string_view file_name;
  std::uint32_t pos = 0;
  TokenizerOptions options;
  bool at_line_start = true;
  bool label_pending = false;
  bool after_operand = false;
};

namespace lexer {

AsmLexer make(std::string_view text, std::string_view file_name, const TokenizerOptions& options);
AsmToken next_token(AsmLexer& lx, AsmDiagnosticSink& sink);
std::vector<AsmToken> tokenize(AsmLexer& lx, AsmDiagnosticSink& sink);
// The tokens of the next `lines` line breaks (at least one), appended to
// `out`: true when the last one made is the end-of-input token. Calls in
// turn make the list tokenize makes at once, diagnostics included.
bool tokenize_lines(AsmLexer& lx, AsmDiagnosticSink& sink, std::vector<AsmToken>& out,
                    std::uint32_t lines);
// Token storage kept by the calling thread between runs: tokenize fills
// the buffer handed back last instead of fresh pages; the parser hands its
// tokens back when it is done with them.
void recycle_tokens(std::vector<AsmToken> tokens);
std::string_view text_slice(std::string_view text, std::uint32_t start, std::uint32_t end);

}  // namespace lexer
}  // namespace asm_core
