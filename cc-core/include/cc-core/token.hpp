// C tokens as the lexer hands them to the parser: a kind code from a fixed
// table of 115 and a slice of the preprocessed text with its position.
#pragma once

#include <cstdint>
#include <string_view>

#include "cc-core/name_table.hpp"

namespace cc_core::lex {

// The numeric codes are fixed (messages and dumps index tables by them).
enum class TokenKind : std::uint8_t {
  IntLiteral = 0,
  FloatLiteral,
  StringLiteral,
  CharLiteral,
  Identifier,
  KwAuto,  // 5
  KwBreak,
  KwCase,
  KwChar,
  KwConst,
  KwContinue,
  KwDefault,
  KwDo,
  KwDouble,
  KwElse,
  KwEnum,
  KwExtern,
  KwFloat,
  KwFor,
  KwGoto,
  KwIf,
  KwInline,
  KwInt,
  KwLong,
  KwRegister,
  KwRestrict,
  KwReturn,
  KwShort,
  KwSigned,
  KwSizeof,  // 29
  KwAlignof,  // 30
  KwStatic,
  KwStruct,
  KwSwitch,
  KwTypedef,
  KwUnion,
  KwUnsigned,
  KwVoid,
  KwVolatile,
  KwWhile,
  KwBool,  // 40
  KwComplex,
  KwImaginary,
  KwGeneric,
  KwStaticAssert,
  KwReg,  // 45
  KwFastcall,
  KwStdargs,
  KwInterrupt,
  KwSaveds,
  KwNear,
  KwFar,
  KwChip,
  KwPascal,
  KwNoreturn,  // 54
  KwAsm,
  KwInlineGnu,
  KwExtension,
  KwAttribute,
  KwBuiltinOffsetof,
  KwVaArg,
  KwTypeof,
  KwVolatileGnu,
  KwPragmaDefaultCallingConvention,  // 63
  KwPragmaPack,
  KwPragmaRegcall,
  Plus,  // 66
  Minus,
  Star,
  Slash,
  Percent,
  Amp,
  Pipe,
  Caret,
  Tilde,
  Bang,
  AmpAmp,
  PipePipe,
  Less,
  Greater,
  LessEq,
  GreaterEq,
  EqEq,
  BangEq,
  Shl,
  Shr,
  Assign,
  PlusAssign,
  MinusAssign,
  StarAssign,
  SlashAssign,
  PercentAssign,
  AmpAssign,
  PipeAssign,
  CaretAssign,
  ShlAssign,
  ShrAssign,
  PlusPlus,
  MinusMinus,  // 98
  Dot,  // 99
  Arrow,
  Question,
  Colon,
  Semicolon,
  Comma,
  Ellipsis,
  Hash,
  HashHash,
  LParen,
  RParen,
  LBrace,
  RBrace,
  LBracket,
  RBracket,  // 113
  Eof,  // 114
};

inline constexpr int kTokenKindCount = 115;

// One lexed token. `text()` borrows from the lexed text and must not outlive
// it. `name` is the number of an identifier's spelling in the table the
// lexer numbered names in (kNoName for every other kind, and when the lexer
// was given no table). The spelling is held as its start and a 32-bit
// length, like the line and columns beside it, which keeps a token at 32
// bytes: a unit's token list lives beside its whole tree.
struct Token {
  const char* text_start = nullptr;
  std::uint32_t text_size = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t end_column = 0;
  NameId name = kNoName;
  TokenKind kind = TokenKind::Eof;

  std::string_view text() const { return {text_start, text_size}; }
  // False, leaving the token empty, for a text of 4 GiB or more: its length
  // does not fit, and the lexer reports the token instead.
  [[nodiscard]] bool set_text(std::string_view v) {
    if (v.size() > 0xFFFFFFFFu) {
      text_start = v.data();
      text_size = 0;
      return false;
    }
    text_start = v.data();
    text_size = static_cast<std::uint32_t>(v.size());
    return true;
  }
};
static_assert(sizeof(Token) <= 32);

// The message text of a kind ("integer literal", "'auto'", "end of file").
std::string_view token_kind_name(TokenKind kind);

}  // namespace cc_core::lex
