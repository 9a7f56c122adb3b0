// Inline assembly in selection: operand binding by constraint, the moves
// around the statement, the template as one raw-text instruction, and the
// save and restore of the small-data base in A6 when the statement touches
// it. Every instruction built here carries the inline-assembly flag, so the
// frame code sees what the statement does to A5 and A7.
#include "backend/vmir_select/select_inline_asm.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "backend/codegen/asm_template.hpp"
#include "backend/sda_globals/sda_globals.hpp"
#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select_shared.hpp"

namespace cc_core::vmir_select {

namespace {

using vmir::PhysReg;
using vmir::RegClass;
using vmir::Size;
using vmir::VmInstr;
using vmir::VmOperand;

constexpr std::uint8_t kData = 0;
constexpr std::uint8_t kAddr = 1;

enum class SlotKind : std::uint8_t { Reg, Float, Memory, Immediate };

struct Slot {
  SlotKind kind = SlotKind::Reg;
  std::uint8_t bank = kData;
  std::uint32_t number = 0;  // register number, or index among the memory operands
};

struct MemoryOperand {
  std::optional<VmOperand> source;
  IrType ty = IrType::I32;
};

struct InputMove {
  std::uint8_t number = 0;
  std::uint8_t bank = kData;
  VmOperand source;
};

struct OutputRecord {
  Slot slot;
  ValId value = 0;
  IrType ty = IrType::I32;
};

bool has(std::string_view c, char letter) { return c.find(letter) != std::string_view::npos; }

VReg phys(std::uint8_t bank, std::uint8_t n) { return VReg::phys(PhysReg{bank, n}); }
VmOperand phys_op(std::uint8_t bank, std::uint8_t n) { return VmOperand::reg(phys(bank, n)); }
VmOperand sp_disp(std::int32_t d) { return VmOperand::disp(phys(kAddr, 7), static_cast<std::int16_t>(d)); }

IrType recorded_type(const IrFunction& f, const IrOperand& o) {
  if (o.is_value()) {
    auto it = f.value_types.find(o.id());
    if (it != f.value_types.end()) return it->second;
  }
  return IrType::I32;
}

Size memory_size(IrType t) {
  switch (t) {
    case IrType::I8:
    case IrType::U8: return Size::Byte;
    case IrType::I16:
    case IrType::U16: return Size::Word;
    default: return Size::Long;
  }
}

// Flagged as inline assembly; volatile as the statement's rules say.
VmInstr asm_instr(vmir::InstrKind kind, std::optional<Size> size, std::optional<VmOperand> src,
                  std::optional<VmOperand> dst, bool is_volatile) {
  VmInstr i = vmir::make_instr(kind, size, std::move(src), std::move(dst));
  i.opaque = true;
  i.volatile_access = is_volatile;
  return i;
}

VmInstr asm_text(std::string text, RegSet defined, RegSet used, bool is_volatile) {
  VmInstr i = vmir::make_raw(std::move(text), false);
  i.clobbers = defined;
  i.uses = used;
  i.opaque = true;
  i.volatile_access = is_volatile;
  return i;
}

std::string marked(std::string_view text) { return fmt::format("; >>>kz-inline-asm\n{}\n; <<<kz-inline-asm", text); }

std::vector<std::string_view> cut_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  for (;;) {
    std::size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return lines;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The template names the stack: "a7" anywhere, or the word "sp" or "pea".
bool template_names_stack(std::string_view templ) {
  std::string low(templ);
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (low.find("a7") != std::string::npos) return true;
  for (std::size_t i = 0; i < low.size();) {
    if (!is_word_char(low[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < low.size() && is_word_char(low[j])) ++j;
    std::string_view w(low.data() + i, j - i);
    if (w == "sp" || w == "pea") return true;
    i = j;
  }
  return false;
}

class Binder {
 public:
  Binder(const AsmData& a, const IrFunction& f, const ValueRegs& regs) : a_(a), f_(f), regs_(regs) {}

  bool bind() {
    clobbers();
    for (const auto& o : a_.outputs) mark_explicit(o.constraint);
    for (const auto& i : a_.inputs) mark_explicit(i.constraint);
    for (const auto& o : a_.outputs)
      if (!bind_output(o)) return false;
    for (std::size_t k = 0; k < a_.inputs.size(); ++k)
      if (!bind_input(k)) return false;
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      if (slots_[k].kind != SlotKind::Memory) continue;
      std::int32_t off = 4 * static_cast<std::int32_t>(slots_[k].number) + (a5_clobber_ ? 4 : 0);
      texts_[k] = off == 0 ? "(sp)" : fmt::format("{}(sp)", off);
    }
    // An input into a6 goes first, so a4 can still be read while a6 is set.
    if (std::any_of(moves_.begin(), moves_.end(), [](const InputMove& m) { return m.bank == kAddr && m.number == 6; }))
      std::stable_partition(moves_.begin(), moves_.end(),
                            [](const InputMove& m) { return !(m.bank == kAddr && m.number == 4); });
    for (const auto& m : moves_) used_ |= phys_bit(m.bank, m.number);
    for (const auto& m : float_moves_) used_ |= RegSet{1} << (16 + m.first);
    for (const auto& o : outputs_) {
      if (o.slot.kind == SlotKind::Reg) defined_ |= phys_bit(o.slot.bank, static_cast<std::uint8_t>(o.slot.number));
      if (o.slot.kind == SlotKind::Float) defined_ |= RegSet{1} << (16 + o.slot.number);
    }
    for (const auto& c : a_.clobbers) {
      codegen::RegName r = codegen::parse_reg_name(c);
      if (r.bank != codegen::RegBank::None) defined_ |= phys_bit(bank_of(r), r.number);
      else if (auto fp = codegen::parse_fp_reg_name(c)) defined_ |= RegSet{1} << (16 + *fp);
    }
    return true;
  }

  static RegSet phys_bit(std::uint8_t bank, std::uint8_t n) { return RegSet{1} << (bank * 8u + n); }

  const AsmData& a_;
  const IrFunction& f_;
  const ValueRegs& regs_;
  std::array<bool, 16> used_flag_{};
  bool a5_clobber_ = false;
  std::vector<Slot> slots_;
  std::vector<std::string> texts_;
  std::vector<MemoryOperand> memory_;
  std::vector<InputMove> moves_;
  std::vector<std::pair<std::uint8_t, VmOperand>> float_moves_;
  std::vector<OutputRecord> outputs_;
  RegSet used_ = 0;
  RegSet defined_ = 0;

 private:
  static std::uint8_t bank_of(codegen::RegName r) { return r.bank == codegen::RegBank::Data ? kData : kAddr; }
  bool& flag(std::uint8_t bank, std::uint8_t n) { return used_flag_[bank * 8u + n]; }

  void clobbers() {
    for (const auto& c : a_.clobbers) {
      codegen::RegName r = codegen::parse_reg_name(c);
      if (r.bank == codegen::RegBank::None) continue;
      flag(bank_of(r), r.number) = true;
      if (r.bank == codegen::RegBank::Address && r.number == 5) a5_clobber_ = true;
    }
    flag(kAddr, 5) = true;
    flag(kAddr, 7) = true;
  }

  void mark_explicit(const std::string& c) {
    codegen::RegName r = codegen::parse_reg_constraint(c);
    if (r.bank != codegen::RegBank::None) flag(bank_of(r), r.number) = true;
  }

  std::optional<Slot> take_first(std::uint8_t bank, std::initializer_list<std::uint8_t> list) {
    for (std::uint8_t n : list)
      if (!flag(bank, n)) {
        flag(bank, n) = true;
        return Slot{SlotKind::Reg, bank, n};
      }
    return std::nullopt;
  }
  std::optional<Slot> take_data() { return take_first(kData, {0, 1, 2, 3, 4, 5, 6, 7}); }
  std::optional<Slot> take_addr_low() { return take_first(kAddr, {0, 1, 2, 3, 4}); }

  // Register by the constraint's letters; none means the memory fallback.
  std::optional<Slot> choose(std::string_view c, bool address_first, bool a6_first) {
    bool A = has(c, 'a'), D = has(c, 'd'), R = has(c, 'r');
    if (address_first) {
      if (A) {
        if (a6_first && !flag(kAddr, 6)) return take_first(kAddr, {6});
        if (auto s = take_first(kAddr, {0, 1, 2, 3, 4, 6})) return s;
        return std::nullopt;
      }
      if (auto s = take_addr_low()) return s;
      if (auto s = take_data()) return s;
      if (R) return take_first(kAddr, {6});
      return std::nullopt;
    }
    if (auto s = take_data()) return s;
    if (D) return std::nullopt;
    if (auto s = take_addr_low()) return s;
    if (R) return take_first(kAddr, {6});
    return std::nullopt;
  }

  std::uint32_t new_memory(std::optional<VmOperand> source, IrType ty) {
    memory_.push_back({std::move(source), ty});
    return static_cast<std::uint32_t>(memory_.size() - 1);
  }

  void push(Slot s, std::string text) {
    slots_.push_back(s);
    texts_.push_back(std::move(text));
  }

  static std::string reg_text(const Slot& s) { return fmt::format("{}{}", s.bank == kData ? 'd' : 'a', s.number); }

  bool bind_output(const AsmOutput& o) {
    const std::string& c = o.constraint;
    Slot s;
    codegen::RegName r = codegen::parse_reg_constraint(c);
    if (r.bank != codegen::RegBank::None) {
      s = {SlotKind::Reg, bank_of(r), r.number};
      push(s, reg_text(s));
    } else if (auto fp = codegen::parse_fp_reg_constraint(c)) {
      s = {SlotKind::Float, kData, *fp};
      push(s, fmt::format("fp{}", *fp));
    } else if (is_memory_only_constraint(c)) {
      s = {SlotKind::Memory, kData, new_memory(std::nullopt, o.ty)};
      push(s, "");
    } else {
      bool address_first = !has(c, 'd') && (has(c, 'a') || o.ty == IrType::Ptr);
      if (auto chosen = choose(c, address_first, false)) {
        s = *chosen;
        push(s, reg_text(s));
      } else if (has(c, 'm') || has(c, 'g')) {
        s = {SlotKind::Memory, kData, new_memory(std::nullopt, o.ty)};
        push(s, "");
      } else {
        return false;
      }
    }
    outputs_.push_back({s, o.value, o.ty});
    return true;
  }

  std::optional<VmOperand> source_of(const IrOperand& o) const {
    if (o.is_value()) {
      auto it = regs_.find(o.id());
      if (it == regs_.end()) return std::nullopt;
      return VmOperand::reg(it->second);
    }
    return VmOperand::imm(static_cast<std::int32_t>(static_cast<std::uint32_t>(o.constant())));
  }

  bool is_addr_value(const IrOperand& o) const {
    if (!o.is_value()) return false;
    auto it = regs_.find(o.id());
    return it != regs_.end() && it->second.is_virtual() && it->second.reg_class() == RegClass::Addr;
  }

  // The later inputs that want an address register the template uses in a
  // branch, jump or call outnumber the free low address registers: a6 goes
  // to this input at once.
  bool a6_first(std::size_t k) const {
    std::size_t n_out = a_.outputs.size();
    if (template_uses_operand(a_.templ, n_out + k)) return false;
    std::size_t want = 0;
    for (std::size_t j = k + 1; j < a_.inputs.size(); ++j) {
      const std::string& c = a_.inputs[j].constraint;
      if (codegen::parse_reg_constraint(c).bank != codegen::RegBank::None || codegen::parse_operand_index(c)) continue;
      if (has(c, 'a') && !has(c, 'd') && template_uses_operand(a_.templ, n_out + j)) ++want;
    }
    std::size_t free = 0;
    for (std::uint8_t n = 0; n <= 4; ++n) free += used_flag_[8 + n] ? 0 : 1;
    return want >= free;
  }

  bool bind_input(std::size_t k) {
    const AsmInput& in = a_.inputs[k];
    const std::string& c = in.constraint;
    bool constant = in.operand.is_const();
    codegen::RegName r = codegen::parse_reg_constraint(c);
    auto fp = codegen::parse_fp_reg_constraint(c);
    auto tied = codegen::parse_operand_index(c);
    if (constant && (has(c, 'g') || has(c, 'i') || has(c, 'n')) && r.bank == codegen::RegBank::None && !fp &&
        !tied) {
      auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.operand.constant()));
      push({SlotKind::Immediate, kData, 0}, fmt::format("#{}", v));
      return true;
    }
    std::optional<VmOperand> src = source_of(in.operand);
    if (!src) return false;
    IrType ty = recorded_type(f_, in.operand);
    if (tied) {
      if (*tied >= slots_.size() || slots_[*tied].kind == SlotKind::Immediate) return false;
      Slot s = slots_[*tied];
      push(s, texts_[*tied]);
      if (s.kind == SlotKind::Reg) moves_.push_back({static_cast<std::uint8_t>(s.number), s.bank, *src});
      if (s.kind == SlotKind::Float) float_moves_.emplace_back(static_cast<std::uint8_t>(s.number), *src);
      if (s.kind == SlotKind::Memory) memory_[s.number] = {*src, ty};
      return true;
    }
    if (r.bank != codegen::RegBank::None) {
      Slot s{SlotKind::Reg, bank_of(r), r.number};
      push(s, reg_text(s));
      moves_.push_back({r.number, s.bank, *src});
      return true;
    }
    if (fp) {
      push({SlotKind::Float, kData, *fp}, fmt::format("fp{}", *fp));
      float_moves_.emplace_back(*fp, *src);
      return true;
    }
    if (is_memory_only_constraint(c)) {
      push({SlotKind::Memory, kData, new_memory(*src, ty)}, "");
      return true;
    }
    bool A = has(c, 'a');
    bool address_first = !has(c, 'd') && (A || (!constant && is_addr_value(in.operand)));
    if (auto s = choose(c, address_first, address_first && A && a6_first(k))) {
      push(*s, reg_text(*s));
      moves_.push_back({static_cast<std::uint8_t>(s->number), s->bank, *src});
      return true;
    }
    if (has(c, 'm') || has(c, 'g')) {
      push({SlotKind::Memory, kData, new_memory(*src, ty)}, "");
      return true;
    }
    return false;
  }
};

constexpr RegSet kA6 = RegSet{1} << 14;
// d0, d1, a0 and a1: what the code a staged line reaches may change.
constexpr RegSet kCallerSaved = RegSet{0x0303};

// The labels the statement's own lines define, without their colons.
std::vector<std::string_view> own_labels(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> out;
  for (std::string_view l : lines) {
    std::string_view label = sda_globals::split_label_field(l).first;
    while (!label.empty() && label.back() == ':') label.remove_suffix(1);
    if (!label.empty()) out.push_back(label);
  }
  return out;
}

// How a line of a statement that keeps its own value in a6 leaves it.
enum class Leaving : std::uint8_t {
  No,        // it stays inside (or is no branch, jump or call)
  Base,      // a branch, jump or call to a symbol outside: bracketed with the base
  Computed,  // a jmp or jsr through an address register: checked at run time
};

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The mnemonic of a statement text, without its size suffix, upper-cased.
std::string statement_mnemonic(std::string_view statement) {
  statement = trim_blanks(statement);
  std::string_view word = statement.substr(0, statement.find_first_of(" \t\n\v\f\r"));
  word = word.substr(0, word.find('.'));
  std::string out(word);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

// Lines that leave the statement for outside code: that code expects to
// find the small-data base in a6, so the statement's own a6 is set aside
// around each of them. A transfer to one of the statement's own labels
// stays as written; a jmp or jsr through an address computed at run time
// may land inside the statement or outside, and is checked when it runs.
std::vector<Leaving> lines_leaving(const std::vector<std::string_view>& lines) {
  const std::vector<std::string_view> labels = own_labels(lines);
  std::vector<Leaving> out(lines.size(), Leaving::No);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto t = sda_globals::split_asm_statement(lines[i], {});
    if (!t) continue;
    const std::string_view target = trim_blanks(t->operand);
    if (target.empty()) continue;
    if (const std::size_t open = target.find('('); open != std::string_view::npos) {
      const std::string m = statement_mnemonic(t->statement);
      if (m != "JMP" && m != "JSR") continue;
      // "own(pc)" and "(own,pc)" name the statement's own label.
      std::string_view named = trim_blanks(target.substr(0, open));
      if (named.empty()) {
        named = target.substr(open + 1);
        named = trim_blanks(named.substr(0, named.find_first_of(",)")));
      }
      if (std::find(labels.begin(), labels.end(), named) == labels.end())
        out[i] = Leaving::Computed;
      continue;
    }
    if (target.find_first_of(",%*") != std::string_view::npos) continue;
    // A numeric local label ("1f", "2b") is one of the statement's own.
    if (target.front() >= '0' && target.front() <= '9') continue;
    if (std::find(labels.begin(), labels.end(), target) != labels.end()) continue;
    out[i] = Leaving::Base;
  }
  return out;
}

// The return through the stack that a checked transfer ends with: the
// stack holds d0, a0, the condition word and the target. With a label,
// that label's address goes under the target first, so the target runs
// as a subroutine returning there.
std::string staged_return_text(std::optional<std::string_view> label) {
  std::string out;
  if (label)
    out = fmt::format(
        "lea -4(sp),sp\nmove.l 4(sp),(sp)\nmove.l 8(sp),4(sp)\nmove.w 12(sp),8(sp)\n"
        "move.l 14(sp),10(sp)\nlea {}(pc),a0\nmove.l a0,14(sp)\n",
        *label);
  return out + "movem.l (sp)+,d0/a0\nrtr";
}

// The check of a computed target: push it, keep d0 and a0, rebuild the
// condition codes (X, N, Z, V, C) as a word from four Scc bytes and the
// rotated X bit, and branch to `external` unless the target lies within
// [begin, end].
std::string staged_range_check(std::string_view target, std::string_view begin,
                               std::string_view end, std::string_view external) {
  return fmt::format(
      "pea {}\nmovem.l d0/a0,-(sp)\nlea -6(sp),sp\nsmi (sp)\nseq 1(sp)\nsvs 2(sp)\nscs 3(sp)\n"
      "moveq #0,d0\nroxl.b #1,d0\nadd.b d0,d0\nsub.b (sp),d0\nadd.b d0,d0\nsub.b 1(sp),d0\n"
      "add.b d0,d0\nsub.b 2(sp),d0\nadd.b d0,d0\nsub.b 3(sp),d0\nmove.l 6(sp),4(sp)\n"
      "move.l 10(sp),8(sp)\nmove.w d0,12(sp)\nlea 4(sp),sp\nmovea.l 10(sp),a0\n"
      "cmpa.l #{},a0\nbcs {}\ncmpa.l #{},a0\nbhi {}",
      target, begin, external, end, external);
}

std::string label_definition(std::string_view label) { return fmt::format("{}: equ *", label); }

}  // namespace

bool is_memory_only_constraint(std::string_view c) {
  return (has(c, 'm') || has(c, 'o') || has(c, 'Q')) && !has(c, 'd') && !has(c, 'a') && !has(c, 'r') &&
         !has(c, 'g');
}

bool template_uses_operand(std::string_view templ, std::uint64_t n) {
  std::string needle = fmt::format("%{}", n);
  for (std::string_view line : cut_lines(templ))
    if (auto t = sda_globals::split_asm_statement(line, {}); t && t->operand.find(needle) != std::string_view::npos)
      return true;
  return false;
}

std::optional<std::vector<VmInstr>> select_inline_asm(const AsmData& a, const IrFunction& f, ValueRegs& regs,
                                                      VRegCounter& counter, bool far_branches) {
  Binder b(a, f, regs);
  if (!b.bind()) return std::nullopt;
  std::string text = codegen::substitute_asm_operands(a.templ, b.texts_);
  std::vector<std::string> normalized;
  for (std::string_view l : cut_lines(text)) normalized.push_back(sda_globals::normalize_template_line(l, far_branches));
  std::vector<std::string_view> lines(normalized.begin(), normalized.end());
  if (!b.memory_.empty() && template_names_stack(a.templ)) return std::nullopt;
  if (sda_globals::first_flagged_asm_line(lines)) b.defined_ |= kA6;
  bool touches_a6 = ((b.used_ | b.defined_) & kA6) != 0;

  std::vector<VmInstr> out;
  const VmOperand a6 = phys_op(kAddr, 6);
  const VmOperand a7 = phys_op(kAddr, 7);
  std::optional<VReg> saved_base;
  if (touches_a6) {
    saved_base = counter.fresh(RegClass::Data);
    out.push_back(asm_instr(vmir::InstrKind::Move, Size::Long, a6, VmOperand::reg(*saved_base), true));
  }
  std::int32_t k = static_cast<std::int32_t>(b.memory_.size());
  if (k > 0) {
    std::int32_t bytes = 4 * k;
    if (bytes >= 9) out.push_back(asm_instr(vmir::InstrKind::Lea, std::nullopt, sp_disp(-bytes), a7, true));
    else out.push_back(asm_instr(vmir::InstrKind::Subq, Size::Long, VmOperand::imm(bytes), a7, true));
    for (std::size_t i = 0; i < b.memory_.size(); ++i) {
      const MemoryOperand& m = b.memory_[i];
      if (!m.source) continue;
      Size z = memory_size(m.ty);
      auto r = m.source->as_reg();
      if (r && r->is_virtual() && r->reg_class() == RegClass::Addr) z = Size::Long;
      out.push_back(asm_instr(vmir::InstrKind::Move, z, *m.source, sp_disp(4 * static_cast<std::int32_t>(i)), true));
    }
  }
  for (const auto& m : b.moves_) {
    bool to_a6 = m.bank == kAddr && m.number == 6;
    out.push_back(asm_instr(m.bank == kAddr ? vmir::InstrKind::Movea : vmir::InstrKind::Move, Size::Long, m.source,
                            phys_op(m.bank, m.number), to_a6));
  }
  for (const auto& [n, src] : b.float_moves_)
    out.push_back(asm_instr(vmir::InstrKind::Move, std::nullopt, src, phys_op(2, n), false));
  if (b.a5_clobber_)
    out.push_back(asm_instr(vmir::InstrKind::Move, Size::Long, phys_op(kAddr, 5),
                            VmOperand::pre_dec(phys(kAddr, 7)), true));
  // The lines as raw text, in runs between the lines that leave the
  // statement; each such line's statement is bracketed with a6 switched to
  // the base and back through the address register T (MOVEA keeps the
  // condition codes a conditional branch reads). Its label stays with the
  // run before, so a branch to it passes through the switch too.
  auto emit_text = [&](const std::vector<std::string_view>& part, RegSet defined) {
    std::string joined;
    for (std::size_t i = 0; i < part.size(); ++i) {
      if (i) joined += '\n';
      joined += part[i];
    }
    if (touches_a6 && joined.find("a6") == std::string::npos)
      joined += joined.empty() ? "; a6" : "\n; a6";
    if (!joined.empty()) out.push_back(asm_text(marked(joined), defined, b.used_, true));
    return !joined.empty();
  };
  bool raw_text = false;
  const std::vector<Leaving> leaving =
      touches_a6 ? lines_leaving(lines) : std::vector<Leaving>(lines.size(), Leaving::No);
  const bool computed = std::find(leaving.begin(), leaving.end(), Leaving::Computed) != leaving.end();
  if (computed && a.unresolved_pc_equate) {
    // A target the expansion could not resolve may be an address inside
    // the statement written as a number: the run-time check cannot see it.
    set_bailout_reason("inline-asm-byte-pc-staged-call");
    clear_bailout_detail();
    return std::nullopt;
  }
  if (std::find_if(leaving.begin(), leaving.end(), [](Leaving l) { return l != Leaving::No; }) ==
      leaving.end()) {
    raw_text = emit_text(lines, b.defined_);
  } else {
    const RegSet defined = b.defined_ | b.used_ | kCallerSaved;
    const VReg own = counter.fresh(RegClass::Addr);
    // Pending text: owned lines, so generated ones can join the template's.
    std::vector<std::string> run;
    auto flush = [&] {
      std::vector<std::string_view> views(run.begin(), run.end());
      emit_text(views, defined);
      run.clear();
    };
    std::string begin, end;
    if (computed) {
      const std::uint32_t n = next_label_number();
      begin = fmt::format("__kzcc_asm_begin{}", n);
      end = fmt::format("__kzcc_asm_end{}", n);
      run.push_back(label_definition(begin));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (leaving[i] == Leaving::No) {
        run.emplace_back(lines[i]);
        continue;
      }
      const auto t = sda_globals::split_asm_statement(lines[i], {});
      if (!t->label_field.empty()) run.emplace_back(t->label_field);
      if (leaving[i] == Leaving::Base) {
        if (!run.empty()) flush();
        out.push_back(asm_instr(vmir::InstrKind::Movea, Size::Long, a6, VmOperand::reg(own), true));
        out.push_back(
            asm_instr(vmir::InstrKind::Movea, Size::Long, VmOperand::reg(*saved_base), a6, true));
        emit_text({t->statement}, defined);
        out.push_back(asm_instr(vmir::InstrKind::Movea, Size::Long, VmOperand::reg(own), a6, true));
        continue;
      }
      // Inside the statement the target runs with a6 as it is; outside,
      // with the base, and a call comes back to the statement's own a6.
      const std::uint32_t m = next_label_number();
      const std::string external = fmt::format("__kzcc_asm_external{}", m);
      const std::string returned = fmt::format("__kzcc_asm_returned{}", m);
      const std::string resumed = fmt::format("__kzcc_asm_resumed{}", m);
      const bool call = statement_mnemonic(t->statement) == "JSR";
      run.push_back(staged_range_check(trim_blanks(t->operand), begin, end, external));
      run.push_back(staged_return_text(call ? std::optional<std::string_view>(resumed)
                                            : std::nullopt));
      run.push_back(label_definition(external));
      flush();
      std::optional<VReg> kept;
      if (call) {
        kept = counter.fresh(RegClass::Data);
        out.push_back(asm_instr(vmir::InstrKind::Move, Size::Long, a6, VmOperand::reg(*kept), true));
      }
      out.push_back(
          asm_instr(vmir::InstrKind::Movea, Size::Long, VmOperand::reg(*saved_base), a6, true));
      run.push_back(staged_return_text(call ? std::optional<std::string_view>(returned)
                                            : std::nullopt));
      if (call) {
        run.push_back(label_definition(returned));
        flush();
        out.push_back(asm_instr(vmir::InstrKind::Movea, Size::Long, VmOperand::reg(*kept), a6, true));
        run.push_back(label_definition(resumed));
      }
    }
    if (computed) run.push_back(label_definition(end));
    if (!run.empty()) flush();
    raw_text = true;
  }
  if (b.a5_clobber_)
    out.push_back(asm_instr(vmir::InstrKind::Movea, Size::Long, VmOperand::post_inc(phys(kAddr, 7)),
                            phys_op(kAddr, 5), true));
  bool first_output = true;
  for (const OutputRecord& o : b.outputs_) {
    std::size_t at = out.size();
    if (o.slot.kind == SlotKind::Reg) {
      bool addr = o.slot.bank == kAddr || o.ty == IrType::Ptr;
      VReg v = counter.fresh(addr ? RegClass::Addr : RegClass::Data);
      out.push_back(asm_instr(addr ? vmir::InstrKind::Movea : vmir::InstrKind::Move, Size::Long,
                              phys_op(o.slot.bank, static_cast<std::uint8_t>(o.slot.number)), VmOperand::reg(v),
                              false));
      bind_value_reg(o.value, v, regs, out);
    } else if (o.slot.kind == SlotKind::Float) {
      VReg v = counter.fresh(RegClass::Float);
      out.push_back(asm_instr(vmir::InstrKind::Move, std::nullopt, phys_op(2, static_cast<std::uint8_t>(o.slot.number)),
                              VmOperand::reg(v), true));
      auto it = regs.find(o.value);
      if (it != regs.end()) out.push_back(asm_instr(vmir::InstrKind::Move, std::nullopt, VmOperand::reg(v),
                                                    VmOperand::reg(it->second), false));
      else regs.emplace(o.value, v);
    } else {
      bool addr = o.ty == IrType::Ptr;
      VReg v = counter.fresh(addr ? RegClass::Addr : RegClass::Data);
      out.push_back(asm_instr(addr ? vmir::InstrKind::Movea : vmir::InstrKind::Move, memory_size(o.ty),
                              sp_disp(4 * static_cast<std::int32_t>(o.slot.number)), VmOperand::reg(v), true));
      bind_value_reg(o.value, v, regs, out);
    }
    if (first_output && !raw_text) {
      out[at].clobbers = b.defined_;
      out[at].uses = b.used_;
    }
    first_output = false;
  }
  if (k > 0) {
    std::int32_t bytes = 4 * k;
    if (bytes >= 9) out.push_back(asm_instr(vmir::InstrKind::Lea, std::nullopt, sp_disp(bytes), a7, true));
    else out.push_back(asm_instr(vmir::InstrKind::Addq, Size::Long, VmOperand::imm(bytes), a7, true));
  }
  if (!raw_text && b.outputs_.empty() && (b.defined_ || b.used_)) {
    VmInstr i = asm_text("", b.defined_, b.used_, false);
    out.push_back(std::move(i));
  }
  if (saved_base) out.push_back(asm_instr(vmir::InstrKind::Movea, Size::Long, VmOperand::reg(*saved_base), a6, true));
  return out;
}

std::optional<IrFunction> compute_elementary_facts(const IrFunction&) { return std::nullopt; }

}  // namespace cc_core::vmir_select
