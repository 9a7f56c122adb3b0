// The state of one parse: the token list with its cursor, the parser's own
// diagnostics sink, the nesting counters, the options and pragma-derived
// state, the name tables, the pending declaration state that the specifier,
// declarator and attribute parsers leave for the declaration parser, and the
// function definitions under construction.
//
// One record per parse, owned by the entry routine and passed by mutable
// reference to every parse routine. A cursor at or past the end of the token
// list reads exactly like an end-of-file token, so no routine needs its own
// bounds check.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cc-core/ast.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/ir/index_map.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/name_table.hpp"
#include "cc-core/token.hpp"
#include "cc-core/types.hpp"

namespace cc_core::parse {

using lex::Token;
using lex::TokenKind;
using types::AggregateAttrs;
using types::CType;

// The names a scope declares with their types, in the order declared. A
// declaration is only noted; the look-up by name number is built on the
// first question after one, so a scope nothing asks about (most are: only
// typeof and inline assembly operands ask) costs no hashing. A name
// declared again answers with its last type. The types are entries of the
// type table, which never moves them.
class DeclaredTypes {
 public:
  DeclaredTypes() = default;
  // A scope moved from is left empty, ready to be declared into again.
  DeclaredTypes(DeclaredTypes&& o) noexcept { *this = std::move(o); }
  DeclaredTypes& operator=(DeclaredTypes&& o) noexcept {
    log_ = std::exchange(o.log_, {});
    index_ = std::exchange(o.index_, {});
    indexed_ = std::exchange(o.indexed_, 0);
    return *this;
  }
  void declare(NameId id, const CType& type) { log_.emplace_back(id, &type); }
  std::size_t size() const { return log_.size(); }
  // Room for `n` declarations in all.
  void reserve(std::size_t n) {
    if (n > log_.capacity()) [[unlikely]]
      log_.reserve(n);
  }
  const CType* find(NameId id) const {
    for (; indexed_ < log_.size(); ++indexed_) index_.insert_or_assign(log_[indexed_].first, indexed_);
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : log_[it->second].second;
  }
  void clear() {
    log_.clear();
    index_.clear();
    indexed_ = 0;
  }

 private:
  std::vector<std::pair<NameId, const CType*>> log_;
  mutable HashMap<NameId, std::size_t> index_;
  mutable std::size_t indexed_ = 0;
};

// The tables of the open blocks, innermost last. A block's table is
// emptied when the block ends and kept with its room for the next block
// at that depth: a unit of many small bodies builds each table once.
template <class T>
class ScopeStack {
 public:
  // Opens a block's table, empty.
  T& open() {
    if (open_ == items_.size()) items_.emplace_back();
    return items_[open_++];
  }
  void close() { items_[--open_].clear(); }
  bool empty() const { return open_ == 0; }
  std::size_t size() const { return open_; }
  T& back() { return items_[open_ - 1]; }
  const T& back() const { return items_[open_ - 1]; }
  // Innermost first.
  auto rbegin() const { return std::make_reverse_iterator(items_.begin() + open_); }
  auto rend() const { return items_.rend(); }

 private:
  std::vector<T> items_;
  std::size_t open_ = 0;
};

// The nesting limits and the words of their reports.
inline constexpr std::uint32_t kExpressionNestingLimit = 192;
inline constexpr std::uint32_t kStatementNestingLimit = 448;
// Inner declarators, parameter lists, struct and union bodies and `typeof`
// operands share one counter: they recurse through each other.
inline constexpr std::uint32_t kDeclaratorNestingLimit = 192;

// Calling-convention values of a declaration (CType's `conv`).
inline constexpr std::uint8_t kConvDefault = 0;
inline constexpr std::uint8_t kConvFastcall = 1;
inline constexpr std::uint8_t kConvStdargs = 2;
inline constexpr std::uint8_t kConvInterrupt = 3;
// The specifier parser's "no specifier list was found".
inline constexpr std::uint8_t kConvNoSpecifiers = 255;

// Linkage bits.
inline constexpr std::uint8_t kLinkInternal = 1;
inline constexpr std::uint8_t kLinkExternal = 2;

// The line of the name's first declaration with linkage (a conflict is
// reported there) and the linkage bits its declarations gave it so far.
struct LinkageEntry {
  std::uint32_t line = 0;
  std::uint8_t bits = 0;
};

// A `#pragma pack` event: from token `position` on (an index in the final
// token list) the cap is `value`, or the default pack value when absent.
struct PackEvent {
  std::size_t position = 0;
  std::optional<std::uint32_t> value;
};

struct RegcallEntry {
  std::string function;
  std::vector<std::string> registers;
};

// The seven attribute flags, with a spare byte that makes them one word:
// two sets are joined, and asked whether they say anything, at once.
struct AttrFlags {
  bool gnu_inline = false;
  bool noreturn = false;
  bool returns_twice = false;
  bool weak = false;
  bool always_inline = false;
  bool noinline = false;
  bool flatten = false;
  bool spare = false;  // never set

  // Every flag either set has.
  friend AttrFlags operator|(AttrFlags a, AttrFlags b) {
    return std::bit_cast<AttrFlags>(std::bit_cast<std::uint64_t>(a) |
                                    std::bit_cast<std::uint64_t>(b));
  }
  // Whether a flag other than gnu_inline is set.
  bool any_but_gnu_inline() const {
    constexpr AttrFlags kGnuInline{.gnu_inline = true};
    return (std::bit_cast<std::uint64_t>(*this) & ~std::bit_cast<std::uint64_t>(kGnuInline)) != 0;
  }
};
static_assert(sizeof(AttrFlags) == sizeof(std::uint64_t));

// The token list of a parse. Past its end stand two more end-of-file
// tokens, the ones every query past the end answers with: the cursor never
// passes the end, so the token at it and the one after it are read without
// a bounds check.
class TokenList {
 public:
  TokenList() : v_(kPast) {}
  explicit TokenList(std::vector<Token> v) : v_(std::move(v)) { v_.resize(v_.size() + kPast); }
  std::size_t size() const { return v_.size() - kPast; }
  bool empty() const { return size() == 0; }
  const Token& operator[](std::size_t i) const { return v_[i]; }
  // Any index: past the end, an end-of-file token.
  const Token& at_or_eof(std::size_t i) const { return i < v_.size() ? v_[i] : v_.back(); }
  std::vector<Token>::const_iterator begin() const { return v_.begin(); }
  std::vector<Token>::const_iterator end() const { return v_.end() - kPast; }

 private:
  static constexpr std::size_t kPast = 2;
  std::vector<Token> v_;
};

struct ParserState {
  // Tokens and position.
  TokenList tokens;
  std::size_t cursor = 0;
  FileName file;

  // Diagnostics.
  DiagnosticSink diags;
  bool nesting_limit_reported = false;
  std::optional<std::size_t> last_missing_brace;  // token index

  // Depth counters.
  std::uint32_t stmt_depth = 0;
  std::uint32_t expr_depth = 0;
  std::uint32_t block_depth = 0;  // 0 at file scope
  std::uint32_t declarator_depth = 0;

  // Parse options.
  bool plain_char_unsigned = false;
  bool int_is_short = false;
  std::optional<std::uint32_t> default_pack;

  // Pragma-derived state.
  std::vector<PackEvent> pack_timeline;
  std::vector<RegcallEntry> regcalls;
  std::uint8_t default_conv = kConvDefault;
  std::vector<std::uint8_t> conv_stack;

  // Name tables. The unit's names sit in one table on the heap, so that the
  // sets that refer to it stay valid when the state is moved; the tree
  // takes the table along, its names carrying the table's numbers.
  std::shared_ptr<NameTable> names = std::make_shared<NameTable>();
  // The name of each identifier token, interned on first look (kNoName
  // until then and for every other kind), unless the lexer numbered the
  // tokens in `names` (`names_on_tokens`).
  mutable std::vector<NameId> token_names;
  bool names_on_tokens = false;
  NameMarks typedef_names{names.get()};
  // Per open block, the typedef-name changes made in it with each name's
  // earlier standing, undone in reverse when the block ends.
  std::vector<std::vector<std::pair<NameId, bool>>> typedef_undo;
  HashMap<std::string, CType> typedef_types;
  // By name number, the unit item (an index into `file_items`) whose type
  // each file-scope name last declared: the type is read where it stands,
  // not copied once per declaration.
  IndexMap<NameId, std::uint32_t> file_scope_items;
  // By name number: the type a file-scope array declared without a length
  // took from its initializer (`const char tag[] = "abc";` is a char[4]).
  IndexMap<NameId, const CType*> file_scope_completed;
  const std::vector<ast::Decl>* file_items = nullptr;
  // The types of the parameters of the definition being read and of the
  // names each open block declares, by name number.
  DeclaredTypes param_types;
  HashMap<std::string, std::string> param_regs;
  ScopeStack<DeclaredTypes> ident_scopes;
  ScopeStack<HashMap<std::string, std::string>> reg_scopes;
  // By name number: the linkage each file-scope or extern name was given,
  // and whether each function's declarations so far keep an inline
  // definition.
  IndexMap<NameId, LinkageEntry> linkage;
  IndexMap<NameId, bool> inline_defs;
  // Keyed by the numbers of `names`.
  NameMap<std::int64_t> enum_constants{names};
  HashMap<std::string, CType> tags;
  // How many tagged struct, union and enum bodies and how many enumerators
  // have been parsed, and the last of each ("struct S", "A"): a `for`
  // initializer declares neither.
  std::uint32_t tag_bodies = 0;
  std::string last_tag_body;
  std::uint32_t enumerators = 0;
  std::string last_enumerator;
  // Each tag a file-scope declaration's specifiers defined ("struct S"):
  // the line of its last definition and whether that declaration declared
  // nothing else (`struct S { ... };`, which lowering checks by itself).
  struct TagDefinition {
    std::uint32_t line = 0;
    bool alone = false;
  };
  HashMap<std::string, TagDefinition> file_tag_definitions;

  // The unit's type table, which the tree takes along: the type names of
  // casts, compound literals, va_arg, sizeof, _Alignof and offsetof are
  // entries of it.
  std::shared_ptr<types::TypeTable> types = std::make_shared<types::TypeTable>();
  types::TypeRef type_ref(const CType& t) { return types::TypeRef(*types, t); }
  // The handle of the function type the declarators last found in the
  // table, asked first for the next one; kNoType before any.
  types::TypeId last_function_type = types::kNoType;
  types::TypeRef type_ref(CType&& t) { return types::TypeRef(*types, std::move(t)); }

  // Pending declaration state.
  AggregateAttrs pending_attrs;  // in front of a file-level declaration
  AggregateAttrs decl_attrs;     // from the last specifier list
  bool spec_inline = false;
  bool spec_noreturn = false;
  bool spec_saveds = false;
  bool spec_const = false;
  bool spec_volatile = false;
  bool spec_restrict = false;
  AttrFlags attr_flags;
  std::optional<std::string> section;
  std::optional<std::string> visibility;
  std::optional<std::string> alias;
  std::optional<std::string> decl_reg_hint;  // declarator register hint
  std::optional<std::string> asm_name;       // `__asm("name")` naming no register
  std::uint8_t one_shot_conv = 0;
  bool param_declarator = false;
  bool array_param_const = false;
  bool array_param_volatile = false;
  bool array_param_restrict = false;
  std::vector<ast::Expr> pending_vla_bounds;
  std::vector<std::vector<ast::Expr>> param_vla_bounds;
  // The name numbers of the last parameter list read, by position (kNoName
  // for a parameter without a name).
  std::vector<NameId> param_names;
  std::vector<std::string> ident_list_names;

  // Results under construction.
  std::vector<ast::FunctionDef> functions;
  // The name of the function whose body is being read, or null outside
  // one: its body declares `__func__` and the GNU spellings from it.
  const Name* function_being_defined = nullptr;
  // What the body being read holds so far.
  ast::BodyHolds body_holds = ast::BodyHolds::nothing();

  // The type the last file-scope declaration of the name gave it, or null.
  const CType* file_scope_type(std::string_view name) const {
    return file_scope_type_of(names->find(name));
  }
  const CType* file_scope_type_of(NameId id) const {
    if (id == kNoName || !file_items) return nullptr;
    if (auto c = file_scope_completed.find(id); c != file_scope_completed.end()) return c->second;
    auto it = file_scope_items.find(id);
    if (it == file_scope_items.end()) return nullptr;
    return &std::get<ast::VarDecl>((*file_items)[it->second].kind).type.get();
  }

  // The interned name of the identifier token at `index`; kNoName for any
  // other token.
  // The lexer's number, when it gave one, is read in place; the rest are
  // interned out of line.
  NameId name_at(std::size_t index) const {
    if (index >= tokens.size() || tokens[index].kind != TokenKind::Identifier) return kNoName;
    if (names_on_tokens && tokens[index].name != kNoName) return tokens[index].name;
    return intern_name_at(index);
  }
  NameId intern_name_at(std::size_t index) const;
  // The handle of the identifier token at `index`; empty for any other token.
  Name name_handle_at(std::size_t index) const {
    const NameId id = name_at(index);
    return id == kNoName ? Name() : names->name(id);
  }
  // The handle of the token's text at `index`, whatever its kind; empty
  // past the end.
  Name spelled_at(std::size_t index) const {
    const NameId id = name_at(index);
    if (id != kNoName) return names->name(id);
    const std::string_view text = token_at(index).text();
    return text.empty() ? Name() : names->name(text);
  }
  // The handle of a spelling in the unit's table.
  Name name_of(std::string_view spelling) const { return names->name(spelling); }
  // Whether the token at `index` is an identifier declared as a typedef name.
  bool typedef_at(std::size_t index) const { return typedef_names.contains(name_at(index)); }

  // Token access. Past the end every query answers as an end-of-file token.
  const Token& token_at(std::size_t index) const { return tokens.at_or_eof(index); }
  const Token& current() const { return tokens[cursor]; }
  const Token& peek(std::size_t ahead = 1) const {
    return ahead <= 1 ? tokens[cursor + ahead] : tokens.at_or_eof(cursor + ahead);
  }
  TokenKind kind() const { return current().kind; }
  TokenKind peek_kind(std::size_t ahead = 1) const { return peek(ahead).kind; }
  bool at(TokenKind k) const { return kind() == k; }
  bool at_eof() const { return kind() == TokenKind::Eof; }
  bool past_end() const { return cursor >= tokens.size(); }
  // Advances one token (not past the end of the list).
  void advance() {
    if (cursor < tokens.size()) ++cursor;
  }
  // Advances unless the current token is the end-of-file token.
  void advance_unless_eof() {
    if (!at_eof()) advance();
  }
  // Consumes the token when it has the kind.
  bool accept(TokenKind k) {
    if (!at(k) || k == TokenKind::Eof) return false;
    advance();
    return true;
  }
  // The position of a token for diagnostics; zero past the end.
  static SourceLocation loc_of(const Token& t) { return {t.line, t.column, t.end_column}; }
  SourceLocation loc() const { return loc_of(current()); }
  static ast::SourceLoc ast_loc_of(const Token& t) { return {t.line, t.column, t.end_column}; }
  ast::SourceLoc ast_loc() const { return ast_loc_of(current()); }
};

}  // namespace cc_core::parse
