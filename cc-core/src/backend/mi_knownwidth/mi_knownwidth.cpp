// Known widths: a forward analysis over the final list.
//
// Every stored state starts as nothing known, and the list is walked in
// order, again and again, until a pass changes nothing that another pass
// would read (the state after an entry with a backward successor). The transfer
// of each entry only ever adds knowledge when its input does, so the states
// climb and the walk ends. An entry that writes a data register in a way
// the width table does not describe (the second register of an exg, both
// halves of a register pair, a register a call clobbers) leaves that
// register with nothing known.
#include "backend/mi_knownwidth/mi_knownwidth.hpp"

#include <680x0/timing.hpp>

#include <string>
#include <unordered_map>

namespace cc_core::mi_knownwidth {

namespace {

using machine::MiInstr;
using m680x0::InstrKind;
using K = InstrKind;
namespace ea = m680x0::ea;
using W = Width;

enum class FlowKind : std::uint8_t { Next, Return, Jump, Branch, Opaque };

struct Flow {
  FlowKind kind = FlowKind::Next;
  std::size_t target = 0;
};

constexpr WidthVector kNothing = {W::Unconstrained, W::Unconstrained, W::Unconstrained,
                                  W::Unconstrained, W::Unconstrained, W::Unconstrained,
                                  W::Unconstrained, W::Unconstrained};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Kinds that take one operand; the list may hold it in either slot.
bool one_operand_kind(K k) {
  switch (k) {
    case K::Swap: case K::Ext: case K::Not: case K::Neg: case K::Negx: case K::Clr: case K::Scc:
      return true;
    default: return false;
  }
}

std::optional<std::uint8_t> data_reg(const std::optional<m680x0::Operand>& o) {
  if (!o) return std::nullopt;
  if (auto* r = std::get_if<ea::DataReg>(&*o)) return static_cast<std::uint8_t>(r->reg & 7);
  return std::nullopt;
}

std::optional<std::uint32_t> immediate(const std::optional<m680x0::Operand>& o) {
  if (!o) return std::nullopt;
  if (auto* i = std::get_if<ea::Immediate>(&*o)) return i->value;
  return std::nullopt;
}

bool is_size(const MiInstr& mi, machine::MiSize s) { return mi.size && *mi.size == s; }

// The new state of the destination data register, from its state before.
Width table_state(const MiInstr& mi, const std::optional<m680x0::Operand>& src, Width was,
                  const WidthVector& before) {
  using machine::MiSize;
  switch (mi.kind) {
    case K::Move:
      if (is_size(mi, MiSize::Byte))
        return (was == W::ZextWord || was == W::ZextByte) ? was : W::Unconstrained;
      if (is_size(mi, MiSize::Word))
        return (was == W::ZextWord || was == W::ZextByte) ? W::ZextWord : W::Unconstrained;
      if (is_size(mi, MiSize::Long)) {
        if (auto m = data_reg(src)) return before[*m];
        if (auto v = immediate(src)) {
          const auto s = static_cast<std::int32_t>(*v);
          if (s >= 0 && s <= 255) return W::ZextByte;
          if (s >= 256 && s <= 65535) return W::ZextWord;
          if (s >= -128 && s <= -1) return W::SextByte;
          if (s >= -32768 && s <= -129) return W::SextWord;
        }
      }
      return W::Unconstrained;
    case K::Moveq:
      if (auto v = immediate(src)) return *v <= 127 ? W::ZextByte : W::SextByte;
      return W::Unconstrained;
    case K::Swap:
      return was == W::ZeroLowWord ? W::ZextWord : W::Unconstrained;
    case K::Ext:
      if (is_size(mi, MiSize::Word)) return W::SextByteInWord;
      if (is_size(mi, MiSize::Long)) return was == W::SextByteInWord ? W::SextByte : W::SextWord;
      return W::Unconstrained;
    case K::And:
    case K::Andi:
      if (is_size(mi, MiSize::Long)) {
        if (auto m = immediate(src)) {
          if (*m <= 0xFF) return W::ZextByte;
          if (*m <= 0xFFFF) return W::ZextWord;
        }
      }
      return W::Unconstrained;
    case K::Clr:
      if (is_size(mi, MiSize::Word)) return W::ZeroLowWord;
      if (is_size(mi, MiSize::Long)) return W::ZextByte;
      return W::Unconstrained;
    case K::Lsr:
      if (mi.size && *mi.size != MiSize::Byte)
        return (was == W::ZextWord || was == W::ZextByte) ? was : W::Unconstrained;
      return W::Unconstrained;
    case K::Scc:
      return was == W::ZextByte ? W::ZextByte : W::Unconstrained;
    default:
      return W::Unconstrained;
  }
}

// Every data register of the set loses what was known of it, except `keep`.
void forget(WidthVector& v, m680x0::RegSet set, int keep) {
  for (int r = 0; r < 8; ++r)
    if ((set & m680x0::reg_d(static_cast<unsigned>(r))) && r != keep) v[static_cast<std::size_t>(r)] = W::Unconstrained;
}

// What the transfer of an entry needs beyond the state: its operands, the
// one of a one-operand kind in the destination slot, and the registers it
// writes. The same for every pass, so taken once.
struct Step {
  const std::optional<m680x0::Operand>* src = nullptr;
  const std::optional<m680x0::Operand>* dst = nullptr;
  m680x0::RegSet written = 0;
};

Step step_of(const MiInstr& mi) {
  Step s{&mi.src, &mi.dst, 0};
  switch (mi.kind) {
    case K::Bsr:
    case K::Jsr:
    case K::Movem:
    case K::Illegal:
      return s;
    default:
      break;
  }
  if (!mi.dst && one_operand_kind(mi.kind)) std::swap(s.src, s.dst);
  std::optional<m680x0::OpSize> size;
  if (mi.size) size = static_cast<m680x0::OpSize>(*mi.size);
  s.written = mi.call_clobbers ? *mi.call_clobbers
                               : m680x0::timing::operand_reg_masks(mi.kind, size, *s.src, *s.dst).written;
  return s;
}

WidthVector transfer(const MiInstr& mi, const Step& step, const WidthVector& before) {
  WidthVector after = before;
  switch (mi.kind) {
    case K::Bsr:
    case K::Jsr:
      if (mi.call_clobbers) forget(after, *mi.call_clobbers, -1);
      else after = kNothing;
      return after;
    case K::Movem:
    case K::Illegal:
      return kNothing;
    default:
      break;
  }
  const std::optional<m680x0::Operand>& src = *step.src;
  const std::optional<m680x0::Operand>& dst = *step.dst;
  const m680x0::RegSet written = step.written;
  if (mi.kind == K::Exg) {
    auto a = data_reg(src), b = data_reg(dst);
    if (a && b) {
      std::swap(after[*a], after[*b]);
      forget(after, written & ~(m680x0::reg_d(*a) | m680x0::reg_d(*b)), -1);
      return after;
    }
    forget(after, written, -1);
    return after;
  }
  const auto n = data_reg(dst);
  if (!n) {
    forget(after, written, -1);
    return after;
  }
  after[*n] = table_state(mi, src, before[*n], before);
  forget(after, written, *n);
  return after;
}

}  // namespace

Width join(Width a, Width b) {
  if (a == b) return a;
  auto pair = [&](W x, W y) { return (a == x && b == y) || (a == y && b == x); };
  if (pair(W::ZextWord, W::ZextByte)) return W::ZextWord;
  if (pair(W::SextWord, W::SextByte)) return W::SextWord;
  return W::Unconstrained;
}

bool raw_text_is_transfer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  std::size_t j = i;
  while (j < text.size() && !is_blank(text[j])) ++j;
  std::string word;
  for (std::size_t k = i; k < j && text[k] != '.'; ++k) word += lower(text[k]);
  if (word.empty()) return false;
  if (word == "rts" || word == "rte" || word == "rtr" || word == "rtd") return true;
  if (word[0] == 'j') return true;
  if (word.rfind("db", 0) == 0) return true;
  if (word[0] != 'b') return false;
  static constexpr std::string_view kBitWords[] = {"btst",   "bset",   "bclr",  "bchg",  "bkpt",
                                                   "bgnd",   "bfextu", "bfexts", "bfins", "bfclr",
                                                   "bfset",  "bftst",  "bfchg", "bfffo"};
  for (std::string_view w : kBitWords)
    if (word == w) return false;
  return true;
}

KnownWidths run(std::span<const MiInstr> list) {
  KnownWidths out;
  const std::size_t n = list.size();
  if (n == 0) return out;

  // Label texts to positions; of two equal texts the first wins.
  std::unordered_map<std::string, std::size_t> labels;
  labels.reserve(n / 4 + 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (!list[i].label) continue;
    std::string text = machine::fmt_symbol(*list[i].label);
    if (!text.empty()) labels.emplace(std::move(text), i);
  }
  auto target_of = [&](const MiInstr& mi) -> std::optional<std::size_t> {
    if (!mi.target) return std::nullopt;
    auto it = labels.find(machine::fmt_symbol(*mi.target));
    if (it == labels.end()) return std::nullopt;
    return it->second;
  };

  std::vector<Flow> flows(n);
  bool any_opaque = false;
  for (std::size_t i = 0; i < n; ++i) {
    const MiInstr& mi = list[i];
    Flow& f = flows[i];
    switch (mi.kind) {
      case K::Bra:
      case K::Jmp:
      case K::Bcc:
      case K::Dbcc: {
        auto t = target_of(mi);
        if (!t) f.kind = FlowKind::Opaque;
        else f = {(mi.kind == K::Bra || mi.kind == K::Jmp) ? FlowKind::Jump : FlowKind::Branch, *t};
        break;
      }
      case K::Rts: case K::Rtr: case K::Rte: case K::Rtd:
        f.kind = FlowKind::Return;
        break;
      case K::Illegal:
        f.kind = raw_text_is_transfer(mi.raw ? std::string_view(*mi.raw) : std::string_view())
                     ? FlowKind::Opaque
                     : FlowKind::Next;
        break;
      default:
        break;
    }
    if (f.kind == FlowKind::Opaque) any_opaque = true;
  }

  // Predecessors, gathered once: counts, offsets, then the lists.
  std::vector<std::uint32_t> count(n + 1, 0);
  auto each_successor = [&](std::size_t i, auto&& fn) {
    const Flow& f = flows[i];
    if ((f.kind == FlowKind::Next || f.kind == FlowKind::Branch) && i + 1 < n) fn(i + 1);
    if (f.kind == FlowKind::Jump || f.kind == FlowKind::Branch) fn(f.target);
  };
  for (std::size_t i = 0; i < n; ++i) each_successor(i, [&](std::size_t s) { ++count[s + 1]; });
  for (std::size_t i = 0; i < n; ++i) count[i + 1] += count[i];
  std::vector<std::uint32_t> preds(count[n]);
  {
    std::vector<std::uint32_t> fill(count.begin(), count.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
      each_successor(i, [&](std::size_t s) { preds[fill[s]++] = static_cast<std::uint32_t>(i); });
  }

  std::vector<Step> steps(n);
  // The entries with a successor at or before them: in a forward pass every
  // other predecessor is read after its update in the same pass, so only a
  // change at one of these calls for another pass.
  std::vector<std::uint8_t> backward(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    steps[i] = step_of(list[i]);
    each_successor(i, [&](std::size_t s) {
      if (s <= i) backward[i] = 1;
    });
  }
  out.before.assign(n, kNothing);
  out.after.assign(n, kNothing);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      WidthVector in = kNothing;
      const bool from_nothing = i == 0 || count[i] == count[i + 1] ||
                                (any_opaque && list[i].label.has_value());
      if (!from_nothing) {
        in = out.after[preds[count[i]]];
        for (std::uint32_t k = count[i] + 1; k < count[i + 1]; ++k) {
          const WidthVector& p = out.after[preds[k]];
          for (std::size_t r = 0; r < 8; ++r) in[r] = join(in[r], p[r]);
        }
      }
      if (in != out.before[i]) out.before[i] = in;
      WidthVector next = transfer(list[i], steps[i], in);
      if (next != out.after[i]) {
        out.after[i] = next;
        changed |= backward[i] != 0;
      }
    }
  }
  return out;
}

}  // namespace cc_core::mi_knownwidth
