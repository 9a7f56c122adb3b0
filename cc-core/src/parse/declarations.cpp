// Declarations wherever they stand (file scope, blocks, `for`, K&R
// parameter declarations), function definitions, the two assembly-bodied
// function forms of the old Atari compilers, and `_Static_assert`.
//
// A declaration is parsed in one pass over its init-declarators. Each
// declarator inherits what the declaration as a whole carried (specifier
// qualifiers, attribute flags, section, alignment, register hint) and adds
// what its own attribute lists say; the per-declarator part is cleared after
// each one so that `int a __attribute__((weak)), b;` leaves b alone. Records
// are built only; initializers are not evaluated and types not checked.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "cc-core/ir/strings.hpp"
#include "cc-core/literal.hpp"
#include "parse/routines.hpp"

namespace cc_core::parse {

namespace {

using types::StorageClass;
using types::TypeTag;

std::optional<std::uint32_t> max_aligned(std::optional<std::uint32_t> a,
                                         std::optional<std::uint32_t> b) {
  if (a && b) return std::max(*a, *b);
  return a ? a : b;
}

// The type a typedef names under its aligned attribute: an integer type,
// named directly or through typedefs, takes that alignment, lower or higher
// than its own; any other type is left as it is.
types::CType typedef_aligned_type(const ParserState& s, const types::CType& type,
                                  std::optional<std::uint32_t> aligned) {
  if (!aligned) return type;
  const types::CType* at = &type;
  for (std::size_t hops = 0; hops <= s.typedef_types.size(); ++hops) {
    const auto* n = at->get_if<types::TypedefNameType>();
    if (!n) break;
    auto it = s.typedef_types.find(n->name);
    if (it == s.typedef_types.end()) break;
    at = &it->second;
  }
  const auto* i = at->get_if<types::IntType>();
  if (!i) return type;
  types::IntType k = *i;
  k.align = *aligned;
  return types::CType(k);
}

ast::Expr zero_literal(SourceLocation at) {
  return ast::Expr(types::TypeTable::int_id(types::kRankInt, true), ast::IntLit{0},
                   ast::SourceLoc{at.line, at.column, at.end_column});
}

// The body lines of a VBCC assembly function: `inline` and `einline`
// marker lines dropped.
std::string assembly_body_text(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = line;
    auto space = [](char c) {
      return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!trimmed.empty() && space(trimmed.front())) trimmed.remove_prefix(1);
    while (!trimmed.empty() && space(trimmed.back())) trimmed.remove_suffix(1);
    std::string lower(trimmed);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "inline" || lower == "einline") continue;
    out.append(line);
    out += '\n';
  }
  return out;
}

// Everything the init-declarators of one declaration share.
struct DeclarationLevel {
  DeclarationLevel(DeclSpecs&& sp, std::uint32_t l, SourceLocation st)
      : specs(std::move(sp)), line(l), start(st) {}

  DeclSpecs specs;
  std::uint32_t line = 0;
  SourceLocation start;
  std::optional<std::uint32_t> aligned;
  bool packed = false;
  bool is_const = false;
  bool is_volatile = false;
  bool is_inline = false;
  bool saveds = false;
  AttrFlags flags;
  std::optional<std::string> section;
  std::optional<std::string> visibility;
  std::optional<std::string> reg;
};

// One declarator with what it resolved to.
struct Declared {
  Declared(std::optional<std::string_view> n, Name h, CType&& t)
      : name(n), handle(h), type(std::move(t)) {}

  // Borrowed from the declarator's token.
  std::optional<std::string_view> name;
  // The name's handle in the unit's table; empty without a name.
  Name handle;
  CType type;
  types::ExprList side_bounds;
  types::ExprList array_bounds;
  AttrFlags flags;
  std::optional<std::string> section;
  std::optional<std::string> visibility;
  std::optional<std::uint32_t> aligned;
  std::uint8_t conv = 0;
};

// Whether the declarator's attributes say anything a record keeps; most
// say nothing, and their record is then never built.
bool says_attributes(const Declared& d, bool with_alignment) {
  return d.flags.any_but_gnu_inline() || d.section || d.visibility || (with_alignment && d.aligned);
}

DeclRecord make_record(const ParserState& s, std::uint32_t line, ast::DeclKind kind) {
  DeclRecord r;
  r.file = s.file;
  r.kind = std::move(kind);
  r.line = line;
  return r;
}

// Where a declaration's records go. In a block (and among old-style
// parameter declarations) each record keeps its initializer and both lists
// of bounds beside it; at file scope a record is the unit's item itself,
// built once where it stays: the initializer sits in the object and the one
// list of bounds lowering reads goes with it.
struct BlockRecords {
  std::vector<DeclRecord>& out;

  template <class K>
  K& add(const ParserState& s, std::uint32_t line, K&& kind) {
    DeclRecord& r = out.emplace_back();
    r.file = s.file;
    r.line = line;
    return r.kind.template emplace<std::decay_t<K>>(std::forward<K>(kind));
  }
  // A record of the declarator `d`, which takes its bounds; `with_type` when
  // the bounds of a type that is not an array go with the declaration too.
  template <class K>
  K& add_declared(const ParserState& s, std::uint32_t line, K&& kind, Declared& d, bool with_type,
                  std::optional<ast::Expr>* init = nullptr) {
    DeclRecord& r = out.emplace_back();
    r.file = s.file;
    r.line = line;
    if (!d.side_bounds.empty()) {
      if (with_type) r.vla_bounds = d.side_bounds;
      r.side_bounds = std::move(d.side_bounds);
    }
    if (!d.array_bounds.empty()) r.array_bounds = std::move(d.array_bounds);
    if (init && *init) r.init = std::move(*init);
    return r.kind.template emplace<std::decay_t<K>>(std::forward<K>(kind));
  }
};

struct FileRecords {
  std::vector<ast::Decl>& items;

  template <class K>
  K& add(const ParserState& s, std::uint32_t line, K&& kind) {
    ast::Decl& r = items.emplace_back();
    r.file = s.file;
    r.line = line;
    return r.kind.template emplace<std::decay_t<K>>(std::forward<K>(kind));
  }
  // An array's bounds the parser could not evaluate go with the
  // declaration, for lowering to evaluate or to refuse at file scope.
  template <class K>
  K& add_declared(const ParserState& s, std::uint32_t line, K&& kind, Declared& d, bool with_type,
                  std::optional<ast::Expr>* init = nullptr) {
    ast::Decl& r = items.emplace_back();
    r.file = s.file;
    r.line = line;
    if (with_type && !d.side_bounds.empty())
      r.vla_bounds = std::move(d.side_bounds);
    else if (!d.array_bounds.empty())
      r.vla_bounds = std::move(d.array_bounds);
    K& k = r.kind.template emplace<std::decay_t<K>>(std::forward<K>(kind));
    if constexpr (std::is_same_v<std::decay_t<K>, ast::VarDecl>) {
      if (init && *init) k.init = std::move(**init);
    }
    return k;
  }
};

// Takes the declarator's type, section and visibility; its name and bounds
// stay for the caller.
ast::VarDecl make_var(ParserState& s, const DeclarationLevel& lv, Declared& d,
                      StorageClass storage) {
  ast::VarDecl v;
  v.name = d.handle;
  if (says_attributes(d, true))
    v.attr_box.set(ast::DeclAttrs{std::move(d.section), std::move(d.visibility), d.aligned,
                                  d.flags.noreturn, d.flags.returns_twice, d.flags.weak,
                                  d.flags.always_inline, d.flags.noinline, d.flags.flatten});
  const bool pointer = is_pointer_through_arrays(d.type);
  v.type = s.type_ref(std::move(d.type));
  v.is_const = lv.is_const && !pointer;
  v.is_volatile = lv.is_volatile && !pointer;
  v.conv = d.conv;
  v.storage = storage;
  return v;
}

// Old-style parameter declarations after `f(a, b)`, up to the body.
void parse_identifier_list_parameters(ParserState& s, std::vector<std::string> names, Declared& d) {
  std::vector<std::pair<Name, CType>> kept;
  while (!s.at(TokenKind::LBrace) && !s.at_eof()) {
    const std::size_t before = s.cursor;
    if (!enter_nesting(s, s.declarator_depth, kDeclaratorNestingLimit, "declarator")) break;
    auto records = parse_declaration(s);
    leave_nesting(s.declarator_depth);
    if (!records || s.cursor == before) break;
    for (DeclRecord& r : *records) {
      if (auto* v = std::get_if<ast::VarDecl>(&r.kind); v && !v->name.empty()) {
        kept.emplace_back(v->name, v->type);
      }
    }
  }
  // A nesting-limit report ends the parse; nothing below is worth saying.
  if (s.nesting_limit_reported) return;
  std::vector<types::Param> params;
  for (const std::string& n : names) {
    types::Param p;
    p.name = n;
    p.type = plain_int_type(s);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      if (it->first == n) {
        p.type = it->second;
        break;
      }
    }
    params.push_back(std::move(p));
  }
  for (const auto& [name, type] : kept) {
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      diag::push_error(s.diags, s.file, s.loc(),
                       fmt::format("declaration for parameter '{}', but no such parameter", name));
    }
  }
  if (!s.at(TokenKind::LBrace)) {
    // `int f(a);` declares f without a prototype, as GCC reads it.
    diag::push_warning_str(s.diags, s.file, s.loc(),
                           "parameter names (without types) in function declaration");
    return;
  }
  if (auto* f = d.type.get_if<types::FunctionType>()) f->params = std::move(params);
}

void skip_brace_group(ParserState& s) {
  std::size_t depth = 0;
  while (!s.at_eof()) {
    if (s.at(TokenKind::LBrace))
      ++depth;
    else if (s.at(TokenKind::RBrace))
      --depth;
    s.advance();
    if (depth == 0) break;
  }
}

// The definition's parts are gathered beside it and the record is made
// once, in the unit's list, when its body is read: a body may hold
// definitions of its own, which go first.
void parse_function_definition(ParserState& s, const DeclarationLevel& lv, Declared& d) {
  // Read through a const view: the type may share its parts with the unit's
  // entry, and a change would first copy them.
  const auto& fn = std::as_const(d.type).as<types::FunctionType>();
  const Name name = d.handle;
  std::vector<ast::ParamDecl> params;
  std::vector<std::vector<ast::Expr>> bounds = std::move(s.param_vla_bounds);
  s.param_vla_bounds.clear();
  params.reserve(fn.params.size());
  for (std::size_t i = 0; i < fn.params.size(); ++i) {
    const types::Param& p = fn.params[i];
    ast::ParamDecl& pd = params.emplace_back();
    if (p.name) {
      // The number the last parameter list gave the name, when it is this
      // name's, saves hashing it again.
      const NameId hint = i < s.param_names.size() ? s.param_names[i] : kNoName;
      pd.name = s.names->name(s.names->recall(hint, *p.name));
    }
    if (i < bounds.size()) pd.vla_bounds = std::move(bounds[i]);
    pd.reg = p.reg;
    pd.type = s.type_ref(p.type);
    pd.is_const = p.is_const;
    pd.is_volatile = p.is_volatile;
    pd.is_restrict = p.is_restrict;
    pd.array_const = p.array_const;
    pd.array_volatile = p.array_volatile;
    pd.array_restrict = p.array_restrict;
  }
  bool internal = lv.specs.storage == StorageClass::Static;
  if (!internal) {
    auto it = s.linkage.find(name.id());
    internal = it != s.linkage.end() && (it->second.bits & kLinkInternal);
  }

  // Asked by the names' numbers, which the parameters' records hold.
  std::vector<std::string> hidden_typedefs;
  for (std::size_t i = 0; i < fn.params.size(); ++i) {
    const types::Param& p = fn.params[i];
    if (p.name && s.typedef_names.contains(params[i].name.id())) {
      set_typedef_name(s, *p.name, false);
      hidden_typedefs.push_back(*p.name);
    }
  }
  // A definition nested in a body hides the enclosing function's
  // parameters until it ends; at file level there are none to keep, and
  // the tables keep their room from one definition to the next.
  const bool nested = s.block_depth > 0;
  struct Enclosing {
    DeclaredTypes types;
    HashMap<std::string, std::string> regs;
  };
  std::optional<Enclosing> saved;
  if (nested) saved.emplace(Enclosing{std::move(s.param_types), std::move(s.param_regs)});
  s.param_types.clear();
  s.param_types.reserve(fn.params.size());
  if (!s.param_regs.empty()) s.param_regs.clear();
  for (std::size_t i = 0; i < fn.params.size(); ++i) {
    const types::Param& p = fn.params[i];
    if (!p.name) continue;
    s.param_types.declare(params[i].name.id(), params[i].type.get());
    if (p.reg) s.param_regs.insert_or_assign(*p.name, *p.reg);
  }
  // A definition inside a body counts toward the statement nesting limit,
  // as the few statements its deeper chain of parsing frames is worth.
  constexpr std::uint32_t kNestedDefinitionLevels = 4;
  const std::uint32_t levels = s.block_depth > 0 ? kNestedDefinitionLevels : 0;
  const bool too_deep =
      levels != 0 && (s.nesting_limit_reported || s.stmt_depth + levels > kStatementNestingLimit);
  if (too_deep) report_nesting_limit(s, "statement", kStatementNestingLimit);
  ast::BodyHolds holds = ast::BodyHolds::nothing();
  const Name* enclosing = std::exchange(s.function_being_defined, &name);
  const ast::BodyHolds enclosing_holds = std::exchange(s.body_holds, ast::BodyHolds::nothing());
  s.stmt_depth += levels;
  ast::Stmt body =
      too_deep ? ast::make_stmt(ast::BlockStmt{}, s.ast_loc()) : parse_compound_statement(s);
  s.stmt_depth -= levels;
  s.function_being_defined = enclosing;
  holds = std::exchange(s.body_holds, enclosing_holds);
  if (too_deep) holds = ast::BodyHolds::nothing();
  if (nested) {
    s.param_types = std::move(saved->types);
    s.param_regs = std::move(saved->regs);
  } else {
    s.param_types.clear();
    if (!s.param_regs.empty()) s.param_regs.clear();
  }
  for (const std::string& n : hidden_typedefs) set_typedef_name(s, n, true);

  ast::DeclAttrsBox attrs;
  if (says_attributes(d, false))
    attrs.set(ast::DeclAttrs{d.section, d.visibility, std::nullopt, d.flags.noreturn,
                             d.flags.returns_twice, d.flags.weak, d.flags.always_inline,
                             d.flags.noinline, d.flags.flatten});
  const types::TypeRef return_type = s.type_ref(*fn.ret);
  // Old-style parameter declarations in between clear the pending flag.
  const bool saveds = lv.saveds || s.spec_saveds;
  s.spec_saveds = false;
  // Made in its slot from the values of its members, in their order: a
  // definition moved in from a temporary would be built and torn down
  // twice.
  const bool inline_definition =
      lv.is_inline && (lv.specs.storage != StorageClass::Extern || d.flags.gnu_inline);
  s.functions.emplace_back(name, std::move(params), s.file, std::move(attrs), return_type,
                           std::move(body), holds, lv.line, /*variadic=*/fn.variadic,
                           /*prototyped=*/fn.prototyped || fn.params.empty(), saveds, internal,
                           inline_definition, /*gnu_inline=*/d.flags.gnu_inline, d.conv);
}

// `= "..." ;` or `0x4e75, ... ;` after a function declarator.
void parse_assembly_function(ParserState& s, const DeclarationLevel& lv, Declared& d) {
  std::string text;
  std::string_view kind;
  if (s.at(TokenKind::Assign)) {
    s.advance();
    text = assembly_body_text(concat_string_literals(s));
    kind = "VBCC inline assembly function";
  } else {
    std::vector<std::uint64_t> words;
    while (s.at(TokenKind::IntLiteral)) {
      words.push_back(int_literal_value(s.current().text()));
      s.advance();
      s.accept(TokenKind::Comma);
    }
    text = "\tdc.w\t";
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) text += ", ";
      text += fmt::format("${:04x}", static_cast<unsigned>(words[i] & 0xFFFF));
    }
    text += '\n';
    kind = "Pure C inline opcode function";
  }
  expect_here(s, TokenKind::Semicolon);
  RegAsmAttrs attrs{d.section,    d.visibility,     d.flags.noreturn, d.flags.returns_twice,
                    d.flags.weak, d.flags.noinline, d.flags.flatten};
  build_register_asm_function(
      s, std::string(d.name.value_or(std::string_view())), d.type, d.conv, std::move(text), kind, std::move(attrs),
      ast::SourceLoc{lv.start.line, lv.start.column, lv.start.end_column}, lv.line);
}

// The calling convention of one declarator.
void settle_convention(ParserState& s, const DeclarationLevel& lv,
                       std::optional<std::uint8_t> keyword_conv, Declared& d) {
  std::uint8_t requested;
  if (s.one_shot_conv != 0) {
    requested = s.one_shot_conv;
    s.one_shot_conv = 0;
    place_convention(d.type, requested, true);
  } else {
    requested = keyword_conv.value_or(lv.specs.conv);
    if (requested != 0) place_convention(d.type, requested, false);
  }
  const auto* f = std::as_const(d.type).get_if<types::FunctionType>();
  d.conv = f && f->conv != 0 ? f->conv : requested;
  if (d.conv == 0 && s.block_depth == 0 && d.name && !d.name->empty()) {
    if (const CType* t = s.file_scope_type_of(d.handle.id())) {
      if (const auto* earlier = t->get_if<types::FunctionType>();
          earlier && earlier->conv != 0) {
        place_convention(d.type, earlier->conv, false);
        d.conv = earlier->conv;
      }
    }
  }
}

enum class DeclaratorEnd { Next, Done };

// The initializer after the `=` at the cursor, made where it is kept: a
// brace list stands as a compound literal of the declared type. Nothing
// when no expression follows.
std::optional<ast::Expr> read_initializer(ParserState& s, const CType& type) {
  if (s.peek_kind() == TokenKind::LBrace) {
    const ast::SourceLoc brace = ParserState::ast_loc_of(s.peek());
    s.advance();
    s.advance();
    std::vector<ast::InitItem> items = parse_initializer_list(s);
    expect_here(s, TokenKind::RBrace);
    return ast::make_expr(ast::CompoundLitExpr{s.type_ref(type), std::move(items)}, brace);
  }
  s.advance();
  if (!enter_expression(s)) return std::nullopt;
  ExpressionLevel level{s};
  return parse_expr(s, 1);
}

// One init-declarator; appends its records. Done when the declaration
// ended with it (a body, an assembly function, or no `,`).
template <class Records>
DeclaratorEnd parse_init_declarator(ParserState& s, const DeclarationLevel& lv, Records& out) {
  s.ident_list_names.clear();
  parse_attributes(s);
  // `pascal` is consumed but requests nothing.
  std::optional<std::uint8_t> keyword_conv = convention_keyword(s.kind());
  if (keyword_conv) s.advance();
  if (keyword_conv == kConvDefault) keyword_conv.reset();
  parse_attributes(s);
  std::optional<std::string> reg_keyword;
  if (s.accept(TokenKind::KwReg)) reg_keyword = parse_register_hint(s);

  // This declarator's own section and visibility replace the shared ones.
  s.section.reset();
  s.visibility.reset();

  const SourceLocation declarator_pos = s.loc();
  DeclaratorResult dr = parse_declarator(s, lv.specs.type, true);
  Name handle;
  if (dr.name)
    handle = s.names->numbers(dr.name_id, *dr.name) ? s.names->name(dr.name_id) : s.name_of(*dr.name);
  Declared d{dr.name, handle, std::move(dr.type)};
  if (!s.pending_vla_bounds.empty()) {
    if (d.type.is(TypeTag::Array) || d.type.is(TypeTag::Vla)) {
      d.array_bounds = std::move(s.pending_vla_bounds);
    } else {
      d.side_bounds = std::move(s.pending_vla_bounds);
    }
    s.pending_vla_bounds.clear();
  }

  const SourceLocation after_pos = s.loc();
  const AggregateAttrs after = parse_attributes(s);

  std::optional<std::string> reg = s.decl_reg_hint ? std::move(s.decl_reg_hint)
                                   : reg_keyword   ? std::move(reg_keyword)
                                                   : lv.reg;
  s.decl_reg_hint.reset();
  // An assembler name other than the one the C name gets anyway would be
  // lost: the symbol keeps its C name, so a reference made by that name
  // elsewhere would not find it. Refuse it rather than drop it.
  if (s.asm_name) {
    const bool named_here = d.name && !d.name->empty();
    if (!named_here || *s.asm_name != fmt::format("_{}", *d.name))
      diag::push_error(s.diags, s.file, after_pos,
                       fmt::format("assembler name \"{}\"{} is not supported: the symbol would keep its C name",
                                   *s.asm_name, named_here ? fmt::format(" for '{}'", *d.name) : std::string()));
    s.asm_name.reset();
  }

  d.flags = lv.flags | s.attr_flags;
  if (s.section)
    d.section = std::move(s.section);
  else if (lv.section)
    d.section = lv.section;
  if (s.visibility)
    d.visibility = std::move(s.visibility);
  else if (lv.visibility)
    d.visibility = lv.visibility;
  s.section.reset();
  s.visibility.reset();
  s.attr_flags = AttrFlags{.gnu_inline = s.attr_flags.gnu_inline};

  d.aligned = max_aligned(lv.aligned, after.aligned);
  if (lv.packed || after.packed) {
    diag::push_warning_str(s.diags, s.file, after_pos, "packed attribute ignored on an object");
  }
  settle_convention(s, lv, keyword_conv, d);

  const bool named = d.name && !d.name->empty();
  // A declaration's declarators are never abstract (`int x, ;`, `int *;`).
  // A declarator that stopped anywhere else meets the `;` check below.
  if (!named && dr.name_expected && !s.nesting_limit_reported &&
      (s.at(TokenKind::Semicolon) || s.at(TokenKind::Comma) || s.at(TokenKind::Assign))) {
    diag::push_error(s.diags, s.file, ParserState::loc_of(*dr.name_expected),
                     fmt::format("expected identifier or '(' {}", before_token(*dr.name_expected)));
  }
  if (reg && named && s.block_depth > 0 && !s.reg_scopes.empty()) {
    s.reg_scopes.back().insert_or_assign(std::string(*d.name), *reg);
  }

  if (!s.ident_list_names.empty()) {
    std::vector<std::string> names = std::move(s.ident_list_names);
    s.ident_list_names.clear();
    if (s.block_depth > 0) {
      diag::push_error(s.diags, s.file, s.loc(), "a function definition is not allowed here");
    } else {
      parse_identifier_list_parameters(s, std::move(names), d);
    }
  }

  const StorageClass storage = lv.specs.storage;
  const bool is_function = d.type.is(TypeTag::Function);
  if (lv.specs.implicit_int && named && !s.nesting_limit_reported) {
    if (is_function && s.at(TokenKind::LBrace)) {
      diag::push_category_warning_str(s.diags, s.file, declarator_pos, "implicit-int",
                                      "return type defaults to 'int'");
    } else {
      diag::push_category_warning_bare(
          s.diags, s.file, declarator_pos, "implicit-int",
          fmt::format("type defaults to 'int' in declaration of '{}'", *d.name));
    }
  }
  if (named && s.block_depth == 0 && storage != StorageClass::Typedef && is_function) {
    auto [it, inserted] = s.inline_defs.try_emplace(d.handle.id(), true);
    if (!(lv.is_inline && (storage != StorageClass::Extern || d.flags.gnu_inline))) {
      it->second = false;
    }
  }

  if (storage == StorageClass::Typedef) {
    if (named) {
      d.type = typedef_aligned_type(s, d.type, d.aligned);
      set_typedef_name(s, d.handle, true);
      s.typedef_types.insert_or_assign(std::string(*d.name), d.type);
      const bool pointer = is_pointer_through_arrays(d.type);
      // The bounds stay with the typedef, so that a variably modified
      // typedef (`typedef int row[n];`) keeps what its size depends on.
      out.add_declared(s, lv.line,
                       ast::TypedefDecl{d.handle, s.type_ref(d.type), lv.is_const && !pointer,
                                        lv.is_volatile && !pointer},
                       d, true);
    }
  } else if (s.at(TokenKind::LBrace) ||
             (is_function && (s.at(TokenKind::Assign) || s.at(TokenKind::IntLiteral)))) {
    if (s.at(TokenKind::LBrace)) {
      if (is_function)
        parse_function_definition(s, lv, d);
      else
        skip_brace_group(s);
    } else {
      parse_assembly_function(s, lv, d);
    }
    if (named) out.add_declared(s, lv.line, make_var(s, lv, d, storage), d, false);
    return DeclaratorEnd::Done;
  } else {
    const bool initialized = s.at(TokenKind::Assign);
    std::optional<ast::Expr> init =
        initialized ? read_initializer(s, d.type) : std::optional<ast::Expr>();
    if (initialized && !init) {
      // A nesting-limit report is the one error the declaration gets.
      if (!s.nesting_limit_reported)
        diag::push_error(s.diags, s.file, s.loc(), "expected expression after '='");
      init = zero_literal(s.loc());
    }
    if (named) {
      if (s.alias) {
        std::string target = std::move(*s.alias);
        s.alias.reset();
        out.add_declared(s, lv.line, make_var(s, lv, d, StorageClass::Extern), d, true);
        out.add(s, lv.line, ast::AliasDecl{std::string(*d.name), std::move(target)});
      } else {
        out.add_declared(s, lv.line, make_var(s, lv, d, storage), d, true, &init);
      }
    }
  }

  if (s.accept(TokenKind::Comma)) return DeclaratorEnd::Next;
  expect_here(s, TokenKind::Semicolon);
  return DeclaratorEnd::Done;
}

}  // namespace

bool is_pointer_through_arrays(const CType& type) {
  const CType* t = &type;
  while (true) {
    if (const auto* a = t->get_if<types::ArrayType>())
      t = &*a->element;
    else if (const auto* v = t->get_if<types::VlaType>())
      t = &*v->element;
    else
      break;
  }
  return t->is(TypeTag::Pointer);
}

// "struct S" when the type is the definition of a tagged struct, union or
// enum (it has its body), else nothing.
static std::optional<std::string> defined_tag_key(const CType& t) {
  if (const auto* a = t.aggregate(); a && a->members && a->tag)
    return fmt::format("{} {}", t.is(TypeTag::Struct) ? "struct" : "union", *a->tag);
  if (const auto* e = t.get_if<types::EnumType>(); e && e->enumerators && e->tag)
    return fmt::format("enum {}", *e->tag);
  return std::nullopt;
}

// A file-scope tag defined a second time where the definition comes with
// declarators (`typedef struct S { ... } T;`, `struct S { ... } x;`). Two
// definitions that stand alone are the translation unit's check.
static void check_file_tag_definition(ParserState& s, const DeclarationLevel& lv) {
  std::optional<std::string> key = defined_tag_key(lv.specs.type);
  if (!key) return;
  const bool alone = s.at(TokenKind::Semicolon);
  auto [it, fresh] = s.file_tag_definitions.try_emplace(*key);
  if (!fresh && !(alone && it->second.alone))
    diag::push_error(s.diags, s.file, lv.start,
                     fmt::format("redefinition of '{}' (previous definition at line {}) (C99 §6.7p3)",
                                 *key, it->second.line));
  it->second = ParserState::TagDefinition{lv.line, alone};
}

namespace {

template <class Records>
bool declaration_into(ParserState& s, Records& out) {
  const std::uint32_t line = s.past_end() ? 0 : s.current().line;
  const SourceLocation start = s.loc();
  DeclarationLevel lv(parse_declaration_specifiers(s), line, start);
  if (lv.specs.empty()) {
    // Old-style C: `main() { ... }` and `f(a, b) int a, b; { ... }` at file
    // scope have no specifiers at all; the type is `int`.
    if (s.block_depth != 0 || !s.at(TokenKind::Identifier) ||
        s.typedef_at(s.cursor) || s.peek_kind() != TokenKind::LParen) {
      return false;
    }
    lv.specs = DeclSpecs{plain_int_type(s), StorageClass::None, s.default_conv};
    lv.specs.implicit_int = true;
    s.spec_const = s.spec_volatile = s.spec_restrict = false;
  }

  lv.aligned = max_aligned(s.pending_attrs.aligned, s.decl_attrs.aligned);
  lv.packed = s.pending_attrs.packed || s.decl_attrs.packed;
  s.pending_attrs = AggregateAttrs{};
  s.decl_attrs = AggregateAttrs{};
  lv.is_const = s.spec_const;
  lv.is_volatile = s.spec_volatile;
  lv.is_inline = s.spec_inline;
  lv.saveds = s.spec_saveds;
  lv.flags = s.attr_flags;
  if (s.section) lv.section = s.section;
  if (s.visibility) lv.visibility = s.visibility;
  lv.reg = std::move(s.decl_reg_hint);
  s.decl_reg_hint.reset();

  // Old-style parameter declarations (`f(a) struct S { ... } a; { ... }`)
  // stand in the function's scope, not the file's.
  if (s.block_depth == 0 && s.declarator_depth == 0 &&
      (lv.specs.type.is_aggregate() || lv.specs.type.is(TypeTag::Enum)))
    check_file_tag_definition(s, lv);

  if (s.at(TokenKind::Semicolon)) {
    s.advance();
    clear_pending_declaration_state(s);
    out.add(s, lv.line, ast::TagDecl{s.type_ref(std::move(lv.specs.type))});
    return true;
  }
  while (parse_init_declarator(s, lv, out) == DeclaratorEnd::Next) {
  }
  clear_pending_declaration_state(s);
  return true;
}

}  // namespace

std::optional<std::vector<DeclRecord>> parse_declaration(ParserState& s) {
  std::vector<DeclRecord> out;
  if (!parse_declaration_into(s, out)) return std::nullopt;
  return out;
}

bool parse_declaration_into(ParserState& s, std::vector<DeclRecord>& out) {
  BlockRecords records{out};
  return declaration_into(s, records);
}

bool parse_file_declaration(ParserState& s, std::vector<ast::Decl>& items) {
  FileRecords records{items};
  return declaration_into(s, records);
}

DeclRecord parse_static_assert(ParserState& s) {
  const std::uint32_t line = s.past_end() ? 0 : s.current().line;
  s.advance_unless_eof();
  expect_here(s, TokenKind::LParen);
  std::optional<ast::Expr> cond;
  if (enter_expression(s)) {
    cond = parse_expr(s, 2);
    leave_expression(s);
  }
  if (!cond) cond = zero_literal(s.loc());
  expect_here(s, TokenKind::Comma);
  std::string message;
  if (s.at(TokenKind::StringLiteral)) {
    std::string_view text = ir::strip_string_literal_quotes(s.current().text());
    s.advance();
    message = text_from_bytes(ir::decode_string_literal(fmt::format("\"{}\"", text)));
  } else {
    expect_here(s, TokenKind::StringLiteral);
  }
  expect_here(s, TokenKind::RParen);
  expect_here(s, TokenKind::Semicolon);
  return make_record(s, line, ast::StaticAssertDecl{std::move(message), std::move(*cond)});
}

}  // namespace cc_core::parse
