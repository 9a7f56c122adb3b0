// The effective-address operand shared by the decoder, the assembler and the
// compiler's back end.
//
// An operand is a tagged union; its tag (the variant index) is part of the
// interface, since summaries and tables store it as a number. Instructions
// hold operands as std::optional<Operand>, an empty optional being an absent
// operand (tag 255 where a number is needed). Equality is structural: same
// variant, equal fields. The debug text prints the variant name and its
// fields, e.g. "AddrDisp { an: 5, disp: -4 }" or "DataReg(3)".
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace m680x0 {

enum class IndexKind : std::uint8_t { Data = 0, Addr = 1 };
enum class IndexSize : std::uint8_t { Word = 0, Long = 1 };

// The index register of an indexed operand.
struct IndexReg {
  IndexKind kind = IndexKind::Data;
  std::uint8_t reg = 0;
  IndexSize size = IndexSize::Word;
  std::uint8_t scale = 1;  // the factor 1, 2, 4 or 8
  bool suppressed = false;
  friend bool operator==(const IndexReg&, const IndexReg&) = default;
};

namespace ea {

struct DataReg {
  std::uint8_t reg;
  friend bool operator==(const DataReg&, const DataReg&) = default;
};
struct RegPair {
  std::uint8_t hi, lo;
  friend bool operator==(const RegPair&, const RegPair&) = default;
};
struct AddrReg {
  std::uint8_t reg;
  friend bool operator==(const AddrReg&, const AddrReg&) = default;
};
struct AddrInd {
  std::uint8_t reg;
  friend bool operator==(const AddrInd&, const AddrInd&) = default;
};
struct AddrPostInc {
  std::uint8_t reg;
  friend bool operator==(const AddrPostInc&, const AddrPostInc&) = default;
};
struct AddrPreDec {
  std::uint8_t reg;
  friend bool operator==(const AddrPreDec&, const AddrPreDec&) = default;
};
struct AddrDisp {
  std::uint8_t an;
  std::int16_t disp;
  friend bool operator==(const AddrDisp&, const AddrDisp&) = default;
};
inline constexpr std::uint8_t kNoBase = 255;  // AddrIdx::an when the base register is suppressed
struct AddrIdx {
  std::uint8_t an;
  IndexReg idx;
  std::int32_t disp;
  std::optional<std::int32_t> outer;
  bool indirect;
  friend bool operator==(const AddrIdx&, const AddrIdx&) = default;
};
struct AbsShort {
  std::uint32_t addr;
  friend bool operator==(const AbsShort&, const AbsShort&) = default;
};
struct AbsLong {
  std::uint32_t addr;
  friend bool operator==(const AbsLong&, const AbsLong&) = default;
};
struct Sym {
  std::string name;
  std::int32_t disp;
  friend bool operator==(const Sym&, const Sym&) = default;
};
struct SymPc {
  std::string name;
  std::int32_t disp;
  friend bool operator==(const SymPc&, const SymPc&) = default;
};
struct SymBase {
  std::string name;
  std::int32_t disp;
  std::uint8_t an;
  friend bool operator==(const SymBase&, const SymBase&) = default;
};
struct PcDisp {
  std::uint32_t addr;
  friend bool operator==(const PcDisp&, const PcDisp&) = default;
};
struct PcIdx {
  std::uint32_t addr;
  IndexReg idx;
  friend bool operator==(const PcIdx&, const PcIdx&) = default;
};
struct PcIdxEnc {
  std::int32_t disp;
  IndexReg idx;
  friend bool operator==(const PcIdxEnc&, const PcIdxEnc&) = default;
};
struct BranchTarget {
  std::uint32_t addr;
  friend bool operator==(const BranchTarget&, const BranchTarget&) = default;
};
struct Immediate {
  std::uint32_t value;
  friend bool operator==(const Immediate&, const Immediate&) = default;
};
struct Sr {
  friend bool operator==(const Sr&, const Sr&) = default;
};
struct Ccr {
  friend bool operator==(const Ccr&, const Ccr&) = default;
};
struct Usp {
  friend bool operator==(const Usp&, const Usp&) = default;
};
struct RegList {
  std::uint16_t mask;
  friend bool operator==(const RegList&, const RegList&) = default;
};
struct FpReg {
  std::uint8_t reg;
  friend bool operator==(const FpReg&, const FpReg&) = default;
};
struct CtrlReg {
  std::uint16_t code;
  friend bool operator==(const CtrlReg&, const CtrlReg&) = default;
};
struct MmuReg {
  std::uint8_t reg;
  friend bool operator==(const MmuReg&, const MmuReg&) = default;
};
struct MmuFc {
  std::uint8_t fc;
  friend bool operator==(const MmuFc&, const MmuFc&) = default;
};
struct CacheSpec {
  std::uint8_t cache;
  friend bool operator==(const CacheSpec&, const CacheSpec&) = default;
};
struct RawWord {
  std::uint16_t word;
  friend bool operator==(const RawWord&, const RawWord&) = default;
};
struct Acc {
  std::uint8_t acc;
  friend bool operator==(const Acc&, const Acc&) = default;
};
struct Macsr {
  friend bool operator==(const Macsr&, const Macsr&) = default;
};
struct Mask {
  friend bool operator==(const Mask&, const Mask&) = default;
};
struct AccExt01 {
  friend bool operator==(const AccExt01&, const AccExt01&) = default;
};
struct AccExt23 {
  friend bool operator==(const AccExt23&, const AccExt23&) = default;
};
struct MacRegHalf {
  std::uint8_t reg;
  bool is_an;
  bool upper;
  friend bool operator==(const MacRegHalf&, const MacRegHalf&) = default;
};

}  // namespace ea

using Operand =
    std::variant<ea::DataReg, ea::RegPair, ea::AddrReg, ea::AddrInd, ea::AddrPostInc,
                 ea::AddrPreDec, ea::AddrDisp, ea::AddrIdx, ea::AbsShort, ea::AbsLong, ea::Sym,
                 ea::SymPc, ea::SymBase, ea::PcDisp, ea::PcIdx, ea::PcIdxEnc, ea::BranchTarget,
                 ea::Immediate, ea::Sr, ea::Ccr, ea::Usp, ea::RegList, ea::FpReg, ea::CtrlReg,
                 ea::MmuReg, ea::MmuFc, ea::CacheSpec, ea::RawWord, ea::Acc, ea::Macsr, ea::Mask,
                 ea::AccExt01, ea::AccExt23, ea::MacRegHalf>;

// Tag numbers of the variants, in declaration order.
// clang-format off
enum class OperandTag : std::uint8_t {
  DataReg, RegPair, AddrReg, AddrInd, AddrPostInc, AddrPreDec, AddrDisp, AddrIdx, AbsShort,
  AbsLong, Sym, SymPc, SymBase, PcDisp, PcIdx, PcIdxEnc, BranchTarget, Immediate, Sr, Ccr, Usp,
  RegList, FpReg, CtrlReg, MmuReg, MmuFc, CacheSpec, RawWord, Acc, Macsr, Mask, AccExt01,
  AccExt23, MacRegHalf,
  None = 255,  // an absent operand
};
// clang-format on

inline OperandTag operand_tag(const Operand& o) {
  return static_cast<OperandTag>(o.index());
}
inline OperandTag operand_tag(const std::optional<Operand>& o) {
  return o ? operand_tag(*o) : OperandTag::None;
}

// The debug text of an operand, and "None" / "Some(...)" for an optional one.
std::string operand_debug(const Operand& o);
std::string operand_debug(const std::optional<Operand>& o);
std::string index_reg_debug(const IndexReg& idx);

}  // namespace m680x0

template <>
struct fmt::formatter<m680x0::Operand> : fmt::formatter<std::string> {
  template <class Ctx>
  auto format(const m680x0::Operand& o, Ctx& ctx) const {
    return fmt::formatter<std::string>::format(m680x0::operand_debug(o), ctx);
  }
};
