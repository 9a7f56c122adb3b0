// Expression trees, their values and evaluation, and the structural
// queries (relocatable terms, symbol plus offset, linear forms) that the
// directives, the layout and the encoders ask of a tree.
//
// Evaluation never reports: problems come back as Undefined or Error
// values and the caller decides; Undefined in an early pass is normal.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "asm-core/symbol.hpp"

namespace asm_core {

class MacroTable;

enum class BuiltinFunc : std::uint8_t {
  Defined = 0,
  Referenced = 1,
  Streq = 2,
  Macdef = 3,
  Abscount = 4,
  Date = 5,
  Time = 6,
  Filesize = 7,
  Unknown = 8,
};

enum class BinaryOp : std::uint8_t {
  Add = 0,
  Sub,
  Mul,
  Div,
  Mod,
  And,
  Or,
  Xor,
  Shl,
  Shr,
  Eq,
  Ne,
  Gt,
  Lt,
  Ge,
  Le,
  StrIndex = 16,
  StrConcat = 17,
  StrList = 18,
};

enum class ExprKind : std::uint8_t {
  BuiltinName = 0,   // ^^ operator with one name argument
  BuiltinTexts = 1,  // with two text arguments
  BuiltinNone = 2,   // without argument
  Int = 3,
  Float = 4,
  Symbol = 5,
  LocalSymbol = 6,
  Location = 7,
  String = 8,
  EmptyList = 9,
  Unary = 10,
  Binary = 11,
  HighWord = 12,
  LowByte = 13,
  NumericLabel = 14,
};

// The members of an expression node that only some kinds use.
struct ExprExtra {
  double float_value = 0;    // Float
  std::string_view name2;    // second builtin argument
  std::string_view op_name;  // builtin operator text, for messages
  std::string bytes;         // String
};

// One node; children are owned. Names are views into the source text (or
// into text that outlives the tree); string literal bytes are owned.
// The members every node kind may use are in the node and ordered so that
// the small ones share one word and the node has no padding; the members
// only floats, strings and builtins use are held out of line (ExprExtra),
// so that a node of the common kinds fills 64 bytes.
struct AsmExpr {
  ExprKind kind = ExprKind::Int;
  std::uint8_t op = 0;  // Unary: 0 negate, 1 not, 2 highest bit; Binary: BinaryOp
  BuiltinFunc func = BuiltinFunc::Unknown;
  bool forward = false;
  std::uint32_t start = 0, end = 0;
  std::uint32_t number = 0;  // NumericLabel
  std::int64_t int_value = 0;
  std::unique_ptr<AsmExpr> left, right;  // Unary/HighWord/LowByte use left
  std::string_view name;                 // Symbol, LocalSymbol, first builtin argument

  // extra() reads the rare members (a shared empty record when the node
  // has none, so readers never allocate); payload() writes them, creating
  // the record on first use.
  const ExprExtra& extra() const;
  ExprExtra& payload();
  bool has_extra() const { return more_ != nullptr; }

  // Provided, not defaulted: a value-initialised node (make_unique, a
  // list's emplace_back) then sets only the members above, without
  // zeroing the whole node first.
  AsmExpr() noexcept {}
  AsmExpr(AsmExpr&&) noexcept = default;
  AsmExpr& operator=(AsmExpr&&) noexcept = default;
  // Releases the children without recursion: a source chooses the depth.
  // Most nodes are leaves, which need nothing of that.
  ~AsmExpr() {
    if (left || right) release_children();
  }
  void release_children();

  // Boxed nodes come from a per-thread cache of freed ones: a parse makes
  // and drops one or more for nearly every operand.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  AsmExpr clone() const;

  static AsmExpr integer(std::int64_t v, std::uint32_t s = 0, std::uint32_t e = 0);
  static AsmExpr floating(double v);
  static AsmExpr symbol(std::string_view name, std::uint32_t s = 0, std::uint32_t e = 0);
  static AsmExpr local_symbol(std::string_view name, std::uint32_t s = 0, std::uint32_t e = 0);
  static AsmExpr location();
  static AsmExpr string(std::string bytes);
  static AsmExpr empty_list();
  static AsmExpr unary(std::uint8_t op, AsmExpr operand);
  static AsmExpr binary(BinaryOp op, AsmExpr l, AsmExpr r);
  static AsmExpr high_word(AsmExpr operand);
  static AsmExpr low_byte(AsmExpr operand);
  static AsmExpr numeric_label(std::uint32_t number, bool forward);
  static AsmExpr builtin(BuiltinFunc f, std::string_view a = {}, std::string_view b = {});

 private:
  std::unique_ptr<ExprExtra> more_;
};

inline const ExprExtra& AsmExpr::extra() const {
  static constinit const ExprExtra kEmpty{};
  return more_ ? *more_ : kEmpty;
}
inline ExprExtra& AsmExpr::payload() {
  if (!more_) more_ = std::make_unique<ExprExtra>();
  return *more_;
}

struct AsmValue {
  enum class Kind : std::uint8_t {
    Absolute = 0,
    Float = 1,
    Undefined = 2,
    Relocatable = 3,
    Error = 4
  };
  Kind kind = Kind::Undefined;
  std::int64_t value = 0;  // Absolute value, Relocatable addend
  double fvalue = 0;
  SymbolSection section;
  std::string_view message;  // Error: a fixed text

  static AsmValue absolute(std::int64_t v) { return {Kind::Absolute, v, 0, {}, {}}; }
  static AsmValue floating(double v) { return {Kind::Float, 0, v, {}, {}}; }
  static AsmValue undefined() { return {}; }
  static AsmValue relocatable(std::int64_t addend, SymbolSection s) {
    return {Kind::Relocatable, addend, 0, s, {}};
  }
  static AsmValue error(std::string_view m) { return {Kind::Error, 0, 0, {}, m}; }
  bool is_absolute() const { return kind == Kind::Absolute; }
  friend bool operator==(const AsmValue&, const AsmValue&) = default;
};

struct NumericLabelDef {
  SymbolSection section;
  std::uint32_t number = 0;
  std::uint32_t location = 0;
};

// Context flag bits the evaluator reads.
inline constexpr std::uint16_t kFlagPic = 0x0001;
inline constexpr std::uint16_t kFlagEncoderSwitch = 0x0004;
inline constexpr std::uint16_t kFlagLogicalNot = 0x0008;
inline constexpr std::uint16_t kFlagTrueIsOne = 0x0020;
inline constexpr std::uint16_t kFlagLPrefixLocals = 0x0080;
inline constexpr std::uint16_t kFlagLabelsAnywhere = 0x0400;

struct ReferenceLogEntry {
  std::uint32_t start = 0, end = 0;
  AsmValue value;
};

struct EvalContext {
  std::string_view scope;
  // Views of the pass's numeric labels: whoever builds the context keeps
  // the list alive and unchanged while the context is used.
  std::span<const NumericLabelDef> backward_labels;
  std::span<const NumericLabelDef> forward_labels;
  const MacroTable* macros = nullptr;
  const boost::unordered_flat_map<std::string, std::uint64_t>* file_sizes = nullptr;
  std::vector<ReferenceLogEntry>* reference_log = nullptr;
  SymbolTable* symbols = nullptr;
  std::uint32_t location = 0;
  std::uint32_t switch_mask = 0;
  std::uint32_t abscount = 0;
  std::uint16_t flags = 0;
  std::uint16_t section_number = 0;
  std::uint16_t date = 0, time = 0;
  bool use_sy2 = false;
};

struct StringList {
  std::vector<std::string> items;
  bool is_list = false;
};

// A term of a linear form: kind 0 location counter, 1 symbol, 2 local symbol.
struct LinearTerm {
  std::int32_t kind = 0;
  std::int32_t sign = 1;
  std::string_view name;
  friend bool operator==(const LinearTerm&, const LinearTerm&) = default;
};

struct RelocTerms {
  LinearTerm first;
  std::optional<LinearTerm> second;
  std::int32_t constant = 0;
};

struct SymbolOffset {
  bool is_local = false;
  std::string_view name;
  std::int32_t addend = 0;
};

// (a * S + b) / c + d; kind 0 symbol, 1 local symbol, 2 constant (in a), 255 no form.
struct ScaledForm {
  std::int64_t a = 0, b = 0, c = 1, d = 0;
  std::string_view name;
  std::uint8_t kind = 255;
};

// a * S1 * S2 + b; second kind 0 symbol, 1 local symbol, 2 none.
struct ProductForm {
  std::int64_t a = 0, b = 0;
  std::string_view second_name;
  std::uint8_t second_kind = 2;
  std::string_view name;
  std::uint8_t kind = 255;
};

namespace expr {

AsmValue evaluate(const EvalContext& ctx, const AsmExpr& e);
// The value of a number written as one, an integer or a negated integer,
// as `evaluate` computes it in any context; none for any other expression.
std::optional<std::int64_t> literal_value(const AsmExpr& e);
// The string items of an expression, or the value of a part that did not
// evaluate to a number.
std::variant<StringList, AsmValue> evaluate_strings(const EvalContext& ctx, const AsmExpr& e);
AsmValue apply_binary(BinaryOp op, const AsmValue& l, const AsmValue& r, SymbolSection current);
SymbolSection current_section(const EvalContext& ctx);

bool linear_terms(const EvalContext& ctx, const AsmExpr& e, std::int32_t sign,
                  std::vector<LinearTerm>& terms, std::int32_t& constant);
ScaledForm scaled_symbol_form(const EvalContext& ctx, const AsmExpr& e);
ProductForm symbol_product_form(const EvalContext& ctx, const AsmExpr& e);

std::optional<RelocTerms> relocatable_terms(const EvalContext& ctx, const AsmExpr& e);
std::optional<SymbolOffset> symbol_plus_offset(const EvalContext& ctx, const AsmExpr& e);
void referenced_symbols(const AsmExpr& e, std::string_view scope, bool l_prefix,
                        std::vector<std::string>& out);
bool mentions_symbol(const AsmExpr& e);
bool mentions_location(const AsmExpr& e);
bool mentions_unknown_symbol(const EvalContext& ctx, const AsmExpr& e);
struct Displacement {
  const AsmExpr* left = nullptr;
  std::uint32_t right_start = 0, right_end = 0;
};
std::optional<Displacement> symbol_displacement(const EvalContext& ctx, const AsmExpr& e);
std::optional<ScaledForm> scaled_symbol_operand(const EvalContext& ctx, const AsmExpr& e);
std::optional<ProductForm> symbol_product_operand(const EvalContext& ctx, const AsmExpr& e);

}  // namespace expr
}  // namespace asm_core
