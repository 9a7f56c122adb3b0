// The SSA intermediate representation: module, function, block, the 17
// instruction kinds and the 5 terminators.
//
// Every record is a plain value: it owns its contents, copies deeply (the
// boxed call and inline-assembly payloads included) and compares field by
// field. Values and blocks are named by dense 32-bit ids; a block's source
// lines run parallel to its instructions.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cc-core/ir/index_map.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core {

using ValId = std::uint32_t;
using BlockId = std::uint32_t;

template <class K, class V>
using HashMap = boost::unordered_flat_map<K, V>;
template <class K>
using HashSet = boost::unordered_flat_set<K>;

// A value of the same function or a signed 64-bit constant. Float constants
// travel as IEEE bit patterns (F32 in the upper half).
//
// The record is nine bytes with no alignment: two operands and a few small
// fields make most instructions, and an aligned 64-bit field would pad each
// operand to sixteen. The bits are kept as bytes (not a packed field), so
// an operand still travels in two registers when passed by value.
struct IrOperand {
  enum class Kind : std::uint8_t { V, Const };

  // A signed 64-bit number stored as its eight bytes; reads and writes as
  // one. (No comparison of its own: compared with a number or another,
  // it reads as the number.)
  struct Bits {
    unsigned char raw[8] = {};
    constexpr Bits() = default;
    constexpr Bits(std::int64_t x) : raw() { *this = std::bit_cast<Bits>(x); }
    constexpr operator std::int64_t() const { return std::bit_cast<std::int64_t>(*this); }
  };

  Bits bits;  // the ValId for V, the constant for Const
  Kind kind = Kind::Const;

  static IrOperand v(ValId id) { return IrOperand{static_cast<std::int64_t>(id), Kind::V}; }
  static IrOperand c(std::int64_t value) { return IrOperand{value, Kind::Const}; }
  bool is_value() const { return kind == Kind::V; }
  bool is_const() const { return kind == Kind::Const; }
  ValId id() const { return static_cast<ValId>(static_cast<std::int64_t>(bits)); }
  std::int64_t constant() const { return bits; }
  bool is_value_of(ValId x) const { return kind == Kind::V && id() == x; }
  bool operator==(const IrOperand& o) const { return kind == o.kind && constant() == o.constant(); }
};
static_assert(sizeof(IrOperand) == 9 && alignof(IrOperand) == 1);

enum class IrBinOp : std::uint8_t {
  Add,
  Sub,
  Mul,
  Div,
  Rem,
  And,
  Or,
  Xor,
  Shl,
  Shr,
  MulHiU,
  CmpEq,
  CmpNe,
  CmpLt,
  CmpLe,
  CmpGt,
  CmpGe,
};
inline bool is_comparison(IrBinOp op) {
  return op >= IrBinOp::CmpEq;
}

enum class IrCastKind : std::uint8_t {
  Sext,
  Zext,
  Trunc,
  IntToPtr,
  PtrToInt,
  Bitcast,
  FloatExt,
  FloatTrunc,
  FloatToInt,
  IntToFloat,
};

enum class IrCallConv : std::uint8_t { Fastcall, Stdargs, Interrupt, PureC, PureCCdecl };

// A heap payload with value semantics: copies are deep, equality compares
// contents. Never empty once constructed.
template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  Box(const T& v) : p_(std::make_unique<T>(v)) {}
  Box(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&& o) noexcept : p_(std::move(o.p_)) {}
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    p_ = std::move(o.p_);
    return *this;
  }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  bool operator==(const Box& o) const { return *p_ == *o.p_; }

 private:
  std::unique_ptr<T> p_;
};

struct CallData {
  std::optional<ValId> dst;
  IrType ret_ty = IrType::Void;
  IrCallConv conv = IrCallConv::Fastcall;
  IrOperand func = IrOperand::c(0);
  std::optional<std::string> fn_name;
  std::vector<IrOperand> args;
  std::vector<IrType> param_tys;
  std::vector<std::string> regcall_regs;
  bool operator==(const CallData&) const = default;
};

struct AsmOutput {
  std::string constraint;
  ValId value = 0;
  IrType ty = IrType::I32;
  bool operator==(const AsmOutput&) const = default;
};
struct AsmInput {
  std::string constraint;
  IrOperand operand;
  bool operator==(const AsmInput&) const = default;
};

struct AsmData {
  std::string templ;  // the inline-assembly text ("template")
  std::vector<AsmOutput> outputs;
  std::vector<AsmInput> inputs;
  std::vector<std::string> clobbers;
  bool is_volatile = false;
  bool unresolved_pc_equate = false;
  bool operator==(const AsmData&) const = default;
};

struct PhiIncoming {
  IrOperand value;
  BlockId block = 0;
  bool operator==(const PhiIncoming&) const = default;
};

// The instruction kinds, in variant order (the numeric kind).
namespace inst {
struct BinOp {
  ValId dst = 0;
  IrBinOp op = IrBinOp::Add;
  IrType ty = IrType::I32;
  IrOperand lhs, rhs;
  bool operator==(const BinOp&) const = default;
};
struct Cast {
  ValId dst = 0;
  IrCastKind kind = IrCastKind::Bitcast;
  IrType from = IrType::I32;
  IrType to = IrType::I32;
  IrOperand src;
  bool operator==(const Cast&) const = default;
};
struct Neg {
  ValId dst = 0;
  IrType ty = IrType::I32;
  IrOperand src;
  bool operator==(const Neg&) const = default;
};
struct Not {
  ValId dst = 0;
  IrType ty = IrType::I32;
  IrOperand src;
  bool operator==(const Not&) const = default;
};
struct Alloca {
  ValId dst = 0;
  IrType ty = IrType::I8;
  std::uint32_t size = 0;
  std::uint32_t align = 1;
  // The block scope whose object this is, an index into the function's
  // `scope_parents`; 0 is the whole function.
  std::uint32_t scope = 0;
  bool operator==(const Alloca&) const = default;
};
struct DynAlloca {
  ValId dst = 0;
  IrOperand size;
  bool operator==(const DynAlloca&) const = default;
};
struct SaveSP {
  ValId dst = 0;
  bool operator==(const SaveSP&) const = default;
};
struct RestoreSP {
  IrOperand sp;
  bool operator==(const RestoreSP&) const = default;
};
struct Load {
  ValId dst = 0;
  IrType ty = IrType::I32;
  IrOperand ptr;
  bool noalias = false;
  bool is_volatile = false;
  bool operator==(const Load&) const = default;
};
struct Store {
  IrType ty = IrType::I32;
  IrOperand val;
  IrOperand ptr;
  bool noalias = false;
  bool is_volatile = false;
  bool operator==(const Store&) const = default;
};
struct Gep {
  ValId dst = 0;
  IrType ty = IrType::I8;
  IrOperand base;
  IrOperand offset;
  std::uint32_t stride = 1;
  bool operator==(const Gep&) const = default;
};
struct GlobalAddr {
  ValId dst = 0;
  std::string name;
  bool operator==(const GlobalAddr&) const = default;
};
struct StdArgBase {
  ValId dst = 0;
  std::uint32_t named_bytes = 0;
  bool operator==(const StdArgBase&) const = default;
};
struct Call {
  Box<CallData> data;
  bool operator==(const Call&) const = default;
};
struct Phi {
  ValId dst = 0;
  IrType ty = IrType::I32;
  std::vector<PhiIncoming> args;
  bool operator==(const Phi&) const = default;
};
struct Asm {
  Box<AsmData> data;
  bool operator==(const Asm&) const = default;
};
struct Nop {
  bool operator==(const Nop&) const = default;
};
}  // namespace inst

using IrInst =
    std::variant<inst::BinOp, inst::Cast, inst::Neg, inst::Not, inst::Alloca, inst::DynAlloca,
                 inst::SaveSP, inst::RestoreSP, inst::Load, inst::Store, inst::Gep,
                 inst::GlobalAddr, inst::StdArgBase, inst::Call, inst::Phi, inst::Asm, inst::Nop>;

// The numeric instruction kind (0 BinOp .. 16 Nop).
enum class IrInstKind : std::uint8_t {
  BinOp,
  Cast,
  Neg,
  Not,
  Alloca,
  DynAlloca,
  SaveSP,
  RestoreSP,
  Load,
  Store,
  Gep,
  GlobalAddr,
  StdArgBase,
  Call,
  Phi,
  Asm,
  Nop,
};
inline IrInstKind inst_kind(const IrInst& i) {
  return static_cast<IrInstKind>(i.index());
}

template <class T>
T* inst_as(IrInst& i) {
  return std::get_if<T>(&i);
}
template <class T>
const T* inst_as(const IrInst& i) {
  return std::get_if<T>(&i);
}

struct SwitchArm {
  std::int64_t value = 0;
  BlockId target = 0;
  bool operator==(const SwitchArm&) const = default;
};

namespace term {
struct Ret {
  std::optional<IrOperand> value;
  bool operator==(const Ret&) const = default;
};
struct Br {
  IrOperand cond;
  BlockId then_bb = 0;
  BlockId else_bb = 0;
  bool operator==(const Br&) const = default;
};
struct Jmp {
  BlockId target = 0;
  bool operator==(const Jmp&) const = default;
};
struct Unreachable {
  bool operator==(const Unreachable&) const = default;
};
struct Switch {
  IrOperand val;
  BlockId default_bb = 0;
  std::vector<SwitchArm> arms;
  bool operator==(const Switch&) const = default;
};
}  // namespace term

using IrTerminator = std::variant<term::Ret, term::Br, term::Jmp, term::Unreachable, term::Switch>;

struct IrBlock {
  std::vector<IrInst> insts;
  std::vector<std::uint32_t> lines;  // parallel to insts; 0 means no source line
  IrTerminator term = term::Unreachable{};
  BlockId id = 0;
  bool operator==(const IrBlock&) const = default;
};

struct LocalVar {
  std::string name;
  std::optional<ValId> slot;
  std::uint32_t line = 0;
  IrType ty = IrType::I32;
  bool operator==(const LocalVar&) const = default;
};

struct ValueRange {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  bool operator==(const ValueRange&) const = default;
};

struct IrParam {
  ValId id = 0;
  IrType ty = IrType::I32;
  bool operator==(const IrParam&) const = default;
};

// What a call of one function may touch: the globals it, or anything it
// calls, may load and store, and whether it may touch other memory or do
// something that cannot be pinned to named globals. The name lists are
// sorted and hold each name once: most functions touch one or two globals,
// and a list of that size costs a fraction of a hash set.
struct CallEffects {
  std::vector<std::string> reads;
  std::vector<std::string> writes;
  bool other_effects = false;
  bool operator==(const CallEffects&) const = default;
};

struct IrFunction {
  std::string name;
  std::vector<IrParam> params;
  std::vector<IrBlock> blocks;
  IndexMap<ValId, IrType> value_types;
  LazyBox<HashMap<ValId, std::string>> param_regs;
  // The countdown counters: loop counters stepping by -1 that only their
  // header compares, marked by the late loop rewrites (nothing reads them
  // yet).
  LazyBox<HashSet<ValId>> iv_pointer_values;
  // The multi-access pointers: header phi p -> (its value from the latch,
  // spacing); the accesses through p are at p, p + spacing, ... in access
  // order, one access for a pointer marked for post-increment.
  LazyBox<HashMap<ValId, std::pair<ValId, std::int64_t>>> iv_rewrites;
  // The pre-decrement pointers: header phi p -> (its value from the latch,
  // step); the one access goes through the stepped-down value.
  LazyBox<HashMap<ValId, std::pair<ValId, std::int64_t>>> iv_rewrites_late;
  LazyBox<HashMap<ValId, std::uint32_t>> param_pointee_align;
  LazyBox<HashMap<ValId, ValueRange>> range_facts;
  LazyBox<HashSet<ValId>> noalias_params;
  // Pointer parameters that every call gives an even address (set only by
  // the whole-program steps, which see every call of a private function).
  LazyBox<HashSet<ValId>> even_params;
  // Module-wide tables, one copy shared by every function of the module.
  SharedBox<HashSet<std::string>> pure_names;
  SharedBox<HashSet<std::string>> const_names;
  SharedBox<HashSet<std::string>> impure_names;
  // The module's call-effects summary when the pipeline last computed it,
  // by function name; a name it lacks is a routine outside the module.
  SharedBox<HashMap<std::string, CallEffects>> module_facts;
  std::uint32_t line = 0;
  IndexMap<ValId, ValId> param_slots;
  // Debug records, read by the debug-information writer: one word each
  // while empty, exactly their items once filled.
  RunVector<std::string> param_names;
  RunVector<std::uint32_t> param_lines;
  RunVector<LocalVar> local_vars;
  // The enclosing scope of each block scope that holds objects, by the
  // scope numbers of `inst::Alloca::scope` (entry 0, the function, is its
  // own). Objects of two scopes neither of which encloses the other are
  // never alive at once.
  RunVector<std::uint32_t> scope_parents;
  IndexMap<std::size_t, std::uint32_t> block_lines;  // by block position
  IndexMap<std::size_t, std::uint32_t> term_lines;
  OptionalString section;
  OptionalString visibility;
  std::uint32_t next_value = 1;
  bool external = true;
  bool saveds = false;
  bool noreturn = false;
  bool returns_twice = false;
  bool weak = false;
  bool always_inline = false;
  bool noinline = false;
  bool flatten = false;
  IrCallConv conv = IrCallConv::Fastcall;
  IrType ret_ty = IrType::Void;
  bool operator==(const IrFunction&) const = default;
};

struct StringLiteral {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 1;
  bool operator==(const StringLiteral&) const = default;
};

struct GlobalReloc {
  std::uint32_t offset = 0;
  std::string symbol;
  bool operator==(const GlobalReloc&) const = default;
};

struct IrGlobal {
  std::string name;
  std::optional<std::vector<std::uint8_t>> init;
  std::vector<GlobalReloc> relocs;
  OptionalString section;
  OptionalString visibility;
  std::uint32_t size = 0;
  std::uint32_t align = 1;
  std::uint32_t line = 0;
  bool external = false;
  bool is_volatile = false;
  bool read_only = false;
  bool weak = false;
  bool operator==(const IrGlobal&) const = default;
};

// The C type of a tag definition, as the front end hands it over. The IR
// core only stores and copies it; its contents belong to the type system.
struct IrTagType {
  std::string text;
  bool operator==(const IrTagType&) const = default;
};

struct IrModule {
  std::string name;
  std::vector<IrFunction> functions;
  HashMap<std::string, IrTagType> tag_types;
  std::vector<StringLiteral> strings;
  std::vector<IrGlobal> globals;
  HashSet<std::string> fastcall_functions;
  HashMap<std::string, std::vector<IrType>> register_signatures;
  std::vector<std::string> asm_blocks;
  std::vector<std::pair<std::string, std::string>> aliases;
  // Routines a call of which may return twice (the setjmp family and every
  // function declared `returns_twice`), defined in the module or not.
  HashSet<std::string> returns_twice_functions;
  bool operator==(const IrModule&) const = default;
};

namespace ir {
// A broken internal invariant: reports the failure and ends the process
// through the program's internal-failure path. Never returns.
[[noreturn]] void internal_error(const char* what);

// Deep copies (the records copy deeply by value; these name the operation).
inline IrFunction clone_function(const IrFunction& f) {
  return f;
}
inline IrModule clone_module(const IrModule& m) {
  return m;
}
inline IrInst clone_inst(const IrInst& i) {
  return i;
}
inline CallData clone_call_data(const CallData& c) {
  return c;
}
}  // namespace ir

}  // namespace cc_core
