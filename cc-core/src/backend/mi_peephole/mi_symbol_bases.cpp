// Which of A0-A6 holds the address of a symbol plus an offset, along the
// control flow of each function body; then:
// - lea sym+off,An goes when An already holds that address;
// - it becomes movea.l Am,An, or lea d(Am),An, when Am holds it or an
//   address within a 16-bit displacement of it;
// - an absolute operand sym+off of another instruction becomes (Am) or
//   d(Am) in the same way.
#include "backend/mi_peephole/phase2.hpp"

#include <array>

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// Unset means no path has supplied a value yet, and Varies that the content is unknown. Symbol and
// offset count only under Holds; they are left empty and zero otherwise, so the defaulted
// comparison works.
struct Address {
  enum class State : std::uint8_t { Unset, Varies, Holds } state = State::Unset;
  std::string symbol;
  std::int32_t offset = 0;
  friend bool operator==(const Address&, const Address&) = default;
};
using Registers = std::array<Address, 7>;

// The range of the signed 16-bit displacement in d(An).
bool fits16(std::int64_t v) { return v >= -32768 && v <= 32767; }

// The offset is written only when a result is returned. The returned view points into the entry's
// own operand, so it must be copied before that entry is rewritten. A7 is refused because the
// register arrays have seven elements, A0 to A6.
std::optional<std::pair<std::uint8_t, std::string_view>> symbol_lea(const MiInstr& mi, std::int32_t& offset) {
  if (mi.kind != K::Lea || mi.raw || !mi.src || !mi.dst) return std::nullopt;
  const auto* s = std::get_if<ea::Sym>(&*mi.src);
  const auto* a = std::get_if<ea::AddrReg>(&*mi.dst);
  if (!s || !a || a->reg >= 7) return std::nullopt;
  offset = s->disp;
  return std::pair{a->reg, std::string_view(s->name)};
}

// The registers A0-A6 an entry other than a symbol's lea leaves varying,
// bit n for An.
std::uint8_t varied_by(const MiInstr& mi) {
  if (is_label_only(mi) || is_blank_entry(mi)) return 0;
  RegSet written = register_effects(mi).written;
  // A callee may change A0 and A1 freely, so they vary after any call, whatever the recorded
  // effects say.
  if (mi.kind == K::Bsr || mi.kind == K::Jsr || is_raw_call_line(mi)) written |= m680x0::reg_a(0) | m680x0::reg_a(1);
  // The text of a raw line is not analysed, so every register is taken as written.
  if (mi.raw) written |= 0xffffu;
  std::uint8_t varying = 0;
  for (std::uint8_t n = 0; n < 7; ++n)
    if (written & m680x0::reg_a(n)) varying = static_cast<std::uint8_t>(varying | (1u << n));
  return varying;
}

// The effect of one entry on what the registers hold.
void update(const MiInstr& mi, Registers& regs) {
  std::int32_t offset = 0;
  if (const auto lea = symbol_lea(mi, offset)) {
    regs[lea->first] = Address{Address::State::Holds, std::string(lea->second), offset};
    return;
  }
  const std::uint8_t varying = varied_by(mi);
  for (std::uint8_t n = 0; n < 7; ++n)
    if (varying & (1u << n)) regs[n] = Address{Address::State::Varies, {}, 0};
}

// The wanted address is the content of reg plus distance.
struct Found {
  std::uint8_t reg;
  std::int32_t distance;
};

// Skips the excluded register and those in mask. An exact match wins even when a register within
// reach came earlier: with tab in A2 and tab+8 in A0, a request for tab+8 returns A0 at distance
// 0. Without A0 it returns A2 at distance 8.
std::optional<Found> holding(const Registers& regs, std::string_view symbol, std::int32_t offset,
                             std::optional<std::uint8_t> excluded, std::uint16_t mask) {
  std::optional<Found> near;
  // A0 and A1 come last, so among registers that serve equally well one of A2 to A6 is taken.
  for (const std::uint8_t n : {2, 3, 4, 5, 6, 0, 1}) {
    if (excluded == n || (mask & (1u << n))) continue;
    const Address& a = regs[n];
    if (a.state != Address::State::Holds || a.symbol != symbol) continue;
    // Computed in 64 bits, as the difference of two 32-bit offsets can overflow 32 bits.
    const std::int64_t d = std::int64_t{offset} - a.offset;
    if (d == 0) return Found{n, 0};
    if (!near && fits16(d)) near = Found{n, static_cast<std::int32_t>(d)};
  }
  return near;
}

// Calls do not end a block, since control comes back to the next entry; their effect on the
// registers is handled by varied_by.
bool ends_block(const MiInstr& mi) {
  switch (mi.kind) {
    case K::Bra: case K::Dbcc: return mi.target.has_value();
    case K::Bcc: return mi.cond.has_value() && mi.target.has_value();
    case K::Jmp: case K::Rts: case K::Rtr: case K::Rte: return true;
    default: return false;
  }
}

// Entries whose symbol operands stay as they are, though their effect on the registers is still
// tracked.
bool cache_only(const MiInstr& mi) {
  switch (mi.kind) {
    case K::Bsr: case K::Jsr: case K::Movem: case K::Lea: case K::Bra: case K::Bcc: case K::Dbcc: case K::Jmp:
    case K::Rts: case K::Rtr: case K::Rte: case K::Illegal:
      return true;
    default: return mi.raw.has_value() || mi.target.has_value();
  }
}

// A register stepped by an instruction cannot also serve as the base of its other operand: in
// move.l (a2)+,sym the value of A2 has already moved on when the destination is addressed.
std::uint16_t stepped_registers(const MiInstr& mi) {
  std::uint16_t mask = 0;
  for (const auto* o : {&mi.src, &mi.dst}) {
    if (!*o) continue;
    if (const auto* p = std::get_if<ea::AddrPostInc>(&**o)) mask |= static_cast<std::uint16_t>(1u << p->reg);
    if (const auto* p = std::get_if<ea::AddrPreDec>(&**o)) mask |= static_cast<std::uint16_t>(1u << p->reg);
  }
  return mask;
}

// What a register holds along the flow, the symbol by its number among the
// body's names; the same facts as `Address`.
struct Held {
  Address::State state = Address::State::Unset;
  std::uint32_t symbol = 0;
  std::int32_t offset = 0;
  friend bool operator==(const Held&, const Held&) = default;
};
using HeldRegisters = std::array<Held, 7>;

// The effect of one entry on what the registers hold, as `update` works
// it out: a symbol's lea into `lea`, or the registers it leaves varying.
struct Step {
  // Minus one means the entry is not a symbol's lea, and then only varying applies.
  std::int8_t lea = -1;
  std::uint32_t symbol = 0;
  std::int32_t offset = 0;
  std::uint8_t varying = 0;  // bit n for An
};

// Numbers are given out in the order symbols are first met, so names[number] leads back to the
// text. The flow rounds can then compare integers instead of strings.
Step step_of(const MiInstr& mi, boost::unordered_flat_map<std::string, std::uint32_t>& numbers,
             std::vector<std::string>& names) {
  Step st;
  std::int32_t offset = 0;
  if (const auto lea = symbol_lea(mi, offset)) {
    const auto [it, fresh] = numbers.try_emplace(std::string(lea->second), static_cast<std::uint32_t>(names.size()));
    if (fresh) names.push_back(it->first);
    st.lea = static_cast<std::int8_t>(lea->first);
    st.symbol = it->second;
    st.offset = offset;
    return st;
  }
  st.varying = varied_by(mi);
  return st;
}

void apply(const Step& st, HeldRegisters& regs) {
  if (st.lea >= 0) {
    regs[static_cast<std::size_t>(st.lea)] = Held{Address::State::Holds, st.symbol, st.offset};
    return;
  }
  for (std::uint8_t n = 0; n < 7; ++n)
    if (st.varying & (1u << n)) regs[n] = Held{Address::State::Varies, 0, 0};
}

struct Block {
  // Indexes into the rule list in program order. A block gets its first entry as soon as it is
  // created, so back() is valid.
  std::vector<std::size_t> entries;
  // Indexes of the blocks control can pass to.
  std::vector<std::size_t> next;
  // What the registers hold on entry, merged over the predecessors reached so far.
  HeldRegisters in;
  bool visited = false;
};

// Rewrites one body; false when its flow cannot be followed. `made_copy`
// is set when a lea became a movea.l.
bool rewrite_region(RuleList& list, std::span<const std::size_t> body, DeletedMap& deleted,
                    bool& made_copy) {
  // A jump without a target, such as jmp (a0), has successors that cannot be known. Every return
  // of false comes before the first rewrite, so a refused body stays exactly as it was.
  for (const std::size_t i : body)
    if (list[i].symbol || (list[i].kind == K::Jmp && !list[i].target)) return false;
  // Only an entry naming a symbol (a symbol's lea among them) can change:
  // a body without one is not followed.
  const auto names_symbol = [&](std::size_t i) {
    const MiInstr& mi = list[i];
    return (mi.src && std::holds_alternative<ea::Sym>(*mi.src)) || (mi.dst && std::holds_alternative<ea::Sym>(*mi.dst));
  };
  if (std::none_of(body.begin(), body.end(), names_symbol)) return true;
  std::vector<Block> blocks;
  boost::unordered_flat_map<std::string, std::size_t> starts;
  bool open = false;
  for (const std::size_t i : body) {
    const MiInstr& mi = list[i];
    // A block starts at a label or after an entry that ends one.
    if (!open || mi.label) {
      if (!open || !blocks.back().entries.empty()) blocks.emplace_back();
      open = true;
    }
    if (mi.label) starts.try_emplace(machine::fmt_symbol(*mi.label), blocks.size() - 1);
    blocks.back().entries.push_back(i);
    if (ends_block(mi)) open = false;
  }
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const MiInstr& last = list[blocks[b].entries.back()];
    const auto bt = branch_target(last);
    const bool has_next = b + 1 < blocks.size();
    if (!bt) {
      const bool falls = last.kind != K::Jmp && last.kind != K::Rts && last.kind != K::Rtr && last.kind != K::Rte;
      if (falls && has_next) blocks[b].next.push_back(b + 1);
      continue;
    }
    const auto at = starts.find(bt->text);
    // A conditional branch or dbcc can go either way, so it has both the target and the following
    // block as successors.
    if (bt->cls < kClassBra || bt->cls == kClassDbcc) {
      if (at == starts.end()) return false;
      blocks[b].next.push_back(at->second);
      if (has_next) blocks[b].next.push_back(b + 1);
    } else if (at != starts.end()) {
      blocks[b].next.push_back(at->second);
    } else if (bt->text.starts_with('.')) {
      // Labels starting with a dot belong to the body, so a missing one means the flow is not
      // understood. Any other name not found leads out of the body and adds no successor.
      return false;
    }
  }
  if (blocks.empty()) return true;
  // Each entry's effect once; the flow meets them round after round.
  boost::unordered_flat_map<std::string, std::uint32_t> numbers;
  std::vector<std::string> names;
  std::vector<std::vector<Step>> steps(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    steps[b].reserve(blocks[b].entries.size());
    for (const std::size_t i : blocks[b].entries) steps[b].push_back(step_of(list[i], numbers, names));
  }
  blocks[0].visited = true;
  // Nothing is known about the registers at the start of a body.
  for (Held& h : blocks[0].in) h.state = Address::State::Varies;
  // Repeats until no entry state changes. The first path to reach a block sets its state, and a
  // later one that disagrees turns the register to Varies: tab in A2 on one path and tab+4 on the
  // other leave A2 unknown. Varies is never undone, so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      Block& block = blocks[b];
      if (!block.visited) continue;
      HeldRegisters out = block.in;
      for (const Step& st : steps[b]) apply(st, out);
      for (const std::size_t s : block.next) {
        Block& succ = blocks[s];
        if (!succ.visited) {
          succ.visited = true;
          succ.in = out;
          changed = true;
          continue;
        }
        for (std::size_t n = 0; n < 7; ++n) {
          Held& a = succ.in[n];
          if (a == out[n] || out[n].state == Address::State::Unset) continue;
          const Held met = a.state == Address::State::Unset ? out[n] : Held{Address::State::Varies, 0, 0};
          if (!(met == a)) {
            a = met;
            changed = true;
          }
        }
      }
    }
  }
  for (const Block& block : blocks) {
    // A block no path reaches has no valid entry state and is left alone.
    if (!block.visited) continue;
    Registers regs;
    for (std::size_t n = 0; n < 7; ++n) {
      const Held& h = block.in[n];
      regs[n] = h.state == Address::State::Holds ? Address{h.state, names[h.symbol], h.offset}
                                                 : Address{h.state, {}, 0};
    }
    for (const std::size_t i : block.entries) {
      MiInstr& mi = list[i];
      std::int32_t offset = 0;
      if (const auto lea = symbol_lea(mi, offset)) {
        const std::uint8_t an = lea->first;
        // Copied because rewriting the entry below destroys the operand the view refers to.
        const std::string symbol(lea->second);
        const Address& now = regs[an];
        // A labelled lea is not deleted, as its label must survive. It can still become a copy
        // from another register in the next branch.
        if (now.state == Address::State::Holds && now.symbol == symbol && now.offset == offset && !mi.label) {
          delete_instruction(list, deleted, i);
        } else if (const auto f = holding(regs, symbol, offset, an, 0)) {
          MiInstr repl = f->distance == 0
                             ? machine::mi_op(K::Movea, MiSize::Long, ea::AddrReg{f->reg}, ea::AddrReg{an})
                             : machine::mi_op(K::Lea, std::nullopt, ea::AddrDisp{f->reg, static_cast<std::int16_t>(f->distance)},
                                              ea::AddrReg{an});
          repl.label = mi.label;
          made_copy = made_copy || f->distance == 0;
          rewrite_entry(list, i) = std::move(repl);
        }
        // Whether kept, replaced or deleted, the lea leaves the same address in An. That is why
        // the entry states worked out before the rewrites remain true.
        regs[an] = Address{Address::State::Holds, symbol, offset};
        continue;
      }
      if (!cache_only(mi) && !is_label_only(mi) && !is_deleted_entry(mi)) {
        const std::uint16_t mask = stepped_registers(mi);
        for (auto* o : {&mi.src, &mi.dst}) {
          if (!*o) continue;
          const auto* s = std::get_if<ea::Sym>(&**o);
          if (!s) continue;
          // Uses the registers as they stand before this entry takes effect, so movea.l sym,a2 may
          // become movea.l (a2),a2 when A2 holds sym.
          if (const auto f = holding(regs, s->name, s->disp, std::nullopt, mask)) {
            rewrite_entry(list, i);
            if (f->distance == 0) **o = ea::AddrInd{f->reg};
            else **o = ea::AddrDisp{f->reg, static_cast<std::int16_t>(f->distance)};
          }
        }
      }
      // Must follow the operand rewrites, because the entry addresses its operands with the old
      // register contents.
      update(mi, regs);
    }
  }
  return true;
}

}  // namespace

bool reuse_symbol_base_registers(RuleList& list) {
  DeletedMap deleted(list.size(), 0);
  std::vector<std::size_t> body;
  bool made_copy = false;
  const auto flush = [&] {
    // The result is not needed: a body that is refused has not been changed.
    if (!body.empty()) rewrite_region(list, body, deleted, made_copy);
    body.clear();
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi)) continue;
    // A label without a leading dot starts a new body. The flush comes before the push so that the
    // label's entry belongs to the body it opens.
    if (mi.label && !machine::fmt_symbol(*mi.label).starts_with('.')) flush();
    body.push_back(i);
  }
  flush();
  // The bodies hold indexes into the list, so the deletions are carried out only after the last
  // one is done.
  insert_pending(list, deleted, {});
  return made_copy;
}

}  // namespace cc_core::mi_peephole
