// The machine IR over virtual registers: what instruction selection makes of
// one IR function, and what memory folding, register allocation and the
// back-end driver read and rewrite until every register is bound.
//
// A `VmFunction` has one `VmBlock` per IR block at the IR block's position;
// blocks hold `VmInstr` records whose operands name virtual registers (`VReg`
// of class Data, Addr or Float) or fixed machine registers (class 0xFF).
// Every record is a plain value: copies are deep, equality compares every
// field, and physical registers compare by bank and number only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "680x0/cond_code.hpp"
#include "680x0/instr_kind.hpp"
#include "680x0/operand.hpp"
#include "680x0/timing.hpp"
#include "backend/machine/machine_symbol.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/optional_box.hpp"

namespace cc_core::vmir {

using m680x0::CondCode;
using m680x0::InstrKind;
using m680x0::RegSet;
using machine::MachineSymbol;

// ---- registers -------------------------------------------------------------

enum class RegClass : std::uint8_t { Data = 0, Addr = 1, Float = 2 };
inline constexpr std::uint8_t kPhysClass = 0xFF;  // the class byte of a machine register

// A machine register: bank 0 D, 1 A, 2 FP; number 0-7.
struct PhysReg {
  std::uint8_t bank = 0;
  std::uint8_t num = 0;

  static constexpr PhysReg d(std::uint8_t n) { return {0, n}; }
  static constexpr PhysReg a(std::uint8_t n) { return {1, n}; }
  static constexpr PhysReg fp(std::uint8_t n) { return {2, n}; }
  // The register's bit in a RegSet: Dn bit n, An bit 8+n, FPn bit 16+n.
  constexpr RegSet mask() const { return RegSet{1} << (bank * 8u + (num & 7u)); }
  bool operator==(const PhysReg&) const = default;
};

// A register reference: a virtual register (class 0-2) or, with class 0xFF,
// a machine register whose bank is the low byte of `index` and number the
// next byte. Virtual registers are equal by (index, class); machine ones by
// (bank, number), whatever the upper bytes of `index` hold.
struct VReg {
  std::uint32_t index = 0;
  std::uint8_t cls = 0;

  static constexpr VReg virt(std::uint32_t i, RegClass c) {
    return {i, static_cast<std::uint8_t>(c)};
  }
  static constexpr VReg phys(PhysReg p) {
    return {static_cast<std::uint32_t>(p.bank) | (static_cast<std::uint32_t>(p.num) << 8),
            kPhysClass};
  }
  constexpr bool is_phys() const { return cls == kPhysClass; }
  constexpr bool is_virtual() const { return cls != kPhysClass; }
  constexpr RegClass reg_class() const { return static_cast<RegClass>(cls); }
  constexpr PhysReg phys_reg() const {
    return {static_cast<std::uint8_t>(index & 0xFF), static_cast<std::uint8_t>((index >> 8) & 0xFF)};
  }
  // The identity key: index and class, or the two register bytes.
  constexpr std::uint64_t key() const {
    if (is_phys()) return (std::uint64_t{kPhysClass} << 32) | (index & 0xFFFFu);
    return (std::uint64_t{cls} << 32) | index;
  }
  friend constexpr bool operator==(const VReg& a, const VReg& b) { return a.key() == b.key(); }
  friend std::size_t hash_value(const VReg& r) {
    std::uint64_t x = r.key() * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(x ^ (x >> 29));
  }
};

struct VRegHash {
  std::size_t operator()(const VReg& r) const { return hash_value(r); }
};

using VRegSet = HashSet<VReg>;
template <class V>
using VRegMap = boost::unordered_flat_map<VReg, V, VRegHash>;

// ---- operands --------------------------------------------------------------

// A name an operand carries (a symbol, a jump table's label), or none. Each
// spelling is kept once for the whole run of the program and an operand
// holds a pointer to it, so operands copy and move as a few plain words and
// two names are equal exactly when their pointers are.
class OperandName {
 public:
  OperandName() = default;
  OperandName(std::nullopt_t) {}
  OperandName(std::string_view text);
  OperandName(const std::string& text) : OperandName(std::string_view(text)) {}
  OperandName(const char* text) : OperandName(std::string_view(text)) {}
  OperandName(const std::optional<std::string>& text) {
    if (text) *this = OperandName(std::string_view(*text));
  }

  explicit operator bool() const { return text_ != nullptr; }
  bool has_value() const { return text_ != nullptr; }
  const std::string& operator*() const { return *text_; }
  const std::string* operator->() const { return text_; }
  const std::string& str() const { return *text_; }
  operator std::optional<std::string>() const {
    return text_ ? std::optional<std::string>(*text_) : std::nullopt;
  }
  friend bool operator==(const OperandName&, const OperandName&) = default;

 private:
  const std::string* text_ = nullptr;
};

namespace op {
struct Reg {
  VReg reg;
  bool operator==(const Reg&) const = default;
};
// A pair of data registers (the Dh:Dl and Dr:Dq operand of the long multiply
// and divide forms); as a destination both are written and `lo` is read.
struct Pair {
  VReg hi, lo;
  bool operator==(const Pair&) const = default;
};
struct Ind {
  VReg base;
  bool operator==(const Ind&) const = default;
};
struct PostInc {
  VReg base;
  bool operator==(const PostInc&) const = default;
};
struct PreDec {
  VReg base;
  bool operator==(const PreDec&) const = default;
};
// d16(An); a displacement of 0 binds to (An).
struct Disp {
  VReg base;
  std::int16_t disp = 0;
  bool operator==(const Disp&) const = default;
};
// d(An,Xn.size*scale); `index_size` 0 reads the index as a word, 1 as a long.
struct Indexed {
  VReg base;
  VReg index;
  std::int32_t disp = 0;
  std::uint8_t scale = 1;
  std::uint8_t index_size = 1;
  bool operator==(const Indexed&) const = default;
};
// name(pc,Xn.size), scale 1. Only jump tables name a label here.
struct PcIndexed {
  OperandName name;
  VReg index;
  std::int32_t disp = 0;
  std::uint8_t index_size = 1;
  bool operator==(const PcIndexed&) const = default;
};
// The symbolic forms of a machine operand: name+disp, name+disp(pc) and
// name+disp(An), the name kept once for the run.
struct Sym {
  OperandName name;
  std::int32_t disp = 0;
  bool operator==(const Sym&) const = default;
};
struct SymPc {
  OperandName name;
  std::int32_t disp = 0;
  bool operator==(const SymPc&) const = default;
};
struct SymBase {
  OperandName name;
  std::int32_t disp = 0;
  std::uint8_t an = 0;
  bool operator==(const SymBase&) const = default;
};
// The effective address of a machine operand, alternative for alternative
// that of m680x0::Operand (same order, so the same tag numbers), with the
// symbolic forms naming their symbol through an OperandName.
namespace ea = m680x0::ea;
using MachineOperand =
    std::variant<ea::DataReg, ea::RegPair, ea::AddrReg, ea::AddrInd, ea::AddrPostInc, ea::AddrPreDec,
                 ea::AddrDisp, ea::AddrIdx, ea::AbsShort, ea::AbsLong, Sym, SymPc, SymBase, ea::PcDisp,
                 ea::PcIdx, ea::PcIdxEnc, ea::BranchTarget, ea::Immediate, ea::Sr, ea::Ccr, ea::Usp,
                 ea::RegList, ea::FpReg, ea::CtrlReg, ea::MmuReg, ea::MmuFc, ea::CacheSpec, ea::RawWord,
                 ea::Acc, ea::Macsr, ea::Mask, ea::AccExt01, ea::AccExt23, ea::MacRegHalf>;
static_assert(std::variant_size_v<MachineOperand> == std::variant_size_v<m680x0::Operand>);
MachineOperand to_machine_form(const m680x0::Operand& o);
m680x0::Operand to_m680x0(const MachineOperand& o);
// A machine operand as it stands: immediates, absolute and symbolic
// addresses, register lists, frame slots as AddrDisp of A5.
struct Machine {
  MachineOperand op;
  Machine() = default;
  template <class T, class = std::enable_if_t<std::is_constructible_v<MachineOperand, T&&> &&
                                              !std::is_same_v<std::decay_t<T>, Machine>>>
  explicit Machine(T&& x) : op(std::forward<T>(x)) {}
  explicit Machine(const m680x0::Operand& o) : op(to_machine_form(o)) {}
  // The operand as the machine records spell it, its name written out.
  m680x0::Operand operand() const { return to_m680x0(op); }
  bool operator==(const Machine&) const = default;
};
}  // namespace op

struct VmOperand {
  using Form = std::variant<op::Reg, op::Pair, op::Ind, op::PostInc, op::PreDec, op::Disp,
                            op::Indexed, op::PcIndexed, op::Machine>;
  enum class Tag : std::uint8_t { Reg, Pair, Ind, PostInc, PreDec, Disp, Indexed, PcIndexed, Machine };
  Form form = op::Reg{};

  VmOperand() = default;
  template <class T, class = std::enable_if_t<std::is_constructible_v<Form, T&&> &&
                                              !std::is_same_v<std::decay_t<T>, VmOperand>>>
  VmOperand(T&& f) : form(std::forward<T>(f)) {}

  static VmOperand reg(VReg r) { return op::Reg{r}; }
  static VmOperand pair(VReg hi, VReg lo) { return op::Pair{hi, lo}; }
  static VmOperand ind(VReg b) { return op::Ind{b}; }
  static VmOperand post_inc(VReg b) { return op::PostInc{b}; }
  static VmOperand pre_dec(VReg b) { return op::PreDec{b}; }
  static VmOperand disp(VReg b, std::int16_t d) { return op::Disp{b, d}; }
  // From an m680x0::Operand (its name kept as an OperandName) or any form of
  // op::MachineOperand.
  template <class T>
  static VmOperand machine(T&& o) { return op::Machine{std::forward<T>(o)}; }
  static VmOperand imm(std::int32_t v) {
    return op::Machine{m680x0::ea::Immediate{static_cast<std::uint32_t>(v)}};
  }

  Tag tag() const { return static_cast<Tag>(form.index()); }
  template <class T>
  const T* as() const { return std::get_if<T>(&form); }
  template <class T>
  T* as() { return std::get_if<T>(&form); }
  // The register of a Reg operand, if it is one.
  std::optional<VReg> as_reg() const {
    if (auto* r = as<op::Reg>()) return r->reg;
    return std::nullopt;
  }
  // The value of an immediate Machine operand, if it is one.
  std::optional<std::int32_t> as_imm() const;

  VmOperand clone() const { return *this; }
  bool eq(const VmOperand& o) const { return *this == o; }
  bool operator==(const VmOperand&) const = default;
};

static_assert(std::is_trivially_copyable_v<VmOperand>, "an operand moves as plain words");

// Adds a signed 16-bit amount to an operand's address: nothing when the form
// has no address to move or the sum leaves its range.
std::optional<VmOperand> operand_with_offset(const VmOperand& o, std::int16_t amount);

// ---- instructions ----------------------------------------------------------

// Operation size; on a floating-point memory operand the same byte names the
// memory format (none = double, Byte = extended, Word = word, Long = single).
enum class Size : std::uint8_t { Byte = 0, Word = 1, Long = 2 };

enum class OperandSlot : std::uint8_t { Src = 0, Dst = 1 };

// A register constraint for the allocator: this exact register, any register
// of a class, or this exact pair (`reg` high, `lo` low).
struct RegConstraint {
  enum class Kind : std::uint8_t { FixedReg, InClass, Pair };
  Kind kind = Kind::InClass;
  PhysReg reg;
  PhysReg lo;
  RegClass cls = RegClass::Data;

  static RegConstraint fixed(PhysReg r) { return {Kind::FixedReg, r, {}, RegClass::Data}; }
  static RegConstraint in_class(RegClass c) { return {Kind::InClass, {}, {}, c}; }
  static RegConstraint pair(PhysReg hi, PhysReg lo) { return {Kind::Pair, hi, lo, RegClass::Data}; }
  bool operator==(const RegConstraint& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
      case Kind::FixedReg: return reg == o.reg;
      case Kind::InClass: return cls == o.cls;
      case Kind::Pair: return reg == o.reg && lo == o.lo;
    }
    return false;
  }
};

// The IR operation a call of a runtime routine computes: a soft-float add,
// sub, mul, div or compare, or a 32-bit multiply (___mulsi3) or divide
// (___divsi3, ___udivsi3). It is also the call-origin record the inline cost
// model measures by; `operation` and `ty` mean something for soft floats only.
struct SoftFloat {
  enum class Op : std::uint8_t { Add = 0, Sub = 1, Mul = 2, Div = 3, Compare = 4 };
  enum class Origin : std::uint8_t { SoftFloat = 0, Mul32 = 1, DivRem32 = 2 };
  Origin origin = Origin::SoftFloat;
  Op operation = Op::Add;
  IrType ty = IrType::F64;
  IrOperand lhs, rhs;
  bool operator==(const SoftFloat&) const = default;
};

// The comparison an instruction performs, attached by selection: the two
// compared IR operands, their type and the comparison operator.
struct CompareDescriptor {
  IrOperand lhs, rhs;
  IrType ty = IrType::I32;
  IrBinOp op = IrBinOp::CmpEq;
  bool operator==(const CompareDescriptor&) const = default;
};

// Two 32-bit values selection attaches to a raw line the inline cost model
// measures (a marked line).
struct MarkedLine {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  bool operator==(const MarkedLine&) const = default;
};

// The records most instructions leave unset are kept behind a pointer each.
struct VmInstr {
  InstrKind kind = InstrKind::Nop;
  std::optional<Size> size;
  // Condition of Bcc, DBcc and Scc; on a raw short conditional branch to a
  // selector's internal label, the branch's condition.
  std::optional<CondCode> cond;
  std::optional<VmOperand> src;
  std::optional<VmOperand> dst;  // a one-operand instruction's operand sits here
  OptionalBox<MachineSymbol> target;
  // Raw assembly lines printed verbatim (kind Bra).
  OptionalBox<std::string> text;
  std::vector<std::pair<OperandSlot, RegConstraint>> constraints;
  OptionalBox<SoftFloat> soft_float;
  OptionalBox<CompareDescriptor> compare;
  OptionalBox<MarkedLine> marked;
  RegSet clobbers = 0;  // written besides the operands (bits 0-23)
  RegSet uses = 0;      // read besides the operands (bits 0-23)
  std::uint32_t line = 0;
  bool reads_dst = false;
  bool opaque = false;
  bool block_branch = false;
  bool volatile_access = false;

  // Counts as opaque for the later steps: flagged, or raw text that is not a
  // block branch.
  bool is_opaque() const { return opaque || (text && !block_branch); }
  // A label marker: a Nop defining its target at its place.
  bool is_label() const { return kind == InstrKind::Nop && target && !text; }

  bool operator==(const VmInstr&) const = default;
};

// Instruction constructors for the common shapes; every other field keeps
// its default.
VmInstr make_instr(InstrKind kind, std::optional<Size> size, std::optional<VmOperand> src,
                   std::optional<VmOperand> dst);
VmInstr make_raw(std::string text, bool block_branch);
VmInstr make_label(MachineSymbol label);

// ---- blocks and functions --------------------------------------------------

// What ended the block in the IR (its terminator's kind: 0 Ret, 1 Br, 2 Jmp,
// 3 Unreachable, 4 Switch) and that terminator's source line. A step that
// rebuilds a block copies it unchanged.
struct BlockTerminator {
  std::uint8_t kind = 3;
  std::uint32_t line = 0;
  bool operator==(const BlockTerminator&) const = default;
};

struct VmBlock {
  std::vector<VmInstr> instrs;
  std::vector<std::size_t> succs;  // positions in the function's blocks
  std::optional<MachineSymbol> label;
  std::optional<BlockTerminator> terminator;
  bool operator==(const VmBlock&) const = default;
};

struct VmFunction {
  std::vector<VmBlock> blocks;  // one per IR block, at its position
  VRegSet loop_hints;           // registers that should stay in registers
  bool operator==(const VmFunction&) const = default;
};

// The registers an instruction names in its operands (not its masks), each
// operand's registers in operand order: source first, then destination.
void for_each_operand_reg(const VmOperand& o, const auto& fn) {
  std::visit(
      [&](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, op::Reg>) fn(f.reg);
        else if constexpr (std::is_same_v<T, op::Pair>) { fn(f.hi); fn(f.lo); }
        else if constexpr (std::is_same_v<T, op::Indexed>) { fn(f.base); fn(f.index); }
        else if constexpr (std::is_same_v<T, op::PcIndexed>) fn(f.index);
        else if constexpr (std::is_same_v<T, op::Machine>) {}
        else fn(f.base);
      },
      o.form);
}

}  // namespace cc_core::vmir
