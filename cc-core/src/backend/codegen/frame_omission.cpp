/*
 * Removes A5 as the frame pointer from a function's machine instruction list, so that arguments
 * and locals are addressed from SP. The main path, eliminate_frame_pointer, finds the one link,
 * the register save and the exits, follows control flow to learn how many bytes are pushed at each
 * instruction, and then rewrites each A5 displacement. The zero-frame tests are a simpler way that
 * answers yes or no; rebase_frame_to_sp and remove_marked_positions make the matching changes to a
 * list. A shape that is not recognised leads to a refusal, which keeps the frame.
 */
#include "backend/codegen/frame_omission.hpp"

#include "backend/machine/machine_symbol.hpp"

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <unordered_map>

namespace cc_core::codegen {

namespace ea = m680x0::ea;
using m680x0::IndexKind;
using m680x0::IndexReg;
using m680x0::InstrKind;
using m680x0::Operand;
using K = m680x0::InstrKind;
using machine::MiSize;

namespace {

constexpr RegSet kA5 = m680x0::reg_a(5);
constexpr RegSet kA7 = m680x0::reg_a(7);

bool index_is_an(const IndexReg& idx, std::uint8_t n) { return idx.kind == IndexKind::Addr && idx.reg == n; }

bool is_label_line(const MiInstr& mi) { return mi.kind == K::Nop && mi.label.has_value(); }
bool is_filler(const MiInstr& mi) { return mi.kind == K::Nop && !mi.label && !mi.data; }

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A plain substring test on the lower-cased text, so it also hits inside longer words: "display"
// contains "sp". Callers refuse on a hit, so a false match merely keeps the frame.
bool raw_mentions(const MiInstr& mi, std::initializer_list<const char*> words) {
  std::string t = lower_ascii(mi.raw.value_or(""));
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return t.find(w) != std::string::npos; });
}

std::optional<m680x0::OpSize> op_size(const MiInstr& mi) {
  if (!mi.size) return std::nullopt;
  return static_cast<m680x0::OpSize>(static_cast<std::uint8_t>(*mi.size));
}

const ea::AddrDisp* a5_disp(const std::optional<Operand>& o) {
  if (!o) return nullptr;
  const auto* d = std::get_if<ea::AddrDisp>(&*o);
  return d && d->an == 5 ? d : nullptr;
}

bool is_push_or_pop(const std::optional<Operand>& o) {
  return o && (*o == Operand{ea::AddrPreDec{7}} || *o == Operand{ea::AddrPostInc{7}});
}

bool is_addr_reg(const std::optional<Operand>& o, std::uint8_t n) { return o && *o == Operand{ea::AddrReg{n}}; }

// A register list holds neither A5 nor A7 and is not empty.
std::optional<RegSet> plain_list(const Operand& o) {
  if (const auto* l = std::get_if<ea::RegList>(&o)) {
    if (l->mask == 0 || (l->mask & (kA5 | kA7))) return std::nullopt;
    return l->mask;
  }
  return std::nullopt;
}

std::optional<RegSet> single_reg(const Operand& o) {
  if (const auto* d = std::get_if<ea::DataReg>(&o)) return m680x0::reg_d(d->reg);
  if (const auto* a = std::get_if<ea::AddrReg>(&o)) {
    if (a->reg == 5 || a->reg == 7) return std::nullopt;
    return m680x0::reg_a(a->reg);
  }
  return std::nullopt;
}

}  // namespace

// Grades an operand: 0 does not touch A5, 1 is a displacement that can be restated from SP, 2
// needs the register itself, as a bare a5, (a5), an index or a member of a register list do. So
// -4(a5) gives 1 and (a5) gives 2. A new operand type that can hold A5 must get a branch here and
// in operand_uses_sp, since the last branch reports no use.
int a5_use(const Operand& o) {
  return std::visit(
      [](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ea::AddrReg> || std::is_same_v<T, ea::AddrInd> ||
                      std::is_same_v<T, ea::AddrPostInc> || std::is_same_v<T, ea::AddrPreDec>)
          return v.reg == 5 ? 2 : 0;
        else if constexpr (std::is_same_v<T, ea::SymBase>)
          return v.an == 5 ? 2 : 0;
        else if constexpr (std::is_same_v<T, ea::AddrDisp>)
          return v.an == 5 ? 1 : 0;
        else if constexpr (std::is_same_v<T, ea::AddrIdx>)
          return v.an == 5 || index_is_an(v.idx, 5) ? 2 : 0;
        else if constexpr (std::is_same_v<T, ea::PcIdx> || std::is_same_v<T, ea::PcIdxEnc>)
          return index_is_an(v.idx, 5) ? 2 : 0;
        else if constexpr (std::is_same_v<T, ea::RegList>)
          return v.mask & kA5 ? 2 : 0;
        else if constexpr (std::is_same_v<T, ea::MacRegHalf>)
          return v.is_an && v.reg == 5 ? 2 : 0;
        else
          return 0;
      },
      o);
}

bool operand_uses_sp(const Operand& o) {
  return std::visit(
      [](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ea::AddrReg> || std::is_same_v<T, ea::AddrInd> ||
                      std::is_same_v<T, ea::AddrPostInc> || std::is_same_v<T, ea::AddrPreDec>)
          return v.reg == 7;
        else if constexpr (std::is_same_v<T, ea::AddrDisp> || std::is_same_v<T, ea::SymBase>)
          return v.an == 7;
        else if constexpr (std::is_same_v<T, ea::AddrIdx>)
          return v.an == 7 || index_is_an(v.idx, 7);
        else if constexpr (std::is_same_v<T, ea::PcIdx> || std::is_same_v<T, ea::PcIdxEnc>)
          return index_is_an(v.idx, 7);
        else if constexpr (std::is_same_v<T, ea::RegList>)
          return (v.mask & kA7) != 0;
        else if constexpr (std::is_same_v<T, ea::MacRegHalf>)
          return v.is_an && v.reg == 7;
        else
          return false;
      },
      o);
}

// Calls are refused outright and the entries in frame_positions are skipped. Elsewhere A5 may
// appear just as the base of a displacement, the one form rebase_frame_to_sp restates.
bool zero_frame_omissible(const std::vector<MiInstr>& list, const std::vector<std::size_t>& frame_positions) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (std::find(frame_positions.begin(), frame_positions.end(), i) != frame_positions.end()) continue;
    const MiInstr& mi = list[i];
    if (mi.kind == K::Bsr || mi.kind == K::Jsr) return false;
    if (mi.kind == K::Illegal && raw_mentions(mi, {"a5", "a7", "sp", "jsr", "bsr"})) return false;
    if ((mi.src && a5_use(*mi.src) == 2) || (mi.dst && a5_use(*mi.dst) == 2)) return false;
  }
  return true;
}

// The variant for lists with calls. Positions in frame_positions and safe_calls count from the
// beginning of the list, even though the scan begins at start. At least one call must be accepted:
// a list without calls gets false here and is a case for zero_frame_omissible.
bool zero_frame_omissible_with_calls(const std::vector<MiInstr>& list, std::size_t start,
                                     const std::vector<std::size_t>& frame_positions,
                                     const std::set<std::size_t>& safe_calls) {
  if (safe_calls.empty()) return false;
  std::size_t accepted = 0;
  for (std::size_t i = start; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (std::find(frame_positions.begin(), frame_positions.end(), i) != frame_positions.end()) {
      bool unlk = mi.kind == K::Unlk && is_addr_reg(mi.dst, 5) && !mi.src;
      bool link = mi.kind == K::Link && is_addr_reg(mi.dst, 5) && mi.src && *mi.src == Operand{ea::Immediate{0}};
      if (!unlk && !link) return false;
      continue;
    }
    if (mi.raw || mi.data) return false;
    if (mi.kind == K::Bsr || mi.kind == K::Jsr) {
      // A call passes if its target is a symbol, its clobbers are known and spare A5 and A7, and
      // its register arguments are known with none in an address register.
      bool ok = mi.call_clobbers && safe_calls.contains(i) && mi.target &&
                (mi.target->kind == machine::MachineSymbol::Kind::Global ||
                 mi.target->kind == machine::MachineSymbol::Kind::Fastcall) &&
                !mi.src && !mi.dst && mi.arg_data_regs && mi.arg_addr_regs && *mi.arg_addr_regs == 0 &&
                !(*mi.call_clobbers & (kA5 | kA7));
      if (!ok) return false;
      ++accepted;
      continue;
    }
    if (mi.kind == K::Rts || is_label_line(mi)) continue;
    if (mi.kind == K::Illegal) return false;
    auto masks = m680x0::timing::operand_reg_masks(mi.kind, op_size(mi), mi.src, mi.dst);
    if (mi.call_clobbers) masks.written = *mi.call_clobbers;
    // SP must stay put: rebase_frame_to_sp applies one fixed offset to the whole list, and a push
    // would make it wrong for what follows.
    if ((masks.written | masks.read) & kA7) return false;
    for (const auto* o : {&mi.src, &mi.dst}) {
      if (!*o) continue;
      if (a5_use(**o) == 2) return false;
      // Below 8 lie the locals, the saved A5 and the return address; from 8(a5) up are the stack
      // arguments, which are still there without the link.
      if (const auto* d = a5_disp(*o); d && d->disp < 8) return false;
      const IndexReg* idx = nullptr;
      if (const auto* x = std::get_if<ea::AddrIdx>(&**o)) idx = &x->idx;
      if (const auto* x = std::get_if<ea::PcIdx>(&**o)) idx = &x->idx;
      if (const auto* x = std::get_if<ea::PcIdxEnc>(&**o)) idx = &x->idx;
      if (idx && index_is_an(*idx, 5)) return false;
    }
  }
  return accepted > 0;
}

// Positions in marked count through several lists laid end to end, and counter carries the number
// from one call to the next. With lists of 3 and 4 entries and marked {1, 4}, the first call drops
// its entry 1 and leaves counter at 3; the second drops its own entry 1 and leaves 7. The entries
// that stay keep their order.
void remove_marked_positions(std::vector<MiInstr>& list, const std::set<std::size_t>& marked,
                             std::size_t& counter) {
  if (marked.empty()) {
    counter += list.size();
    return;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i, ++counter) {
    if (marked.contains(counter)) continue;
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
}

// Without the link no old A5 is on the stack, so the arguments lie 4 bytes nearer: 8(a5), the
// first one, becomes 4(sp), just above the return address. This holds while SP keeps its entry
// value, as pushes are not counted here.
void rebase_frame_to_sp(std::span<MiInstr> list) {
  for (MiInstr& mi : list)
    for (auto* o : {&mi.src, &mi.dst})
      if (auto* d = *o ? std::get_if<ea::AddrDisp>(&**o) : nullptr; d && d->an == 5)
        **o = ea::AddrDisp{7, static_cast<std::int16_t>(d->disp - 4)};
}

m680x0::timing::RegMasks machine_inst_reg_masks(const MiInstr& mi) {
  if (is_label_line(mi)) return {};
  auto m = m680x0::timing::operand_reg_masks(mi.kind, op_size(mi), mi.src, mi.dst);
  // When the address arguments of a call are recorded, A0 and A1 count as read only if they carry
  // one. Recorded clobbers replace the written set instead of adding to it.
  if (mi.kind == K::Bsr || mi.kind == K::Jsr || mi.call_clobbers) {
    if (mi.arg_addr_regs) {
      for (unsigned n : {0u, 1u})
        if (!(*mi.arg_addr_regs >> n & 1)) m.read &= ~m680x0::reg_a(n);
    }
    if (mi.call_clobbers) m.written = *mi.call_clobbers;
  }
  return m;
}

std::optional<RegSet> match_register_save(const MiInstr& mi) {
  if (mi.size != MiSize::Long || !mi.dst || *mi.dst != Operand{ea::AddrPreDec{7}} || !mi.src) return std::nullopt;
  if (mi.kind == K::Movem) return plain_list(*mi.src);
  if (mi.kind == K::Move) return single_reg(*mi.src);
  return std::nullopt;
}

std::optional<RegSet> match_register_restore(const MiInstr& mi) {
  if (mi.size != MiSize::Long || !mi.src || *mi.src != Operand{ea::AddrPostInc{7}} || !mi.dst) return std::nullopt;
  if (mi.kind == K::Movem) return plain_list(*mi.dst);
  if (mi.kind == K::Move) return single_reg(*mi.dst);
  return std::nullopt;
}

std::vector<std::size_t> unlk_positions(const std::vector<MiInstr>& list, std::size_t from) {
  std::vector<std::size_t> out;
  for (std::size_t i = from; i < list.size(); ++i)
    if (list[i].kind == K::Unlk) out.push_back(i);
  return out;
}

bool is_jump_table_label(const machine::MachineSymbol& s) {
  std::string t = machine::fmt_symbol(s);
  return t.starts_with(".Ljbase") || t.starts_with(".Ljt");
}

namespace {

struct FrameExit {
  // With has_restore set, exit is the position of the register restore; otherwise it is the unlk
  // itself.
  bool has_restore = false;
  std::size_t exit = 0;
  std::size_t unlk = 0;
  std::size_t rts = 0;
};

struct Elimination {
  Elimination(std::vector<MiInstr>& l, std::int32_t frame_size, bool size) : list(l), n(frame_size), opt_size(size) {}

  std::vector<MiInstr>& list;
  std::int32_t n;
  bool opt_size;

  std::size_t body = 0;  // B
  std::vector<FrameExit> exits;
  // Keyed by FrameExit::exit. The positions after it, up to the rts, go into epilogue: control may
  // arrive at the key but not in between.
  std::map<std::size_t, std::size_t> exit_map;
  std::set<std::size_t> epilogue, returns;
  std::unordered_map<std::string, std::size_t> labels;
  // Bytes pushed since the body began, for each position: on entry, and as seen by the source and
  // the destination address. nullopt marks an instruction the walk has not reached.
  std::vector<std::optional<std::int32_t>> depth, src_depth, dst_depth;
  std::vector<std::size_t> work;

  bool in_body(std::size_t j) const { return j >= body && !exit_map.contains(j) && !epilogue.contains(j); }

  // Records the depth on arrival at p and queues p once. A second arrival must bring the same
  // depth, since one instruction can hold one SP offset. A path that runs off the list, into the
  // middle of an epilogue or below depth 0 is refused.
  bool propagate(std::size_t p, std::int64_t d) {
    if (p < body || p >= list.size() || epilogue.contains(p) || d < 0) return false;
    if (depth[p]) return *depth[p] == d;
    depth[p] = static_cast<std::int32_t>(d);
    work.push_back(p);
    return true;
  }

  std::optional<std::size_t> label_target_position(const machine::MachineSymbol& s) const {
    auto it = labels.find(machine::fmt_symbol(s));
    if (it == labels.end()) return std::nullopt;
    return it->second;
  }

  // The depth after the instruction at j, entered at depth d; nullopt gives up.
  std::optional<std::int64_t> transfer(const MiInstr& mi, std::int64_t d, bool& pop) const {
    pop = false;
    auto width = [&](std::int64_t& w) {
      if (!mi.size) return false;
      // A byte pushed through A7 moves it by 2, as the processor keeps the stack pointer even, so
      // sizes other than Long share the 2.
      w = *mi.size == MiSize::Long ? 4 : 2;
      return true;
    };
    auto imm = [&]() -> std::optional<std::int64_t> {
      if (!mi.src) return std::nullopt;
      const auto* i = std::get_if<ea::Immediate>(&*mi.src);
      if (!i) return std::nullopt;
      return static_cast<std::int32_t>(i->value);
    };
    if (mi.kind == K::Pea && !mi.dst && !is_push_or_pop(mi.src)) return d + 4;
    if (mi.kind == K::Move && mi.dst && *mi.dst == Operand{ea::AddrPreDec{7}} && !is_push_or_pop(mi.src)) {
      std::int64_t w;
      if (!width(w)) return std::nullopt;
      return d + w;
    }
    if (mi.kind == K::Move && mi.src && *mi.src == Operand{ea::AddrPostInc{7}} && !is_push_or_pop(mi.dst)) {
      std::int64_t w;
      if (!width(w) || d - w < 0) return std::nullopt;
      pop = true;
      return d - w;
    }
    bool long_size = mi.size == MiSize::Long;
    if ((mi.kind == K::Add || mi.kind == K::Adda || mi.kind == K::Addi || mi.kind == K::Addq) && long_size &&
        is_addr_reg(mi.dst, 7)) {
      auto k = imm();
      if (!k || *k <= 0 || d - *k < 0) return std::nullopt;
      return d - *k;
    }
    if ((mi.kind == K::Sub || mi.kind == K::Suba || mi.kind == K::Subi || mi.kind == K::Subq) && long_size &&
        is_addr_reg(mi.dst, 7)) {
      auto k = imm();
      if (!k || *k <= 0) return std::nullopt;
      return d + *k;
    }
    if (mi.kind == K::Lea && is_addr_reg(mi.dst, 7)) {
      const auto* e = mi.src ? std::get_if<ea::AddrDisp>(&*mi.src) : nullptr;
      if (!e || e->an != 7 || d - e->disp < 0) return std::nullopt;
      // lea 8(sp),sp frees 8 bytes and lowers the depth by 8; a displacement of -8 reserves them
      // and raises it.
      return d - e->disp;
    }
    bool sp_used = (mi.src && operand_uses_sp(*mi.src)) || (mi.dst && operand_uses_sp(*mi.dst));
    if (!sp_used) return d;
    // SP as a plain base leaves the depth alone, but these forms may move SP in ways that are not
    // followed, so the attempt is given up.
    if (is_push_or_pop(mi.src) || is_push_or_pop(mi.dst) || is_addr_reg(mi.dst, 7) || mi.kind == K::Movem ||
        mi.kind == K::Lea || mi.kind == K::Exg)
      return std::nullopt;
    return d;
  }

  bool successors(std::size_t j, std::int64_t after) {
    const MiInstr& mi = list[j];
    auto to_target = [&]() {
      if (!mi.target) return false;
      auto p = label_target_position(*mi.target);
      return p && propagate(*p, after);
    };
    switch (mi.kind) {
      case K::Bra: return to_target();
      case K::Bcc: case K::Dbcc: return to_target() && propagate(j + 1, after);
      case K::Jmp: {
        if (mi.target)
          if (auto p = label_target_position(*mi.target)) return propagate(*p, after);
        if (!mi.src || !(std::holds_alternative<ea::PcIdx>(*mi.src) || std::holds_alternative<ea::PcIdxEnc>(*mi.src)))
          return false;
        // The table entries directly behind the jump are its possible targets, and each must lead
        // to a label in the body at the same depth. Reading stops at the first line that is
        // neither a table label nor data; a jump with no entries is refused.
        bool seen = false;
        for (std::size_t k = j + 1; k < list.size(); ++k) {
          const MiInstr& t = list[k];
          if (is_label_line(t) && is_jump_table_label(*t.label)) continue;
          if (!t.data) break;
          for (const machine::DataItem& item : t.data->items) {
            const machine::MachineSymbol* s = nullptr;
            if (const auto* x = std::get_if<machine::item::Difference>(&item)) s = &x->a;
            else if (const auto* x = std::get_if<machine::item::SelfRelative>(&item)) s = &x->s;
            if (!s) return false;
            auto p = label_target_position(*s);
            if (!p || !propagate(*p, after)) return false;
          }
          if (!t.data->items.empty()) seen = true;
        }
        return seen;
      }
      case K::Rts: case K::Rtr: case K::Rte: return false;
      // A call falls through here too, with the depth unchanged, because the callee pops its
      // return address.
      default: return propagate(j + 1, after);
    }
  }

  bool run() {
    const std::size_t size = list.size();
    // 1. The frame.
    std::optional<std::size_t> link;
    for (std::size_t i = 0; i < size; ++i)
      if (list[i].kind == K::Link) {
        if (link) return false;
        link = i;
      }
    if (!link) return false;
    const std::size_t L = *link;
    // The link must reserve exactly n bytes: for 12 its immediate is 0xFFFFFFF4. A large frame
    // made with link a5,#0 and a separate suba.l does not match and is refused.
    if (!is_addr_reg(list[L].dst, 5) || !list[L].src ||
        *list[L].src != Operand{ea::Immediate{static_cast<std::uint32_t>(-n)}})
      return false;
    for (std::size_t i = 0; i < L; ++i) {
      const MiInstr& mi = list[i];
      if (mi.kind != K::Nop && !mi.label) return false;
      for (const auto* o : {&mi.src, &mi.dst})
        if (*o && (a5_use(**o) != 0 || operand_uses_sp(**o))) return false;
    }
    // 2. The save.
    RegSet saved = 0;
    std::optional<std::size_t> save;
    std::size_t s = L + 1;
    while (s < size && is_filler(list[s])) ++s;
    if (s < size && !list[s].label) {
      if (auto m = match_register_save(list[s])) {
        saved = *m;
        save = s;
      }
    }
    body = save ? *save + 1 : L + 1;
    // 3. The exits.
    for (std::size_t u : unlk_positions(list, body)) {
      const MiInstr& ul = list[u];
      if (ul.kind != K::Unlk || !is_addr_reg(ul.dst, 5) || ul.src) return false;
      std::size_t r = u + 1;
      while (r < size && is_filler(list[r])) ++r;
      // Just fillers may stand between unlk and rts, and the rts may carry no label: a jump to it
      // would skip the instruction that gives the locals back.
      if (r >= size || list[r].kind != K::Rts || list[r].label) return false;
      FrameExit e{false, u, u, r};
      if (saved) {
        if (ul.label || u == body) return false;
        std::size_t p = u - 1;
        while (p > body && is_filler(list[p])) --p;
        if (match_register_restore(list[p]) != saved) return false;
        e.exit = p;
        e.has_restore = true;
      }
      for (std::size_t k = e.exit + 1; k <= r; ++k)
        if (list[k].label) return false;
      exits.push_back(e);
      exit_map[e.exit] = r;
      for (std::size_t k = e.exit + 1; k <= r; ++k) epilogue.insert(k);
      returns.insert(r);
    }
    // 4. Returns.
    for (std::size_t i = body; i < size; ++i) {
      K k = list[i].kind;
      if ((k == K::Rts || k == K::Rtr || k == K::Rte) && !returns.contains(i)) return false;
    }
    // 5. Registers still in use.
    RegSet kept = 0;
    bool none_left = false;
    if (saved) {
      RegSet used = 0;
      for (std::size_t i = body; i < size; ++i) {
        if (!in_body(i)) continue;
        if (list[i].kind == K::Illegal) {
          // The registers named in raw text are not worked out, so with such an entry in the body
          // all saved registers are kept.
          used = 0xFFFF;
          continue;
        }
        auto m = machine_inst_reg_masks(list[i]);
        used |= (m.written | m.read) & 0x7FFF;
      }
      // Saved registers that the body does not touch fall out of the save. With D2, D3 and A2
      // saved and just D2 and A2 used, kept has two bits and saved_bytes is 8 instead of 12.
      kept = saved & used;
      none_left = kept == 0;
    }
    const std::int64_t saved_bytes = 4 * std::popcount(static_cast<unsigned>(kept));
    // 6. A5 uses.
    bool negative = false;
    for (std::size_t i = body; i < size; ++i) {
      if (!in_body(i)) continue;
      const MiInstr& mi = list[i];
      if (mi.kind == K::Link || mi.kind == K::Unlk) return false;
      if (mi.kind == K::Illegal && raw_mentions(mi, {"a5", "a7", "sp", "jsr", "bsr", "rts", "rte", "rtr", "link",
                                                      "unlk", "pea", "jmp", "bra"}))
        return false;
      for (const auto* o : {&mi.src, &mi.dst}) {
        if (!*o) continue;
        if (a5_use(**o) == 2) return false;
        if (const auto* d = a5_disp(*o)) {
          // Offsets 0 to 7 are the saved A5 and the return address; the first of them has no
          // counterpart once the link is gone.
          if (d->disp >= 0 && d->disp < 8) return false;
          if (d->disp < 0 && -static_cast<std::int64_t>(d->disp) > n) return false;
          if (d->disp < 0) negative = true;
        }
      }
    }
    // If no local is addressed, no space is reserved for locals, even when n is above 0.
    const std::int64_t n2 = negative ? n : 0;
    // Under opt_size the adjustment must fit subq and addq, which take 1 to 8. Otherwise the
    // signed 16-bit displacement of lea sets the limit.
    if (n2 >= 32768 || (opt_size && n2 >= 9)) return false;
    // 7. Labels.
    for (std::size_t i = body; i < size; ++i)
      if (list[i].label && !labels.emplace(machine::fmt_symbol(*list[i].label), i).second) return false;
    // 8. Stack depths.
    depth.assign(size, std::nullopt);
    src_depth.assign(size, std::nullopt);
    dst_depth.assign(size, std::nullopt);
    if (body < size && !propagate(body, 0)) return false;
    while (!work.empty()) {
      std::size_t j = work.back();
      work.pop_back();
      std::int64_t d = *depth[j];
      if (exit_map.contains(j)) {
        // The restore and the rts take their values from SP, so bytes pushed in the body must be
        // gone by then.
        if (d != 0) return false;
        continue;
      }
      const MiInstr& mi = list[j];
      if (mi.data) return false;
      bool pop = false;
      auto after = transfer(mi, d, pop);
      if (!after) return false;
      src_depth[j] = static_cast<std::int32_t>(d);
      // A pop raises SP before the destination address is formed: in move.l (sp)+,-8(a5) at depth
      // 4 the destination is placed with depth 0.
      dst_depth[j] = static_cast<std::int32_t>(pop ? *after : d);
      if (!successors(j, *after)) return false;
    }
    // 9. Check, then 10. rewrite.
    auto placed = [&](std::int64_t dd, std::int16_t disp) {
      // SP lies below the locals, the kept registers and the pushed bytes; arguments come 4 nearer
      // because the old A5 is not stored. With depth 4, n2 12 and two kept registers, -4(a5)
      // becomes 4 + 12 + 8 - 4 = 20(sp), and 8(a5) becomes 4 + 12 + 8 + 8 - 4 = 28(sp).
      return dd + n2 + saved_bytes + disp - (disp >= 8 ? 4 : 0);
    };
    for (std::size_t i = body; i < size; ++i) {
      if (!in_body(i)) continue;
      const MiInstr& mi = list[i];
      for (auto [o, dd] : {std::pair{&mi.src, &src_depth[i]}, std::pair{&mi.dst, &dst_depth[i]}}) {
        const auto* d = a5_disp(*o);
        if (!d) continue;
        // An instruction the walk did not reach has no depth, so an A5 address in it cannot be
        // placed.
        if (!*dd) return false;
        std::int64_t v = placed(**dd, d->disp);
        if (v < 0 || v > 32767) return false;
      }
    }
    for (std::size_t i = body; i < size; ++i) {
      if (!in_body(i)) continue;
      MiInstr& mi = list[i];
      for (auto [o, dd] : {std::pair{&mi.src, &src_depth[i]}, std::pair{&mi.dst, &dst_depth[i]}}) {
        const auto* d = a5_disp(*o);
        if (!d) continue;
        std::int64_t v = placed(**dd, d->disp);
        // movep has no plain (An) form and must keep 0(sp); pea keeps it as well. v has to be
        // computed before this assignment, which overwrites the operand d points into.
        if (v == 0 && mi.kind != K::Movep && mi.kind != K::Pea) **o = ea::AddrInd{7};
        else **o = ea::AddrDisp{7, static_cast<std::int16_t>(v)};
      }
    }
    // 11. Saved lists.
    if (save && kept) {
      // A single-register move needs no trimming, since kept is then that one register. Save and
      // restores must shrink alike, or the pops would not match the pushes.
      if (list[*save].kind == K::Movem) list[*save].src = ea::RegList{static_cast<std::uint16_t>(kept)};
      for (const FrameExit& e : exits)
        if (e.has_restore && list[e.exit].kind == K::Movem) list[e.exit].dst = ea::RegList{static_cast<std::uint16_t>(kept)};
    }
    // 12. Frame instructions.
    std::set<std::size_t> marked;
    if (n2 == 0) {
      marked.insert(L);
      for (const FrameExit& e : exits) marked.insert(e.unlk);
    } else {
      auto k = static_cast<std::uint32_t>(n2);
      auto d16 = static_cast<std::int16_t>(n2);
      // This takes the place of the link, ahead of the save, so the locals stay above the saved
      // registers as placed assumes; on exit the space is given back after the restore.
      if (n2 <= 8) list[L] = machine::mi_op(K::Subq, MiSize::Long, ea::Immediate{k}, ea::AddrReg{7});
      else list[L] = machine::mi_op(K::Lea, std::nullopt, ea::AddrDisp{7, static_cast<std::int16_t>(-d16)}, ea::AddrReg{7});
      for (const FrameExit& e : exits) {
        if (n2 <= 8) list[e.unlk] = machine::mi_op(K::Addq, MiSize::Long, ea::Immediate{k}, ea::AddrReg{7});
        else list[e.unlk] = machine::mi_op(K::Lea, std::nullopt, ea::AddrDisp{7, d16}, ea::AddrReg{7});
      }
    }
    if (none_left) {
      if (save) marked.insert(*save);
      for (const FrameExit& e : exits)
        if (e.has_restore) marked.insert(e.exit);
    }
    std::size_t counter = 0;
    // Erasing comes last because it shifts the positions that L, save and exits refer to.
    remove_marked_positions(list, marked, counter);
    return true;
  }
};

}  // namespace

// frame_size must be the amount the link reserves, or the list stays unchanged. The result of run
// is dropped, so the caller is not told whether the frame went.
void eliminate_frame_pointer(std::vector<MiInstr>& list, std::int32_t frame_size, bool opt_size) {
  // The run changes the list only once every check has passed (steps 10 to
  // 12 refuse nothing), so a refusal leaves it as it was.
  Elimination e(list, frame_size, opt_size);
  e.run();
}

}  // namespace cc_core::codegen
