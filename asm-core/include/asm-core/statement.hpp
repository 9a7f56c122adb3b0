// The parsed statement as the front end reads it: kind byte, labels, span,
// the instruction's mnemonic and operands, and the nested bodies of block
// statements. The statement parser fills the record; kinds are compared as
// numbers by every consumer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/expr.hpp"
#include "asm-core/strlit.hpp"

namespace asm_core {

namespace stmt_kind {
inline constexpr std::uint8_t kSectionKeyword = 0;
inline constexpr std::uint8_t kSection = 1;
inline constexpr std::uint8_t kDataConstants = 2;
inline constexpr std::uint8_t kInit = 3;
inline constexpr std::uint8_t kDefineStorage = 4;
inline constexpr std::uint8_t kDefineConstantBlock = 5;
inline constexpr std::uint8_t kComline = 6;
inline constexpr std::uint8_t kOffset = 7;
inline constexpr std::uint8_t kRsReset = 8;
inline constexpr std::uint8_t kRsSet = 9;
inline constexpr std::uint8_t kRsField = 10;
inline constexpr std::uint8_t kEquate = 11;
inline constexpr std::uint8_t kSet = 12;
inline constexpr std::uint8_t kSetstr = 13;
inline constexpr std::uint8_t kComment = 14;
inline constexpr std::uint8_t kEven = 15;
inline constexpr std::uint8_t kOdd = 16;
inline constexpr std::uint8_t kAlign = 17;
inline constexpr std::uint8_t kBalign = 18;
inline constexpr std::uint8_t kP2align = 19;
inline constexpr std::uint8_t kCnop = 20;
inline constexpr std::uint8_t kRorg = 21;
inline constexpr std::uint8_t kRsEven = 22;
inline constexpr std::uint8_t kPushSection = 23;
inline constexpr std::uint8_t kPopSection = 24;
inline constexpr std::uint8_t kAltMacro = 25;
inline constexpr std::uint8_t kXdef = 26;
inline constexpr std::uint8_t kXref = 27;
inline constexpr std::uint8_t kWeak = 28;
inline constexpr std::uint8_t kSymbolType = 29;
inline constexpr std::uint8_t kSymbolSize = 30;
inline constexpr std::uint8_t kHidden = 31;
inline constexpr std::uint8_t kGasLocal = 32;
inline constexpr std::uint8_t kLoc = 33;
inline constexpr std::uint8_t kFileDirective = 34;
inline constexpr std::uint8_t kInclude = 35;
inline constexpr std::uint8_t kListingFile = 36;
inline constexpr std::uint8_t kEqur = 37;
inline constexpr std::uint8_t kOpsyn = 38;
inline constexpr std::uint8_t kMacroDef = 39;
inline constexpr std::uint8_t kMacroCall = 40;
inline constexpr std::uint8_t kLocal = 41;
inline constexpr std::uint8_t kUndefmac = 42;
inline constexpr std::uint8_t kColonName = 43;
inline constexpr std::uint8_t kGoto = 44;
inline constexpr std::uint8_t kPrgflags = 45;
inline constexpr std::uint8_t kRept = 46;
inline constexpr std::uint8_t kRepeatUntil = 47;
inline constexpr std::uint8_t kWhile = 48;
inline constexpr std::uint8_t kIrp = 49;
inline constexpr std::uint8_t kIrpc = 50;
inline constexpr std::uint8_t kConditional = 51;
inline constexpr std::uint8_t kEnd = 52;
inline constexpr std::uint8_t kOrg = 53;
inline constexpr std::uint8_t kOpt = 54;
inline constexpr std::uint8_t kCpu = 55;
inline constexpr std::uint8_t kPushCpu = 56;
inline constexpr std::uint8_t kPopCpu = 57;
inline constexpr std::uint8_t kFpu = 58;
inline constexpr std::uint8_t kPic = 59;
inline constexpr std::uint8_t kFail = 60;
inline constexpr std::uint8_t kModule = 61;
inline constexpr std::uint8_t kPrint = 62;
inline constexpr std::uint8_t kMarkedInstruction = 63;
inline constexpr std::uint8_t kMexit = 64;
inline constexpr std::uint8_t kAssert = 65;
inline constexpr std::uint8_t kIncbin = 66;
inline constexpr std::uint8_t kIncdir = 67;
inline constexpr std::uint8_t kNumericLabel = 68;
inline constexpr std::uint8_t kComm = 69;
inline constexpr std::uint8_t kFill = 70;
inline constexpr std::uint8_t kInstruction = 71;
inline constexpr std::uint8_t kLabelsOnly = 72;
inline constexpr std::uint8_t kLeadingLabels = 73;
inline constexpr std::uint8_t kNone = 255;  // never stored in a list
}  // namespace stmt_kind

// A view of text in twelve bytes where a std::string_view takes sixteen:
// the pointer as two 32-bit halves and the length, so that a record can
// hold it beside 32-bit members without padding. It reads as the
// string_view it converts to. Every text it views lies within a text the
// lexer took, and the lexer refuses a text of 4 GiB or more, so the
// length always fits.
class TextView {
 public:
  constexpr TextView() = default;
  explicit TextView(std::string_view v) noexcept { set(v); }
  // A null pointer (as `= {}` gives) is the empty view.
  TextView(const char* s) noexcept { set(s ? std::string_view(s) : std::string_view()); }
  TextView& operator=(std::string_view v) noexcept {
    set(v);
    return *this;
  }
  TextView& operator=(const char* s) noexcept {
    set(s ? std::string_view(s) : std::string_view());
    return *this;
  }

  std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }

  const char* data() const noexcept {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(
        (std::uint64_t{high_} << 32) | low_));
  }
  std::size_t size() const noexcept { return size_; }
  std::size_t length() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  char operator[](std::size_t i) const noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size_ - 1]; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size_; }
  std::string_view substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
    return view().substr(pos, n);
  }
  bool starts_with(std::string_view p) const noexcept { return view().starts_with(p); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view p) const noexcept { return view().ends_with(p); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }
  std::size_t find(char c, std::size_t pos = 0) const noexcept { return view().find(c, pos); }
  std::size_t find(std::string_view s, std::size_t pos = 0) const noexcept {
    return view().find(s, pos);
  }

  friend bool operator==(const TextView& a, const TextView& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const TextView& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const TextView& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }

 private:
  void set(std::string_view v) noexcept {
    const auto p = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(v.data()));
    low_ = static_cast<std::uint32_t>(p);
    high_ = static_cast<std::uint32_t>(p >> 32);
    size_ = static_cast<std::uint32_t>(v.size());
  }

  std::uint32_t low_ = 0, high_ = 0, size_ = 0;
};

struct LabelField {
  TextView name;
  std::uint32_t start = 0, end = 0;
  bool is_local = false;
  std::uint8_t form = 2;  // 0 plain, 1 double colon, 2 none

  bool present() const { return form != 2; }
};

// Operand tags: which addressing form was written.
namespace operand_kind {
inline constexpr std::uint8_t kDataReg = 0;
inline constexpr std::uint8_t kAddrReg = 1;
inline constexpr std::uint8_t kSp = 2;
inline constexpr std::uint8_t kAddrInd = 3;
inline constexpr std::uint8_t kAddrPostInc = 4;
inline constexpr std::uint8_t kAddrPreDec = 5;
inline constexpr std::uint8_t kAddrDisp = 6;
inline constexpr std::uint8_t kAddrIdx = 7;
inline constexpr std::uint8_t kNoBaseIdx = 8;
inline constexpr std::uint8_t kMemIndirectPost = 9;
inline constexpr std::uint8_t kMemIndirectPre = 10;
inline constexpr std::uint8_t kPcDisp = 11;
inline constexpr std::uint8_t kPcIdx = 12;
inline constexpr std::uint8_t kAbsShort = 13;
inline constexpr std::uint8_t kAbs = 14;
inline constexpr std::uint8_t kImmediate = 15;
inline constexpr std::uint8_t kFpuRaw = 16;
inline constexpr std::uint8_t kFpReg = 17;
inline constexpr std::uint8_t kCtrlReg = 18;
inline constexpr std::uint8_t kFpCtrlList = 19;
inline constexpr std::uint8_t kRegList = 20;
inline constexpr std::uint8_t kFpRegList = 21;
inline constexpr std::uint8_t kRegPair = 22;
inline constexpr std::uint8_t kFpRegPair = 23;
inline constexpr std::uint8_t kIndirectPair = 24;
inline constexpr std::uint8_t kEmpty = 25;
inline constexpr std::uint8_t kMacShift = 26;
}  // namespace operand_kind

// The members of an index that only some forms use: the name of a
// symbolic index (kind 2) and a scale written as an expression.
struct IndexExtra {
  std::string_view name;
  std::shared_ptr<AsmExpr> scale_expr;  // shared so operands stay copyable
};

// The index register of an indexed operand. Kind 0 data, 1 address,
// 2 symbolic (an alias or a name that is not a register), 255 none.
// The rare members are held out of line (a copy of the index copies
// them), so that the index fills 24 bytes of its operand.
struct IndexSpec {
  std::uint8_t kind = 255;
  std::uint8_t reg = 0;
  std::uint8_t size = 1;  // word unless written
  std::uint8_t scale = 1;
  std::uint32_t start = 0, end = 0;

  IndexSpec() = default;
  IndexSpec(const IndexSpec& o) : kind(o.kind), reg(o.reg), size(o.size), scale(o.scale),
        start(o.start), end(o.end),
        more_(o.more_ ? std::make_unique<IndexExtra>(*o.more_) : nullptr) {}
  IndexSpec(IndexSpec&&) noexcept = default;
  IndexSpec& operator=(const IndexSpec& o) {
    if (this != &o) *this = IndexSpec(o);
    return *this;
  }
  IndexSpec& operator=(IndexSpec&&) noexcept = default;

  // extra() reads the rare members (a shared empty record when there are
  // none); payload() writes them, creating the record on first use.
  const IndexExtra& extra() const;
  IndexExtra& payload() {
    if (!more_) more_ = std::make_unique<IndexExtra>();
    return *more_;
  }
  // A symbolic index keeps the name it was written with; a register's
  // name is never read.
  void set_name(std::string_view n) {
    if (kind == 2) payload().name = n;
  }

 private:
  std::unique_ptr<IndexExtra> more_;
};

// The 68020 memory-indirect forms ([bd,An,Xn],od and [bd,An],Xn,od, with
// PC or no base): the index (kind 255 when there is none), the base and
// outer displacements with the size written after each (an OpSize, 255
// none), and the base register when one was written.
struct MemoryIndirect {
  IndexSpec index;
  std::unique_ptr<AsmExpr> base_disp;
  std::unique_ptr<AsmExpr> outer_disp;
  std::uint8_t base_hint = 255;
  std::uint8_t outer_hint = 255;
  bool base_present = false;
  std::uint8_t base_reg = 0;
  bool pc_relative = false;
};
using MemIndirectSpec = MemoryIndirect;

// A record of rarely used members held out of line and created on the
// first write. Reading an absent one sees kEmpty, a shared default record,
// so readers never allocate.
template <class T>
class OutOfLine {
 public:
  static const T kEmpty;

  const T& read() const { return p_ ? *p_ : kEmpty; }
  T& write() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  bool present() const { return p_ != nullptr; }

 private:
  std::unique_ptr<T> p_;
};

template <class T>
constinit const T OutOfLine<T>::kEmpty{};

inline const IndexExtra& IndexSpec::extra() const {
  return more_ ? *more_ : OutOfLine<IndexExtra>::kEmpty;
}

struct OperandExtra;

// Room for the small records a parse makes one or two of for nearly every
// line (an instruction's operand block, a statement's slot). take() gives
// `bytes` bytes aligned for any of them; give() takes back what take() gave
// for the same size. Both run on any thread.
namespace small_room {
void* take(std::size_t bytes);
void give(void* p, std::size_t bytes) noexcept;
}  // namespace small_room

// The one expression of an operand in a word: a boxed tree, or a number
// or a name held in the word itself. Most displacements and immediates
// are small numbers, written as they are or negated ("-4(a6)"), most
// addresses and branch targets a name alone, and a held one needs none of
// the one or two nodes its tree would take. A held expression reads back
// as the very tree it stands for (OperandExprRef makes it). A held name
// keeps where it starts as the distance from `base`, the start of its
// operand, which every reader passes in.
class OperandAddress {
 public:
  OperandAddress() noexcept = default;
  OperandAddress(OperandAddress&& o) noexcept : bits_(std::exchange(o.bits_, 0)) {}
  OperandAddress& operator=(OperandAddress&& o) noexcept {
    if (this != &o) {
      reset();
      bits_ = std::exchange(o.bits_, 0);
    }
    return *this;
  }
  ~OperandAddress() { reset(); }

  bool present() const noexcept { return bits_ != 0; }
  bool held() const noexcept { return (bits_ & 1) != 0; }
  std::uint64_t bits() const noexcept { return bits_; }
  // The tree when it is boxed; null when none or held.
  const AsmExpr* boxed() const noexcept {
    return held() ? nullptr : reinterpret_cast<const AsmExpr*>(static_cast<std::uintptr_t>(bits_));
  }

  void set(std::unique_ptr<AsmExpr> e) noexcept {
    reset();
    bits_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(e.release()));
  }
  // Holds `e` in the word when it is a number that fits, else boxes it.
  void set_holding(AsmExpr&& e);
  // Takes the word of another's held number.
  void set_held(std::uint64_t bits) noexcept {
    reset();
    bits_ = bits;
  }
  // The tree to change in place: a held expression is boxed first.
  AsmExpr* payload(std::uint32_t base);
  std::unique_ptr<AsmExpr> take(std::uint32_t base);

  // A held word has bit 0 set (a boxed tree's pointer has it clear) and
  // bit 2 set for a name, clear for a number.
  //
  // A held number's word: bit 1 the negated form, then where the
  // expression starts, its length, how far past the minus sign the number
  // starts, and in the top bits the number, signed. A negated number is the
  // tree the parser makes of "-4": a negation spanning the sign and the
  // digits, over the number spanning the digits.
  static constexpr int kStartShift = 3;
  static constexpr int kSpanShift = 35;
  static constexpr int kDigitsShift = 43;
  static constexpr int kValueShift = 50;
  static constexpr std::uint32_t kDigitsMax = 0x7F;
  static constexpr std::int64_t kHeldMin = -(std::int64_t{1} << 13);
  static constexpr std::int64_t kHeldMax = (std::int64_t{1} << 13) - 1;
  // A held name's word: bit 1 a local name, then how far past `base` the
  // name's node starts, whether its span holds one character before the
  // name (the dot of ".name"), the name's length, and in the top bits the
  // address of its text. A held name is the one node of a Symbol or
  // LocalSymbol with its name and span.
  static constexpr int kNameOffsetShift = 3;
  static constexpr std::uint32_t kNameOffsetMax = 31;
  static constexpr int kNameLeadShift = 8;
  static constexpr int kNameLengthShift = 9;
  static constexpr std::size_t kNameLengthMax = 127;
  static constexpr int kNamePointerShift = 16;

  // The word of a held number, or 0 when `e` is no such number.
  static std::uint64_t hold(const AsmExpr& e) noexcept;
  // The word of the number `v` written from `start` to `end`, as the node
  // AsmExpr::integer(v, start, end) would be held; 0 when it does not fit.
  static std::uint64_t hold_number(std::int64_t v, std::uint32_t start,
                                   std::uint32_t end) noexcept {
    if (v < kHeldMin || v > kHeldMax || end < start || end - start > 0xFF) return 0;
    return 1 | std::uint64_t{start} << kStartShift | std::uint64_t{end - start} << kSpanShift |
           static_cast<std::uint64_t>(v) << kValueShift;
  }
  // The word of -v, its sign at `start` and its digits from `digits` to
  // `end`, as the negation over AsmExpr::integer(v, digits, end) would be
  // held; 0 when it does not fit.
  static std::uint64_t hold_negated_number(std::int64_t v, std::uint32_t start,
                                           std::uint32_t digits, std::uint32_t end) noexcept {
    if (v < kHeldMin || v > kHeldMax || digits < start || digits - start > kDigitsMax ||
        end < start || end - start > 0xFF)
      return 0;
    return 3 | std::uint64_t{start} << kStartShift | std::uint64_t{end - start} << kSpanShift |
           std::uint64_t{digits - start} << kDigitsShift | static_cast<std::uint64_t>(v)
                                                               << kValueShift;
  }
  // The word of the name `name` (local or not) whose node spans `start` to
  // `end`, in an operand that starts at `base`; 0 when it does not fit.
  static std::uint64_t hold_name(bool local, std::string_view name, std::uint32_t start,
                                 std::uint32_t end, std::uint32_t base) noexcept {
    const auto text = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name.data()));
    if (start < base || start - base > kNameOffsetMax || end < start ||
        end - start < name.size() || end - start - name.size() > 1 ||
        name.size() > kNameLengthMax || (text >> (64 - kNamePointerShift)) != 0)
      return 0;
    return 5 | (local ? 2 : 0) | std::uint64_t{start - base} << kNameOffsetShift |
           std::uint64_t{end - start - name.size()} << kNameLeadShift |
           std::uint64_t{name.size()} << kNameLengthShift | text << kNamePointerShift;
  }
  static bool holds_name(std::uint64_t bits) noexcept { return (bits & 5) == 5; }
  static bool holds_number(std::uint64_t bits) noexcept { return (bits & 5) == 1; }
  // The text of a held name.
  static std::string_view held_name(std::uint64_t bits) noexcept {
    return {reinterpret_cast<const char*>(static_cast<std::uintptr_t>(bits >> kNamePointerShift)),
            static_cast<std::size_t>((bits >> kNameLengthShift) & kNameLengthMax)};
  }
  // The word of a held expression in an operand starting at `from` read
  // again in one starting at `to`; 0 when a name's place does not fit.
  static std::uint64_t moved(std::uint64_t bits, std::uint32_t from, std::uint32_t to) noexcept {
    if (!holds_name(bits) || from == to) return bits;
    const std::uint32_t start =
        from + static_cast<std::uint32_t>((bits >> kNameOffsetShift) & kNameOffsetMax);
    if (start < to || start - to > kNameOffsetMax) return 0;
    return (bits & ~(std::uint64_t{kNameOffsetMax} << kNameOffsetShift)) |
           std::uint64_t{start - to} << kNameOffsetShift;
  }
  // The number a held number's word stands for, as expr::literal_value
  // reads its tree.
  static std::int64_t held_value(std::uint64_t bits) noexcept {
    const std::int64_t v = static_cast<std::int64_t>(bits) >> kValueShift;
    return (bits & 2) ? -v : v;
  }
  // Builds the tree of a held expression of an operand starting at `base`
  // in `outer` and `inner` (raw room for one node each) and returns its
  // root; a negated number's root owns `inner` as its child, which the
  // caller releases before it goes (no other member of either node owns
  // anything).
  static AsmExpr* build(std::uint64_t bits, std::uint32_t base, void* outer, void* inner);

 private:
  void reset() noexcept {
    if (bits_ != 0 && !held()) delete reinterpret_cast<AsmExpr*>(static_cast<std::uintptr_t>(bits_));
    bits_ = 0;
  }
  std::uint64_t bits_ = 0;
};

// A read of an operand's expression that reads like a pointer to it, null
// when the operand's form has none. What it points to may live in the
// read itself, so a reader keeps the read while it uses the expression.
class OperandExprRef {
 public:
  OperandExprRef(const OperandAddress& a, std::uint32_t base) noexcept
      : bits_(a.bits()), e_(a.boxed()), base_(base) {}
  OperandExprRef(const OperandExprRef&) = delete;
  OperandExprRef& operator=(const OperandExprRef&) = delete;
  // The nodes built own nothing once the root lets go of its child, so
  // they need no destructor run.
  ~OperandExprRef() {
    if (built_) std::launder(reinterpret_cast<AsmExpr*>(outer_))->left.release();
  }

  const AsmExpr* get() const {
    if (!e_ && bits_ != 0) {
      e_ = OperandAddress::build(bits_, base_, outer_, inner_);
      built_ = true;
    }
    return e_;
  }
  const AsmExpr& operator*() const { return *get(); }
  const AsmExpr* operator->() const { return get(); }
  explicit operator bool() const noexcept { return bits_ != 0; }

 private:
  std::uint64_t bits_;
  mutable const AsmExpr* e_;
  std::uint32_t base_;
  mutable bool built_ = false;
  alignas(AsmExpr) mutable unsigned char outer_[sizeof(AsmExpr)];
  alignas(AsmExpr) mutable unsigned char inner_[sizeof(AsmExpr)];
};

// One instruction operand as written: its tag (operand_kind), span and the
// fields of its form. address() reads the one expression of the forms
// that have one: the address of 13/14, the displacement of 6/7/8/11/12,
// the value of 15. Register numbers are 0..7; `mask` carries register-list,
// FP-list and FP-control masks; `reg2` the low register of a pair. The
// flags share one byte, so that the record fills 32 bytes and an
// instruction's two operands half a cache line.
struct AsmOperand {
  std::uint8_t kind = 0;
  std::uint8_t reg = 0;
  std::uint8_t reg2 = 0;
  std::uint8_t size_hint = 255;  // displacement size written after it
  bool long_written : 1 = false;  // kind 14: ".l" was written
  // Kind 8: a suppressed base register ZAn was written (its number in reg).
  bool za_written : 1 = false;
  // Kind 26: true for "<<", false for ">>".
  bool shift_left : 1 = false;
  // Kind 24 (IndirectPair): the kinds (0 data, 1 address) of the first
  // register (number in reg) and the second (number in reg2).
  std::uint8_t reg_kind : 1 = 0;
  std::uint8_t reg2_kind : 1 = 0;
  // Kind 16 (FpuRaw): 0, 4, 8 or 12 bytes (the words are in the extra record).
  std::uint8_t byte_count = 0;
  std::uint16_t mask = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  // The operand's expression: address() reads it; set_address() gives it
  // (an empty pointer takes it away), address_payload() changes it in
  // place and take_address() takes it out, leaving the operand without.
  OperandExprRef address() const noexcept { return OperandExprRef(address_, start); }
  bool has_address() const noexcept { return address_.present(); }
  void set_address(std::unique_ptr<AsmExpr> e) noexcept { address_.set(std::move(e)); }
  void set_address(AsmExpr e) { address_.set(std::make_unique<AsmExpr>(std::move(e))); }
  // As set_address(), holding a small number in the operand itself (a
  // name is held only through set_held_address).
  void set_address_holding(AsmExpr&& e) { address_.set_holding(std::move(e)); }
  // The tree when it is boxed: a reader that keeps a pointer to the
  // expression past its read asks this first. Null when none or held.
  const AsmExpr* boxed_address() const noexcept { return address_.boxed(); }
  // expr::literal_value of the expression, read from a held number without
  // building its tree; none without an expression.
  std::optional<std::int64_t> literal_address() const {
    if (address_.held()) {
      if (!OperandAddress::holds_number(address_.bits())) return std::nullopt;
      return OperandAddress::held_value(address_.bits());
    }
    if (const AsmExpr* e = address_.boxed()) return expr::literal_value(*e);
    return std::nullopt;
  }
  // Whether the expression is the number `v` as one node (not negated),
  // read from a held number without building its tree.
  bool address_is_number(std::int64_t v) const noexcept {
    if (address_.held())
      return (address_.bits() & 7) == 1 && OperandAddress::held_value(address_.bits()) == v;
    const AsmExpr* e = address_.boxed();
    return e && e->kind == ExprKind::Int && e->int_value == v;
  }
  // The name when the expression is a name alone (a Symbol or LocalSymbol
  // node), read from a held name without building its node.
  struct Name {
    std::string_view text;
    bool local = false;
  };
  std::optional<Name> address_name() const noexcept {
    if (address_.held()) {
      if (!OperandAddress::holds_name(address_.bits())) return std::nullopt;
      return Name{OperandAddress::held_name(address_.bits()), (address_.bits() & 2) != 0};
    }
    const AsmExpr* e = address_.boxed();
    if (!e || (e->kind != ExprKind::Symbol && e->kind != ExprKind::LocalSymbol)) return std::nullopt;
    return Name{e->name, e->kind == ExprKind::LocalSymbol};
  }
  // Gives this operand a held word (from OperandAddress::hold_number, or
  // hold_name with this operand's start as the base).
  void set_held_address(std::uint64_t bits) noexcept { address_.set_held(bits); }
  // Gives this operand the expression `o` holds; false (nothing changed)
  // when o's expression is boxed or absent, or a name o holds would not
  // fit this operand's start.
  bool hold_address_of(const AsmOperand& o) noexcept {
    if (!o.address_.held()) return false;
    const std::uint64_t bits = OperandAddress::moved(o.address_.bits(), o.start, start);
    if (bits == 0) return false;
    address_.set_held(bits);
    return true;
  }
  AsmExpr* address_payload() { return address_.payload(start); }
  std::unique_ptr<AsmExpr> take_address() { return address_.take(start); }

  // The members only some forms use (OperandExtra), held out of line so
  // that an instruction's operand list stays small. extra() reads them (a
  // shared empty record when there are none); payload() writes them,
  // creating the record on first use.
  const OperandExtra& extra() const { return more_.read(); }
  OperandExtra& payload() { return more_.write(); }
  bool has_extra() const { return more_.present(); }

  // The index register of the indexed forms (7, 8, 12), kept in the extra
  // record: kind 255 when none was written. index() reads it without
  // creating the record; index_payload() writes it.
  const IndexSpec& index() const;
  IndexSpec& index_payload();

  // Provided so that a list's emplace_back() sets only the members above
  // rather than zeroing the whole record first.
  AsmOperand() noexcept {}

 private:
  OperandAddress address_;
  OutOfLine<OperandExtra> more_;
};

struct OperandExtra {
  IndexSpec index;  // kinds 7, 8 and 12
  // Kind 16 (FpuRaw): the words in source order, each emitted most
  // significant byte first; words not written are 0.
  std::uint32_t words[3] = {0, 0, 0};
  std::unique_ptr<MemoryIndirect> indirect;  // kinds 9 and 10
  std::string_view name;                     // kind 18: the control register as written
};

inline const IndexSpec& AsmOperand::index() const { return extra().index; }
inline IndexSpec& AsmOperand::index_payload() { return payload().index; }

// A statement's operands: one pointer to a block that holds the count and
// the room, then the operands themselves; a statement without operands
// holds no block. It reads like a vector of operands (pointers as
// iterators) and lends itself as a span. The header fills the eight bytes
// a block's alignment would leave anyway, so that a block takes no more
// memory than a vector's storage.
class StatementOperands {
 public:
  using value_type = AsmOperand;
  using iterator = AsmOperand*;
  using const_iterator = const AsmOperand*;

  StatementOperands() noexcept = default;
  StatementOperands(StatementOperands&& o) noexcept : head_(std::exchange(o.head_, nullptr)) {}
  StatementOperands& operator=(StatementOperands&& o) noexcept {
    if (this != &o) {
      release();
      head_ = std::exchange(o.head_, nullptr);
    }
    return *this;
  }
  ~StatementOperands() { release(); }

  std::size_t size() const { return head_ ? head_->size : 0; }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return head_ ? head_->cap : 0; }
  AsmOperand* data() { return head_ ? items() : nullptr; }
  const AsmOperand* data() const { return head_ ? items() : nullptr; }
  iterator begin() { return data(); }
  iterator end() { return data() + size(); }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  AsmOperand& operator[](std::size_t i) { return items()[i]; }
  const AsmOperand& operator[](std::size_t i) const { return items()[i]; }
  AsmOperand& front() { return items()[0]; }
  const AsmOperand& front() const { return items()[0]; }
  AsmOperand& back() { return items()[head_->size - 1]; }
  const AsmOperand& back() const { return items()[head_->size - 1]; }
  operator std::span<const AsmOperand>() const { return {data(), size()}; }
  operator std::span<AsmOperand>() { return {data(), size()}; }

  void reserve(std::size_t n) {
    if (n <= capacity()) return;
    // A list without a block, as the parser's lists begin, only takes one.
    if (!head_)
      head_ = fresh(n);
    else
      grow(n);
  }
  template <class... Args>
  AsmOperand& emplace_back(Args&&... args) {
    if (size() == capacity()) grow(std::max<std::size_t>(2, 2 * capacity()));
    AsmOperand* at = ::new (static_cast<void*>(items() + head_->size))
        AsmOperand(std::forward<Args>(args)...);
    ++head_->size;
    return *at;
  }
  void push_back(AsmOperand&& o) { emplace_back(std::move(o)); }
  void pop_back() { items()[--head_->size].~AsmOperand(); }
  // Destroys the operands and keeps the room and the stop positions.
  void clear() {
    if (!head_) return;
    std::destroy_n(items(), head_->size);
    head_->size = 0;
  }
  void resize(std::size_t n) {
    while (size() > n) pop_back();
    reserve(n);
    while (size() < n) emplace_back();
  }
  iterator erase(const_iterator pos) {
    AsmOperand* p = begin() + (pos - begin());
    std::move(p + 1, end(), p);
    pop_back();
    return p;
  }


 private:
  struct Head {
    std::uint32_t size = 0, cap = 0;
  };
  static_assert(sizeof(Head) % alignof(AsmOperand) == 0);

  AsmOperand* items() const {
    return reinterpret_cast<AsmOperand*>(reinterpret_cast<unsigned char*>(head_) + sizeof(Head));
  }
  static std::size_t block_bytes(std::size_t cap) { return sizeof(Head) + cap * sizeof(AsmOperand); }
  static Head* fresh(std::size_t cap) {
    void* raw = small_room::take(block_bytes(cap));
    Head* h = ::new (raw) Head{};
    h->cap = static_cast<std::uint32_t>(cap);
    return h;
  }
  void grow(std::size_t cap) {
    Head* h = fresh(cap);
    if (head_) {
      AsmOperand* to = reinterpret_cast<AsmOperand*>(reinterpret_cast<unsigned char*>(h) + sizeof(Head));
      for (std::uint32_t i = 0; i < head_->size; ++i) {
        ::new (static_cast<void*>(to + i)) AsmOperand(std::move(items()[i]));
      }
      h->size = head_->size;
      release();
    }
    head_ = h;
  }
  void release() {
    if (!head_) return;
    std::destroy_n(items(), head_->size);
    small_room::give(static_cast<void*>(head_), block_bytes(head_->cap));
    head_ = nullptr;
  }

  Head* head_ = nullptr;
};

// Register lists (kind 20): bit n is Dn, bit 8+n is An. FP register lists
// (kind 21): bit 7-n is FPn. FP control lists (kind 19): FPCR 4, FPSR 2,
// FPIAR 1. All in `mask`. Register pairs (22, 23): reg high/first, reg2
// low/second. Empty slots (25) span zero bytes at the comma that follows.

inline constexpr std::uint8_t kOperandAbsShort = 13;
inline constexpr std::uint8_t kOperandAbsLong = 14;

// The test of a conditional statement (kind 51). Tags: 0 Defined,
// 1 NotDefined, 2 MacroDefined, 3 MacroNotDefined (name in `text`);
// 4 Zero, 5 NonZero, 6 Positive, 7 NonNegative, 8 Negative, 9 NonPositive
// (the value in `expr`); 10 TextEqual, 11 TextDiffer (`text`, `text2`);
// 12 Blank, 13 NotBlank (`text`).
namespace cond_tag {
inline constexpr std::uint8_t kDefined = 0;
inline constexpr std::uint8_t kNotDefined = 1;
inline constexpr std::uint8_t kMacroDefined = 2;
inline constexpr std::uint8_t kMacroNotDefined = 3;
inline constexpr std::uint8_t kZero = 4;
inline constexpr std::uint8_t kNonZero = 5;
inline constexpr std::uint8_t kPositive = 6;
inline constexpr std::uint8_t kNonNegative = 7;
inline constexpr std::uint8_t kNegative = 8;
inline constexpr std::uint8_t kNonPositive = 9;
inline constexpr std::uint8_t kTextEqual = 10;
inline constexpr std::uint8_t kTextDiffer = 11;
inline constexpr std::uint8_t kBlank = 12;
inline constexpr std::uint8_t kNotBlank = 13;
}  // namespace cond_tag

struct Condition {
  std::uint8_t tag = cond_tag::kNonZero;
  std::string_view text, text2;
  std::unique_ptr<AsmExpr> expr;
};

// One item of INIT: a repeat count, a size code and the value.
struct InitItem {
  std::int32_t count = 1;
  std::uint8_t size = 1;
  AsmExpr value;
};

// One item of PRINT: a text (the inside of a string token), or an
// expression with an optional format name (empty when none).
struct PrintItem {
  bool is_text = false;
  std::string_view text;
  std::unique_ptr<AsmExpr> expr;
  std::string_view format;
};

// The items of a data line (kind 2) in source order, held compactly. An
// item that is a plain number fitting the line's width (1, 2 or 4 bytes)
// as an unsigned value is kept as the bytes it emits, high byte first;
// any other item keeps its expression, with the count of numbers before
// it. A width of 0 (the floating-point sizes) keeps every expression.
// The bytes of a short line sit in the list itself, so that a line of up
// to kInlineBytes bytes needs no storage of its own; a longer line's share
// those bytes with the pointer to its storage, so that a statement's slot
// fits a 48-byte allocation.
class DataList {
 public:
  struct Kept {
    std::uint32_t numbers_before = 0;
    AsmExpr expr;
  };
  static constexpr std::uint32_t kInlineBytes = 16;

  constexpr DataList() = default;
  DataList(DataList&& o) noexcept { take(o); }
  DataList& operator=(DataList&& o) noexcept {
    if (this != &o) {
      free_heap();
      take(o);
    }
    return *this;
  }
  ~DataList() { free_heap(); }

  std::uint32_t width() const { return width_; }
  void set_width(std::uint32_t width) { width_ = static_cast<std::uint8_t>(width); }
  std::size_t numbers() const { return width_ == 0 ? 0 : size_ / width_; }
  std::size_t size() const { return numbers() + kept().size(); }
  bool empty() const { return size_ == 0 && kept().empty(); }
  std::span<const std::uint8_t> bytes() const { return {data(), size_}; }
  const std::vector<Kept>& kept() const { return kept_.read(); }

  // Holds the number as bytes when it fits the width; false (nothing
  // held) when it does not.
  bool push_number(std::uint64_t v) {
    if (width_ == 0 || (width_ < 8 && (v >> (8 * width_)) != 0)) return false;
    if (size_ + width_ > capacity()) grow(size_ + width_);
    std::uint8_t* at = on_heap_ ? store_.heap.bytes : store_.inline_bytes;
    for (std::uint32_t i = width_; i-- > 0;) at[size_++] = static_cast<std::uint8_t>(v >> (8 * i));
    return true;
  }
  void push(AsmExpr e) {
    if (e.kind == ExprKind::Int && e.int_value >= 0 &&
        push_number(static_cast<std::uint64_t>(e.int_value))) {
      return;
    }
    kept_.write().push_back({static_cast<std::uint32_t>(numbers()), std::move(e)});
  }
  // Every item in order: number(value) for a held number, expr(e) for a
  // kept expression.
  template <class Number, class Expr>
  void for_each(Number&& number, Expr&& expr) const {
    std::size_t at = 0;
    auto numbers_to = [&](std::size_t end) {
      for (; at < end; ++at) number(number_at(at));
    };
    for (const Kept& k : kept()) {
      numbers_to(k.numbers_before);
      expr(k.expr);
    }
    numbers_to(numbers());
  }
  // Takes the numbers of `o`, a list of the same width that keeps no
  // expression, after this list's, when neither keeps one and the bytes
  // held stay within `most`; false (nothing taken) otherwise.
  bool absorb(const DataList& o, std::uint32_t most) {
    if (width_ == 0 || o.width_ != width_ || kept_.present() || o.kept_.present() ||
        size_ + o.size_ > most)
      return false;
    if (size_ + o.size_ > capacity()) grow(size_ + o.size_);
    std::uint8_t* at = on_heap_ ? store_.heap.bytes : store_.inline_bytes;
    std::copy_n(o.data(), o.size_, at + size_);
    size_ += o.size_;
    return true;
  }
  std::uint64_t number_at(std::size_t index) const {
    std::uint64_t v = 0;
    const std::uint8_t* b = data() + index * width_;
    for (std::uint32_t i = 0; i < width_; ++i) v = v << 8 | b[i];
    return v;
  }

 private:
  const std::uint8_t* data() const { return on_heap_ ? store_.heap.bytes : store_.inline_bytes; }
  std::uint32_t capacity() const { return on_heap_ ? store_.heap.cap : kInlineBytes; }
  void grow(std::uint32_t need) {
    const std::uint32_t cap = std::max({need, 2 * capacity(), std::uint32_t{64}});
    auto* bigger = new std::uint8_t[cap];
    std::copy_n(data(), size_, bigger);
    free_heap();
    store_.heap.bytes = bigger;
    store_.heap.cap = cap;
    on_heap_ = true;
  }
  void free_heap() {
    if (on_heap_) delete[] store_.heap.bytes;
    on_heap_ = false;
  }
  // Takes o's items; this list holds no storage of its own when called.
  void take(DataList& o) {
    kept_ = std::move(o.kept_);
    store_ = o.store_;
    on_heap_ = std::exchange(o.on_heap_, false);
    width_ = o.width_;
    size_ = o.size_;
    o.kept_ = {};
    o.size_ = 0;
  }

  struct Heap {
    std::uint8_t* bytes;
    std::uint32_t cap;
  };
  union Store {
    std::uint8_t inline_bytes[kInlineBytes];
    Heap heap;  // past kInlineBytes bytes
  };

  // The kept expressions, held out of line: most lines keep none.
  OutOfLine<std::vector<Kept>> kept_;
  Store store_ = {};
  std::uint32_t size_ = 0;  // bytes held
  std::uint8_t width_ = 0;
  bool on_heap_ = false;
};

// Payload fields by statement kind. Fields not named for a kind stay at
// their defaults. value/value2/value3 are boxed expressions; "opt" means
// the pointer may be empty. kind, the flags, spans, stop positions,
// mnemonic, operands, label, name and value sit in the statement itself;
// every other field is in its StatementExtra (extra() / payload()).
//   0 SectionKeyword   flag: 0 text, 1 data, 2 bss
//   1 Section          flag: dot-prefixed; flag2: nobits; flag3: progbits;
//                      value: opt fourth operand; name: section name;
//                      name2: section type
//   2 DataConstants    size; data (the items, in the statement's own slot)
//   3 Init             size (default); init_items
//   4 DefineStorage    size; value: count
//   5 DefineConstantBlock  size; value: count; value2: opt fill
//   6 Comline          value: count
//   7 Offset           value
//   8 RsReset          flag: counter (0 RS, 1 SO, 2 FO)
//   9 RsSet            flag: counter; value
//  10 RsField          size; flag: counter; value: count
//  11 Equate           flag: register-list flag; name; value
//  12 Set              name; value
//  13 Setstr           name; string_value; name2: the operand text
//  14 Comment          text
//  17 Align            value: boundary; value2: opt fill
//  18 Balign           value: boundary
//  19 P2align          value: exponent
//  20 Cnop             value: offset; value2: alignment
//  21 Rorg, 53 Org     value: address; value2: opt second operand
//  23 PushSection      has_operand: a section was given; then as Section
//  25 AltMacro         flag: on
//  26 Xdef, 27 Xref, 28 Weak, 31 Hidden, 32 GasLocal, 42 Undefmac: names
//  29 SymbolType       flag: 0 no type, 1 object, 2 function; name
//  30 SymbolSize       name; value: size
//  33 Loc              value: file number; value2: line; value3: opt column
//  34 FileDirective    value: opt number; name
//  35 Include, 67 Incdir   name: path
//  36 ListingFile      flag: 0 LS, 1 LST; name: operand
//  37 Equr             flag: register (0-7 Dn, 8-15 An); name
//  38 Opsyn            name: new word; name2: old word
//  39 MacroDef         macro_name; names: parameters; defaults; body;
//                      braced, open_end, close_start for a brace body
//  40 MacroCall        macro_name; names: arguments (made by the passes)
//  41 Local, 54 Opt    texts
//  43 ColonName, 44 Goto   name
//  45 Prgflags         value
//  46 Rept             value: count; body
//  47 RepeatUntil, 48 While    value: condition; body
//  49 Irp              name: parameter; names: values; body
//  50 Irpc             name: parameter; name2: string; body
//  51 Conditional      condition; body and then_diagnostics (THEN);
//                      else_body and else_diagnostics (ELSE)
//  55 Cpu, 56 PushCpu (255: the current one), 58 Fpu   flag: code
//  59 Pic              flag: on
//  60 Fail             flag: dot-prefixed; name: message (empty: none)
//  61 Module           has_operand: a name was given; name
//  62 Print            print_items
//  65 Assert           items
//  66 Incbin           value: opt offset; value2: opt length; name: file
//  68 NumericLabel     number
//  69 Comm             flag: 0 COMM, 1 LCOMM; value: size;
//                      value2: opt alignment; name
//  70 Fill             value: count; value2: element size; value3: value
//  71 Instruction, 63 MarkedInstruction   mnemonic; operands; size
struct StatementExtra;

// A directive's operands that sit in the statement's slot: the name it
// defines or names and its first value.
struct StatementDirective {
  TextView name;
  std::unique_ptr<AsmExpr> value;
};

// What a statement holds out of line: a data line's items, or a
// directive's name and value (a data line has neither), beside the record
// of the rare members, so that the many data lines of generated code carry
// no such record and the common statements keep a small record of their
// own. Which of the two the slot holds the statement knows; it makes and
// ends that member.
class StatementSlot {
 public:
  explicit StatementSlot(bool holds_data) {
    if (holds_data)
      new (&data) DataList();
    else
      new (&directive) StatementDirective();
  }
  StatementSlot(const StatementSlot&) = delete;
  StatementSlot& operator=(const StatementSlot&) = delete;
  ~StatementSlot();

  static void* operator new(std::size_t size) { return small_room::take(size); }
  static void operator delete(void* p, std::size_t size) noexcept { small_room::give(p, size); }

  void end(bool holds_data) {
    if (holds_data)
      data.~DataList();
    else
      directive.~StatementDirective();
  }

  union {
    DataList data;
    StatementDirective directive;
  };
  OutOfLine<StatementExtra> rare;
};

// The plain fields of a statement, copied as a whole when the statement
// moves: only the statement's operands and slot own anything.
struct StatementFields {
  // The label comes first so that the one-byte fields fill the padding at
  // its end and the statement fits 64 bytes.
  [[no_unique_address]] LabelField label;
  std::uint8_t kind = stmt_kind::kLabelsOnly;
  // Instruction payload beyond mnemonic and operands: the size suffix
  // (OpSize code, 255 none).
  std::uint8_t size = 255;
  // Equate, Set and Equr payload: the defined name (empty: the line's
  // label), the value, the register-list flag or register byte.
  std::uint8_t flag = 0;
  // Further payload (table above).
  std::uint8_t flag2 = 0, flag3 = 0;
  bool target_follows : 1 = false;
  bool has_operand : 1 = false;
  bool braced : 1 = false;

 protected:
  // Which member the statement's slot holds (AsmStatement::hold).
  bool slot_holds_data_ : 1 = false;

 public:
  std::uint32_t span_start = 0, span_end = 0;
  // The views of the source fill twelve bytes each, so that the record
  // holds no padding.
  TextView mnemonic;
};

struct AsmStatement : StatementFields {
  StatementOperands operands;

  // The members only some kinds use, held out of line so that a list of
  // instructions and labels stays small. extra() reads them (a shared
  // empty record when the statement has none, so readers never allocate);
  // payload() writes them, creating the record on first use.
  const StatementExtra& extra() const;
  StatementExtra& payload() { return slot().rare.write(); }
  bool has_extra() const { return slot_ && slot_->rare.present(); }
  // The items of a data line (kind 2); empty for every other kind.
  const DataList& data() const {
    return slot_ && slot_holds_data_ ? slot_->data : OutOfLine<DataList>::kEmpty;
  }
  DataList& data_payload() {
    hold(true);
    return slot_->data;
  }
  // The directive's name and first value (table above): empty on a
  // statement that holds neither. set_name() and set_value() create the
  // slot only for a name or value that is there.
  const TextView name() const { return slot_ && !slot_holds_data_ ? slot_->directive.name : TextView(); }
  const std::unique_ptr<AsmExpr>& value() const {
    return slot_ && !slot_holds_data_ ? slot_->directive.value : kNoValue;
  }
  void set_name(std::string_view n) {
    if (n.empty() && (!slot_ || slot_holds_data_)) return;
    hold(false);
    slot_->directive.name = n;
  }
  void set_value(std::unique_ptr<AsmExpr> v) {
    if (!v && (!slot_ || slot_holds_data_)) return;
    value_payload() = std::move(v);
  }
  std::unique_ptr<AsmExpr>& value_payload() {
    hold(false);
    return slot_->directive.value;
  }

  // Provided so that a list's emplace_back() sets only the members above
  // rather than zeroing the whole record first.
  AsmStatement() noexcept {}
  AsmStatement(AsmStatement&& o) noexcept
      : StatementFields(o), operands(std::move(o.operands)),
        slot_(std::exchange(o.slot_, nullptr)) {}
  AsmStatement& operator=(AsmStatement&& o) noexcept {
    if (this != &o) {
      release();
      StatementFields::operator=(o);
      operands = std::move(o.operands);
      slot_ = std::exchange(o.slot_, nullptr);
    }
    return *this;
  }
  ~AsmStatement() { release(); }

 private:
  static inline const std::unique_ptr<AsmExpr> kNoValue{};

  StatementSlot& slot() {
    if (!slot_) hold(false);
    return *slot_;
  }
  // Makes the slot hold a data line's items or a directive's operands;
  // the member it held before is empty whenever this turns it. Both it and
  // end_slot() are out of line: most statements never reach them, and the
  // parser's functions stay small enough to inline their own helpers.
  void hold(bool data);
  void release();
  void end_slot();

  StatementSlot* slot_ = nullptr;
};

struct StatementExtra {
  std::vector<LabelField> extra_labels;
  std::uint32_t number = 0;                     // kind 68
  std::uint32_t open_end = 0, close_start = 0;  // kind 39 with a brace body
  std::string_view name2;
  std::unique_ptr<AsmExpr> value2, value3;
  std::string_view macro_name;          // kind 39
  std::vector<AsmStatement> body;       // kinds 39 (macro body), 46 to 50, 51 (true branch)
  std::vector<AsmStatement> else_body;  // kind 51
  std::vector<AsmExpr> items;  // kind 65
  std::vector<InitItem> init_items;
  std::vector<PrintItem> print_items;
  std::vector<std::string_view> names;
  std::vector<std::optional<std::string_view>> defaults;
  std::vector<std::string> texts;
  std::string text;
  std::optional<StringValue> string_value;
  Condition condition;
  std::vector<AsmDiagnostic> then_diagnostics, else_diagnostics;
};

inline StatementSlot::~StatementSlot() {}

inline const StatementExtra& AsmStatement::extra() const {
  return slot_ ? slot_->rare.read() : OutOfLine<StatementExtra>::kEmpty;
}

inline void AsmStatement::release() {
  if (slot_) end_slot();
}

// What the parser learnt of a list while building it, so that the walks
// before the passes need not read every statement. `visits` holds the
// positions, in order, of the top-level statements that hold a nested list
// or are a macro definition, a block, OPSYN, EQUR or OPT, or an
// instruction of two operands whose first is a literal #0. The search for
// the label an instruction of one absolute target names (the walk that
// sets target_follows) runs while the list grows: `marked` are the targets
// it found followed, `unsettled` those whose search met a labels-only line
// of a local label before the macro names were known, `searches` the ones
// still open. `labels` counts the top-level statements' labels. A list
// the parser did not build has no facts (`known` clear), and its walks
// read every statement.
struct ListFacts {
  struct Search {
    std::uint32_t target = 0;
    std::string_view name;
    bool local = false;
  };

  bool known = false;
  std::size_t statements = 0;  // the length of the list they describe
  std::size_t labels = 0;
  std::size_t targets = 0;  // instructions whose one operand is a name alone
  std::vector<std::uint32_t> visits;
  std::vector<std::uint32_t> marked, unsettled;
  std::vector<Search> searches;

  bool describes(const std::vector<AsmStatement>& list) const {
    return known && statements == list.size();
  }
};

struct ParsedStatements {  // also known as ParseResult
  ParsedStatements() = default;
  ParsedStatements(std::vector<AsmStatement> list, bool whole)
      : statements(std::move(list)), complete(whole) {}

  std::vector<AsmStatement> statements;
  bool complete = true;
  ListFacts facts;  // filled by the parser
};
using ParseResult = ParsedStatements;

}  // namespace asm_core
