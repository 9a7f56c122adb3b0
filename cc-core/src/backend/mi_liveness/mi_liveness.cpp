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
#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>

#include "cc-core/ir/ir.hpp"

namespace cc_core::mi_liveness {

namespace analysis {
struct Effects;
struct FlowKind;
struct EntryFacts;
struct FlowTable;
enum class Flow : std::uint8_t;
}  // namespace analysis
using analysis::Effects;
using analysis::EntryFacts;
using analysis::Flow;
using analysis::FlowKind;
using analysis::FlowTable;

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

}  // namespace

// Kept by the reuse slots, so not local to this file.
namespace analysis {

struct Effects {
  RegSet defs = 0;
  RegSet uses = 0;
};

}  // namespace analysis

namespace {


// Steps A1 to A3: the kind's own effects, refined by a call's argument and
// clobber sets.
Effects base_effects(const MiInstr& in) {
  if (in.kind == InstrKind::Nop && in.label) return {};
  if (in.kind == InstrKind::Illegal && in.declared) return {in.declared->writes, in.declared->reads};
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

}  // namespace

namespace analysis {

enum class Flow : std::uint8_t { FallThrough, Return, Jump, CondJump, Opaque };

struct FlowKind {
  Flow flow = Flow::FallThrough;
  std::size_t target = 0;
};

}  // namespace analysis

namespace {


// The first position defining each label text. Block labels (".bb<n>")
// are kept by number, so that neither building the table nor looking a
// branch up makes text; every other label is kept by its text. A text that
// reads as a block label is looked up in both, and the earlier position
// wins, as one table of texts would answer.
class LabelIndex {
 public:
  explicit LabelIndex(std::span<const MiInstr> instrs) {
    std::string text;
    for (std::size_t i = 0; i < instrs.size(); ++i) {
      const auto& label = instrs[i].label;
      if (!label) continue;
      any_ = true;
      if (label->kind == machine::MachineSymbol::Kind::Local) {
        blocks_.try_emplace(label->number, i);
        continue;
      }
      text.clear();
      machine::append_symbol(text, *label);
      texts_have_block_form_ |= block_number(text).has_value();
      texts_.try_emplace(text, i);
    }
  }
  bool empty() const { return !any_; }
  std::optional<std::size_t> find(const machine::MachineSymbol& s) const {
    if (s.kind != machine::MachineSymbol::Kind::Local) {
      if (s.has_name()) return find(std::string_view(s.name));
      return find(std::string_view(machine::fmt_symbol(s)));
    }
    std::optional<std::size_t> at;
    if (auto it = blocks_.find(s.number); it != blocks_.end()) at = it->second;
    if (texts_have_block_form_) at = earlier(at, in_texts(machine::fmt_symbol(s)));
    return at;
  }
  std::optional<std::size_t> find(std::string_view text) const {
    std::optional<std::size_t> at = in_texts(text);
    if (auto n = block_number(text))
      if (auto it = blocks_.find(*n); it != blocks_.end()) at = earlier(at, it->second);
    return at;
  }

 private:
  // The number n of a text written exactly as block label n is.
  static std::optional<std::uint32_t> block_number(std::string_view t) {
    if (t.size() < 4 || t.size() > 13 || !t.starts_with(".bb")) return std::nullopt;
    t.remove_prefix(3);
    if (t.size() > 1 && t[0] == '0') return std::nullopt;
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
    return v;
  }
  static std::optional<std::size_t> earlier(std::optional<std::size_t> a, std::optional<std::size_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
  }
  std::optional<std::size_t> in_texts(std::string_view text) const {
    if (texts_.empty()) return std::nullopt;
    auto it = texts_.find(std::string(text));
    if (it == texts_.end()) return std::nullopt;
    return it->second;
  }

  HashMap<std::uint32_t, std::size_t> blocks_;
  HashMap<std::string, std::size_t> texts_;
  bool texts_have_block_form_ = false;
  bool any_ = false;
};

FlowKind flow_of(const MiInstr& in, const LabelIndex& labels) {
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
      if (!in.target || labels.empty()) return {Flow::Opaque, 0};
      auto t = labels.find(*in.target);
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

namespace {

}  // namespace

namespace analysis {

// What an entry contributes whatever the analysis is asked: its kind's own
// effects and, for a raw line, the effects read from its text without and
// with register saves.
struct EntryFacts {
  Effects base;
  std::optional<Effects> raw_plain, raw_movem;
};

}  // namespace analysis

namespace {


EntryFacts entry_facts(const MiInstr& in) {
  EntryFacts f;
  f.base = base_effects(in);
  if (in.kind == InstrKind::Illegal) {
    f.raw_plain = raw_effects(in, false);
    f.raw_movem = f.raw_plain;
    if (!f.raw_movem)
      if (auto e = raw_movem_effects(in.raw ? std::string_view(*in.raw) : std::string_view{}))
        f.raw_movem = Effects{e->first, e->second};
  }
  return f;
}

// Steps B and C: a recognised raw line's effects, else the kind's, with a
// call's argument records.
Effects entry_effects(const MiInstr& in, const EntryFacts& f, bool parse_movem, bool exact_call_args) {
  if (in.kind == InstrKind::Illegal) {
    const auto& raw = parse_movem ? f.raw_movem : f.raw_plain;
    if (raw) return *raw;
  }
  Effects e = f.base;
  if (is_call(in) && !in.raw) {
    if (in.arg_data_regs) e.uses |= *in.arg_data_regs;
    if (in.arg_addr_regs) e.uses |= RegSet{static_cast<std::uint8_t>(*in.arg_addr_regs & 0x7f)} << 8;
    if (exact_call_args && in.arg_data_regs) e.uses = (e.uses & ~RegSet{0xff}) | (e.uses & *in.arg_data_regs);
  }
  return e;
}

std::vector<EntryFacts> all_facts(std::span<const MiInstr> instrs) {
  std::vector<EntryFacts> out;
  out.reserve(instrs.size());
  for (const MiInstr& in : instrs) out.push_back(entry_facts(in));
  return out;
}

}  // namespace

namespace analysis {

// Where control goes from each entry, and which positions a branch reaches
// backwards.
struct FlowTable {
  std::vector<FlowKind> flows;
  std::vector<std::uint8_t> backward;
};

}  // namespace analysis

namespace {


FlowTable flow_table(std::span<const MiInstr> instrs) {
  const LabelIndex labels(instrs);
  FlowTable t;
  t.flows.resize(instrs.size());
  for (std::size_t i = 0; i < instrs.size(); ++i) t.flows[i] = flow_of(instrs[i], labels);
  t.backward = backward_targets(t.flows);
  return t;
}

std::vector<RegSet> solve_masks(std::span<const MiInstr> instrs, std::span<const EntryFacts> facts,
                                const FlowTable& table, bool parse_movem, RegSet exit_live, bool exact_call_args) {
  const std::size_t n = instrs.size();
  std::vector<Effects> eff(n);
  for (std::size_t i = 0; i < n; ++i) eff[i] = entry_effects(instrs[i], facts[i], parse_movem, exact_call_args);
  const std::vector<FlowKind>& flows = table.flows;
  const std::vector<std::uint8_t>& backward = table.backward;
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

std::pair<std::vector<Lanes>, std::vector<Lanes>> compute_live_width_masks(std::span<const MiInstr> instrs,
                                                                           const FlowTable& table,
                                                                           Lanes exit_widths);

}  // namespace

// The list last analysed, what its entries contribute and where its
// control goes, kept in step with the list asked about: only the facts of
// entries that are new to it are worked out again. The answers given for
// the list, one per set of arguments, go whenever it changes.
struct KeptAnalyses::Slots {
  // The journal the list's edits are reported to, if any.
  const EditJournal* journal = nullptr;
  bool valid = false;
  // Whether `list` holds a copy of the list analysed. A kept state made
  // while the edits are tracked keeps none: it follows the reports, and
  // starts afresh when they fall short.
  bool copied = true;
  std::vector<MiInstr> list;
  std::vector<EntryFacts> facts;
  // Without the copy, whether each entry analysed was flow-neutral.
  std::vector<std::uint8_t> neutral;
  FlowTable flows;
  struct Masks {
    bool parse_movem = false;
    bool exact_call_args = false;
    RegSet exit_live = 0;
    std::vector<RegSet> live;
  };
  std::vector<Masks> masks;
  struct Widths {
    Lanes exit_widths = 0;
    std::pair<std::vector<Lanes>, std::vector<Lanes>> lanes;
  };
  std::vector<Widths> widths;
  // Where the edit journal stood when the list above was last brought up
  // to date.
  EditMark mark;
  // Room for the records read and the positions they touched, reused from
  // one bringing up to date to the next.
  std::vector<EditRecord> records;
  std::vector<std::size_t> rewritten;
};

namespace {

std::atomic<bool> checks_on{false};
std::atomic<std::size_t> check_failures{0};

// Past this many records in one epoch the consumers compare instead.
constexpr std::size_t kMaxRecords = 1u << 16;

// Equal in every field the analyses read: the kind, size, operands,
// labels, targets, raw text and a call's records.
bool same_entry(const MiInstr& a, const MiInstr& b) {
  if (a.kind != b.kind || a.size != b.size) return false;
  if (a.src != b.src || a.dst != b.dst) return false;
  if (static_cast<bool>(a.label) != static_cast<bool>(b.label) ||
      static_cast<bool>(a.target) != static_cast<bool>(b.target) ||
      static_cast<bool>(a.raw) != static_cast<bool>(b.raw))
    return false;
  if (a.call_clobbers != b.call_clobbers || a.arg_data_regs != b.arg_data_regs ||
      a.arg_addr_regs != b.arg_addr_regs)
    return false;
  if (a.label && !(*a.label == *b.label)) return false;
  if (a.target && !(*a.target == *b.target)) return false;
  return !a.raw || *a.raw == *b.raw;
}

// How far ahead in the stored list an entry of the new one is looked for:
// rule passes delete a few entries at a time between changes.
constexpr std::size_t kLookAhead = 4;

// An entry whose control falls through and which defines no label: where
// only such entries change, no flow of the list changes.
bool flow_neutral(const MiInstr& in) {
  if (in.label) return false;
  switch (in.kind) {
    case InstrKind::Rts:
    case InstrKind::Rtr:
    case InstrKind::Rte:
    case InstrKind::Rtd:
    case InstrKind::Bra:
    case InstrKind::Jmp:
    case InstrKind::Bcc:
    case InstrKind::Dbcc:
    case InstrKind::Illegal: return false;
    default: return true;
  }
}

// A list as long as the stored one whose entries changed only in place (a
// rule rewrote operands or replaced one instruction by another): the
// changed entries are overwritten where they stand, and the flows are kept
// when every changed entry, before and after, is flow-neutral. False, with
// nothing touched, when the changes look like a shift (an entry inserted
// and another deleted), which the general repair pairs better.
bool repair_in_place(KeptAnalyses::Slots& s, std::span<const MiInstr> instrs, std::size_t head,
                     std::size_t end);

bool same_effects(const Effects& a, const Effects& b) { return a.defs == b.defs && a.uses == b.uses; }
bool same_effects(const std::optional<Effects>& a, const std::optional<Effects>& b) {
  return a.has_value() == b.has_value() && (!a || same_effects(*a, *b));
}
bool same_facts(const EntryFacts& a, const EntryFacts& b) {
  return same_effects(a.base, b.base) && same_effects(a.raw_plain, b.raw_plain) &&
         same_effects(a.raw_movem, b.raw_movem);
}
bool same_flows(const FlowTable& a, const FlowTable& b) {
  if (a.flows.size() != b.flows.size() || a.backward != b.backward) return false;
  for (std::size_t i = 0; i < a.flows.size(); ++i)
    if (a.flows[i].flow != b.flows[i].flow || a.flows[i].target != b.flows[i].target) return false;
  return true;
}

// Drops the entries at `gone` (increasing, non-empty) from `v`, the rest
// moving down in order.
template <class T>
void drop_positions_from(std::vector<T>& v, const std::vector<std::size_t>& gone) {
  std::size_t kept = gone.front(), next = 0;
  for (std::size_t i = gone.front(); i < v.size(); ++i) {
    if (next < gone.size() && gone[next] == i) {
      ++next;
      continue;
    }
    v[kept++] = std::move(v[i]);
  }
  if (kept < v.size()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(kept), v.end());
}

// The same positions dropped from each of the parallel vectors named.
template <class... V>
void drop_positions(const std::vector<std::size_t>& gone, V&... vs) {
  (drop_positions_from(vs, gone), ...);
}

// The facts and flows of `instrs` worked out afresh, with no copy of the
// list kept: from here on the reported edits alone bring them up to date.
void analyse_uncopied(KeptAnalyses::Slots& s, std::span<const MiInstr> instrs) {
  s.list.clear();
  s.copied = false;
  s.facts = all_facts(instrs);
  s.neutral.resize(instrs.size());
  for (std::size_t i = 0; i < instrs.size(); ++i) s.neutral[i] = flow_neutral(instrs[i]) ? 1 : 0;
  s.flows = flow_table(instrs);
  s.masks.clear();
  s.widths.clear();
  s.valid = true;
}

// `repair_reported` for a kept state without the copy: every entry
// reported rewritten or inserted is worked out again. With the checks on,
// the facts and flows are compared with fresh ones.
bool repair_uncopied(KeptAnalyses::Slots& s, std::span<const MiInstr> instrs,
                     const std::vector<EditRecord>& records) {
  bool changed = false, flows_kept = true;
  std::vector<std::size_t>& rewritten = s.rewritten;
  touched_positions(records, rewritten);
  for (const EditRecord& r : records) {
    if (r.removed) {
      const auto& gone = *r.removed;
      if (gone.empty()) continue;
      drop_positions(gone, s.facts, s.neutral);
      changed = true;
      flows_kept = false;
    } else if (r.inserted) {
      const auto& added = *r.inserted;
      if (added.empty()) continue;
      const std::size_t n = s.facts.size() + added.size();
      s.facts.resize(n);
      s.neutral.resize(n);
      std::size_t from = n - added.size(), next = added.size();
      for (std::size_t i = n; i-- > added.front();) {
        if (next > 0 && added[next - 1] == i) {
          --next;
          continue;
        }
        --from;
        s.facts[i] = s.facts[from];
        s.neutral[i] = s.neutral[from];
      }
      changed = true;
      flows_kept = false;
    }
  }
  for (const std::size_t i : rewritten) {
    if (i >= instrs.size()) continue;
    const bool neutral = flow_neutral(instrs[i]);
    flows_kept = flows_kept && neutral && s.neutral[i];
    s.facts[i] = entry_facts(instrs[i]);
    s.neutral[i] = neutral ? 1 : 0;
    changed = true;
  }
  if (changed) {
    if (!flows_kept) s.flows = flow_table(instrs);
    s.masks.clear();
    s.widths.clear();
  }
  if (checks_on.load(std::memory_order_relaxed)) {
    bool same = s.facts.size() == instrs.size();
    for (std::size_t i = 0; same && i < instrs.size(); ++i)
      same = same_facts(s.facts[i], entry_facts(instrs[i])) && (s.neutral[i] != 0) == flow_neutral(instrs[i]);
    if (same) same = same_flows(s.flows, flow_table(instrs));
    if (!same) {
      count_edit_check_failure();
      return false;
    }
  }
  return true;
}

// The kept copy and facts made to follow the reported edits: a rewritten
// entry is worked out again where it differs from the kept copy, removed
// entries go from both. False, with the kept state still consistent with
// some earlier list, when the checks find a change nobody reported.
bool repair_reported(KeptAnalyses::Slots& s, std::span<const MiInstr> instrs,
                     const std::vector<EditRecord>& records) {
  bool changed = false, flows_kept = true;
  // Where the entries rewritten or inserted stand in the list asked about.
  std::vector<std::size_t>& rewritten = s.rewritten;
  touched_positions(records, rewritten);
  for (const EditRecord& r : records) {
    if (r.removed) {
      const auto& gone = *r.removed;
      if (gone.empty()) continue;
      drop_positions(gone, s.list, s.facts);
      changed = true;
      flows_kept = false;
    } else if (r.inserted) {
      // The new entries stand blank until the rewritten ones are copied
      // below; an inserted entry removed later is never looked at.
      const auto& added = *r.inserted;
      if (added.empty()) continue;
      const std::size_t n = s.list.size() + added.size();
      s.list.resize(n);
      s.facts.resize(n);
      std::size_t from = n - added.size(), next = added.size();
      for (std::size_t i = n; i-- > added.front();) {
        if (next > 0 && added[next - 1] == i) {
          --next;
          s.list[i] = MiInstr{};
          s.facts[i] = entry_facts(s.list[i]);
          continue;
        }
        --from;
        s.list[i] = std::move(s.list[from]);
        s.facts[i] = s.facts[from];
      }
      changed = true;
      flows_kept = false;
    }
  }
  for (const std::size_t i : rewritten) {
    if (i >= instrs.size() || same_entry(instrs[i], s.list[i])) continue;
    flows_kept = flows_kept && flow_neutral(instrs[i]) && flow_neutral(s.list[i]);
    s.list[i] = instrs[i];
    s.facts[i] = entry_facts(instrs[i]);
    changed = true;
  }
  if (changed) {
    if (!flows_kept) s.flows = flow_table(instrs);
    s.masks.clear();
    s.widths.clear();
  }
  if (checks_on.load(std::memory_order_relaxed)) {
    bool same = s.list.size() == instrs.size();
    for (std::size_t i = 0; same && i < instrs.size(); ++i) same = same_entry(instrs[i], s.list[i]);
    if (!same) {
      count_edit_check_failure();
      return false;
    }
  }
  return true;
}

void compare_and_repair(KeptAnalyses::Slots& s, std::span<const MiInstr> instrs);

// Whether the journal's records since the kept mark account for the
// changes that made `instrs`, the records then in `s.records`.
bool reported(KeptAnalyses::Slots& s, std::span<const MiInstr> instrs) {
  return s.journal && s.journal->edits_since(s.mark, instrs, s.records);
}

void bring_up_to_date(KeptAnalyses::Slots& s, std::span<const MiInstr> instrs) {
  if (s.valid && !s.copied) {
    if (!(reported(s, instrs) && repair_uncopied(s, instrs, s.records))) analyse_uncopied(s, instrs);
  } else if (!s.valid && s.journal && s.journal->tracking()) {
    analyse_uncopied(s, instrs);
  } else if (!(s.valid && reported(s, instrs) && repair_reported(s, instrs, s.records))) {
    compare_and_repair(s, instrs);
  }
  s.mark = s.journal ? s.journal->mark(instrs) : EditMark{};
}

void compare_and_repair(KeptAnalyses::Slots& s, std::span<const MiInstr> instrs) {
  const std::size_t n = instrs.size();
  const std::size_t m = s.valid ? s.list.size() : 0;
  const std::size_t common = std::min(n, m);
  std::size_t head = 0;
  while (head < common && same_entry(instrs[head], s.list[head])) ++head;
  if (s.valid && head == n && n == m) return;
  std::size_t tail = 0;
  while (tail < common - head && same_entry(instrs[n - 1 - tail], s.list[m - 1 - tail])) ++tail;
  if (s.valid && n == m && repair_in_place(s, instrs, head, n - tail)) return;
  if (!s.valid) {
    s.list.clear();
    s.facts.clear();
  }
  s.valid = false;
  // Between the common head and tail, each new entry takes the stored copy
  // and facts of an equal stored entry a few places on, when there is one;
  // the others are copied and worked out afresh. Any pairing is right, as
  // an entry's facts follow from the entry alone.
  const std::size_t old_end = m - tail;
  std::vector<MiInstr> list;
  std::vector<EntryFacts> facts;
  const auto pair_middle = [&] {
    std::size_t j = head;
    for (std::size_t i = head; i < n - tail; ++i) {
      std::size_t d = 0;
      while (d < kLookAhead && j + d < old_end && !same_entry(instrs[i], s.list[j + d])) ++d;
      if (d < kLookAhead && j + d < old_end) {
        j += d;
        list.push_back(std::move(s.list[j]));
        facts.push_back(s.facts[j]);
        ++j;
        continue;
      }
      list.push_back(instrs[i]);
      facts.push_back(entry_facts(instrs[i]));
    }
  };
  if (m != 0 && tail <= head) {
    // The head stays where it is and the middle is put in place of the
    // stored one: the tail, the shorter end, moves.
    list.reserve(n - tail - head);
    facts.reserve(n - tail - head);
    pair_middle();
    const auto at = static_cast<std::ptrdiff_t>(head), end = static_cast<std::ptrdiff_t>(old_end);
    s.list.erase(s.list.begin() + at, s.list.begin() + end);
    s.list.insert(s.list.begin() + at, std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    s.facts.erase(s.facts.begin() + at, s.facts.begin() + end);
    s.facts.insert(s.facts.begin() + at, facts.begin(), facts.end());
  } else {
    list.reserve(n);
    facts.reserve(n);
    for (std::size_t j = 0; j < head; ++j) {
      list.push_back(std::move(s.list[j]));
      facts.push_back(s.facts[j]);
    }
    pair_middle();
    for (std::size_t k = old_end; k < m; ++k) {
      list.push_back(std::move(s.list[k]));
      facts.push_back(s.facts[k]);
    }
    s.list = std::move(list);
    s.facts = std::move(facts);
  }
  s.flows = flow_table(instrs);
  s.masks.clear();
  s.widths.clear();
  s.valid = true;
}

bool repair_in_place(KeptAnalyses::Slots& s, std::span<const MiInstr> instrs, std::size_t head,
                     std::size_t end) {
  // A run of changed entries longer than the look-ahead is read as a shift.
  std::vector<std::size_t> changed;
  std::size_t run = 0;
  for (std::size_t i = head; i < end; ++i) {
    if (same_entry(instrs[i], s.list[i])) {
      run = 0;
      continue;
    }
    if (++run > 2 * kLookAhead) return false;
    changed.push_back(i);
  }
  bool flows_kept = true;
  for (const std::size_t i : changed) {
    flows_kept = flows_kept && flow_neutral(instrs[i]) && flow_neutral(s.list[i]);
    s.list[i] = instrs[i];
    s.facts[i] = entry_facts(instrs[i]);
  }
  if (!flows_kept) s.flows = flow_table(instrs);
  s.masks.clear();
  s.widths.clear();
  return true;
}

}  // namespace

EditJournal::EditJournal() = default;
EditJournal::~EditJournal() = default;

void EditJournal::end_epoch() {
  ++epoch_;
  records_.clear();
  positions_.clear();
}

void EditJournal::note_rewritten(std::size_t pos) {
  if (!tracking_) return;
  if (records_.size() >= kMaxRecords) end_epoch();
  else records_.push_back({pos, nullptr});
}

void EditJournal::note_removed(std::vector<std::size_t> positions) {
  if (!tracking_) return;
  if (records_.size() >= kMaxRecords) {
    end_epoch();
    return;
  }
  positions_.push_back(std::make_unique<std::vector<std::size_t>>(std::move(positions)));
  records_.push_back({0, positions_.back().get()});
}

void EditJournal::note_inserted(std::vector<std::size_t> positions) {
  if (!tracking_) return;
  if (records_.size() >= kMaxRecords) {
    end_epoch();
    return;
  }
  positions_.push_back(std::make_unique<std::vector<std::size_t>>(std::move(positions)));
  records_.push_back({0, nullptr, positions_.back().get()});
}

std::optional<std::size_t> position_after(const EditRecord& record, std::size_t pos) {
  if (record.removed) {
    const auto& gone = *record.removed;
    const auto at = std::lower_bound(gone.begin(), gone.end(), pos);
    if (at != gone.end() && *at == pos) return std::nullopt;
    return pos - static_cast<std::size_t>(at - gone.begin());
  }
  if (record.inserted) {
    // The k-th new entry stands at added[k]; an earlier entry moves past
    // every new one whose position less its index is at most its own.
    const auto& added = *record.inserted;
    std::size_t lo = 0, hi = added.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (added[mid] - mid <= pos) lo = mid + 1;
      else hi = mid;
    }
    return pos + lo;
  }
  return pos;
}

void touched_positions(const std::vector<EditRecord>& records, std::vector<std::size_t>& out) {
  out.clear();
  for (const EditRecord& r : records) {
    if (r.removed || r.inserted) {
      std::size_t kept = 0;
      for (const std::size_t p : out)
        if (const auto q = position_after(r, p)) out[kept++] = *q;
      out.resize(kept);
      if (r.inserted) out.insert(out.end(), r.inserted->begin(), r.inserted->end());
      continue;
    }
    out.push_back(r.pos);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void EditJournal::note_reshaped() {
  if (tracking_) end_epoch();
}

EditMark EditJournal::mark(std::span<const MiInstr> list) const {
  if (!tracking_) return {};
  return {epoch_, records_.size(), list.data(), list.size()};
}

bool EditJournal::edits_since(const EditMark& mark, std::span<const MiInstr> list,
                              std::vector<EditRecord>& out) const {
  if (!tracking_ || mark.epoch != epoch_ || mark.list != list.data()) return false;
  out.assign(records_.begin() + static_cast<std::ptrdiff_t>(mark.records), records_.end());
  // The sizes must agree: every removal names positions of the list as it
  // stood, and what is left is the list asked about.
  std::size_t size = mark.size;
  for (const EditRecord& r : out) {
    if (r.inserted) {
      size += r.inserted->size();
      if (!r.inserted->empty() && r.inserted->back() >= size) return false;
      continue;
    }
    if (!r.removed) {
      if (r.pos >= size) return false;
      continue;
    }
    if (!r.removed->empty() && r.removed->back() >= size) return false;
    size -= r.removed->size();
  }
  return size == list.size();
}

const std::vector<std::size_t>* EditJournal::touched_since(const EditMark& mark, std::span<const MiInstr> list) {
  if (!edits_since(mark, list, since_)) return nullptr;
  touched_positions(since_, touched_);
  for (const std::size_t i : touched_)
    if (i >= list.size()) return nullptr;
  return &touched_;
}

TrackedEdits::TrackedEdits(EditJournal& journal) : journal_(journal), outer_(journal.tracking_) {
  journal_.tracking_ = true;
  journal_.end_epoch();
}

TrackedEdits::~TrackedEdits() {
  journal_.tracking_ = outer_;
  journal_.end_epoch();
}

void set_edit_checks(bool on) { checks_on.store(on, std::memory_order_relaxed); }
std::size_t edit_check_failures() { return check_failures.load(std::memory_order_relaxed); }
std::size_t take_edit_check_failures() { return check_failures.exchange(0, std::memory_order_relaxed); }
void count_edit_check_failure() { check_failures.fetch_add(1, std::memory_order_relaxed); }
bool edit_checks() { return checks_on.load(std::memory_order_relaxed); }

KeptAnalyses::KeptAnalyses(const EditJournal* journal) : slots_(std::make_unique<Slots>()) {
  slots_->journal = journal;
}

KeptAnalyses::~KeptAnalyses() = default;

std::vector<RegSet> instr_liveness(std::span<const MiInstr> instrs, bool parse_movem, RegSet exit_live,
                                   bool exact_call_args, KeptAnalyses* kept) {
  if (!kept)
    return solve_masks(instrs, all_facts(instrs), flow_table(instrs), parse_movem, exit_live, exact_call_args);
  auto& s = kept->slots();
  bring_up_to_date(s, instrs);
  for (const auto& m : s.masks)
    if (m.parse_movem == parse_movem && m.exact_call_args == exact_call_args && m.exit_live == exit_live)
      return m.live;
  auto live = solve_masks(instrs, s.facts, s.flows, parse_movem, exit_live, exact_call_args);
  s.masks.push_back({parse_movem, exact_call_args, exit_live, live});
  return live;
}

KindEffects kind_effects(const MiInstr& in) {
  const Effects e = base_effects(in);
  return {e.defs, e.uses};
}

EntryEffects::EntryEffects(std::span<const MiInstr> list, KeptAnalyses* kept) {
  table_.reserve(list.size());
  // The kept analysis is used only once it has looked at a list: making
  // it here would copy the whole list for one table.
  if (kept && kept->slots().valid) {
    auto& s = kept->slots();
    bring_up_to_date(s, list);
    bool same = s.facts.size() == list.size();
    if (same && checks_on.load(std::memory_order_relaxed)) {
      for (std::size_t i = 0; same && i < list.size(); ++i) {
        const Effects fresh = base_effects(list[i]);
        same = fresh.defs == s.facts[i].base.defs && fresh.uses == s.facts[i].base.uses;
      }
      if (!same) count_edit_check_failure();
    }
    if (same) {
      for (const EntryFacts& f : s.facts) table_.push_back({f.base.defs, f.base.uses});
      kept_ = true;
      return;
    }
  }
  for (const MiInstr& in : list) {
    const Effects e = base_effects(in);
    table_.push_back({e.defs, e.uses});
  }
}

std::pair<std::vector<Lanes>, std::vector<Lanes>> live_width_masks(std::span<const MiInstr> instrs,
                                                                   Lanes exit_widths, KeptAnalyses* kept) {
  if (!kept) return compute_live_width_masks(instrs, flow_table(instrs), exit_widths);
  auto& s = kept->slots();
  bring_up_to_date(s, instrs);
  for (const auto& w : s.widths)
    if (w.exit_widths == exit_widths) return w.lanes;
  auto lanes = compute_live_width_masks(instrs, s.flows, exit_widths);
  s.widths.push_back({exit_widths, lanes});
  return lanes;
}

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

// Lanes of at most 0x7F each: the bytes of `a` greater than those of `b`
// are 0xFF in the answer, the others 0. Adding 0x7F to a byte and taking
// the other away neither carries nor borrows into the next byte.
constexpr Lanes kLaneLow = 0x0101010101010101ull;
constexpr Lanes kLaneHalf = 0x7F7F7F7F7F7F7F7Full;
// Eight bytes, byte k for Dk.
Lanes as_lanes(const std::uint8_t (&bytes)[8]) {
  if constexpr (std::endian::native == std::endian::little) {
    Lanes l;
    std::memcpy(&l, bytes, sizeof l);
    return l;
  }
  Lanes l = 0;
  for (int r = 0; r < 8; ++r) l |= Lanes{bytes[r]} << (8 * r);
  return l;
}
Lanes lanes_greater(Lanes a, Lanes b) { return (((a + kLaneHalf) - b) >> 7 & kLaneLow) * 0xFF; }
Lanes small_lane_max(Lanes a, Lanes b) {
  const Lanes m = lanes_greater(a, b);
  return (a & m) | (b & ~m);
}

constexpr Lanes kAllLong = 0x0303030303030303ull;

std::pair<std::vector<Lanes>, std::vector<Lanes>> compute_live_width_masks(std::span<const MiInstr> instrs,
                                                                           const FlowTable& table,
                                                                           Lanes exit_widths) {
  const std::size_t n = instrs.size();
  const std::vector<FlowKind>& flows = table.flows;
  std::vector<Widths> eff(n);
  for (std::size_t i = 0; i < n; ++i) {
    const MiInstr& in = instrs[i];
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
  const std::vector<std::uint8_t>& backward = table.backward;
  // Each entry's read widths as lanes, and its write widths with a lane it
  // does not write at 0: a lane live at o after the entry is live before
  // it at the larger of its read width and, when the write is narrower
  // than o (an unwritten lane always is, unless o is 0 too), o.
  struct LaneEffects {
    Lanes read = 0, write = 0;
    bool passes = false;
  };
  std::vector<LaneEffects> lanes(n);
  Lanes widths = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Lanes read = as_lanes(eff[i].read), write = as_lanes(eff[i].write);
    // The bytes of 0xFF (not written) become 0: with their top bit set and
    // the seven below all ones, adding one to those seven reaches the top.
    const Lanes unwritten = ((((write & kLaneHalf) + kLaneLow) & write) >> 7 & kLaneLow) * 0xFF;
    lanes[i] = {read, write & ~unwritten, read == 0 && unwritten == ~Lanes{0}};
    widths |= lanes[i].read | lanes[i].write;
  }
  // The lane-wise comparisons hold while no lane has its top bit set:
  // widths of the callers' exit lanes past 3, or an entry's read or write
  // width past 0x7F, take the lane-by-lane road.
  const bool small = (exit_widths & ~kAllLong) == 0 && (widths & ~kLaneHalf) == 0;
  std::vector<Lanes> live_in(n, 0), live_out(n, 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = n; i-- > 0;) {
      Lanes out = 0;
      switch (flows[i].flow) {
        case Flow::FallThrough: out = i + 1 < n ? live_in[i + 1] : 0; break;
        case Flow::Return: out = exit_widths; break;
        case Flow::Jump: out = live_in[flows[i].target]; break;
        case Flow::CondJump: {
          const Lanes next = i + 1 < n ? live_in[i + 1] : 0, there = live_in[flows[i].target];
          out = small ? small_lane_max(next, there) : lane_max(next, there);
          break;
        }
        case Flow::Opaque: out = kAllLong; break;
      }
      live_out[i] = out;
      // An entry that neither reads nor writes a data register passes the
      // widths through.
      Lanes in = 0;
      if (lanes[i].passes) {
        in = out;
      } else if (small) {
        in = small_lane_max(lanes[i].read, out & lanes_greater(out, lanes[i].write));
      } else {
        for (int r = 0; r < 8; ++r) {
          std::uint8_t o = lane(out, r), rd = eff[i].read[r], d = eff[i].write[r];
          std::uint8_t v = (d == 0xff || d < o) ? std::max(o, rd) : rd;
          in |= Lanes{v} << (8 * r);
        }
      }
      if (in != live_in[i]) {
        live_in[i] = in;
        changed |= backward[i] != 0;
      }
    }
  }
  return {std::move(live_in), std::move(live_out)};
}

}  // namespace

}  // namespace cc_core::mi_liveness
