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

DeclSpecs parse_declaration_specifiers(ParserState& s) {
  // `int`, alone or after `static` or `extern`, before a name or a '*' is
  // the commonest list: nothing more to read, no attribute or qualifier,
  // and the type is the unit's int.
  if (s.one_shot_conv == 0) {
    const TokenKind first = s.kind();
    const StorageClass storage = first == TokenKind::KwStatic   ? StorageClass::Static
                                 : first == TokenKind::KwExtern ? StorageClass::Extern
                                                                : StorageClass::None;
    const std::size_t at = storage == StorageClass::None ? 0 : 1;
    const TokenKind after = s.peek_kind(at + 1);
    if (s.peek_kind(at) == TokenKind::KwInt &&
        (after == TokenKind::Identifier || after == TokenKind::Star)) {
      for (std::size_t k = 0; k <= at; ++k) s.advance();
      s.decl_attrs = AggregateAttrs{};
      s.spec_const = s.spec_volatile = s.spec_restrict = false;
      return DeclSpecs{plain_int_type(s), storage, s.default_conv};
    }
  }
  std::optional<CType> base;
  std::optional<std::uint8_t> size;
  bool size_from_int = false;  // `int long` reads as `long int`
  bool saw_long = false;       // `double long` reads as `long double`
  enum class Sign : std::uint8_t { Unspecified, Signed, Unsigned } sign = Sign::Unspecified;
  bool long_pending = false;
  bool complex = false;
  SourceLocation complex_pos;
  StorageClass storage = StorageClass::None;
  std::uint8_t conv = s.default_conv;
  bool q_const = false, q_volatile = false, q_restrict = false;
  bool type_seen = false;
  bool nonempty = false;
  AggregateAttrs leading, trailing;
  const SourceLocation list_start = s.loc();
  std::optional<TokenKind> storage_keyword;
  // The type keywords that are whole types (`float`, a tag, a typedef
  // name), and `char`, `short` and `int`, which combine only as `short int`.
  bool whole_type = false;
  std::optional<TokenKind> int_keyword;
  bool two_types_told = false;
  const auto second_type = [&](SourceLocation at) {
    if (two_types_told) return;
    two_types_told = true;
    diag::push_error_str(s.diags, s.file, at, "two or more data types in declaration specifiers");
  };
  const auto short_and_char = [&](SourceLocation at) {
    if (two_types_told) return;
    two_types_told = true;
    diag::push_error_str(s.diags, s.file, at, "both 'short' and 'char' in declaration specifiers");
  };
  // A type keyword at the cursor that is a whole type.
  const auto whole = [&]() {
    if (whole_type || int_keyword) second_type(s.loc());
    whole_type = true;
  };

  while (true) {
    merge_attrs(type_seen ? trailing : leading, parse_attributes(s));
    if (s.one_shot_conv != 0) {
      conv = s.one_shot_conv;
      s.one_shot_conv = 0;
    }
    if (s.past_end()) break;
    const TokenKind k = s.kind();
    bool type_specifier = true;
    switch (k) {
      case TokenKind::KwTypedef:
      case TokenKind::KwExtern:
      case TokenKind::KwStatic:
      case TokenKind::KwAuto:
      case TokenKind::KwRegister:
        if (storage_keyword == k)
          diag::push_error(s.diags, s.file, list_start,
                           fmt::format("duplicate '{}'", s.current().text()));
        else if (storage_keyword)
          diag::push_error_str(s.diags, s.file, list_start,
                               "multiple storage classes in declaration specifiers");
        storage_keyword = k;
        storage = k == TokenKind::KwTypedef  ? StorageClass::Typedef
                  : k == TokenKind::KwExtern ? StorageClass::Extern
                  : k == TokenKind::KwStatic ? StorageClass::Static
                  : k == TokenKind::KwAuto   ? StorageClass::Auto
                                             : StorageClass::Register;
        s.advance();
        type_specifier = false;
        break;
      case TokenKind::KwConst:
      case TokenKind::KwVolatile:
      case TokenKind::KwVolatileGnu:
      case TokenKind::KwRestrict:
        while (is_qualifier(s.kind())) {
          TokenKind q = s.kind();
          if (q == TokenKind::KwConst)
            q_const = true;
          else if (q == TokenKind::KwRestrict)
            q_restrict = true;
          else
            q_volatile = true;
          s.advance();
        }
        type_specifier = false;
        break;
      case TokenKind::KwVoid:
        whole();
        base = types::void_type();
        s.advance();
        break;
      case TokenKind::KwBool:
        whole();
        base = types::bool_type();
        s.advance();
        break;
      case TokenKind::KwFloat:
        whole();
        base = types::float_type(types::kFloat);
        s.advance();
        break;
      case TokenKind::KwDouble:
        whole();
        base = types::float_type(types::kDouble);
        s.advance();
        break;
      case TokenKind::KwChar:
        if (int_keyword == TokenKind::KwShort)
          short_and_char(s.loc());
        else if (whole_type || int_keyword)
          second_type(s.loc());
        int_keyword = k;
        size = types::kRankChar;
        size_from_int = false;
        s.advance();
        break;
      case TokenKind::KwShort:
        if (int_keyword == TokenKind::KwChar)
          short_and_char(s.loc());
        else if (whole_type || (int_keyword && *int_keyword != TokenKind::KwInt))
          second_type(s.loc());
        int_keyword = k;
        size = types::kRankShort;
        size_from_int = false;
        s.advance();
        break;
      case TokenKind::KwInt:
        if (whole_type || (int_keyword && *int_keyword != TokenKind::KwShort)) second_type(s.loc());
        if (!int_keyword) int_keyword = k;
        if (!size) {
          size = s.int_is_short ? types::kRankShort : types::kRankInt;
          size_from_int = true;
        }
        s.advance();
        break;
      case TokenKind::KwLong:
        s.advance();
        saw_long = true;
        if (long_pending) {
          size = types::kRankLongLong;
        } else if (s.at(TokenKind::KwDouble)) {
          base = types::float_type(types::kLongDouble);
          s.advance();
          long_pending = false;
        } else if (s.at(TokenKind::KwLong)) {
          s.advance();
          size = types::kRankLongLong;
          long_pending = false;
        } else {
          if (!size || size_from_int) size = types::kRankLong;
          size_from_int = false;
          long_pending = true;
        }
        break;
      case TokenKind::KwSigned:
        sign = Sign::Signed;
        s.advance();
        break;
      case TokenKind::KwUnsigned:
        sign = Sign::Unsigned;
        s.advance();
        break;
      case TokenKind::KwImaginary:
        diag::push_error(s.diags, s.file, s.loc(),
                         "_Imaginary is not supported by this compiler (C99 \u00a76.2.5p4 makes "
                         "it optional); use _Complex instead");
        [[fallthrough]];
      case TokenKind::KwComplex:
        if (!complex) complex_pos = s.loc();
        complex = true;
        s.advance();
        break;
      case TokenKind::KwEnum:
        whole();
        base = parse_enum_specifier(s);
        break;
      case TokenKind::KwStruct:
      case TokenKind::KwUnion:
        whole();
        base = parse_struct_or_union(s, k == TokenKind::KwUnion);
        break;
      case TokenKind::KwTypeof:
        whole();
        if (!enter_nesting(s, s.declarator_depth, kDeclaratorNestingLimit, "typeof")) {
          base = types::int_type(types::kRankInt, true);
          break;
        }
        base = parse_typeof(s);
        leave_nesting(s.declarator_depth);
        break;
      case TokenKind::Identifier:
        if (base || size || sign != Sign::Unspecified || long_pending ||
            !s.typedef_at(s.cursor)) {
          goto done;
        }
        whole();
        base = types::typedef_name(std::string(s.current().text()));
        s.advance();
        break;
      case TokenKind::KwInline:
      case TokenKind::KwInlineGnu:
        s.spec_inline = true;
        s.advance();
        type_specifier = false;
        break;
      case TokenKind::KwNoreturn:
        s.spec_noreturn = true;
        s.advance();
        type_specifier = false;
        break;
      case TokenKind::KwSaveds:
        s.spec_saveds = true;
        s.advance();
        type_specifier = false;
        break;
      case TokenKind::KwFastcall:
        conv = kConvFastcall;
        s.advance();
        type_specifier = false;
        break;
      case TokenKind::KwStdargs:
        conv = kConvStdargs;
        s.advance();
        type_specifier = false;
        break;
      case TokenKind::KwInterrupt:
        conv = kConvInterrupt;
        s.advance();
        type_specifier = false;
        break;
      case TokenKind::KwNear:
      case TokenKind::KwFar:
      case TokenKind::KwChip:
      case TokenKind::KwPascal:
        s.advance();
        type_specifier = false;
        break;
      default:
        goto done;
    }
    nonempty = true;
    if (type_specifier) type_seen = true;
  }
done:
  if (!nonempty) return DeclSpecs{};

  CType type;
  if (base) {
    type = std::move(*base);
    // `double long` and `long const double` are `long double`.
    if (auto* f = type.get_if<types::FloatType>(); f && f->kind == types::kDouble && saw_long) {
      f->kind = types::kLongDouble;
    }
  } else {
    std::uint8_t rank = size ? *size : (s.int_is_short ? types::kRankShort : types::kRankInt);
    bool is_signed = sign == Sign::Unspecified
                         ? (rank != types::kRankChar || !s.plain_char_unsigned)
                         : sign == Sign::Signed;
    type = types::int_type(rank, is_signed);
  }
  if (complex) {
    if (auto* f = type.get_if<types::FloatType>()) {
      type = types::ComplexType{f->kind};
    } else if (!base && !size && sign == Sign::Unspecified) {
      type = types::ComplexType{types::kDouble};
    } else {
      if (type.is(types::TypeTag::Int)) {
        // GCC accepts complex integer types; this compiler's types have no
        // way to hold one.
        diag::push_error_str(s.diags, s.file, complex_pos,
                             "complex integer types are not supported");
      } else {
        diag::push_error(s.diags, s.file, complex_pos,
                         fmt::format("_Complex cannot be combined with the type {}",
                                     types::format_type(type)));
      }
      type = types::ComplexType{types::kDouble};
    }
  }
  if (types::AggregateBody* agg = type.aggregate()) {
    merge_attrs(agg->attrs, trailing);
    s.decl_attrs = leading;
  } else {
    merge_attrs(leading, trailing);
    s.decl_attrs = leading;
  }
  s.spec_const = q_const;
  s.spec_volatile = q_volatile;
  s.spec_restrict = q_restrict;
  DeclSpecs out{std::move(type), storage, conv};
  out.implicit_int = !type_seen;
  return out;
}

std::optional<CType> parse_type_name(ParserState& s) {
  DeclSpecs specs = parse_declaration_specifiers(s);
  if (specs.empty()) return std::nullopt;
  return parse_declarator(s, std::move(specs.type), false).type;
}

}  // namespace cc_core::parse
