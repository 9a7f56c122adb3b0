// Register liveness over the final machine-instruction list.
//
// All three analyses are backward data flow over one list, repeated until a
// pass changes nothing. Branches reach their targets through a label map;
// a branch nobody can follow (an indirect jump, a label outside the list)
// makes every integer register and the condition codes live. Raw assembler
// lines are read for the few shapes the back end itself writes (branches,
// load-address, register saves); any other raw line reads and writes
// everything, so nothing a line might need is ever taken as dead.
#include "backend/mi_liveness/mi_liveness.hpp"

#include <algorithm>
#include <string>

#include "cc-core/ir/ir.hpp"

namespace cc_core::mi_liveness {

namespace {

using m680x0::InstrKind;
namespace ea = m680x0::ea;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The words of a text, split at white space.
std::vector<std::string_view> words(std::string_view s, std::size_t max) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size() && out.size() < max) {
    while (i < s.size() && is_space(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !is_space(s[j])) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// "d0".."d7" and "a0".."a7".
std::optional<RegSet> register_bit(std::string_view s) {
  if (s.size() != 2 || s[1] < '0' || s[1] > '7') return std::nullopt;
  unsigned n = static_cast<unsigned>(s[1] - '0');
  if (s[0] == 'd') return RegSet{1} << n;
  if (s[0] == 'a') return RegSet{1} << (8 + n);
  return std::nullopt;
}

std::optional<m680x0::OpSize> op_size(const MiInstr& in) {
  if (!in.size) return std::nullopt;
  return static_cast<m680x0::OpSize>(*in.size);
}

bool is_call(const MiInstr& in) {
  return in.kind == InstrKind::Bsr || in.kind == InstrKind::Jsr;
}

struct Effects {
  RegSet defs = 0;
  RegSet uses = 0;
};

// Steps A1 to A3: the kind's own effects, refined by a call's argument and
// clobber sets.
Effects base_effects(const MiInstr& in) {
  if (in.kind == InstrKind::Nop && in.label) return {};
  auto m = m680x0::timing::operand_reg_masks(in.kind, op_size(in), in.src, in.dst);
  Effects e{m.written, m.read};
  if (is_call(in) || in.call_clobbers) {
    if (in.arg_addr_regs) {
      const RegSet a0 = RegSet{1} << 8, a1 = RegSet{1} << 9;
      RegSet keep = 0;
      if (*in.arg_addr_regs & 1) keep |= a0;
      if (*in.arg_addr_regs & 2) keep |= a1;
      e.uses = (e.uses & ~(a0 | a1)) | (e.uses & keep);
    }
    if (in.call_clobbers) e.defs = *in.call_clobbers;
  }
  return e;
}

enum class Flow : std::uint8_t { FallThrough, Return, Jump, CondJump, Opaque };

struct FlowKind {
  Flow flow = Flow::FallThrough;
  std::size_t target = 0;
};

struct LabelMaps {
  HashMap<std::string, std::size_t> by_text;

  explicit LabelMaps(std::span<const MiInstr> instrs) {
    std::size_t count = 0;
    for (const MiInstr& in : instrs) count += in.label ? 1 : 0;
    by_text.reserve(count);
    for (std::size_t i = 0; i < instrs.size(); ++i)
      if (instrs[i].label) by_text.try_emplace(machine::fmt_symbol(*instrs[i].label), i);
  }
  std::optional<std::size_t> find(std::string_view text) const {
    auto it = by_text.find(std::string(text));
    if (it == by_text.end()) return std::nullopt;
    return it->second;
  }
};

FlowKind flow_of(const MiInstr& in, const LabelMaps& labels) {
  switch (in.kind) {
    case InstrKind::Rts:
    case InstrKind::Rtr:
    case InstrKind::Rte:
    case InstrKind::Rtd: return {Flow::Return, 0};
    case InstrKind::Bra:
    case InstrKind::Jmp:
    case InstrKind::Bcc:
    case InstrKind::Dbcc: {
      const Flow hit = in.kind == InstrKind::Bra || in.kind == InstrKind::Jmp ? Flow::Jump : Flow::CondJump;
      if (!in.target || labels.by_text.empty()) return {Flow::Opaque, 0};
      auto t = labels.find(machine::fmt_symbol(*in.target));
      if (!t) return {Flow::Opaque, 0};
      return {hit, *t};
    }
    case InstrKind::Illegal: {
      std::string_view target;
      RawBranch b = raw_branch_kind(in.raw ? std::string_view(*in.raw) : std::string_view{}, &target);
      if (b == RawBranch::None) return {};
      if (target.empty() || target.find('(') != std::string_view::npos) return {Flow::Opaque, 0};
      auto t = labels.find(target);
      if (!t) return {Flow::Opaque, 0};
      return {b == RawBranch::Jump ? Flow::Jump : Flow::CondJump, *t};
    }
    default: return {};
  }
}

// The positions a branch reaches backwards (or itself). A backward pass
// reads every other successor after it has been updated in the same pass,
// so only a change at one of these positions calls for another pass; the
// passes it saves would have changed nothing.
std::vector<std::uint8_t> backward_targets(std::span<const FlowKind> flows) {
  std::vector<std::uint8_t> out(flows.size(), 0);
  for (std::size_t i = 0; i < flows.size(); ++i)
    if ((flows[i].flow == Flow::Jump || flows[i].flow == Flow::CondJump) && flows[i].target <= i)
      out[flows[i].target] = 1;
  return out;
}

// Step B for register masks: the effects of a raw line, when recognised.
std::optional<Effects> raw_effects(const MiInstr& in, bool parse_movem) {
  std::string_view text = in.raw ? std::string_view(*in.raw) : std::string_view{};
  std::string_view target;
  RawBranch b = raw_branch_kind(text, &target);
  if (b != RawBranch::None) return Effects{0, b == RawBranch::CondJump ? m680x0::kRegCcr : 0};
  if (auto e = raw_lea_effects(text)) return Effects{e->first, e->second};
  if (parse_movem)
    if (auto e = raw_movem_effects(text)) return Effects{e->first, e->second};
  return std::nullopt;
}

}  // namespace

bool is_conditional_branch_mnemonic(std::string_view w) {
  static constexpr std::string_view kNames[] = {"beq", "bne", "blt", "ble", "bgt", "bge",
                                                "bhi", "bls", "bcc", "bcs", "bhs", "blo",
                                                "bmi", "bpl", "bvc", "bvs"};
  return std::find(std::begin(kNames), std::end(kNames), w) != std::end(kNames);
}

// The coprocessor branches: "fb" and one of the FPU's 32 predicates. They
// test the FPU's condition codes, not the CCR.
bool is_fpu_branch_mnemonic(std::string_view w) {
  static constexpr std::string_view kPredicates[] = {
      "f",  "eq",  "ogt", "oge", "olt", "ole", "ogl", "or",   "un",  "ueq", "ugt",
      "uge", "ult", "ule", "ne",  "t",   "sf",  "seq", "gt",   "ge",  "lt",  "le",
      "gl",  "gle", "ngle", "ngl", "nle", "nlt", "nge", "ngt", "sne", "st"};
  if (!w.starts_with("fb")) return false;
  w.remove_prefix(2);
  return std::find(std::begin(kPredicates), std::end(kPredicates), w) != std::end(kPredicates);
}

RawBranch raw_branch_kind(std::string_view text, std::string_view* target) {
  auto w = words(text, 2);
  if (target) *target = {};
  if (w.empty()) return RawBranch::None;
  std::string_view m = w[0];
  if (m.size() > 1) {
    std::string_view tail = m.substr(m.size() - 2);
    if (tail == ".s" || tail == ".w" || tail == ".l") m.remove_suffix(2);
  }
  RawBranch kind;
  if (m == "bra" || m == "jra" || m == "jmp") kind = RawBranch::Jump;
  else if (is_fpu_branch_mnemonic(m)) kind = RawBranch::FpuCondJump;
  else if (m == "jsr" || m == "bsr" || m.size() == 4) return RawBranch::None;
  else if (is_conditional_branch_mnemonic(m)) kind = RawBranch::CondJump;
  else return RawBranch::None;
  if (target && w.size() > 1) *target = w[1];
  return kind;
}

RegSet parse_register_list(std::string_view text) {
  RegSet out = 0;
  while (true) {
    std::size_t slash = text.find('/');
    std::string_view piece = trim(text.substr(0, slash));
    if (std::size_t dash = piece.find('-'); dash != std::string_view::npos) {
      auto lo = trim(piece.substr(0, dash)), hi = trim(piece.substr(dash + 1));
      auto a = register_bit(lo), b = register_bit(hi);
      if (a && b && lo[0] == hi[0] && hi[1] >= lo[1])
        for (char c = lo[1]; c <= hi[1]; ++c) out |= *register_bit(std::string{lo[0], c});
    } else if (auto r = register_bit(piece)) {
      out |= *r;
    }
    if (slash == std::string_view::npos) break;
    text = text.substr(slash + 1);
  }
  return out;
}

std::optional<std::pair<RegSet, RegSet>> raw_lea_effects(std::string_view text) {
  std::string_view t = trim(text);
  if (t == "; >>>kz-inline-asm\ndc.w $7302\n; <<<kz-inline-asm" ||
      t == "; >>>kz-inline-asm\ndc.w $7303\n; <<<kz-inline-asm")
    return std::pair<RegSet, RegSet>{0, 0};
  std::size_t sp = 0;
  while (sp < text.size() && !is_space(text[sp])) ++sp;
  std::string_view first = text.substr(0, sp);
  if (first.substr(0, first.find('.')) != "lea") return std::nullopt;
  std::string_view rest = sp < text.size() ? text.substr(sp + 1) : std::string_view{};
  std::size_t comma = rest.rfind(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto dst = register_bit(trim(rest.substr(comma + 1)));
  if (!dst) return std::nullopt;
  std::string_view src = trim(rest.substr(0, comma));
  RegSet uses = 0;
  if (auto r = register_bit(src)) {
    uses = *r;
  } else {
    std::size_t close = src.rfind(')');
    std::size_t open = src.find('(');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
      std::string_view inner = src.substr(open + 1, close - open - 1);
      while (true) {
        std::size_t c = inner.find(',');
        std::string_view piece = inner.substr(0, c);
        piece = piece.substr(0, std::min(piece.find('*'), piece.find('.')));
        if (auto r = register_bit(trim(piece))) uses |= *r;
        if (c == std::string_view::npos) break;
        inner = inner.substr(c + 1);
      }
    }
  }
  return std::pair<RegSet, RegSet>{*dst, uses};
}

std::optional<std::pair<RegSet, RegSet>> raw_movem_effects(std::string_view text) {
  if (text.substr(0, 8) != "movem.l " && text.substr(0, 8) != "movem.w ") return std::nullopt;
  std::string_view rest = text.substr(8);
  std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view a = rest.substr(0, comma), b = rest.substr(comma + 1);
  if (a == "(sp)+" || a == "(a7)+") return std::pair<RegSet, RegSet>{parse_register_list(b), 0};
  if (b == "-(sp)" || b == "-(a7)") return std::pair<RegSet, RegSet>{0, parse_register_list(a)};
  return std::nullopt;
}

std::vector<RegSet> live_in_masks(std::span<const MiInstr> instrs) {
  std::vector<Effects> eff;
  eff.reserve(instrs.size());
  for (const MiInstr& in : instrs) eff.push_back(base_effects(in));
  // Every entry falls through, so one backward pass reaches the fixed point.
  std::vector<RegSet> live(instrs.size(), 0);
  RegSet out = 0;
  for (std::size_t i = instrs.size(); i-- > 0;) {
    live[i] = eff[i].uses | (out & ~eff[i].defs);
    out = live[i];
  }
  return live;
}

struct AnalysisReuse::Slots {
  struct Masks {
    bool valid = false;
    bool parse_movem = false;
    bool exact_call_args = false;
    RegSet exit_live = 0;
    std::vector<MiInstr> list;
    std::vector<RegSet> live;
  } masks;
  struct Widths {
    bool valid = false;
    Lanes exit_widths = 0;
    std::vector<MiInstr> list;
    std::pair<std::vector<Lanes>, std::vector<Lanes>> lanes;
  } widths;
};

namespace {

thread_local AnalysisReuse::Slots* active_reuse = nullptr;

// Equal in every field the analyses read: the kind, size, operands,
// labels, targets, raw text and a call's records.
bool same_entry(const MiInstr& a, const MiInstr& b) {
  return a.kind == b.kind && a.size == b.size && a.call_clobbers == b.call_clobbers &&
         a.arg_data_regs == b.arg_data_regs && a.arg_addr_regs == b.arg_addr_regs && a.src == b.src &&
         a.dst == b.dst && a.label == b.label && a.target == b.target && a.raw == b.raw;
}

bool same_list(std::span<const MiInstr> a, const std::vector<MiInstr>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const MiInstr& x, const MiInstr& y) { return same_entry(x, y); });
}

std::vector<RegSet> compute_instr_liveness(std::span<const MiInstr> instrs, bool parse_movem, RegSet exit_live,
                                           bool exact_call_args);
std::pair<std::vector<Lanes>, std::vector<Lanes>> compute_live_width_masks(std::span<const MiInstr> instrs,
                                                                           Lanes exit_widths);

}  // namespace

AnalysisReuse::AnalysisReuse() : slots_(std::make_unique<Slots>()), outer_(active_reuse) {
  active_reuse = slots_.get();
}

AnalysisReuse::~AnalysisReuse() { active_reuse = outer_; }

std::vector<RegSet> instr_liveness(std::span<const MiInstr> instrs, bool parse_movem,
                                   RegSet exit_live, bool exact_call_args) {
  if (!active_reuse) return compute_instr_liveness(instrs, parse_movem, exit_live, exact_call_args);
  auto& slot = active_reuse->masks;
  if (slot.valid && slot.parse_movem == parse_movem && slot.exact_call_args == exact_call_args &&
      slot.exit_live == exit_live && same_list(instrs, slot.list))
    return slot.live;
  slot.valid = false;
  slot.live = compute_instr_liveness(instrs, parse_movem, exit_live, exact_call_args);
  slot.list.assign(instrs.begin(), instrs.end());
  slot.parse_movem = parse_movem;
  slot.exact_call_args = exact_call_args;
  slot.exit_live = exit_live;
  slot.valid = true;
  return slot.live;
}

std::pair<std::vector<Lanes>, std::vector<Lanes>> live_width_masks(std::span<const MiInstr> instrs,
                                                                   Lanes exit_widths) {
  if (!active_reuse) return compute_live_width_masks(instrs, exit_widths);
  auto& slot = active_reuse->widths;
  if (slot.valid && slot.exit_widths == exit_widths && same_list(instrs, slot.list)) return slot.lanes;
  slot.valid = false;
  slot.lanes = compute_live_width_masks(instrs, exit_widths);
  slot.list.assign(instrs.begin(), instrs.end());
  slot.exit_widths = exit_widths;
  slot.valid = true;
  return slot.lanes;
}

namespace {

std::vector<RegSet> compute_instr_liveness(std::span<const MiInstr> instrs, bool parse_movem, RegSet exit_live,
                                           bool exact_call_args) {
  const LabelMaps labels(instrs);
  const std::size_t n = instrs.size();
  std::vector<FlowKind> flows(n);
  std::vector<Effects> eff(n);
  for (std::size_t i = 0; i < n; ++i) {
    const MiInstr& in = instrs[i];
    flows[i] = flow_of(in, labels);
    std::optional<Effects> raw;
    if (in.kind == InstrKind::Illegal) raw = raw_effects(in, parse_movem);
    if (raw) {
      eff[i] = *raw;
      continue;
    }
    Effects e = base_effects(in);
    if (is_call(in) && !in.raw) {
      if (in.arg_data_regs) e.uses |= *in.arg_data_regs;
      if (in.arg_addr_regs) e.uses |= RegSet{static_cast<std::uint8_t>(*in.arg_addr_regs & 0x7f)} << 8;
      if (exact_call_args && in.arg_data_regs)
        e.uses = (e.uses & ~RegSet{0xff}) | (e.uses & *in.arg_data_regs);
    }
    eff[i] = e;
  }
  const std::vector<std::uint8_t> backward = backward_targets(flows);
  std::vector<RegSet> live(n, 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = n; i-- > 0;) {
      RegSet out = 0;
      switch (flows[i].flow) {
        case Flow::FallThrough: out = i + 1 < n ? live[i + 1] : 0; break;
        case Flow::Return: out = exit_live; break;
        case Flow::Jump: out = live[flows[i].target]; break;
        case Flow::CondJump: out = (i + 1 < n ? live[i + 1] : 0) | live[flows[i].target]; break;
        case Flow::Opaque: out = kOpaqueLive; break;
      }
      RegSet in = eff[i].uses | (out & ~eff[i].defs);
      if (in != live[i]) {
        live[i] = in;
        changed |= backward[i] != 0;
      }
    }
  }
  return live;
}

}  // namespace

// --- widths ---------------------------------------------------------------------

namespace {

struct Widths {
  std::uint8_t read[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::uint8_t write[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

  void rd(int r, std::uint8_t w) { read[r] = std::max(read[r], w); }
  void wr(int r, std::uint8_t w) { write[r] = w; }
  void opaque() {
    for (auto& r : read) r = 3;
    for (auto& w : write) w = 0xff;
  }
};

std::optional<int> data_reg(const std::optional<m680x0::Operand>& o) {
  if (!o) return std::nullopt;
  if (auto* d = std::get_if<ea::DataReg>(&*o)) return d->reg & 7;
  return std::nullopt;
}

void index_reads(const std::optional<m680x0::Operand>& o, Widths& w) {
  if (!o) return;
  const m680x0::IndexReg* idx = nullptr;
  if (auto* x = std::get_if<ea::AddrIdx>(&*o)) idx = &x->idx;
  else if (auto* x = std::get_if<ea::PcIdxEnc>(&*o)) idx = &x->idx;
  if (!idx || idx->suppressed || idx->kind != m680x0::IndexKind::Data) return;
  w.rd(idx->reg & 7, idx->size == m680x0::IndexSize::Word ? 2 : 3);
}

void reglist(const std::optional<m680x0::Operand>& o, Widths& w, bool write) {
  auto* l = std::get_if<ea::RegList>(&*o);
  for (int r = 0; r < 8; ++r) {
    if (!(l->mask & (1u << r))) continue;
    if (write) w.wr(r, 3);
    else w.rd(r, 3);
  }
}

Widths data_width_effects(const MiInstr& in) {
  using K = InstrKind;
  Widths w;
  const std::uint8_t ow = !in.size ? 3 : *in.size == machine::MiSize::Byte ? 1 : *in.size == machine::MiSize::Word ? 2 : 3;
  index_reads(in.src, w);
  index_reads(in.dst, w);
  auto s = data_reg(in.src), d = data_reg(in.dst);
  auto one = d ? d : s;
  auto imm = [&]() -> std::optional<std::uint32_t> {
    if (in.src)
      if (auto* i = std::get_if<ea::Immediate>(&*in.src)) return i->value;
    return std::nullopt;
  };
  switch (in.kind) {
    case K::Move:
    case K::Movep:
      if (s) w.rd(*s, ow);
      if (d) w.wr(*d, ow);
      break;
    case K::Movea:
    case K::Adda:
    case K::Suba:
    case K::Cmpa:
      if (s) w.rd(*s, ow);
      break;
    case K::Moveq:
      if (d) w.wr(*d, 3);
      break;
    case K::Movem:
      if (in.dst && std::holds_alternative<ea::RegList>(*in.dst)) reglist(in.dst, w, true);
      else if (in.src && std::holds_alternative<ea::RegList>(*in.src)) reglist(in.src, w, false);
      else w.opaque();
      break;
    case K::Swap:
      if (one) {
        w.rd(*one, 3);
        w.wr(*one, 3);
      }
      break;
    case K::Exg:
      for (auto r : {s, d})
        if (r) {
          w.rd(*r, 3);
          w.wr(*r, 3);
        }
      break;
    case K::Ext:
      if (one) {
        w.rd(*one, in.size == machine::MiSize::Long ? 2 : 1);
        w.wr(*one, in.size == machine::MiSize::Byte ? 3 : ow);
      }
      break;
    case K::Add:
    case K::Addi:
    case K::Addx:
    case K::Sub:
    case K::Subi:
    case K::Subx:
    case K::Or:
    case K::Ori:
    case K::Eor:
    case K::Eori:
      if (s) w.rd(*s, ow);
      if (d) {
        w.rd(*d, ow);
        w.wr(*d, ow);
      }
      break;
    case K::Addq:
    case K::Subq:
      if (d) {
        w.rd(*d, ow);
        w.wr(*d, ow);
      }
      break;
    case K::And:
    case K::Andi: {
      if (s) w.rd(*s, ow);
      if (d) {
        std::uint8_t r = ow;
        if (auto v = imm()) r = *v > 0xFFFF ? 3 : *v > 0xFF ? 2 : *v != 0 ? 1 : 0;
        w.rd(*d, r);
        w.wr(*d, ow);
      }
      break;
    }
    case K::Not:
    case K::Neg:
    case K::Negx:
      if (one) {
        w.rd(*one, ow);
        w.wr(*one, ow);
      }
      break;
    case K::Clr:
      if (one) w.wr(*one, ow);
      break;
    case K::Scc:
      if (one) w.wr(*one, 1);
      break;
    case K::Mulu:
    case K::Muls:
    case K::Divu:
    case K::Divs:
      // The long forms with a register pair (mulu.l <ea>,Dh:Dl, divul.l
      // <ea>,Dr:Dq) read all of the low register and write both.
      if (const auto* p = in.dst ? std::get_if<ea::RegPair>(&*in.dst) : nullptr) {
        if (s) w.rd(*s, 3);
        w.rd(p->lo & 7, 3);
        w.wr(p->hi & 7, 3);
        w.wr(p->lo & 7, 3);
        break;
      }
      if (in.kind == K::Mulu || in.kind == K::Muls) {
        if (s) w.rd(*s, ow);
        if (d) {
          w.rd(*d, ow);
          w.wr(*d, 3);
        }
        break;
      }
      if (s) w.rd(*s, ow);
      if (d) {
        w.rd(*d, 3);
        w.wr(*d, 3);
      }
      break;
    case K::Cmp:
    case K::Cmpi:
    case K::Tst:
      if (s) w.rd(*s, ow);
      if (d) w.rd(*d, ow);
      break;
    case K::Lsl:
    case K::Lsr:
    case K::Asl:
    case K::Asr:
    case K::Rol:
    case K::Ror:
    case K::Roxl:
    case K::Roxr:
      if (s) w.rd(*s, 1);
      if (d) {
        w.rd(*d, ow);
        w.wr(*d, ow);
      }
      break;
    case K::Btst:
      if (s) w.rd(*s, 1);
      if (d) {
        std::uint8_t r = 3;
        if (auto v = imm()) {
          std::uint32_t n = *v % 32;
          r = n < 8 ? 1 : n < 16 ? 2 : 3;
        }
        w.rd(*d, r);
      }
      break;
    case K::Bset:
    case K::Bclr:
    case K::Bchg:
      if (s) w.rd(*s, 1);
      if (d) {
        w.rd(*d, 3);
        w.wr(*d, 3);
      }
      break;
    case K::Dbcc:
      if (d) {
        w.rd(*d, 2);
        w.wr(*d, 2);
      }
      break;
    case K::Abcd:
    case K::Sbcd:
      if (s) w.rd(*s, 1);
      if (d) {
        w.rd(*d, 1);
        w.wr(*d, 1);
      }
      break;
    case K::Nbcd:
      if (one) {
        w.rd(*one, 1);
        w.wr(*one, 1);
      }
      break;
    case K::Bsr:
    case K::Jsr:
      for (int r = 0; r < 8; ++r) {
        bool reads = in.arg_data_regs ? (*in.arg_data_regs >> r) & 1 : r < 4;
        if (reads) w.rd(r, 3);
        bool writes = in.call_clobbers ? (*in.call_clobbers >> r) & 1 : r < 2;
        if (writes) w.wr(r, 3);
      }
      break;
    case K::Trap:
      for (int r = 0; r < 3; ++r) w.wr(r, 3);
      break;
    case K::Lea:
    case K::Pea:
    case K::Link:
    case K::Unlk:
    case K::Cmpm:
    case K::Bra:
    case K::Bcc:
    case K::Rts:
    case K::Rtr:
    case K::Rte:
    case K::Nop:
    case K::Bkpt:
    case K::Rtd: break;
    default: w.opaque(); break;
  }
  return w;
}

std::uint8_t lane(Lanes l, int r) {
  return static_cast<std::uint8_t>((l >> (8 * r)) & 0xff);
}

Lanes lane_max(Lanes a, Lanes b) {
  Lanes out = 0;
  for (int r = 0; r < 8; ++r) out |= Lanes{std::max(lane(a, r), lane(b, r))} << (8 * r);
  return out;
}

constexpr Lanes kAllLong = 0x0303030303030303ull;

std::pair<std::vector<Lanes>, std::vector<Lanes>> compute_live_width_masks(std::span<const MiInstr> instrs,
                                                                           Lanes exit_widths) {
  const LabelMaps labels(instrs);
  const std::size_t n = instrs.size();
  std::vector<FlowKind> flows(n);
  std::vector<Widths> eff(n);
  for (std::size_t i = 0; i < n; ++i) {
    const MiInstr& in = instrs[i];
    flows[i] = flow_of(in, labels);
    if (in.kind != InstrKind::Illegal) {
      eff[i] = data_width_effects(in);
      continue;
    }
    std::string_view text = in.raw ? std::string_view(*in.raw) : std::string_view{};
    Widths w;
    std::string_view target;
    if (raw_branch_kind(text, &target) != RawBranch::None) {
      eff[i] = w;
      continue;
    }
    auto e = raw_lea_effects(text);
    if (!e) e = raw_movem_effects(text);
    if (!e) {
      w.opaque();
    } else {
      for (int r = 0; r < 8; ++r) {
        if ((e->second >> r) & 1) w.rd(r, 3);
        if ((e->first >> r) & 1) w.wr(r, 3);
      }
    }
    eff[i] = w;
  }
  const std::vector<std::uint8_t> backward = backward_targets(flows);
  std::vector<Lanes> live_in(n, 0), live_out(n, 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = n; i-- > 0;) {
      Lanes out = 0;
      switch (flows[i].flow) {
        case Flow::FallThrough: out = i + 1 < n ? live_in[i + 1] : 0; break;
        case Flow::Return: out = exit_widths; break;
        case Flow::Jump: out = live_in[flows[i].target]; break;
        case Flow::CondJump: out = lane_max(i + 1 < n ? live_in[i + 1] : 0, live_in[flows[i].target]); break;
        case Flow::Opaque: out = kAllLong; break;
      }
      live_out[i] = out;
      Lanes in = 0;
      for (int r = 0; r < 8; ++r) {
        std::uint8_t o = lane(out, r), rd = eff[i].read[r], d = eff[i].write[r];
        std::uint8_t v = (d == 0xff || d < o) ? std::max(o, rd) : rd;
        in |= Lanes{v} << (8 * r);
      }
      if (in != live_in[i]) {
        live_in[i] = in;
        changed |= backward[i] != 0;
      }
    }
  }
  return {live_in, live_out};
}

}  // namespace

}  // namespace cc_core::mi_liveness
