// Every routine of the recursive-descent parser, in one place, so that the
// parts can call each other: the spine and the declaration side (specifiers,
// declarators, declarations, struct/union/enum, attributes), and the
// expressions, initializers, statements and inline assembly.
//
// All of them work on the ParserState at its cursor and report into its
// own sink. A routine that "fails" returns nothing; it has then reported
// the error itself, or leaves that to the construct that asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/ast.hpp"
#include "parse/parser_state.hpp"

namespace cc_core::parse {

// ---------------------------------------------------------------------------
// Parser core and translation unit
// ---------------------------------------------------------------------------

// A parser state over the tokens, the pack and regcall pragmas taken out.
ParserState new_parser(std::vector<Token> tokens, std::string_view file,
                       std::shared_ptr<NameTable> lexer_names = nullptr);
// The file-level loop; leaves the function definitions in the state.
std::vector<ast::Decl> parse_external_declarations(ParserState& state);

// The current token when it has the kind (consumed unless end of file);
// otherwise reports "expected <kind>, got <token>" and returns the
// offending token without moving.
Token expect_token(ParserState& state, TokenKind kind);
// The same where the token itself is not wanted: the common case, the
// expected token at the cursor, costs no copy of it.
inline void expect_here(ParserState& state, TokenKind kind) {
  if (kind != TokenKind::Eof && state.at(kind)) {
    state.advance();
    return;
  }
  expect_token(state, kind);
}
// "identifier 'x'", "';'", "end of file".
std::string describe_token(const Token& token);
// GCC's way of naming the token a construct stopped at: "before ';' token",
// "before 'x'", "before numeric constant", "at end of input".
std::string before_token(const Token& token);
// Reports "<what> nesting exceeds this compiler's <limit>-level limit" once
// per parse and moves the cursor to the end of the tokens.
void report_nesting_limit(ParserState& state, std::string_view what, std::uint32_t limit);
// Error recovery: skips to after the next `;` (brace groups skipped
// whole), or to a `}`, which is consumed.
void synchronize(ParserState& state);
// Skips a parenthesised group at the cursor, if any.
void skip_balanced_parens(ParserState& state);
// Makes `name` a typedef name or an ordinary identifier; inside a block
// the change is logged so that leaving the block undoes it.
void set_typedef_name(ParserState& state, const std::string& name, bool is_typedef);
void set_typedef_name(ParserState& state, Name name, bool is_typedef);
// Adds `bits` to the linkage of the name; `line` stays from its first
// declaration with linkage.
void record_linkage(ParserState& state, NameId name, std::uint8_t bits, std::uint32_t line);
// How many `separator`s (and, with `brace_groups`, brace groups) stand
// outside brackets from the cursor to the `close` that ends the construct
// there, or to a `;` outside brackets where `;` separates nothing, or to
// the end of the tokens: the room a list about to be read is given.
std::size_t count_at_level(const ParserState& state, TokenKind close, TokenKind separator,
                           bool brace_groups);
// Joins and decodes the string literals at the cursor.
std::string concat_string_literals(ParserState& state);
// Bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string text_from_bytes(const std::vector<std::uint8_t>& bytes);
// Clears what the file-level loop clears at a stray `;` and after a failed
// declaration (and the declaration parser at the end of a declaration).
void clear_pending_declaration_state(ParserState& state);

// Raises `counter` for one nested parse, or, at the limit, reports it and
// returns false (the caller fails). `leave_nesting` undoes a successful
// enter.
bool enter_nesting(ParserState& state, std::uint32_t& counter, std::uint32_t limit,
                   std::string_view what);
inline void leave_nesting(std::uint32_t& counter) { --counter; }
bool enter_expression(ParserState& state);
inline void leave_expression(ParserState& state) { --state.expr_depth; }
// One entered level of expression nesting, left when the operand it
// encloses is built: `return parse_expr(...)` under one hands the operand
// over as made, never moved through a local.
struct ExpressionLevel {
  ParserState& state;
  ~ExpressionLevel() { leave_expression(state); }
};
bool enter_statement(ParserState& state);
inline void leave_statement(ParserState& state) { --state.stmt_depth; }

// ---------------------------------------------------------------------------
// Declarations and function definitions
// ---------------------------------------------------------------------------

// One record of a declaration: the item, the initializer beside it and the
// two lists of bound expressions (`side_bounds` when the declared type is
// not an array, `array_bounds` when it is).
using DeclRecord = ast::LocalDecl;

// Absent when the tokens do not begin with a declaration-specifier list
// (nothing reported); otherwise the records, errors reported.
std::optional<std::vector<DeclRecord>> parse_declaration(ParserState& state);
// The same, appending the records to `out` (the file-level loop keeps one
// list for every declaration); false where parse_declaration gives nothing.
bool parse_declaration_into(ParserState& state, std::vector<DeclRecord>& out);
// The same at file scope: each record is appended to the unit's items as
// the item it stays (its initializer in the object, the bounds lowering
// reads beside it); the linkage and file-scope types are the caller's to
// note once the declaration is read.
bool parse_file_declaration(ParserState& state, std::vector<ast::Decl>& items);
// Called at `_Static_assert`.
DeclRecord parse_static_assert(ParserState& state);

// True when the type, looked at through Array and Vla levels, is a pointer
// (whose pointee then carries the specifiers' qualifiers).
bool is_pointer_through_arrays(const CType& type);

// True when the token at `index` starts a declaration: one of the 37
// declaration-start kinds or an identifier in the typedef-name set.
bool is_declaration_start(const ParserState& state, std::size_t index);

// ---------------------------------------------------------------------------
// Declaration specifiers and type names
// ---------------------------------------------------------------------------

struct DeclSpecs {
  CType type;  // unset when `conv` is kConvNoSpecifiers
  types::StorageClass storage = types::StorageClass::None;
  std::uint8_t conv = kConvNoSpecifiers;
  // No type specifier was written (`static x;`, `f(a) { ... }`): the type
  // is `int`, with a warning at each declarator.
  bool implicit_int = false;
  bool empty() const { return conv == kConvNoSpecifiers; }
};

DeclSpecs parse_declaration_specifiers(ParserState& state);
// A type name: specifiers and an abstract declarator (any name dropped).
// Absent when no specifier list is at the cursor (nothing consumed beyond
// attributes).
std::optional<CType> parse_type_name(ParserState& state);
// The type a plain `int` specifier gives (short under -mshort).
CType plain_int_type(const ParserState& state);

// ---------------------------------------------------------------------------
// Declarators
// ---------------------------------------------------------------------------

struct DeclaratorResult {
  // The name as written, borrowed from its token, which lasts as long as
  // the parse.
  std::optional<std::string_view> name;
  CType type;
  // Without a name: the token where the innermost declarator would have
  // had its identifier.
  std::optional<Token> name_expected;
  NameId name_id = kNoName;  // the name's number in the unit's table
};

DeclaratorResult parse_declarator(ParserState& state, CType base, bool allow_typedef_name);
CType parse_declarator_suffixes(ParserState& state, CType type);
CType substitute_placeholder(CType inner, CType outer);
// Called just after a `__reg` keyword.
std::optional<std::string> parse_register_hint(ParserState& state);
// The convention `__fastcall`, `__stdargs`, `__interrupt` or `pascal` (0)
// names; none for any other token.
inline std::optional<std::uint8_t> convention_keyword(TokenKind kind) {
  switch (kind) {
    case TokenKind::KwFastcall: return kConvFastcall;
    case TokenKind::KwStdargs: return kConvStdargs;
    case TokenKind::KwInterrupt: return kConvInterrupt;
    case TokenKind::KwPascal: return kConvDefault;
    default: return std::nullopt;
  }
}
// Gives the first function reached through Pointer and Array levels the
// convention when its own is 0 (`force`: replacing any).
void place_convention(CType& type, std::uint8_t conv, bool force);

// ---------------------------------------------------------------------------
// Struct, union and enum specifiers
// ---------------------------------------------------------------------------

// Called at the `struct` or `union` keyword.
CType parse_struct_or_union(ParserState& state, bool is_union);
// Called at the `enum` keyword.
CType parse_enum_specifier(ParserState& state);
// The cap in force at a token position.
std::optional<std::uint32_t> pack_at(const ParserState& state, std::size_t position);

// ---------------------------------------------------------------------------
// GNU attributes
// ---------------------------------------------------------------------------

// What a run of `__attribute__`, `__extension__` and `asm("name")` at the
// cursor says. Most places it is asked hold none of them: that answer is
// given here, without the call.
AggregateAttrs parse_attribute_run(ParserState& state);
[[gnu::always_inline]] inline AggregateAttrs parse_attributes(ParserState& state) {
  if (state.past_end()) return {};
  const TokenKind k = state.kind();
  if (k != TokenKind::KwAttribute && k != TokenKind::KwExtension && k != TokenKind::KwAsm)
    return {};
  return parse_attribute_run(state);
}
// Merging of layout attributes: aligned by maximum, cap by minimum, packed
// by or.
void merge_attrs(AggregateAttrs& into, const AggregateAttrs& from);

// ===========================================================================
// expressions, initializers, statements, inline assembly
// (owned by the expression/statement side; that side may edit this section)
// ===========================================================================

// Expressions. `min_binding`: 0 a full expression, 1 an
// assignment expression, 2 a conditional expression.
std::optional<ast::Expr> parse_expr(ParserState& state, std::uint8_t min_binding);
std::optional<ast::Expr> parse_unary(ParserState& state);
std::optional<ast::Expr> parse_cast_operand(ParserState& state);
std::optional<ast::Expr> parse_postfix(ParserState& state, ast::Expr node);
ast::Expr parse_assignment_rhs(ParserState& state, ast::Expr lhs, ast::AssignOp op,
                               std::uint8_t min_binding, ast::SourceLoc op_pos);
std::optional<ast::Expr> parse_alignof(ParserState& state, ast::SourceLoc keyword_pos);
// True when the tokens from `index` on begin a type name (after any
// `__attribute__((...))`): the test casts, sizeof and _Alignof use.
bool type_name_follows(const ParserState& state, std::size_t index);

// Primary expressions and literals.
std::optional<ast::Expr> parse_primary(ParserState& state);
// The type of an integer constant of this text and value: the first of its
// candidate types (by radix class and suffix) that holds the value.
CType integer_literal_type(std::string_view text, std::uint64_t value, bool int_is_short);
// The value of a floating constant's text (hexadecimal or decimal).
double float_literal_number(std::string_view text);

// Initializers: called just after the `{`; never consumes the
// closing `}`.
std::vector<ast::InitItem> parse_initializer_list(ParserState& state);
// The same, as the tree's own list (what a compound literal holds).
ast::ListBox<ast::InitItem> parse_initializer_items(ParserState& state);

// Parse-time expression types.
CType typeof_expr_type(ParserState& state, const ast::Expr& expr);
CType resolve_typedef_type(const ParserState& state, const CType& type);

// Constant evaluators.
std::int64_t eval_token_constant(ParserState& state);
// Absent when the expression is not constant. Knows only the enumeration
// constants: sizeof of a typedef name or a tag is not constant here, so
// `int a[sizeof(S)]` would become a variable-length array; the parser's own
// callers use the state-aware overload below.
std::optional<std::int64_t> eval_const_expr(const ast::Expr& expr,
                                            const NameMap<std::int64_t>& enums);
// The same with the parser's typedefs and tags at hand, so that sizeof and
// _Alignof of complete types are constants too. Prefer this one.
std::optional<std::int64_t> eval_const_expr(ParserState& state, const ast::Expr& expr);
// The array type an initializer completes `declared` to, when `declared`
// is an array without a length and the length is plain from the
// initializer: a string, or a brace list of scalars whose designators all
// fold. Absent otherwise (the full typing completes it later).
std::optional<CType> array_completed_by(ParserState& state, const CType& declared,
                                        const ast::Expr& init);
// The value converted to an integer type (truncated, sign-extended); other
// types leave it unchanged. `state` may be null (no typedefs or tags).
std::int64_t truncate_to_type(const ParserState* state, const CType& type, std::int64_t value);

// Statements.
std::optional<ast::Stmt> parse_statement(ParserState& state);
// Called at the `{`; never fails.
ast::Stmt parse_compound_statement(ParserState& state);

// Inline assembly.
std::vector<ast::AsmOperand> parse_asm_operands(ParserState& state);
// The GNU form after `__asm` and its qualifiers, at the `(`.
std::optional<ast::Stmt> parse_gnu_asm(ParserState& state, ast::SourceLoc asm_pos, bool is_volatile);
// Called at the `{` after `__asm`; `asm_pos` is the position of `__asm`.
std::optional<ast::Stmt> parse_asm_block(ParserState& state, ast::SourceLoc asm_pos);
std::optional<CType> lookup_identifier_type(const ParserState& state, std::string_view name);
std::optional<std::string> lookup_register_variable(const ParserState& state,
                                                    std::string_view name);

// Register-parameter assembly functions.
struct RegAsmAttrs {
  std::optional<std::string> section;
  std::optional<std::string> visibility;
  bool noreturn = false;
  bool returns_twice = false;
  bool weak = false;
  bool noinline = false;
  bool flatten = false;
};
void build_register_asm_function(ParserState& state, std::string name, CType type,
                                 std::uint8_t conv, std::string text, std::string_view kind,
                                 RegAsmAttrs attrs, ast::SourceLoc pos, std::uint32_t line);
ast::Expr clone_expr(const ast::Expr& expr);
ast::Stmt clone_stmt(const ast::Stmt& stmt);

}  // namespace cc_core::parse
