// Declarators: pointer levels, parenthesised inner declarators, array and
// function suffixes, K&R identifier lists and the target forms of the Atari
// compilers (calling-convention keywords, `__reg("d0")` hints).
//
// An inner declarator is parsed against a placeholder that stands for the
// type outside its parentheses; once the outer suffixes are known the
// placeholder is replaced. `int (*fp)(int)` thus reads as: inner `*P`,
// outer `int(int)`, result pointer to function. Inner declarators, parameter
// lists and array brackets count against the declarator nesting limit, so
// the depth of every type built here is bounded whatever the input.
#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <span>

#include "parse/routines.hpp"

namespace cc_core::parse {

namespace {

struct PointerLevel {
  bool pointee_const = false;
  bool pointee_volatile = false;
  bool restrict = false;
  bool self_const = false;
  bool self_volatile = false;
};

CType wrap_pointers(CType base, const std::vector<PointerLevel>& levels) {
  for (const PointerLevel& l : levels) {
    types::PointerType p;
    p.pointee = std::move(base);
    p.pointee_const = l.pointee_const;
    p.pointee_volatile = l.pointee_volatile;
    p.restrict = l.restrict;
    p.self_const = l.self_const;
    p.self_volatile = l.self_volatile;
    base = CType(std::move(p));
  }
  return base;
}

// Whether the `(` at the cursor opens an inner declarator rather than a
// parameter list.
bool opens_inner_declarator(const ParserState& s) {
  std::size_t i = s.cursor + 1;
  while (s.token_at(i).kind == TokenKind::KwAttribute) {
    ++i;
    if (s.token_at(i).kind != TokenKind::LParen) continue;
    std::size_t depth = 0;
    while (s.token_at(i).kind != TokenKind::Eof) {
      TokenKind k = s.token_at(i).kind;
      ++i;
      if (k == TokenKind::LParen)
        ++depth;
      else if (k == TokenKind::RParen && --depth == 0)
        break;
    }
  }
  const Token& t = s.token_at(i);
  switch (t.kind) {
    case TokenKind::KwReg:
    case TokenKind::KwFastcall:
    case TokenKind::KwStdargs:
    case TokenKind::KwInterrupt:
    case TokenKind::KwSaveds:
    case TokenKind::KwPascal:
    case TokenKind::Star:
    case TokenKind::LParen:
      return true;
    case TokenKind::Identifier:
      return !s.typedef_at(i);
    default:
      return false;
  }
}

bool is_array_qualifier(TokenKind k) {
  return k == TokenKind::KwConst || k == TokenKind::KwRestrict || k == TokenKind::KwStatic ||
         k == TokenKind::KwVolatile || k == TokenKind::KwVolatileGnu;
}

// K&R `(a, b, c)`, with the cursor after the `(`: the names when the whole
// list up to `)` is plain identifiers, consuming it; nothing otherwise.
// `failed_at` is set to the token after a `,` that is not an identifier.
std::optional<std::vector<std::string>> try_identifier_list(ParserState& s,
                                                            std::optional<std::size_t>& failed_at) {
  std::vector<std::string> names;
  std::size_t i = s.cursor;
  while (true) {
    const Token& t = s.token_at(i);
    if (t.kind != TokenKind::Identifier || s.typedef_at(i)) {
      if (!names.empty()) failed_at = i;
      return std::nullopt;
    }
    names.emplace_back(t.text());
    ++i;
    TokenKind next = s.token_at(i).kind;
    if (next == TokenKind::RParen) {
      s.cursor = i + 1;
      return names;
    }
    if (next != TokenKind::Comma) return std::nullopt;
    ++i;
  }
}

// Fills `p`, made empty where it stays; `name_id` takes the number of its
// name.
void parse_parameter(ParserState& s, types::Param& p, std::vector<ast::Expr>& bounds,
                     NameId& name_id) {
  std::optional<std::string> hint_before, hint_after;
  if (s.accept(TokenKind::KwReg)) hint_before = parse_register_hint(s);
  // A parameter that starts with an identifier naming no type, followed by
  // another name or a `*`, is a type name the unit never declared.
  if (s.at(TokenKind::Identifier) && !s.typedef_at(s.cursor) &&
      (s.peek_kind() == TokenKind::Identifier || s.peek_kind() == TokenKind::Star)) {
    diag::push_error(s.diags, s.file, s.loc(),
                     fmt::format("unknown type name '{}'", s.current().text()));
    s.advance();
  }
  const auto specs_at = s.loc();
  DeclSpecs specs = parse_declaration_specifiers(s);
  // A parameter may only be `register`; typedef, extern, static and auto
  // name no parameter.
  const bool bad_storage =
      specs.storage != types::StorageClass::None && specs.storage != types::StorageClass::Register;
  if (specs.empty()) {
    specs =
        DeclSpecs{types::int_type(types::kRankInt, true), types::StorageClass::None, kConvDefault};
    s.spec_const = s.spec_volatile = s.spec_restrict = false;
  }
  if (s.accept(TokenKind::KwReg)) hint_after = parse_register_hint(s);
  const bool is_const = s.spec_const;
  const bool is_volatile = s.spec_volatile;
  const bool is_restrict = s.spec_restrict;
  s.array_param_const = s.array_param_volatile = s.array_param_restrict = false;
  const bool saved_flag = s.param_declarator;
  s.param_declarator = true;
  DeclaratorResult d = parse_declarator(s, std::move(specs.type), true);
  s.param_declarator = saved_flag;
  if (bad_storage) {
    diag::push_error(s.diags, s.file, specs_at,
                     d.name && !d.name->empty()
                         ? fmt::format("storage class specified for parameter '{}'", *d.name)
                         : std::string("storage class specified for unnamed parameter"));
  }
  parse_attributes(s);
  std::uint8_t conv = specs.conv;
  if (s.one_shot_conv != 0) {
    conv = s.one_shot_conv;
    s.one_shot_conv = 0;
  }
  if (conv != 0) place_convention(d.type, conv, false);
  if (d.name) p.name.emplace(*d.name);
  name_id = d.name ? d.name_id : kNoName;
  p.reg = hint_before  ? std::move(hint_before)
          : hint_after ? std::move(hint_after)
                       : std::move(s.decl_reg_hint);
  p.type = std::move(d.type);
  s.decl_reg_hint.reset();
  p.is_const = is_const;
  p.is_volatile = is_volatile;
  p.is_restrict = is_restrict;
  p.array_const = s.array_param_const;
  p.array_volatile = s.array_param_volatile;
  p.array_restrict = s.array_param_restrict;
  s.array_param_const = s.array_param_volatile = s.array_param_restrict = false;
  bounds = std::move(s.pending_vla_bounds);
  s.pending_vla_bounds.clear();
}

// Whether equality tells every part of the type: a member's variably
// modified bounds ride along with it unseen, so a type holding a struct or
// union body is never swapped for an equal one.
bool told_by_walk(const CType& type) {
  boost::container::small_vector<const CType*, 8> todo{&type};
  while (!todo.empty()) {
    const CType& t = *todo.back();
    todo.pop_back();
    switch (t.tag()) {
      case types::TypeTag::Pointer: todo.push_back(&*t.as<types::PointerType>().pointee); break;
      case types::TypeTag::Array: todo.push_back(&*t.as<types::ArrayType>().element); break;
      case types::TypeTag::Vla: todo.push_back(&*t.as<types::VlaType>().element); break;
      case types::TypeTag::Function: {
        const auto& f = t.as<types::FunctionType>();
        todo.push_back(&*f.ret);
        for (const types::Param& p : f.params) todo.push_back(&p.type);
        break;
      }
      case types::TypeTag::Struct:
      case types::TypeTag::Union:
        if (t.aggregate()->members) return false;
        break;
      default: break;
    }
  }
  return true;
}

// Most return and parameter types have no levels below them: they are
// told at once, without the walk.
bool told_by_equality(const CType& type) {
  switch (type.tag()) {
    case types::TypeTag::Pointer:
    case types::TypeTag::Array:
    case types::TypeTag::Vla:
    case types::TypeTag::Function:
    case types::TypeTag::Struct:
    case types::TypeTag::Union: return told_by_walk(type);
    default: return true;
  }
}

// The function type of the parts: the unit's entry when it holds an equal
// type (a copy shares the entry's parts, so nothing is built and the
// declaration's type is found again at once), else a new one.
// Most lists are short: they are gathered without the heap, which a type
// found in the table then never needs. A list given room for more than
// those few is gathered on the heap where a new type takes it over whole.
class ParamList {
 public:
  std::size_t size() const { return far_ ? list_.size() : near_.size(); }
  // Whether the next parameter needs more room than there is.
  bool full() const {
    if (far_) [[unlikely]]
      return list_.size() == list_.capacity();
    return near_.size() == near_.capacity();
  }
  std::span<const types::Param> span() const {
    if (far_) [[unlikely]]
      return list_;
    return {near_.data(), near_.size()};
  }
  types::Param& emplace_back() {
    if (far_) [[unlikely]]
      return list_.emplace_back();
    return near_.emplace_back();
  }
  // Room for `n` in all, on the heap.
  [[gnu::noinline]] void reserve(std::size_t n) {
    if (!far_) {
      list_.reserve(n);
      list_.assign(std::make_move_iterator(near_.begin()), std::make_move_iterator(near_.end()));
      near_.clear();
      far_ = true;
    }
    list_.reserve(n);
  }
  // The parameters, moved out.
  std::vector<types::Param> take() {
    if (far_) [[unlikely]]
      return std::move(list_);
    return std::vector<types::Param>(std::make_move_iterator(near_.begin()),
                                     std::make_move_iterator(near_.end()));
  }

 private:
  boost::container::small_vector<types::Param, 4> near_;
  std::vector<types::Param> list_;
  bool far_ = false;
};

CType function_type(ParserState& s, CType ret, ParamList& params, std::uint8_t conv,
                    bool variadic, bool prototyped) {
  const std::span<const types::Param> list = params.span();
  bool told = told_by_equality(ret);
  for (std::size_t i = 0; told && i < list.size(); ++i) told = told_by_equality(list[i].type);
  if (told) {
    // The entry found last is asked first, without hashing the parts: runs
    // of declarators of one function type (a prototype and its definition,
    // handlers of one shape) are common, and the table holds one entry of
    // each type, so the answer is the one the table would give.
    if (s.last_function_type != types::kNoType) {
      const CType& last = s.types->type(s.last_function_type);
      if (types::function_has_parts(last.as<types::FunctionType>(), ret, list, conv, variadic,
                                    prototyped))
        return last;
    }
    const types::TypeId id = s.types->find_function(ret, list, conv, variadic, prototyped);
    if (id != types::kNoType) {
      s.last_function_type = id;
      return s.types->type(id);
    }
  }
  types::FunctionType f;
  f.ret = std::move(ret);
  f.params = types::SharedList<types::Param>(params.take());
  f.conv = conv;
  f.variadic = variadic;
  f.prototyped = prototyped;
  return CType(std::move(f));
}

// The function suffix at `(`; `ret` becomes the return type.
CType parse_function_suffix(ParserState& s, CType ret) {
  s.advance();
  std::uint8_t conv = 0;
  bool variadic = false, prototyped = false;
  ParamList params;
  boost::container::small_vector<NameId, 4> names;
  if (auto c = convention_keyword(s.kind())) {
    conv = *c;
    s.advance();
  }
  std::optional<std::size_t> list_failed_at;
  if (auto ident_names = try_identifier_list(s, list_failed_at)) {
    s.ident_list_names = std::move(*ident_names);
    s.param_names.clear();
    return function_type(s, std::move(ret), params, conv, variadic, prototyped);
  }
  if (list_failed_at && s.token_at(*list_failed_at).kind != TokenKind::Eof) {
    // `f(a, int)`: an identifier list cannot continue with a declaration.
    const Token& t = s.token_at(*list_failed_at);
    diag::push_error(s.diags, s.file, ParserState::loc_of(t),
                     fmt::format("expected ')' before '{}'", t.text()));
  }
  prototyped = true;
  std::vector<std::vector<ast::Expr>> param_bounds;
  if (s.at(TokenKind::KwVoid) && s.peek_kind() == TokenKind::RParen) {
    s.advance();
  } else if (s.at(TokenKind::RParen)) {
    prototyped = false;
  } else if (s.at(TokenKind::Ellipsis)) {
    s.advance();
    variadic = true;
  } else if (!s.at_eof()) {
    while (true) {
      const Token first = s.current();
      std::vector<ast::Expr> bounds;
      // A list longer than the room kept in place is counted when it first
      // outgrows it; a count that falls short (brackets that do not pair)
      // at least doubles the room, so the list is counted a few times at
      // most.
      if (params.full()) [[unlikely]] {
        // The parameters left are the commas outside brackets and one.
        const std::size_t left = count_at_level(s, TokenKind::RParen, TokenKind::Comma, false) + 1;
        const std::size_t n = std::max(params.size() + left, 2 * params.size());
        params.reserve(n);
        names.reserve(n);
      }
      types::Param& p = params.emplace_back();
      parse_parameter(s, p, bounds, names.emplace_back());
      if (p.type.is(types::TypeTag::Void) && !p.name && !list_failed_at &&
          (params.size() > 1 || s.at(TokenKind::Comma))) {
        diag::push_error(s.diags, s.file, ParserState::loc_of(first),
                         "'void' must be the only parameter");
      }
      // Kept by parameter position up to the last parameter that has any:
      // most lists have none and cost no list of lists.
      if (!bounds.empty()) {
        param_bounds.resize(params.size() - 1);
        param_bounds.push_back(std::move(bounds));
      }
      if (!s.at(TokenKind::Comma)) break;
      s.advance();
      if (s.accept(TokenKind::Ellipsis)) {
        variadic = true;
        break;
      }
      if (s.at(TokenKind::RParen) || s.at_eof()) {
        diag::push_error(s.diags, s.file, s.loc(),
                         fmt::format("expected declaration specifiers or '...' before {}",
                                     s.at_eof() ? std::string("end of input")
                                                : fmt::format("'{}' token", s.current().text())));
        break;
      }
    }
  }
  s.accept(TokenKind::RParen);
  s.param_vla_bounds = std::move(param_bounds);
  s.param_names.assign(names.begin(), names.end());
  return function_type(s, std::move(ret), params, conv, variadic, prototyped);
}

}  // namespace

void place_convention(CType& type, std::uint8_t conv, bool force) {
  CType* t = &type;
  while (true) {
    if (auto* p = t->get_if<types::PointerType>()) {
      t = &*p->pointee;
    } else if (auto* a = t->get_if<types::ArrayType>()) {
      t = &*a->element;
    } else {
      break;
    }
  }
  if (auto* f = t->get_if<types::FunctionType>(); f && (force || f->conv == 0)) f->conv = conv;
}

CType substitute_placeholder(CType inner, CType outer) {
  // Walk down to the placeholder, then rebuild nothing: the levels above it
  // stay in place and only the placeholder's slot is overwritten.
  CType* slot = &inner;
  while (true) {
    if (auto* p = slot->get_if<types::PointerType>()) {
      slot = &*p->pointee;
    } else if (auto* a = slot->get_if<types::ArrayType>()) {
      slot = &*a->element;
    } else if (auto* v = slot->get_if<types::VlaType>()) {
      slot = &*v->element;
    } else if (auto* f = slot->get_if<types::FunctionType>()) {
      slot = &*f->ret;
    } else {
      break;
    }
  }
  if (slot->is(types::TypeTag::Placeholder)) *slot = std::move(outer);
  return inner;
}

std::optional<std::string> parse_register_hint(ParserState& s) {
  if (!s.at(TokenKind::LParen)) {
    diag::push_error(s.diags, s.file, s.loc(), "expected '(' after '__reg'");
    return std::nullopt;
  }
  s.advance();
  std::optional<std::string> name;
  if (s.at(TokenKind::StringLiteral)) {
    const Token t = s.current();
    s.advance();
    std::string_view text = t.text();
    if (text.size() > 1 && text.front() == '"' && text.back() == '"') {
      text = text.substr(1, text.size() - 2);
    }
    if (text.empty()) {
      diag::push_error(s.diags, s.file, ParserState::loc_of(t),
                       "expected register name inside '__reg(...)'");
    } else {
      name = std::string(text);
    }
  } else if (s.at(TokenKind::Identifier)) {
    name = std::string(s.current().text());
    s.advance();
  } else {
    diag::push_error(s.diags, s.file, s.loc(), "expected register name inside '__reg(...)'");
  }
  if (!s.accept(TokenKind::RParen)) {
    diag::push_error(s.diags, s.file, s.loc(), "expected ')' after '__reg' register name");
  }
  return name;
}

namespace {

// A declarator of a name and suffixes, the name at the cursor.
[[gnu::noinline]] DeclaratorResult named_declarator(ParserState& s, CType base) {
  const std::uint8_t conv = std::exchange(s.one_shot_conv, 0);
  const bool is_inner = base.is(types::TypeTag::Placeholder);
  const std::string_view name = s.current().text();
  const NameId name_id = s.name_at(s.cursor);
  s.advance();
  DeclaratorResult result{name, parse_declarator_suffixes(s, std::move(base)),
                          std::nullopt, name_id};
  if (conv != 0) {
    place_convention(result.type, conv, false);
    if (is_inner) s.one_shot_conv = conv;
  }
  return result;
}

}  // namespace

DeclaratorResult parse_declarator(ParserState& s, CType base, bool allow_typedef_name) {
  // A declarator that starts with its name (`x`, `f(int)`, `a[3]`) is the
  // commonest: no attribute, convention or pointer to read before the
  // name, so only its suffixes are left, and the convention the
  // specifiers left (taken before the suffixes, as below).
  if (s.at(TokenKind::Identifier) && s.declarator_depth <= kDeclaratorNestingLimit &&
      (allow_typedef_name || !s.typedef_at(s.cursor))) {
    if (s.peek_kind() != TokenKind::LBracket && s.peek_kind() != TokenKind::LParen) {
      const bool is_inner = base.is(types::TypeTag::Placeholder);
      DeclaratorResult result{s.current().text(), std::move(base), std::nullopt,
                              s.name_at(s.cursor)};
      s.advance();
      if (s.one_shot_conv != 0) {
        const std::uint8_t conv = std::exchange(s.one_shot_conv, 0);
        place_convention(result.type, conv, false);
        if (is_inner) s.one_shot_conv = conv;
      }
      return result;
    }
    return named_declarator(s, std::move(base));
  }
  parse_attributes(s);
  std::uint8_t first_conv = 0, second_conv = 0;
  if (auto c = convention_keyword(s.kind())) {
    first_conv = *c;
    s.advance();
  }
  std::vector<PointerLevel> levels;
  while (s.at(TokenKind::Star)) {
    s.advance();
    PointerLevel l;
    while (true) {
      TokenKind k = s.kind();
      if (k == TokenKind::KwConst)
        l.self_const = true;
      else if (k == TokenKind::KwRestrict)
        l.restrict = true;
      else if (k == TokenKind::KwVolatile || k == TokenKind::KwVolatileGnu)
        l.self_volatile = true;
      else
        break;
      s.advance();
    }
    if (levels.empty()) {
      l.pointee_const = s.spec_const;
      l.pointee_volatile = s.spec_volatile;
    } else {
      l.pointee_const = levels.back().self_const;
      l.pointee_volatile = levels.back().self_volatile;
    }
    levels.push_back(l);
  }
  // Pointer levels deepen the type like nesting does.
  const auto depth_added =
      static_cast<std::uint32_t>(std::min<std::size_t>(levels.size(), kDeclaratorNestingLimit + 1));
  if (s.declarator_depth + depth_added > kDeclaratorNestingLimit) {
    report_nesting_limit(s, "declarator", kDeclaratorNestingLimit);
    return DeclaratorResult{std::nullopt, std::move(base), std::nullopt};
  }
  s.declarator_depth += depth_added;

  if (s.accept(TokenKind::KwReg)) {
    if (auto hint = parse_register_hint(s)) s.decl_reg_hint = std::move(hint);
  }
  if (auto c = convention_keyword(s.kind())) {
    second_conv = *c;
    s.advance();
  }
  parse_attributes(s);
  std::uint8_t conv = first_conv != 0 ? first_conv : second_conv;
  if (conv == 0 && s.one_shot_conv != 0) {
    conv = s.one_shot_conv;
    s.one_shot_conv = 0;
  }
  const bool is_inner = base.is(types::TypeTag::Placeholder);

  DeclaratorResult result;
  if (s.at(TokenKind::LParen) && opens_inner_declarator(s)) {
    s.advance();
    const bool saved_const = s.spec_const, saved_volatile = s.spec_volatile;
    if (!levels.empty()) {
      s.spec_const = levels.back().self_const;
      s.spec_volatile = levels.back().self_volatile;
    }
    DeclaratorResult inner;
    if (enter_nesting(s, s.declarator_depth, kDeclaratorNestingLimit, "declarator")) {
      inner = parse_declarator(s, types::PlaceholderType{}, allow_typedef_name);
      leave_nesting(s.declarator_depth);
    } else {
      inner.type = types::PlaceholderType{};
    }
    if (s.one_shot_conv != 0) {
      conv = s.one_shot_conv;
      s.one_shot_conv = 0;
    }
    s.spec_const = saved_const;
    s.spec_volatile = saved_volatile;
    expect_here(s, TokenKind::RParen);
    CType outer = wrap_pointers(std::move(base), levels);
    const bool saved_param = s.param_declarator;
    if (!inner.type.is(types::TypeTag::Placeholder)) s.param_declarator = false;
    outer = parse_declarator_suffixes(s, std::move(outer));
    s.param_declarator = saved_param;
    result.type = substitute_placeholder(std::move(inner.type), std::move(outer));
    result.name = std::move(inner.name);
    result.name_id = inner.name_id;
    result.name_expected = inner.name_expected;
  } else {
    if (s.at(TokenKind::Identifier) &&
        (allow_typedef_name || !s.typedef_at(s.cursor))) {
      result.name.emplace(s.current().text());
      result.name_id = s.name_at(s.cursor);
      s.advance();
    } else if (!s.past_end()) {
      result.name_expected = s.current();
    }
    result.type = parse_declarator_suffixes(s, wrap_pointers(std::move(base), levels));
  }
  s.declarator_depth -= depth_added;

  if (conv != 0) {
    place_convention(result.type, conv, false);
    if (is_inner) s.one_shot_conv = conv;
  }
  return result;
}

CType parse_declarator_suffixes(ParserState& s, CType type) {
  struct Dim {
    std::optional<std::uint64_t> length;
    bool variable = false;
    std::optional<ast::Expr> bound;
  };
  bool first_bracket = true;
  std::uint32_t raised = 0;
  while (true) {
    std::vector<Dim> run;
    while (s.at(TokenKind::LBracket)) {
      if (!enter_nesting(s, s.declarator_depth, kDeclaratorNestingLimit, "declarator")) break;
      ++raised;
      s.advance();
      if (is_array_qualifier(s.kind())) {
        if (!(s.param_declarator && first_bracket)) {
          diag::push_error(s.diags, s.file, s.loc(),
                           s.param_declarator
                               ? "static or type qualifiers in non-outermost array type "
                                 "derivation (C99 \u00a76.7.5.2p1)"
                               : "static or type qualifiers in non-parameter array declarator "
                                 "(C99 \u00a76.7.5.2p1)");
        }
        while (is_array_qualifier(s.kind())) {
          TokenKind k = s.kind();
          if (k == TokenKind::KwConst)
            s.array_param_const = true;
          else if (k == TokenKind::KwRestrict)
            s.array_param_restrict = true;
          else if (k != TokenKind::KwStatic)
            s.array_param_volatile = true;
          s.advance();
        }
      }
      first_bracket = false;
      Dim d;
      if (s.at(TokenKind::RBracket)) {
        s.advance();
      } else if (s.at(TokenKind::Star) && s.peek_kind() == TokenKind::RBracket) {
        s.advance();
        s.advance();
        d.variable = true;
      } else {
        std::optional<ast::Expr> e;
        if (enter_expression(s)) {
          e = parse_expr(s, 2);
          leave_expression(s);
        }
        if (!e) {
          expect_here(s, TokenKind::RBracket);
          d.variable = true;
        } else {
          auto value = eval_const_expr(s, *e);
          expect_here(s, TokenKind::RBracket);
          if (value) {
            d.length = static_cast<std::uint64_t>(*value);
          } else {
            d.variable = true;
            d.bound = std::move(e);
          }
        }
      }
      run.push_back(std::move(d));
    }
    for (auto it = run.rbegin(); it != run.rend(); ++it) {
      if (it->variable)
        type = types::VlaType{std::move(type)};
      else
        type = types::ArrayType{std::move(type), it->length};
    }
    for (Dim& d : run) {
      if (d.bound) s.pending_vla_bounds.push_back(std::move(*d.bound));
    }
    if (!s.at(TokenKind::LParen)) break;
    if (!enter_nesting(s, s.declarator_depth, kDeclaratorNestingLimit, "declarator")) break;
    ++raised;
    type = parse_function_suffix(s, std::move(type));
  }
  s.declarator_depth -= raised;
  return type;
}

}  // namespace cc_core::parse
