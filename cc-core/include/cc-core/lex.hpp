// The C lexer: preprocessed text in, the parser's token list out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cc-core/diagnostics.hpp"
#include "cc-core/text_blocks.hpp"
#include "cc-core/token.hpp"

namespace cc_core {
struct DiagnosticSink;
}

namespace cc_core::lex {

// The lexer's input and running state. `dialect` is the compiler-dialect
// index (0 gcc, 1 purec, 2 vbcc, 3 ahcc, 4 sozobon, 5 alcyon, 6 lattice, 7 none).
struct LexCursor {
  std::string_view text;
  std::size_t pos = 0;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::uint8_t dialect = 0;
};

// Lexes the whole cursor text; the last token is always end of file.
// Malformed literals and stray bytes are reported into the sink.
std::vector<Token> lex_source(LexCursor& cursor, std::string_view file, DiagnosticSink& sink);
// As lex_source, each identifier numbered in `names` as it is lexed, so
// that the unit's names are interned once, in the order they appear.
std::vector<Token> lex_source(LexCursor& cursor, std::string_view file, DiagnosticSink& sink,
                              NameTable& names);
std::vector<Token> lex_text(std::string_view text, std::string_view file, DiagnosticSink& sink);
std::vector<Token> lex_text_with_dialect(std::string_view text, std::uint8_t dialect,
                                         std::string_view file, DiagnosticSink& sink);
std::vector<Token> lex_preprocessed(LexCursor& cursor, DiagnosticSink& sink);
// Skips white space and returns the next token, advancing the cursor.
Token recognize_token(LexCursor& cursor);

namespace detail {
// The kinds of the one-byte punctuators by byte (0xFF: none).
extern const std::array<std::uint8_t, 128> kOneBytePunct;
// The bytes that can carry on a token begun before them: name bytes,
// quotes after an encoding prefix, and the later bytes of punctuators and
// numbers. A piece starting with any other byte ('(', ';', ',', ...) never
// joins what stands before it.
inline constexpr std::array<bool, 256> kMayContinue = [] {
  std::array<bool, 256> a{};
  for (int c = 0; c < 256; ++c)
    a[c] = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_';
  for (unsigned char c : std::string_view("\"'.+-=&|<>#:%")) a[c] = true;
  return a;
}();
}  // namespace detail

// The lexer fed piece by piece with the text another stage writes (the
// preprocessor's output), making the same tokens, positions and reports as
// lexing the whole text afterwards would, without the text ever being
// written. A piece the preprocessor already cut (a name, a number, a
// literal, a punctuator) becomes its token directly; where the lexer would
// cut differently (two pieces that read as one token, a number the lexer
// reads as two, a literal left open), the pieces of the line are lexed as
// the text they spell. Reports go to the stream's own sink, in text order.
class TokenStream {
 public:
  // How the writer cut a piece.
  enum class Piece : std::uint8_t { Name, Number, Literal, Punct };

  TokenStream(std::uint8_t dialect, std::string_view file, NameTable* names);
  TokenStream(const TokenStream&) = delete;
  TokenStream& operator=(const TokenStream&) = delete;

  // A piece of text that stays where it is as long as the tokens do.
  void piece(std::string_view text, Piece kind);
  // A name piece of ASCII letters, digits and '_' led by a letter or '_'
  // (what the writer cuts most): as piece, without a closer look at its
  // bytes. It goes out as an identifier and finish tells the keywords:
  // until then nothing reads a keyword apart from a name (joining treats
  // both alike), and finish reads every token anyway.
  void word(std::string_view text) {
    // Most names follow a blank or a token whose last byte could carry on
    // into none ('(', ',', '*', ...); one right after another token may
    // join it.
    if (pending_ || (last_open_ && last_may_continue())) [[unlikely]] {
      word_after_open(text);
      return;
    }
    emit(text, TokenKind::Identifier, static_cast<std::uint32_t>(text.size()));
  }
  // A punctuator piece: as piece, with the one-byte punctuators read from
  // a table. One joins the token before it only when that could carry on
  // into it (the general road answers no at once for the others).
  void punct(std::string_view text) {
    const auto c0 = static_cast<unsigned char>(text[0]);
    if (!pending_ && text.size() == 1 && c0 < 0x80 && detail::kOneBytePunct[c0] != 0xFF &&
        (!last_open_ || !detail::kMayContinue[c0])) [[likely]] {
      emit(text, static_cast<TokenKind>(detail::kOneBytePunct[c0]), 1);
      return;
    }
    punct_apart(text);
  }
  // Text of any shape (blanks and line ends included); it is copied.
  void text(std::string_view text);
  void space() {
    last_open_ = false;
    if (pending_) [[unlikely]] {
      space_after_pending();
      return;
    }
    ++column_;
  }
  void newline() {
    last_open_ = false;
    if (pending_) [[unlikely]] {
      newline_after_pending();
      return;
    }
    ++line_;
    column_ = 1;
  }
  // Room for the tokens of `bytes` more bytes of text.
  void reserve_text(std::size_t bytes);
  // The tokens, ending with end of file; the stream is spent.
  std::vector<Token> finish();

  DiagnosticSink& reports() { return reports_; }
  // The copies the tokens view (texts given to `text`, pieces joined).
  TextBlocks& kept() { return kept_; }

 private:
  void piece_apart(std::string_view text);
  void word_after_open(std::string_view text);
  void punct_apart(std::string_view text);
  // Appends a token of the whole piece, `width` columns wide. The token
  // is built whole rather than made empty and filled; a text too long for
  // its length is left empty, as set_text leaves it.
  void emit(std::string_view text, TokenKind kind, std::uint32_t width) {
    const std::uint32_t column = column_;
    column_ += width;
    const auto size = text.size() > 0xFFFFFFFFu ? 0u : static_cast<std::uint32_t>(text.size());
    out_.push_back(Token{text.data(), size, line_, column, column_, kNoName, kind});
    last_open_ = true;
  }
  // Whether the last token's last byte could carry on into a byte after it
  // (an empty token is taken to).
  bool last_may_continue() const {
    const Token& last = out_.back();
    return last.text_size == 0 ||
           detail::kMayContinue[static_cast<unsigned char>(last.text_start[last.text_size - 1])];
  }
  void space_after_pending();
  void newline_after_pending();
  void to_pending(std::string_view text, bool stable);
  void reopen_last();
  void lex_pending();
  bool pending_ends_open() const;

  // The tokens so far; they are checked (and their names numbered) when
  // the stream finishes, so that the last one can still be taken back
  // when the next piece joins it.
  std::vector<Token> out_;
  DiagnosticSink reports_;
  TextBlocks kept_;
  std::string_view file_;
  NameTable* names_ = nullptr;
  std::uint32_t line_ = 1, column_ = 1;
  std::uint8_t dialect_ = 0;
  // The last token was made from a piece with nothing written after it.
  bool last_open_ = false;
  // Text to lex as written: a view while its pieces sit side by side in
  // one text, a copy once they do not.
  std::string_view pending_view_;
  std::string pending_copy_;
  bool pending_ = false, pending_copied_ = false, pending_to_line_end_ = false;
  std::uint32_t pending_line_ = 0, pending_column_ = 0;
};

}  // namespace cc_core::lex

namespace cc_core::pp {

// The byte an undecodable-byte escape pair (U+E000, U+E080..U+E0FF) at the
// position stands for.
std::optional<std::uint8_t> escaped_byte_at(std::string_view text, std::size_t pos);
// The length of the UTF-8 character at the position, or 0 when the bytes
// there are none (0xFF, a lone continuation byte, a cut sequence).
std::size_t utf8_char_length(std::string_view text, std::size_t pos);
// The error text for a complete \u/\U escape at the position whose value is
// not allowed in C; nothing for an allowed value or an incomplete escape.
std::optional<std::string> check_universal_char(std::string_view text, std::size_t pos);
// The code point of a \u/\U escape at the position and the bytes it takes
// (6 or 10); no code point and length 0 when incomplete or not a scalar value.
std::pair<std::optional<char32_t>, std::size_t> decode_universal_char(std::string_view text,
                                                                        std::size_t pos);

}  // namespace cc_core::pp
