// Declaration-specifier lists: storage classes, type keywords, qualifiers,
// typedef names, `typeof`, tagged types, the target keywords of the old
// Atari compilers and GNU attributes between them, turned into one type, a
// storage class and a calling convention.
//
// The list is read permissively, as the old compilers did: a later keyword
// overrides an earlier one, except that a storage class given twice and a
// second type where one is given already are refused, as GCC refuses them.
// The qualifiers, the function flags and the attribute effects are left in
// the parser state for the declarator and declaration parsers.
#include <fmt/format.h>

#include "parse/routines.hpp"

namespace cc_core::parse {

namespace {

using types::StorageClass;

bool is_qualifier(TokenKind k) {
  return k == TokenKind::KwConst || k == TokenKind::KwVolatile || k == TokenKind::KwVolatileGnu ||
         k == TokenKind::KwRestrict;
}

// `typeof(...)`, at the keyword.
CType parse_typeof(ParserState& s) {
  s.advance();
  expect_here(s, TokenKind::LParen);
  while (s.at(TokenKind::KwExtension)) s.advance();
  std::optional<CType> result;
  if (is_declaration_start(s, s.cursor)) {
    DeclSpecs inner = parse_declaration_specifiers(s);
    if (!inner.empty()) result = parse_declarator(s, std::move(inner.type), false).type;
  }
  if (!result) {
    result = types::int_type(types::kRankInt, true);
    if (enter_expression(s)) {
      auto e = parse_expr(s, 0);
      leave_expression(s);
      if (e) result = typeof_expr_type(s, *e);
    }
  }
  expect_here(s, TokenKind::RParen);
  return std::move(*result);
}

}  // namespace

bool is_declaration_start(const ParserState& s, std::size_t index) {
  const Token& t = s.token_at(index);
  switch (t.kind) {
    case TokenKind::KwAuto:
    case TokenKind::KwChar:
    case TokenKind::KwConst:
    case TokenKind::KwDouble:
    case TokenKind::KwEnum:
    case TokenKind::KwExtern:
    case TokenKind::KwFloat:
    case TokenKind::KwInline:
    case TokenKind::KwInt:
    case TokenKind::KwLong:
    case TokenKind::KwRegister:
    case TokenKind::KwRestrict:
    case TokenKind::KwShort:
    case TokenKind::KwSigned:
    case TokenKind::KwStatic:
    case TokenKind::KwStruct:
    case TokenKind::KwTypedef:
    case TokenKind::KwUnion:
    case TokenKind::KwUnsigned:
    case TokenKind::KwVoid:
    case TokenKind::KwVolatile:
    case TokenKind::KwBool:
    case TokenKind::KwComplex:
    case TokenKind::KwImaginary:
    case TokenKind::KwFastcall:
    case TokenKind::KwStdargs:
    case TokenKind::KwInterrupt:
    case TokenKind::KwSaveds:
    case TokenKind::KwNear:
    case TokenKind::KwFar:
    case TokenKind::KwChip:
    case TokenKind::KwPascal:
    case TokenKind::KwNoreturn:
    case TokenKind::KwExtension:
    case TokenKind::KwAttribute:
    case TokenKind::KwTypeof:
    case TokenKind::KwVolatileGnu:
      return true;
    case TokenKind::Identifier:
      return s.typedef_at(index);
    default:
      return false;
  }
}

CType plain_int_type(const ParserState& s) {
  return types::int_type(s.int_is_short ? types::kRankShort : types::kRankInt, true);
}

namespace {

// `int`, alone or after `static` or `extern`, before a name or a '*' is the
// commonest list: nothing more to read, no attribute or qualifier, and the
// type is the unit's int.
std::optional<DeclSpecs> plain_int_list(ParserState& s) {
  if (s.one_shot_conv != 0) return std::nullopt;
  const TokenKind first = s.kind();
  const StorageClass storage = first == TokenKind::KwStatic   ? StorageClass::Static
                               : first == TokenKind::KwExtern ? StorageClass::Extern
                                                              : StorageClass::None;
  const std::size_t at = storage == StorageClass::None ? 0 : 1;
  const TokenKind after = s.peek_kind(at + 1);
  if (s.peek_kind(at) != TokenKind::KwInt ||
      (after != TokenKind::Identifier && after != TokenKind::Star)) {
    return std::nullopt;
  }
  for (std::size_t k = 0; k <= at; ++k) s.advance();
  s.decl_attrs = AggregateAttrs{};
  s.spec_const = s.spec_volatile = s.spec_restrict = false;
  return DeclSpecs{plain_int_type(s), storage, s.default_conv};
}

// What a specifier list has said so far, read one specifier at a time.
struct SpecifierList {
  explicit SpecifierList(ParserState& state)
      : s(state), conv(state.default_conv), list_start(state.loc()) {}

  ParserState& s;
  std::optional<CType> base;
  std::optional<std::uint8_t> size;
  bool size_from_int = false;  // `int long` reads as `long int`
  bool saw_long = false;       // `double long` reads as `long double`
  enum class Sign : std::uint8_t { Unspecified, Signed, Unsigned } sign = Sign::Unspecified;
  bool long_pending = false;
  bool complex = false;
  SourceLocation complex_pos;
  StorageClass storage = StorageClass::None;
  std::uint8_t conv;
  bool q_const = false, q_volatile = false, q_restrict = false;
  bool type_seen = false;
  bool nonempty = false;
  AggregateAttrs leading, trailing;
  SourceLocation list_start;
  std::optional<TokenKind> storage_keyword;
  // The type keywords that are whole types (`float`, a tag, a typedef
  // name), and `char`, `short` and `int`, which combine only as `short int`.
  bool whole_type = false;
  std::optional<TokenKind> int_keyword;
  bool two_types_told = false;

  void second_type(SourceLocation at) {
    if (two_types_told) return;
    two_types_told = true;
    diag::push_error_str(s.diags, s.file, at, "two or more data types in declaration specifiers");
  }
  void short_and_char(SourceLocation at) {
    if (two_types_told) return;
    two_types_told = true;
    diag::push_error_str(s.diags, s.file, at, "both 'short' and 'char' in declaration specifiers");
  }
  // A type keyword at the cursor that is a whole type.
  void whole() {
    if (whole_type || int_keyword) second_type(s.loc());
    whole_type = true;
  }
  // A whole type given by one keyword at the cursor.
  void whole_keyword(CType type) {
    whole();
    base = std::move(type);
    s.advance();
  }
};

// storage = "typedef" | "extern" | "static" | "auto" | "register"
void read_storage_class(SpecifierList& l, TokenKind k) {
  ParserState& s = l.s;
  if (l.storage_keyword == k)
    diag::push_error(s.diags, s.file, l.list_start,
                     fmt::format("duplicate '{}'", s.current().text()));
  else if (l.storage_keyword)
    diag::push_error_str(s.diags, s.file, l.list_start,
                         "multiple storage classes in declaration specifiers");
  l.storage_keyword = k;
  l.storage = k == TokenKind::KwTypedef  ? StorageClass::Typedef
              : k == TokenKind::KwExtern ? StorageClass::Extern
              : k == TokenKind::KwStatic ? StorageClass::Static
              : k == TokenKind::KwAuto   ? StorageClass::Auto
                                         : StorageClass::Register;
  s.advance();
}

// qualifiers = ("const" | "volatile" | "__volatile__" | "restrict")+
void read_qualifiers(SpecifierList& l) {
  ParserState& s = l.s;
  while (is_qualifier(s.kind())) {
    TokenKind q = s.kind();
    if (q == TokenKind::KwConst)
      l.q_const = true;
    else if (q == TokenKind::KwRestrict)
      l.q_restrict = true;
    else
      l.q_volatile = true;
    s.advance();
  }
}

void read_char(SpecifierList& l) {
  ParserState& s = l.s;
  if (l.int_keyword == TokenKind::KwShort)
    l.short_and_char(s.loc());
  else if (l.whole_type || l.int_keyword)
    l.second_type(s.loc());
  l.int_keyword = TokenKind::KwChar;
  l.size = types::kRankChar;
  l.size_from_int = false;
  s.advance();
}

void read_short(SpecifierList& l) {
  ParserState& s = l.s;
  if (l.int_keyword == TokenKind::KwChar)
    l.short_and_char(s.loc());
  else if (l.whole_type || (l.int_keyword && *l.int_keyword != TokenKind::KwInt))
    l.second_type(s.loc());
  l.int_keyword = TokenKind::KwShort;
  l.size = types::kRankShort;
  l.size_from_int = false;
  s.advance();
}

void read_int(SpecifierList& l) {
  ParserState& s = l.s;
  if (l.whole_type || (l.int_keyword && *l.int_keyword != TokenKind::KwShort))
    l.second_type(s.loc());
  if (!l.int_keyword) l.int_keyword = TokenKind::KwInt;
  if (!l.size) {
    l.size = s.int_is_short ? types::kRankShort : types::kRankInt;
    l.size_from_int = true;
  }
  s.advance();
}

// "long", "long long" and "long double" (also split by other specifiers).
void read_long(SpecifierList& l) {
  ParserState& s = l.s;
  s.advance();
  l.saw_long = true;
  if (l.long_pending) {
    l.size = types::kRankLongLong;
  } else if (s.at(TokenKind::KwDouble)) {
    l.base = types::float_type(types::kLongDouble);
    s.advance();
    l.long_pending = false;
  } else if (s.at(TokenKind::KwLong)) {
    s.advance();
    l.size = types::kRankLongLong;
    l.long_pending = false;
  } else {
    if (!l.size || l.size_from_int) l.size = types::kRankLong;
    l.size_from_int = false;
    l.long_pending = true;
  }
}

// "_Complex" | "_Imaginary" (refused, read as `_Complex`)
void read_complex(SpecifierList& l, TokenKind k) {
  ParserState& s = l.s;
  if (k == TokenKind::KwImaginary)
    diag::push_error(s.diags, s.file, s.loc(),
                     "_Imaginary is not supported by this compiler (C99 \u00a76.2.5p4 makes "
                     "it optional); use _Complex instead");
  if (!l.complex) l.complex_pos = s.loc();
  l.complex = true;
  s.advance();
}

// "typeof" "(" (type-name | expression) ")"
void read_typeof(SpecifierList& l) {
  ParserState& s = l.s;
  l.whole();
  if (!enter_nesting(s, s.declarator_depth, kDeclaratorNestingLimit, "typeof")) {
    l.base = types::int_type(types::kRankInt, true);
    return;
  }
  l.base = parse_typeof(s);
  leave_nesting(s.declarator_depth);
}

// A keyword that sets a flag or convention of the declaration only.
void read_function_keyword(SpecifierList& l, TokenKind k) {
  ParserState& s = l.s;
  switch (k) {
    case TokenKind::KwInline:
    case TokenKind::KwInlineGnu:
      s.spec_inline = true;
      break;
    case TokenKind::KwNoreturn:
      s.spec_noreturn = true;
      break;
    case TokenKind::KwSaveds:
      s.spec_saveds = true;
      break;
    case TokenKind::KwFastcall:
      l.conv = kConvFastcall;
      break;
    case TokenKind::KwStdargs:
      l.conv = kConvStdargs;
      break;
    case TokenKind::KwInterrupt:
      l.conv = kConvInterrupt;
      break;
    default:  // `__near`, `__far`, `__chip`, `pascal`: no effect here
      break;
  }
  s.advance();
}

enum class Specifier : std::uint8_t { Type, Other, None };

// One specifier at the cursor, or None when the list ends there.
Specifier read_specifier(SpecifierList& l) {
  ParserState& s = l.s;
  const TokenKind k = s.kind();
  switch (k) {
    case TokenKind::KwTypedef:
    case TokenKind::KwExtern:
    case TokenKind::KwStatic:
    case TokenKind::KwAuto:
    case TokenKind::KwRegister:
      read_storage_class(l, k);
      return Specifier::Other;
    case TokenKind::KwConst:
    case TokenKind::KwVolatile:
    case TokenKind::KwVolatileGnu:
    case TokenKind::KwRestrict:
      read_qualifiers(l);
      return Specifier::Other;
    case TokenKind::KwVoid:
      l.whole_keyword(types::void_type());
      return Specifier::Type;
    case TokenKind::KwBool:
      l.whole_keyword(types::bool_type());
      return Specifier::Type;
    case TokenKind::KwFloat:
      l.whole_keyword(types::float_type(types::kFloat));
      return Specifier::Type;
    case TokenKind::KwDouble:
      l.whole_keyword(types::float_type(types::kDouble));
      return Specifier::Type;
    case TokenKind::KwChar:
      read_char(l);
      return Specifier::Type;
    case TokenKind::KwShort:
      read_short(l);
      return Specifier::Type;
    case TokenKind::KwInt:
      read_int(l);
      return Specifier::Type;
    case TokenKind::KwLong:
      read_long(l);
      return Specifier::Type;
    case TokenKind::KwSigned:
    case TokenKind::KwUnsigned:
      l.sign = k == TokenKind::KwSigned ? SpecifierList::Sign::Signed
                                        : SpecifierList::Sign::Unsigned;
      s.advance();
      return Specifier::Type;
    case TokenKind::KwImaginary:
    case TokenKind::KwComplex:
      read_complex(l, k);
      return Specifier::Type;
    case TokenKind::KwEnum:
      l.whole();
      l.base = parse_enum_specifier(s);
      return Specifier::Type;
    case TokenKind::KwStruct:
    case TokenKind::KwUnion:
      l.whole();
      l.base = parse_struct_or_union(s, k == TokenKind::KwUnion);
      return Specifier::Type;
    case TokenKind::KwTypeof:
      read_typeof(l);
      return Specifier::Type;
    case TokenKind::Identifier:
      if (l.base || l.size || l.sign != SpecifierList::Sign::Unspecified || l.long_pending ||
          !s.typedef_at(s.cursor)) {
        return Specifier::None;
      }
      l.whole_keyword(types::typedef_name(std::string(s.current().text())));
      return Specifier::Type;
    case TokenKind::KwInline:
    case TokenKind::KwInlineGnu:
    case TokenKind::KwNoreturn:
    case TokenKind::KwSaveds:
    case TokenKind::KwFastcall:
    case TokenKind::KwStdargs:
    case TokenKind::KwInterrupt:
    case TokenKind::KwNear:
    case TokenKind::KwFar:
    case TokenKind::KwChip:
    case TokenKind::KwPascal:
      read_function_keyword(l, k);
      return Specifier::Other;
    default:
      return Specifier::None;
  }
}

// The type the list's keywords name, before `_Complex`.
CType list_type(SpecifierList& l) {
  if (l.base) {
    CType type = std::move(*l.base);
    // `double long` and `long const double` are `long double`.
    if (auto* f = type.get_if<types::FloatType>(); f && f->kind == types::kDouble && l.saw_long) {
      f->kind = types::kLongDouble;
    }
    return type;
  }
  const ParserState& s = l.s;
  std::uint8_t rank = l.size ? *l.size : (s.int_is_short ? types::kRankShort : types::kRankInt);
  bool is_signed = l.sign == SpecifierList::Sign::Unspecified
                       ? (rank != types::kRankChar || !s.plain_char_unsigned)
                       : l.sign == SpecifierList::Sign::Signed;
  return types::int_type(rank, is_signed);
}

// `_Complex` applied to the list's type; the list had it.
CType complex_type(const SpecifierList& l, const CType& type) {
  ParserState& s = l.s;
  if (const auto* f = type.get_if<types::FloatType>()) return types::ComplexType{f->kind};
  if (!l.base && !l.size && l.sign == SpecifierList::Sign::Unspecified) {
    return types::ComplexType{types::kDouble};
  }
  if (type.is(types::TypeTag::Int)) {
    // GCC accepts complex integer types; this compiler's types have no
    // way to hold one.
    diag::push_error_str(s.diags, s.file, l.complex_pos, "complex integer types are not supported");
  } else {
    diag::push_error(s.diags, s.file, l.complex_pos,
                     fmt::format("_Complex cannot be combined with the type {}",
                                 types::format_type(type)));
  }
  return types::ComplexType{types::kDouble};
}

// The list's type, storage class and convention; its attributes and
// qualifiers are left in the parser state.
DeclSpecs finish_list(SpecifierList& l) {
  ParserState& s = l.s;
  CType type = list_type(l);
  if (l.complex) type = complex_type(l, type);
  if (types::AggregateBody* agg = type.aggregate()) {
    merge_attrs(agg->attrs, l.trailing);
  } else {
    merge_attrs(l.leading, l.trailing);
  }
  s.decl_attrs = l.leading;
  s.spec_const = l.q_const;
  s.spec_volatile = l.q_volatile;
  s.spec_restrict = l.q_restrict;
  DeclSpecs out{std::move(type), l.storage, l.conv};
  out.implicit_int = !l.type_seen;
  return out;
}

}  // namespace

// declspecs = (attributes? (storage | qualifiers | type-keyword | function-keyword))+
DeclSpecs parse_declaration_specifiers(ParserState& s) {
  if (auto plain = plain_int_list(s)) return std::move(*plain);
  SpecifierList l(s);
  while (true) {
    merge_attrs(l.type_seen ? l.trailing : l.leading, parse_attributes(s));
    if (s.one_shot_conv != 0) {
      l.conv = s.one_shot_conv;
      s.one_shot_conv = 0;
    }
    if (s.past_end()) break;
    const Specifier read = read_specifier(l);
    if (read == Specifier::None) break;
    l.nonempty = true;
    if (read == Specifier::Type) l.type_seen = true;
  }
  if (!l.nonempty) return DeclSpecs{};
  return finish_list(l);
}

std::optional<CType> parse_type_name(ParserState& s) {
  DeclSpecs specs = parse_declaration_specifiers(s);
  if (specs.empty()) return std::nullopt;
  return parse_declarator(s, std::move(specs.type), false).type;
}

}  // namespace cc_core::parse
