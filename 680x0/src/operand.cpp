// Debug text of operands: the variant name, then its fields either
// positionally in parentheses or by name in braces, the way dumps and
// internal messages show them.
#include "680x0/operand.hpp"

#include <fmt/format.h>

namespace m680x0 {

namespace {

// clang-format off
constexpr const char* kTagNames[] = {
    "DataReg",  "RegPair", "AddrReg", "AddrInd",   "AddrPostInc", "AddrPreDec", "AddrDisp",
    "AddrIdx",  "AbsShort", "AbsLong", "Sym",      "SymPc",       "SymBase",    "PcDisp",
    "PcIdx",    "PcIdxEnc", "BranchTarget", "Immediate", "Sr",    "Ccr",        "Usp",
    "RegList",  "FpReg",   "CtrlReg", "MmuReg",    "MmuFc",       "CacheSpec",  "RawWord",
    "Acc",      "Macsr",   "Mask",    "AccExt01",  "AccExt23",    "MacRegHalf",
};
// clang-format on

std::string quoted(const std::string& s) {
  // Backslashes and double quotes get a backslash in front so that the end of the name stays
  // recognisable: a"b becomes "a\"b". Other characters, control characters included, are copied
  // unchanged.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

const char* tf(bool b) {
  return b ? "true" : "false";
}

// An absent outer displacement prints as None, which keeps it distinct from a present zero,
// printed as Some(0).
std::string outer_text(const std::optional<std::int32_t>& o) {
  return o ? fmt::format("Some({})", *o) : std::string("None");
}

// Visitor with one overload for each operand type that has fields to show. It does not know which
// type it was given by name, so the caller must pass the name that belongs to the active
// alternative. Doubled braces in the format strings print as single ones.
struct Printer {
  const char* name;
  std::string operator()(const ea::DataReg& v) const { return fmt::format("{}({})", name, v.reg); }
  std::string operator()(const ea::RegPair& v) const {
    return fmt::format("{} {{ hi: {}, lo: {} }}", name, v.hi, v.lo);
  }
  std::string operator()(const ea::AddrReg& v) const { return fmt::format("{}({})", name, v.reg); }
  std::string operator()(const ea::AddrInd& v) const { return fmt::format("{}({})", name, v.reg); }
  std::string operator()(const ea::AddrPostInc& v) const {
    return fmt::format("{}({})", name, v.reg);
  }
  std::string operator()(const ea::AddrPreDec& v) const {
    return fmt::format("{}({})", name, v.reg);
  }
  // Numbers are printed in decimal throughout, without the signs and hex prefixes of assembler
  // syntax: an=5 and disp=-8 give "AddrDisp { an: 5, disp: -8 }".
  std::string operator()(const ea::AddrDisp& v) const {
    return fmt::format("{} {{ an: {}, disp: {} }}", name, v.an, v.disp);
  }
  // The index register is nested as its own braced text, and outer shows as Some or None.
  std::string operator()(const ea::AddrIdx& v) const {
    return fmt::format("{} {{ an: {}, idx: {}, disp: {}, outer: {}, indirect: {} }}", name, v.an,
                       index_reg_debug(v.idx), v.disp, outer_text(v.outer), tf(v.indirect));
  }
  std::string operator()(const ea::AbsShort& v) const {
    return fmt::format("{}({})", name, v.addr);
  }
  std::string operator()(const ea::AbsLong& v) const { return fmt::format("{}({})", name, v.addr); }
  // Symbol names are quoted because they are free text, and a comma or brace in one would
  // otherwise read as part of the field list.
  std::string operator()(const ea::Sym& v) const {
    return fmt::format("{} {{ name: {}, disp: {} }}", name, quoted(v.name), v.disp);
  }
  std::string operator()(const ea::SymPc& v) const {
    return fmt::format("{} {{ name: {}, disp: {} }}", name, quoted(v.name), v.disp);
  }
  std::string operator()(const ea::SymBase& v) const {
    return fmt::format("{} {{ name: {}, disp: {}, an: {} }}", name, quoted(v.name), v.disp, v.an);
  }
  std::string operator()(const ea::PcDisp& v) const { return fmt::format("{}({})", name, v.addr); }
  std::string operator()(const ea::PcIdx& v) const {
    return fmt::format("{} {{ addr: {}, idx: {} }}", name, v.addr, index_reg_debug(v.idx));
  }
  std::string operator()(const ea::PcIdxEnc& v) const {
    return fmt::format("{} {{ disp: {}, idx: {} }}", name, v.disp, index_reg_debug(v.idx));
  }
  std::string operator()(const ea::BranchTarget& v) const {
    return fmt::format("{}({})", name, v.addr);
  }
  std::string operator()(const ea::Immediate& v) const {
    return fmt::format("{}({})", name, v.value);
  }
  std::string operator()(const ea::RegList& v) const { return fmt::format("{}({})", name, v.mask); }
  std::string operator()(const ea::FpReg& v) const { return fmt::format("{}({})", name, v.reg); }
  std::string operator()(const ea::CtrlReg& v) const { return fmt::format("{}({})", name, v.code); }
  std::string operator()(const ea::MmuReg& v) const { return fmt::format("{}({})", name, v.reg); }
  std::string operator()(const ea::MmuFc& v) const { return fmt::format("{}({})", name, v.fc); }
  std::string operator()(const ea::CacheSpec& v) const {
    return fmt::format("{}({})", name, v.cache);
  }
  std::string operator()(const ea::RawWord& v) const { return fmt::format("{}({})", name, v.word); }
  std::string operator()(const ea::Acc& v) const { return fmt::format("{}({})", name, v.acc); }
  std::string operator()(const ea::MacRegHalf& v) const {
    return fmt::format("{} {{ reg: {}, is_an: {}, upper: {} }}", name, v.reg, tf(v.is_an),
                       tf(v.upper));
  }
  // Sr, Ccr, Usp, Macsr, Mask, AccExt01, AccExt23: the name alone.
  template <class T>
  std::string operator()(const T&) const {
    // The template accepts any type, and the overloads above win only by being an exact
    // non-template match. A new operand type with fields therefore compiles without an overload of
    // its own but prints only its name, losing the fields.
    return name;
  }
};

}  // namespace

// Also used by Printer for the indexed operands. Kind and size print as one of two words, so a
// value other than Addr reads "Data" and one other than Long reads "Word". The scale is printed as
// stored.
std::string index_reg_debug(const IndexReg& idx) {
  return fmt::format("IndexReg {{ kind: {}, reg: {}, size: {}, scale: {}, suppressed: {} }}",
                     idx.kind == IndexKind::Addr ? "Addr" : "Data", idx.reg,
                     idx.size == IndexSize::Long ? "Long" : "Word", idx.scale, tf(idx.suppressed));
}

std::string operand_debug(const Operand& o) {
  // The variant's index selects the name, so kTagNames must list the names in the order of the
  // variant's alternatives. Reordering one without the other would label operands wrongly while
  // their fields still printed correctly.
  return std::visit(Printer{kTagNames[o.index()]}, o);
}

// Wraps the text of the overload above, so a present operand reads like "Some(DataReg(0))" and an
// absent one "None".
std::string operand_debug(const std::optional<Operand>& o) {
  return o ? fmt::format("Some({})", operand_debug(*o)) : std::string("None");
}

}  // namespace m680x0
