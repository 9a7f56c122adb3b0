// The C syntax tree: a translation unit's file-scope declarations and
// function definitions, statements, block-scope declarations, expressions
// and initializer items.
//
// A plain owned tree: single children sit in boxes, lists hold their
// elements by value in source order, copies are deep and there are no back
// links. Only literals carry a type of their own; the typer notes the type it
// computes for a node in the node, as a handle of the unit's type table.
// Names are handles of the unit's name table (see `Name`): a node holds no
// text of its own for them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cc-core/file_name.hpp"
#include "cc-core/name_table.hpp"
#include "cc-core/optional_box.hpp"
#include "cc-core/type_table.hpp"
#include "cc-core/types.hpp"

namespace cc_core::ast {

using types::CType;
using types::StorageClass;
using types::TypeBox;

struct SourceLoc {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t end_column = 0;
  bool operator==(const SourceLoc&) const = default;
};

enum class FloatKind : std::uint8_t { F32 = 0, F64 = 1, F80 = 2 };
enum class StrEncoding : std::uint8_t { None = 0, U8 = 1, U16 = 2, Wide = 3, U32 = 4 };

enum class CBinaryOp : std::uint8_t {
  Add, Sub, Mul, Div, Rem, BitAnd, BitOr, BitXor, Shl, Shr, And, Or, Eq, Ne, Lt, Le, Gt, Ge,
};
enum class UnaryOp : std::uint8_t {
  Plus, Neg, Not, BitNot, Deref, AddrOf, PreInc, PreDec, PostInc, PostDec,
};
enum class AssignOp : std::uint8_t {
  Assign, Add, Sub, Mul, Div, Rem, BitAnd, BitOr, BitXor, Shl, Shr,
};

// The operator texts the dump prints ("+", "++pre", "<<=").
const char* binary_op_text(CBinaryOp op);
const char* binary_op_name(CBinaryOp op);
const char* unary_op_text(UnaryOp op);
const char* assign_op_text(AssignOp op);

struct Expr;
struct Stmt;
struct InitItem;
struct GenericArm;

// While one lives, the nodes this thread makes are a function body's: they
// are carved from chunks kept apart from the other nodes', so letting the
// bodies go gives their memory back whole. Nests.
class BodyNodes {
 public:
  BodyNodes() noexcept;
  ~BodyNodes();
  BodyNodes(const BodyNodes&) = delete;
  BodyNodes& operator=(const BodyNodes&) = delete;

 private:
  std::size_t outer_;
};

// An owned list of a node kind, one pointer wide (every node is as wide as
// its widest kind): its length, its room and its elements sit in one block,
// so a list costs one allocation and an empty one none. It reads like an
// array (`size()`, `[]`, iteration, `span()`); copies are deep.
template <class T>
class ListBox {
 public:
  ListBox() = default;
  ListBox(std::vector<T>&& v) {  // NOLINT: a list reads like the vector it takes
    if (v.empty()) return;
    p_ = make_block(static_cast<std::uint32_t>(v.size()));
    for (T& x : v) ::new (static_cast<void*>(end_ptr())) T(std::move(x)), ++p_->size;
  }
  ListBox(const ListBox& o) {
    if (o.empty()) return;
    p_ = make_block(o.p_->size);
    for (const T& x : o) ::new (static_cast<void*>(end_ptr())) T(x), ++p_->size;
  }
  ListBox(ListBox&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // A list of `n` elements made by default, which stay where they are made
  // for as long as the list is not appended to.
  static ListBox of_size(std::size_t n) {
    ListBox l;
    if (n == 0) return l;
    l.p_ = make_block(static_cast<std::uint32_t>(n));
    while (l.p_->size < n) ::new (static_cast<void*>(l.end_ptr())) T(), ++l.p_->size;
    return l;
  }
  ListBox& operator=(const ListBox& o) {
    if (this != &o) {
      ListBox copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  ListBox& operator=(ListBox&& o) noexcept {
    if (this != &o) {
      release();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~ListBox() { release(); }

  bool empty() const { return !p_ || p_->size == 0; }
  std::size_t size() const { return p_ ? p_->size : 0; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T* data() const { return p_ ? elements(p_) : nullptr; }
  T* data() { return p_ ? elements(p_) : nullptr; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T& back() const { return data()[size() - 1]; }
  // The element at `i`, checked as a vector checks it.
  const T& at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("ListBox::at");
    return data()[i];
  }
  std::span<const T> span() const { return {data(), size()}; }
  operator std::span<const T>() const { return span(); }  // NOLINT

  // Room for `n` elements in all, so that appending up to them moves none.
  void reserve(std::size_t n) {
    if (n <= (p_ ? p_->room : 0)) return;
    move_to(make_block(static_cast<std::uint32_t>(n)));
  }
  template <class... A>
  T& emplace_back(A&&... a) {
    if (!p_ || p_->size == p_->room) grow();
    T* at = ::new (static_cast<void*>(end_ptr())) T(std::forward<A>(a)...);
    ++p_->size;
    return *at;
  }
  void push_back(T v) { emplace_back(std::move(v)); }
  void pop_back() {
    data()[size() - 1].~T();
    --p_->size;
  }

 private:
  struct Block {
    std::uint32_t size;
    std::uint32_t room;
  };
  static T* elements(Block* b) { return reinterpret_cast<T*>(b + 1); }
  static const T* elements(const Block* b) { return reinterpret_cast<const T*>(b + 1); }
  T* end_ptr() { return elements(p_) + p_->size; }
  static Block* make_block(std::uint32_t room) {
    static_assert(alignof(T) <= alignof(std::max_align_t) && sizeof(Block) % alignof(T) == 0);
    void* raw = ::operator new(block_bytes(room));
    return ::new (raw) Block{0, room};
  }
  // Most lists stay short: the first block holds two narrow elements (a
  // call's arguments) or one wide one (a block's items, most often one);
  // each next block holds twice the last.
  static constexpr std::uint32_t kFirstRoom = 2 * sizeof(T) <= 96 ? 2 : 1;
  void grow() { move_to(make_block(p_ ? p_->room * 2 : kFirstRoom)); }
  // Moves the elements into `b`, which the list then holds.
  void move_to(Block* b) {
    if (p_) {
      for (T& x : *this) {
        ::new (static_cast<void*>(elements(b) + b->size)) T(std::move(x));
        ++b->size;
      }
      release();
    }
    p_ = b;
  }
  static std::size_t block_bytes(std::uint32_t room) {
    return sizeof(Block) + std::size_t{room} * sizeof(T);
  }
  void release() {
    if (!p_) return;
    for (T& x : *this) x.~T();
    ::operator delete(p_, block_bytes(p_->room));
    p_ = nullptr;
  }
  Block* p_ = nullptr;
};

// A number or character literal keeps the type the parser gave it, which
// says how its value is to be read: a scalar's handle, the same in every
// type table (see types::TypeTable::scalar_type).
struct IntLit {
  std::int64_t value = 0;
  types::TypeId type = types::TypeTable::kVoidId;
};
struct FloatLit {
  FloatKind fkind = FloatKind::F64;
  double value = 0;
  types::TypeId type = types::TypeTable::kVoidId;
};
struct ImagLit {
  FloatKind fkind = FloatKind::F64;
  double value = 0;
  types::TypeId type = types::TypeTable::kVoidId;
};
// A string literal's parts: its bytes and its array type.
struct StrLitParts {
  StrEncoding encoding = StrEncoding::None;
  std::vector<std::uint8_t> bytes;
  CType type{};
};
// Its parts sit behind one pointer: inline, they would make every node as
// wide as a string and a type together.
struct StrLit {
  Box<StrLitParts> parts;  // null once moved from: such a literal is only assigned or destroyed
  StrLit() = default;
  StrLit(StrEncoding encoding, std::vector<std::uint8_t> bytes)
      : parts(StrLitParts{encoding, std::move(bytes), CType{}}) {}
  StrEncoding encoding() const { return parts->encoding; }
  const std::vector<std::uint8_t>& bytes() const { return parts->bytes; }
  // The literal's array type.
  const CType& type() const { return parts->type; }
};
struct CharLit {
  std::int64_t value = 0;
  types::TypeId type = types::TypeTable::kVoidId;
};
struct VarRef {
  Name name;
  // The type the parser gives the parameter references it makes up for
  // register-parameter functions; absent for every name written in the
  // source.
  OptionalBox<CType> type{};
  NameRef ref() const { return name.ref(); }
};
struct BinOpExpr {
  CBinaryOp op = CBinaryOp::Add;
  Box<Expr> lhs;
  Box<Expr> rhs;
};
struct UnOpExpr {
  UnaryOp op = UnaryOp::Plus;
  Box<Expr> operand;
};
struct AssignExpr {
  AssignOp op = AssignOp::Assign;
  Box<Expr> target;
  Box<Expr> value;
};
struct MemberExpr {
  bool arrow = false;
  Box<Expr> base;
  Name member;
};
struct IndexExpr {
  Box<Expr> base;
  Box<Expr> index;
};
struct CallExpr {
  Box<Expr> callee;
  ListBox<Expr> args;
};
struct CastExpr {
  Box<Expr> operand;
  types::TypeRef target;
  // The bound expressions of the type name's variable-length levels, in
  // order, evaluated with the cast. Behind a pointer, as few casts have
  // them and every node is as wide as its widest kind.
  types::ExprList vla_bounds = {};
};
// The operand of sizeof and _Alignof: a type name or an expression.
using TypeOrExpr = std::variant<types::TypeRef, Box<Expr>>;
struct SizeofExpr {
  TypeOrExpr operand;
};
struct AlignofExpr {
  TypeOrExpr operand;
};
struct TernaryExpr {
  OptionalBox<Expr> then;  // absent for `a ?: b`
  Box<Expr> cond;
  Box<Expr> otherwise;
};
struct CommaExpr {
  Box<Expr> lhs;
  Box<Expr> rhs;
};
struct CompoundLitExpr {
  types::TypeRef type;
  ListBox<InitItem> items;
  // The bound expressions of the type name's variable-length levels (of
  // what its pointers point to), in order, evaluated with the literal.
  types::ExprList vla_bounds = {};
};
struct OffsetOfExpr {
  types::TypeRef type;
  // The member designator as written after the comma ("a.b[2]").
  Name member;
};
struct TypesCompatibleExpr {
  Box<std::pair<CType, CType>> types;
};
struct LabelAddrExpr {
  Name label;
};
struct VaArgExpr {
  Box<Expr> ap;
  types::TypeRef type;
  // The bound expressions of the type name's variable-length levels,
  // evaluated with the va_arg.
  types::ExprList vla_bounds = {};
};
struct StmtExprExpr {
  Box<Stmt> body;
};
struct GenericExpr {
  Box<Expr> control;
  ListBox<GenericArm> arms;
};

// In tag order; the index is the variant's tag.
using ExprKind =
    std::variant<IntLit, FloatLit, ImagLit, StrLit, CharLit, VarRef, BinOpExpr, UnOpExpr,
                 AssignExpr, MemberExpr, IndexExpr, CallExpr, CastExpr, SizeofExpr, AlignofExpr,
                 TernaryExpr, CommaExpr, CompoundLitExpr, OffsetOfExpr, TypesCompatibleExpr,
                 LabelAddrExpr, VaArgExpr, StmtExprExpr, GenericExpr>;

// An expression. Operator chains such as `1+1+...+1` can be as deep as the
// input is long, so copying and destruction walk the children iteratively.
struct Expr {
  ExprKind kind;
  SourceLoc loc;
  // The node's C type as the typer lowering asks computed it, a handle of
  // the unit's type table (see sema::ExprTypeMemo); kNoType until then. A
  // copy or a moved node starts without one: it may be typed elsewhere.
  mutable types::TypeId type_id = types::kNoType;

  Expr() = default;
  Expr(ExprKind k, SourceLoc l) : kind(std::move(k)), loc(l) {}
  // A node of kind T built in place from `args`.
  template <class T, class... A>
  Expr(std::in_place_type_t<T> t, SourceLoc l, A&&... args)
      : kind(t, std::forward<A>(args)...), loc(l) {}
  // A literal (or made-up parameter reference) of type `t`; the other
  // kinds keep no type, and `t` is dropped.
  Expr(CType t, ExprKind k, SourceLoc l);
  // A number or character literal of the scalar type of handle `scalar`
  // (see types::TypeTable::scalar_type).
  Expr(types::TypeId scalar, ExprKind k, SourceLoc l);
  Expr(const Expr& o);
  Expr(Expr&& o) noexcept : kind(std::move(o.kind)), loc(o.loc) {}
  Expr& operator=(const Expr& o);
  Expr& operator=(Expr&& o) noexcept {
    kind = std::move(o.kind);
    loc = o.loc;
    type_id = types::kNoType;
    return *this;
  }
  ~Expr();

  // The type the node records: a literal's, a made-up parameter
  // reference's; Void for every other node.
  const CType& recorded_type() const;

  // A node made on its own (the boxed children) takes a block of the
  // nodes' pool instead of one of the general allocator's: a tree holds one
  // node per operator and operand, and the allocator's cost per block was
  // most of what making and dropping a small node cost.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
};
static_assert(sizeof(Expr) <= 48);
// A type operand costs a word: the kinds that carry one are no wider than
// an operator node with two children and a list.
static_assert(sizeof(CastExpr) <= 24 && sizeof(CompoundLitExpr) <= 24 && sizeof(VaArgExpr) <= 24 &&
              sizeof(SizeofExpr) <= 16 && sizeof(OffsetOfExpr) <= 16 && sizeof(IntLit) <= 16 &&
              sizeof(FloatLit) <= 24);

struct FieldDesignator {
  Name name;
};
struct IndexDesignator {
  Box<Expr> index;
};
struct RangeDesignator {
  Box<Expr> low;
  Box<Expr> high;
};
using Designator = std::variant<FieldDesignator, IndexDesignator, RangeDesignator>;

struct InitItem {
  std::vector<Designator> designators;
  Box<Expr> value;
};

// The length a brace list gives an array written without one: one past the
// highest position it initialises (a range designator reaches its upper
// end). `eval(expr)` gives the optional value of a designator's index; an
// index without one leaves the position where it was.
template <class Eval>
std::uint64_t brace_list_length(std::span<const InitItem> items, Eval&& eval) {
  std::int64_t pos = 0, highest = -1;
  for (const InitItem& it : items) {
    if (!it.designators.empty()) {
      const Expr* index = nullptr;
      if (const auto* ix = std::get_if<IndexDesignator>(&it.designators[0]))
        index = &*ix->index;
      else if (const auto* rg = std::get_if<RangeDesignator>(&it.designators[0]))
        index = &*rg->high;
      if (index)
        if (std::optional<std::int64_t> k = eval(*index)) pos = *k;
    }
    highest = std::max(highest, pos);
    ++pos;
  }
  return static_cast<std::uint64_t>(highest + 1);
}

struct GenericArm {
  std::optional<CType> type;  // absent for `default`
  Box<Expr> expr;
};

// What a declaration or a definition says in attributes beyond its type
// and storage. Few say anything, so a declaration keeps them behind one
// pointer (see `DeclAttrsBox`).
struct DeclAttrs {
  std::optional<std::string> section;
  std::optional<std::string> visibility;
  std::optional<std::uint32_t> aligned;
  bool noreturn = false;
  bool returns_twice = false;
  bool weak = false;
  bool always_inline = false;
  bool noinline = false;
  bool flatten = false;
  bool operator==(const DeclAttrs&) const = default;
};

// The attributes of one declaration, behind a pointer that stays empty
// while they say nothing. Reads see the plain attributes either way.
class DeclAttrsBox {
 public:
  const DeclAttrs& get() const { return box_ ? *box_ : none(); }
  // For a change of one attribute: makes the record when there is none.
  DeclAttrs& edit() { return box_ ? *box_ : box_.emplace(); }
  // Keeps `a` unless it says nothing.
  void set(DeclAttrs a) {
    if (a == DeclAttrs{})
      box_.reset();
    else
      box_ = std::move(a);
  }

 private:
  static const DeclAttrs& none() {
    static const DeclAttrs kNone;
    return kNone;
  }
  OptionalBox<DeclAttrs> box_;
};

// Declarations.
struct TypedefDecl {
  Name name;
  types::TypeRef type;
  bool is_const = false;
  bool is_volatile = false;
  NameRef ref() const { return name.ref(); }
};
struct VarDecl {
  Name name;
  types::TypeRef type;
  // Behind a pointer: most declarations have none, and the unit holds
  // every declaration.
  OptionalBox<Expr> init;
  DeclAttrsBox attr_box;
  bool is_const = false;
  bool is_volatile = false;
  std::uint8_t conv = 0;
  StorageClass storage = StorageClass::None;
  NameRef ref() const { return name.ref(); }
  const DeclAttrs& attrs() const { return attr_box.get(); }
};
struct TagDecl {
  types::TypeRef type;
};
struct StaticAssertDecl {
  std::string message;
  // Behind a pointer: inline, it would make every declaration as wide as
  // an expression.
  Box<Expr> condition;
};
struct AsmDecl {
  std::string text;
};
// The two rare kinds keep their parts behind one pointer: inline, they
// would make every declaration as wide as two texts.
struct AliasDecl {
  struct Parts {
    std::string name;
    std::string target;
  };
  Box<Parts> parts;
  AliasDecl(std::string name, std::string target)
      : parts(Parts{std::move(name), std::move(target)}) {}
  const std::string& name() const { return parts->name; }
  const std::string& target() const { return parts->target; }
};
struct RegcallDecl {
  struct Parts {
    std::string function;
    // One per parameter position; empty where the pragma says `void`.
    std::vector<std::string> registers;
  };
  Box<Parts> parts;
  RegcallDecl(std::string function, std::vector<std::string> registers)
      : parts(Parts{std::move(function), std::move(registers)}) {}
  const std::string& function() const { return parts->function; }
  const std::vector<std::string>& registers() const { return parts->registers; }
};

// The register list as the pragma writes it: "d0, void, a1".
std::string regcall_list_text(const RegcallDecl& r);

using DeclKind = std::variant<TypedefDecl, VarDecl, TagDecl, StaticAssertDecl, AsmDecl,
                              AliasDecl, RegcallDecl>;

// The bound lists sit behind one pointer each: few declarations have
// bounds, and a unit holds every declaration at once.
struct Decl {
  FileName file;
  types::ExprList vla_bounds;
  DeclKind kind;
  std::uint32_t line = 0;
};

struct LocalDecl {
  FileName file;
  types::ExprList vla_bounds;
  DeclKind kind;
  std::uint32_t line = 0;
  types::ExprList side_bounds;
  types::ExprList array_bounds;
  OptionalBox<Expr> init;
};

struct ParamDecl {
  Name name;
  types::ExprList vla_bounds;
  OptionalBox<std::string> reg;  // behind a pointer: few parameters have one
  types::TypeRef type;
  bool is_const = false;
  bool is_volatile = false;
  bool is_restrict = false;
  bool array_const = false;
  bool array_volatile = false;
  bool array_restrict = false;
  NameRef ref() const { return name.ref(); }
};

// Statements.
struct AsmOperand {
  std::string constraint;
  Expr expr;
  std::optional<std::string> name;  // the symbolic name of `[name] "r" (x)`
};

using BlockItem = std::variant<Stmt, std::vector<LocalDecl>>;
using ForInit = std::variant<Expr, std::vector<LocalDecl>>;

struct BlockStmt {
  ListBox<BlockItem> items;
};
// Expressions of statements sit behind pointers: inline, one expression
// would make every statement as wide as an expression, and label chains
// cost one statement per label.
struct ExprStmt {
  OptionalBox<Expr> expr;
};
struct ReturnStmt {
  OptionalBox<Expr> value;
};
struct IfStmt {
  Box<Expr> cond;
  Box<Stmt> then;
  std::optional<Box<Stmt>> otherwise;
};
struct WhileStmt {
  Box<Expr> cond;
  Box<Stmt> body;
};
struct DoWhileStmt {
  Box<Expr> cond;
  Box<Stmt> body;
};
struct ForStmt {
  OptionalBox<Expr> cond;
  OptionalBox<Expr> step;
  OptionalBox<ForInit> init;
  Box<Stmt> body;
};
struct SwitchStmt {
  Box<Expr> value;
  Box<Stmt> body;
};
// A case label: a written one (`value` set), or a GNU range `case lo ...
// hi:` (`value` absent), one node standing for the chain of labels lo,
// lo + 1, ..., hi, each labelling the next, the last labelling `stmt`. A
// range of any length costs one statement; the walks that want one label
// per value (the dump, switch lowering) expand it with
// `for_each_range_value`.
struct CaseStmt {
  OptionalBox<Expr> value;  // the written label expression
  Box<Stmt> stmt;
  std::int64_t low = 0;  // the range, low <= high, when `value` is absent
  std::int64_t high = 0;
};

// Calls `f(v)` for each value of a range label, from low to high.
template <class F>
void for_each_range_value(const CaseStmt& c, F&& f) {
  for (std::int64_t v = c.low;; ++v) {
    f(v);
    if (v >= c.high) break;
  }
}
struct DefaultStmt {
  Box<Stmt> stmt;
};
struct BreakStmt {};
struct ContinueStmt {};
struct GotoStmt {
  Name label;
};
struct GotoIndirectStmt {
  Box<Expr> target;
};
struct LabelStmt {
  Name name;
  Box<Stmt> stmt;
};
struct AsmStmtParts {
  std::string template_text;
  std::vector<AsmOperand> outputs;
  std::vector<AsmOperand> inputs;
  std::vector<std::string> clobbers;
  bool is_volatile = false;
};
// Its parts sit behind a pointer, read through `->`.
struct AsmStmt {
  Box<AsmStmtParts> parts;
  AsmStmtParts* operator->() { return &*parts; }
  const AsmStmtParts* operator->() const { return &*parts; }
};

using StmtKind =
    std::variant<BlockStmt, ExprStmt, ReturnStmt, IfStmt, WhileStmt, DoWhileStmt, ForStmt,
                 SwitchStmt, CaseStmt, DefaultStmt, BreakStmt, ContinueStmt, GotoStmt,
                 GotoIndirectStmt, LabelStmt, AsmStmt>;

// A statement. Chains of labels (`case 1: case 2: ... L: default:`) are as
// long as the input: copying and destroying walk them iteratively.
struct Stmt {
  StmtKind kind;
  SourceLoc loc;

  Stmt() = default;
  Stmt(StmtKind k, SourceLoc l) : kind(std::move(k)), loc(l) {}
  // A statement of kind T built in place from `args`.
  template <class T, class... A>
  Stmt(std::in_place_type_t<T> t, SourceLoc l, A&&... args)
      : kind(t, std::forward<A>(args)...), loc(l) {}
  Stmt(const Stmt& o);
  Stmt(Stmt&& o) noexcept = default;
  Stmt& operator=(const Stmt& o);
  Stmt& operator=(Stmt&& o) noexcept;
  ~Stmt();

  // A statement made on its own (the boxed children) takes a block of the
  // tree's pool, as an expression node does.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
};
// Every label of a chain is one statement: keep them small.
static_assert(sizeof(Stmt) <= 64);

// The expression statement `s` is once its labels are looked through
// (`L: x;` stands for `x;`), or null. The last item of a statement
// expression, seen this way, gives its value, as in GCC.
const ExprStmt* labelled_expr_stmt(const Stmt& s);

// What a function body holds that lowering prepares for before it walks
// the body: a body known to hold none of a kind skips that preparation.
// The parser records it as it reads the body (a definition nested in it
// counts for itself only); a definition made elsewhere may hold each kind.
struct BodyHolds {
  bool labels = true;
  static constexpr BodyHolds nothing() { return {false}; }
};

struct FunctionDef {
  Name name;
  std::vector<ParamDecl> params;
  FileName file;
  DeclAttrsBox attr_box;
  types::TypeRef return_type;
  Stmt body;
  BodyHolds holds;
  std::uint32_t line = 0;
  bool variadic = false;
  // False for an old-style (identifier-list) definition, which gives no
  // prototype: its callers pass the promoted arguments.
  bool prototyped = true;
  bool saveds = false;
  bool internal = false;
  bool inline_definition = false;
  bool gnu_inline = false;
  std::uint8_t conv = 0;
  NameRef ref() const { return name.ref(); }
  const DeclAttrs& attrs() const { return attr_box.get(); }
};

struct TranslationUnit {
  std::vector<Decl> items;
  std::vector<FunctionDef> functions;
  // The table whose entries the tree's names point at (a tree built
  // without one points into `loose_names`); it lives as long as the unit.
  std::shared_ptr<NameTable> names;
  // The table whose handles the typing notes in the tree's nodes.
  std::shared_ptr<types::TypeTable> types = std::make_shared<types::TypeTable>();
};

// The one-line summary of a top-level item ("Static count : int32").
void format_declaration_item(const DeclKind& item, std::string& out);
std::string format_declaration_item(const DeclKind& item);

// Small builders for the parser and tests.
Expr make_expr(ExprKind kind, SourceLoc loc);
Stmt make_stmt(StmtKind kind, SourceLoc loc);

}  // namespace cc_core::ast
