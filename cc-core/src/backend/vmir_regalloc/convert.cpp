// Register-class conversion of spill candidates: before a value goes to
// memory, the spilling driver tries to keep it in a register of the other
// bank. The value lives there between its uses; each instruction naming it
// works on a fresh register of the right class, filled by a copy just before
// and copied back just after a definition.
#include <algorithm>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_regalloc/convert.hpp"
#include "backend/vmir_regalloc/liveness_view.hpp"
#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir_regalloc/rewrite.hpp"

namespace cc_core::vmir_regalloc {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;

constexpr std::uint8_t kConvertData = static_cast<std::uint8_t>(RegClass::Data);
constexpr std::uint8_t kConvertAddr = static_cast<std::uint8_t>(RegClass::Addr);

bool names_float_routine(std::string_view s) {
  for (std::string_view w : {"sf", "df", "float", "double"})
    if (s.find(w) != std::string_view::npos) return true;
  return false;
}

bool machine_names_float_routine(const std::optional<VmOperand>& o) {
  return o && o->as<op::Machine>() && names_float_routine(vmir::operand_text(*o));
}

}  // namespace

// Instructions whose flags or helpers make a class change unsafe: the
// X-flag arithmetic and anything naming a software floating-point routine.
bool screen_fails(const VmInstr& in) {
  switch (in.kind) {
    case InstrKind::Addx: case InstrKind::Subx: case InstrKind::Negx: case InstrKind::Roxl:
    case InstrKind::Roxr: return true;
    default: break;
  }
  if (machine_names_float_routine(in.src) || machine_names_float_routine(in.dst)) return true;
  if (in.target && names_float_routine(vmir::symbol_text(*in.target))) return true;
  return in.text && names_float_routine(*in.text);
}

namespace {

bool is_call(const VmInstr& in) {
  return in.kind == InstrKind::Bsr || in.kind == InstrKind::Jsr || in.clobbers != 0 ||
         (in.text && (in.text->find("jsr") != std::string::npos || in.text->find("bsr") != std::string::npos));
}

bool is_data_value(const VReg& r) { return key_bank(r) == kConvertData; }
bool is_addr_value(const VReg& r) { return key_bank(r) == kConvertAddr; }

template <class Set, class Pred>
std::size_t count_if_in(const Set& s, Pred p) {
  std::size_t n = 0;
  for (const VReg& r : s) n += p(r) ? 1 : 0;
  return n;
}
// count_if_in over the records of one walk, counting a set once while it
// comes again in a row (neighbouring records share their sets).
template <class Pred>
struct CountInLast {
  Pred pred;
  const vmir::LiveSet* set = nullptr;
  std::size_t count = 0;
  std::size_t operator()(const vmir::LiveSet& s) {
    if (!set || s != *set) {
      set = &s;
      count = count_if_in(s.members(), pred);
    }
    return count;
  }
};

// Whether the records of one walk hold v, asking a set once while it comes
// again in a row.
struct HoldsInLast {
  const VReg& v;
  const vmir::LiveSet* set = nullptr;
  bool holds = false;
  bool operator()(const vmir::LiveSet& s) {
    if (!set || s != *set) {
      set = &s;
      holds = s.contains(v);
    }
    return holds;
  }
};

template <class Pred>
std::size_t count_if_in_both(const vmir::LiveMembers& a, const vmir::LiveSet& b, Pred p) {
  std::size_t n = 0;
  for (const VReg& r : a) n += (p(r) && b.contains(r)) ? 1 : 0;
  return n;
}

const vmir::LiveSet& live_before_handle(const vmir::VmLiveness& live, std::size_t b, std::size_t i) {
  live_after_handle(live, b, i);
  return live.instr_sets[b].before[i];
}

// Whether a live record of block b may hold v. A register a block does not
// name is live at one of its points only if it is live all through it, so
// for the blocks `naming` leaves out the ends of the block tell.
bool may_be_live_in(const vmir::VmLiveness& live, std::size_t b, const VReg& v, std::span<const char> naming) {
  if (block_may_name(naming, b)) return true;
  if (b >= live.instr_sets.size()) ir::internal_error("a block has no live record");
  const vmir::InstrLiveSets& sets = live.instr_sets[b];
  if (sets.after.empty() || sets.before.empty()) return false;
  return sets.before.front().contains(v) || sets.after.back().contains(v);
}

// The instructions of a block whose lists name v, in order: found by
// reading the lists' entries at once and each hit's instruction by its
// place among the ends.
void named_instrs(const vmir_memfold::InstrRegisterLists& lists, const VReg& v, std::vector<std::uint32_t>& out) {
  out.clear();
  const std::vector<VReg>& regs = lists.regs;
  for (std::size_t k = 0; k < regs.size(); ++k) {
    if (!(regs[k] == v)) continue;
    const auto at = std::upper_bound(lists.ends.begin(), lists.ends.end(), static_cast<std::uint32_t>(k));
    const auto i = static_cast<std::uint32_t>((at - lists.ends.begin()) / 2);
    if (out.empty() || out.back() != i) out.push_back(i);
  }
}

// Whether v is live before and after each instruction of block b, as its
// records hold: from the block's last record backwards through the
// instructions' definitions and uses, the way the records were made. A
// block that does not name v holds it all through, as `may_be_live_in`
// found it at one of its ends. With the edit checks on, each answer is
// compared with the record's own; a difference is counted and the records
// answer instead.
void held_in_block(const VmBlock& block, const vmir::VmLiveness& live, std::size_t b, const VReg& v,
                   ConversionFacts& facts, std::span<const char> naming, std::vector<char>& before,
                   std::vector<char>& after) {
  const std::size_t count = block.instrs.size();
  before.assign(count, 1);
  after.assign(count, 1);
  if (block_may_name(naming, b) && count > 0) {
    const vmir_memfold::InstrRegisterLists& lists = facts.lists(b);
    std::vector<std::uint32_t> named;
    named_instrs(lists, v, named);
    bool now = live_after_handle(live, b, count - 1).contains(v);
    // Between two instructions naming v its records stay as they are.
    std::size_t above = count;
    auto fill_to = [&](std::size_t from) {
      std::fill(before.begin() + static_cast<std::ptrdiff_t>(from), before.begin() + static_cast<std::ptrdiff_t>(above),
                now ? 1 : 0);
      std::fill(after.begin() + static_cast<std::ptrdiff_t>(from), after.begin() + static_cast<std::ptrdiff_t>(above),
                now ? 1 : 0);
    };
    for (std::size_t k = named.size(); k-- > 0;) {
      const std::uint32_t i = named[k];
      fill_to(std::size_t{i} + 1);
      after[i] = now ? 1 : 0;
      if (names(lists.defs(i), v)) now = false;
      if (names(lists.uses(i), v)) now = true;
      before[i] = now ? 1 : 0;
      above = i;
    }
    fill_to(0);
  }
  if (!mi_liveness::edit_checks()) return;
  bool same = true;
  for (std::size_t i = 0; i < count; ++i)
    same = same && (before[i] != 0) == live_before_handle(live, b, i).contains(v) &&
           (after[i] != 0) == live_after_handle(live, b, i).contains(v);
  if (same) return;
  mi_liveness::count_edit_check_failure();
  for (std::size_t i = 0; i < count; ++i) {
    before[i] = live_before_handle(live, b, i).contains(v) ? 1 : 0;
    after[i] = live_after_handle(live, b, i).contains(v) ? 1 : 0;
  }
}

// The facts of a function on its own, each made when first asked for.
class FreshFacts final : public ConversionFacts {
 public:
  explicit FreshFacts(const VmFunction& fn) : fn_(fn), lists_(fn.blocks.size()) {}
  bool screen_passes() override {
    if (!screen_) {
      screen_ = true;
      for (const VmBlock& b : fn_.blocks)
        for (const VmInstr& in : b.instrs)
          if (screen_fails(in)) screen_ = false;
    }
    return *screen_;
  }
  bool shallow() override {
    if (fn_.blocks.size() <= 1) return false;
    const auto depths = loop_depths(fn_);
    return std::none_of(depths.begin(), depths.end(), [](std::uint32_t d) { return d >= 2; });
  }
  std::span<const std::uint16_t> flags_after(std::size_t b) override {
    if (!flags_) flags_ = flag_liveness(fn_.blocks);
    return (*flags_).at(b);
  }
  const FixedTally* fixed_regs() override {
    if (!fixed_) fixed_ = fixed_tally(fn_.blocks);
    return &*fixed_;
  }
  const vmir_memfold::InstrRegisterLists& lists(std::size_t b) override {
    std::optional<vmir_memfold::InstrRegisterLists>& e = lists_.at(b);
    if (!e) {
      e.emplace();
      vmir::UsesDefs ud;
      for (const VmInstr& in : fn_.blocks[b].instrs) {
        vmir::instr_uses_defs_into(in, ud);
        e->add(ud);
      }
    }
    return *e;
  }

 private:
  const VmFunction& fn_;
  std::optional<bool> screen_;
  std::optional<std::vector<std::vector<std::uint16_t>>> flags_;
  std::optional<FixedTally> fixed_;
  std::vector<std::optional<vmir_memfold::InstrRegisterLists>> lists_;
};

bool is_long_index_of(const std::optional<VmOperand>& o, const VReg& v) {
  auto* x = o ? o->as<op::Indexed>() : nullptr;
  return x && x->index == v && x->index_size == 1;
}

// Rewrites, in place, the blocks that name v: an instruction naming v works
// on a fresh register t, filled from home before a use and copied to home
// after a definition. The other blocks are left as they are.
void move_through(VmFunction& fn, const VReg& v, const VReg& home, std::uint8_t temp_cls, InstrKind fill,
                  InstrKind store, const FreshRegister& fresh, ConversionFacts& facts, std::span<const char> naming) {
  for (std::size_t bi = 0; bi < fn.blocks.size(); ++bi) {
    if (!block_may_name(naming, bi)) continue;
    VmBlock& b = fn.blocks[bi];
    // The facts' lists are of the block as it stands until it is replaced
    // below.
    const vmir_memfold::InstrRegisterLists& lists = facts.lists(bi);
    std::vector<VmInstr> own;
    std::vector<VmInstr>& instrs = facts.block_room() ? *facts.block_room() : own;
    instrs.clear();
    bool named = false;
    for (std::size_t i = 0; i < b.instrs.size(); ++i) {
      VmInstr& in = b.instrs[i];
      const bool def = names(lists.defs(i), v), use = names(lists.uses(i), v);
      if (!def && !use) {
        if (named) instrs.push_back(std::move(in));
        continue;
      }
      if (!named) {
        named = true;
        // A kept room grows by halves at least, as the block grows.
        if (const std::size_t need = b.instrs.size() + 2; instrs.capacity() < need)
          instrs.reserve(std::max(need, instrs.capacity() + instrs.capacity() / 2));
        instrs.insert(instrs.end(), std::make_move_iterator(b.instrs.begin()),
                      std::make_move_iterator(b.instrs.begin() + static_cast<std::ptrdiff_t>(i)));
      }
      const VReg t = fresh(temp_cls, true);
      if (use)
        instrs.push_back(vmir::make_instr(fill, vmir::Size::Long, VmOperand::reg(home), VmOperand::reg(t)));
      replace_instr_register(in, v, t);
      instrs.push_back(std::move(in));
      if (def)
        instrs.push_back(vmir::make_instr(store, vmir::Size::Long, VmOperand::reg(t), VmOperand::reg(home)));
    }
    if (!named) continue;
    // The block's old list keeps its room for the next rewrite.
    b.instrs.swap(instrs);
    instrs.clear();
  }
}

// The rewritten copy of fn when the in-place conversion applies to it.
template <class Convert>
std::optional<VmFunction> converted_copy(const VmFunction& fn, Convert convert) {
  VmFunction out = fn;
  if (!convert(out)) return std::nullopt;
  return out;
}

}  // namespace

std::unique_ptr<ConversionFacts> fresh_conversion_facts(const VmFunction& fn) {
  return std::make_unique<FreshFacts>(fn);
}

bool address_home_allowed(const VmFunction& fn, const VReg& v) {
  FreshFacts facts(fn);
  return address_home_allowed(fn, v, facts);
}

bool address_home_allowed(const VmFunction& fn, const VReg& v, ConversionFacts& facts,
                          std::span<const char> naming) {
  if (fn.blocks.empty()) return true;
  if (!facts.screen_passes()) return false;
  const bool shallow = facts.shallow();
  bool word_def_pending = false, full_use_seen = false;
  std::vector<std::uint32_t> named;
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    if (!block_may_name(naming, b)) continue;
    const auto& ins = fn.blocks[b].instrs;
    const vmir_memfold::InstrRegisterLists& lists = facts.lists(b);
    std::span<const std::uint16_t> flags;
    named_instrs(lists, v, named);
    for (const std::uint32_t i : named) {
      const VmInstr& in = ins[i];
      const bool def = names(lists.defs(i), v), use = names(lists.uses(i), v);
      if (!def && !use) continue;
      if (use && flags.empty()) flags = facts.flags_after(b);
      if (use && flags_live_before(in, flags[i]) != 0) return false;
      bool full_use = false;
      if (in.size == vmir::Size::Byte) return false;
      if (in.size == vmir::Size::Word) {
        if (!shallow) return false;
        if (def) word_def_pending = true;
        if (use && (in.kind == InstrKind::Swap || in.kind == InstrKind::Divu || in.kind == InstrKind::Divs ||
                    is_long_index_of(in.src, v) || is_long_index_of(in.dst, v)))
          full_use = true;
      } else {
        full_use = use;
      }
      if (full_use) {
        if (word_def_pending) return false;
        full_use_seen = true;
        word_def_pending = false;
      } else if (word_def_pending && full_use_seen) {
        return false;
      }
      switch (in.kind) {
        case InstrKind::Lsl: case InstrKind::Lsr: case InstrKind::Asl: case InstrKind::Asr:
        case InstrKind::Rol: case InstrKind::Ror: case InstrKind::Btst: case InstrKind::Bset:
        case InstrKind::Bclr: case InstrKind::Bchg: return false;
        default: break;
      }
      if (in.text) return false;
      switch (in.kind) {
        case InstrKind::Move: case InstrKind::Add: case InstrKind::Sub: case InstrKind::And:
        case InstrKind::Or: case InstrKind::Eor: case InstrKind::Cmp: case InstrKind::Cmpi:
        case InstrKind::Tst: continue;
        default: break;
      }
      if (use && i != 0) {
        switch (ins[i - 1].kind) {
          case InstrKind::Add: case InstrKind::Sub: case InstrKind::Neg: case InstrKind::Cmp:
          case InstrKind::Cmpa: case InstrKind::Cmpi: case InstrKind::Tst:
            if (i + 1 < ins.size() && ins[i + 1].text) return false;
            break;
          default: break;
        }
      }
    }
  }
  return true;
}

namespace {

// Whether a register of the target bank stays free over v's range, walking
// the range once: `also(b, i, after, held, held_before)` is asked at each
// instruction v is live before or after, once its records are marked
// (`held`: whether v is live after it, `held_before`: before it), and the
// walk stops with false as soon as either fails. The instructions v is
// live at neither side of mark nothing and are passed over.
template <class Also>
bool free_over_range_and(const std::vector<VmBlock>& blocks, const vmir::VmLiveness& live, const VReg& v,
                         std::uint8_t target_bank, RegSet reserved, bool a5, ConversionFacts& facts,
                         std::span<const char> naming, Also&& also) {
  std::optional<FixedTally> own;
  const FixedTally* fixed = facts.fixed_regs();
  if (!fixed) fixed = &own.emplace(fixed_tally(blocks));
  if (!fixed->consistent()) return false;
  const auto order = class_order(target_bank == kConvertAddr ? kConvertAddr : kConvertData, a5 && target_bank == kConvertAddr);
  RegSet wanted = 0;
  for (const PhysReg& p : order) wanted |= phys_bit(p);
  // Only the registers of the bank count: a record marks one when it holds
  // the register itself or a register fixed to it.
  RegSet taken = reserved & wanted;
  // The bank's machine registers as one mask, and the virtual registers
  // fixed to one of them.
  RegSet machine_holders = 0;
  for (const PhysReg& p : order)
    if (!(a5 && phys_eq(p, PhysReg::a(5)))) machine_holders |= phys_bit(p);
  struct Holder {
    VReg key;
    RegSet bit;
  };
  std::vector<Holder> holders;
  for (const VReg& r : fixed->keys()) {
    const RegSet bit = phys_bit(*fixed->find(r));
    if ((bit & wanted) != 0 && r != v) holders.push_back({r, bit});
  }
  auto mark = [&](const VReg& r) {
    if (!is_virtual(r)) {
      if (a5 && phys_eq(key_phys(r), PhysReg::a(5))) return;
      taken |= phys_bit(key_phys(r)) & wanted;
    } else if (r != v) {
      if (const PhysReg* p = fixed->find(r)) taken |= phys_bit(*p) & wanted;
    }
  };
  // Neighbouring records share their sets: a set just marked adds nothing
  // when it comes again. A set is walked by its members, each looked up by
  // number, unless it is far larger than the holders still open: it is
  // then asked about them instead (the machine registers at once, the
  // fixed ones each by number, without building the set).
  constexpr std::size_t kMembersPerAsk = 32;
  const vmir::LiveSet* marked = nullptr;
  auto mark_set = [&](const vmir::LiveSet& s) {
    if (marked && s == *marked) return;
    marked = &s;
    std::size_t open = 0;
    for (const Holder& h : holders) open += (taken & h.bit) ? 0 : 1;
    if (s.size() > kMembersPerAsk * (open + 1)) {
      taken |= s.machine_registers(machine_holders & ~taken);
      for (const Holder& h : holders)
        if (!(taken & h.bit) && s.contains(h.key)) taken |= h.bit;
    } else {
      for (const VReg& r : s.members()) mark(r);
    }
  };
  std::vector<char> held_before, held_after;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (!may_be_live_in(live, b, v, naming)) continue;
    const std::size_t n = live_records(live, b);
    if (blocks[b].instrs.size() > n) ir::internal_error("an instruction has no live record");
    held_in_block(blocks[b], live, b, v, facts, naming, held_before, held_after);
    const vmir_memfold::InstrRegisterLists* lists = nullptr;
    for (std::size_t i = 0; i < blocks[b].instrs.size(); ++i) {
      if (!held_before[i] && !held_after[i]) continue;
      const vmir::LiveSet& before = live_before_handle(live, b, i);
      const vmir::LiveSet& after = live_after_handle(live, b, i);
      if (held_before[i]) mark_set(before);
      const bool held = held_after[i] != 0;
      if (held) {
        mark_set(after);
        if (!lists) lists = &facts.lists(b);
        for (const VReg& r : lists->defs(i)) mark(r);
        for (const VReg& r : lists->uses(i)) mark(r);
      }
      // Once every register of the bank is taken, the rest of the range
      // cannot free one.
      if ((taken & wanted) == wanted) return false;
      if (!also(b, i, after, held, held_before[i] != 0)) return false;
    }
  }
  return (taken & wanted) != wanted;
}

}  // namespace

bool free_register_over_range(const std::vector<VmBlock>& blocks, const vmir::VmLiveness& live, const VReg& v,
                              std::uint8_t target_bank, RegSet reserved, bool a5, ConversionFacts& facts,
                              std::span<const char> naming) {
  return free_over_range_and(blocks, live, v, target_bank, reserved, a5, facts, naming,
                             [](std::size_t, std::size_t, const vmir::LiveSet&, bool, bool) { return true; });
}

bool fits_in_address_register(const VmFunction& fn, const vmir::VmLiveness& live, const VReg& v, RegSet reserved,
                              bool a5, std::span<const char> naming) {
  FreshFacts facts(fn);
  return fits_in_address_register(fn, live, v, reserved, a5, facts, naming);
}

bool fits_in_address_register(const VmFunction& fn, const vmir::VmLiveness& live, const VReg& v, RegSet reserved,
                              bool a5, ConversionFacts& facts, std::span<const char> naming) {
  const std::size_t extra = (reserved == 0 ? 1 : 0) + (a5 ? 1 : 0);
  const std::size_t general = 5 + extra, calls = 3 + extra;
  auto addr = [&](const VReg& r) {
    return is_addr_value(r) && !(a5 && !is_virtual(r) && phys_eq(key_phys(r), PhysReg::a(5)));
  };
  CountInLast<decltype(addr)> addr_count{addr};
  // An address register stays free over the range, and the address values
  // live with v leave one for it at each point: both read the same records,
  // so one walk asks both.
  return free_over_range_and(
      fn.blocks, live, v, kConvertAddr, reserved, a5, facts, naming,
      [&](std::size_t b, std::size_t i, const vmir::LiveSet& after, bool held, bool held_before) {
        if (!held) return true;
        if (addr_count(after) >= general) return false;
        if (!held_before || !is_call(fn.blocks[b].instrs[i])) return true;
        const vmir::LiveSet& before = live_before_handle(live, b, i);
        return count_if_in_both(after.members(), before, addr) < calls;
      });
}

std::optional<VmFunction> convert_data_to_address(const VmFunction& fn, const vmir::VmLiveness& live, const VReg& v,
                                                  RegSet reserved, bool a5, ConversionSets& sets,
                                                  const FreshRegister& fresh) {
  FreshFacts facts(fn);
  return converted_copy(fn, [&](VmFunction& out) {
    return convert_data_to_address_in_place(out, live, v, reserved, a5, sets, fresh, facts);
  });
}

std::optional<VmFunction> convert_address_to_data(const VmFunction& fn, const vmir::VmLiveness& live, const VReg& v,
                                                  ConversionSets& sets, const FreshRegister& fresh) {
  FreshFacts facts(fn);
  return converted_copy(fn, [&](VmFunction& out) {
    return convert_address_to_data_in_place(out, live, v, sets, fresh, facts);
  });
}

bool convert_data_to_address_in_place(VmFunction& fn, const vmir::VmLiveness& live, const VReg& v, RegSet reserved,
                                      bool a5, ConversionSets& sets, const FreshRegister& fresh,
                                      ConversionFacts& facts, std::span<const char> naming) {
  if (v.cls != kConvertData || sets.data_converted.contains(v) || sets.targets.contains(v)) return false;
  if (!address_home_allowed(fn, v, facts, naming) ||
      !fits_in_address_register(fn, live, v, reserved, a5, facts, naming))
    return false;
  const VReg a = fresh(kConvertAddr, false);
  sets.data_converted.insert(v);
  sets.targets.insert(a);
  move_through(fn, v, a, kConvertData, InstrKind::Move, InstrKind::Movea, fresh, facts, naming);
  return true;
}

bool convert_address_to_data_in_place(VmFunction& fn, const vmir::VmLiveness& live, const VReg& v,
                                      ConversionSets& sets, const FreshRegister& fresh,
                                      ConversionFacts& facts, std::span<const char> naming) {
  if (v.cls != kConvertAddr || sets.addr_converted.contains(v) || sets.targets.contains(v)) return false;
  if (!facts.screen_passes()) return false;
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    if (!block_may_name(naming, b)) continue;
    const auto& ins = fn.blocks[b].instrs;
    const vmir_memfold::InstrRegisterLists& lists = facts.lists(b);
    std::span<const std::uint16_t> flags;
    for (std::size_t i = 0; i < ins.size(); ++i) {
      const VmInstr& in = ins[i];
      const bool def = names(lists.defs(i), v);
      if (!def && !names(lists.uses(i), v)) continue;
      auto dst = in.dst ? in.dst->as_reg() : std::nullopt;
      auto src = in.src ? in.src->as_reg() : std::nullopt;
      if ((dst == v || src == v) && in.size && in.size != vmir::Size::Long) return false;
      if (in.text) return false;
      if (def) {
        if (flags.empty()) flags = facts.flags_after(b);
        if (flags[i] != 0) return false;
        if (i + 1 < ins.size()) {
          const VmInstr& next = ins[i + 1];
          if (next.kind == InstrKind::Bcc || next.kind == InstrKind::Dbcc || next.kind == InstrKind::Scc || next.text)
            return false;
        }
      }
    }
  }
  if (!free_register_over_range(fn.blocks, live, v, kConvertData, 0, false, facts, naming)) return false;
  CountInLast<bool (*)(const VReg&)> data_count{is_data_value};
  HoldsInLast holds{v};
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    if (!may_be_live_in(live, b, v, naming)) continue;
    for (std::size_t i = 0; i < fn.blocks[b].instrs.size(); ++i) {
      const vmir::LiveSet& after = live_after_handle(live, b, i);
      if (!holds(after)) continue;
      if (data_count(after) >= 8) return false;
      if (!is_call(fn.blocks[b].instrs[i])) continue;
      const vmir::LiveSet& before = live_before_handle(live, b, i);
      if (before.contains(v) &&
          count_if_in_both(after.members(), before, is_data_value) >= 6)
        return false;
    }
  }
  const VReg d = fresh(kConvertData, false);
  sets.addr_converted.insert(v);
  sets.targets.insert(d);
  move_through(fn, v, d, kConvertAddr, InstrKind::Movea, InstrKind::Move, fresh, facts, naming);
  return true;
}

}  // namespace cc_core::vmir_regalloc
