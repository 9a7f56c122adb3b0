// The spilling driver: colour, and when a register of some class finds no
// room, take one register of that class out of competition for its whole
// life and colour again.
//
// The driver works on its own copy of the function. Each attempt picks one
// candidate (in flat code the register cheapest per neighbour; in loops the
// one of least loop-weighted references per neighbour) and applies the
// first rewrite that fits: reading a value loaded once from its memory at
// each use, re-executing its single constant definition at each use,
// keeping it in a register of the other bank, reloading it from its
// incoming stack argument, or giving it a frame slot with a reload before
// each use and a store after each definition. The fresh registers of a
// rewrite live for one instruction and are never chosen again, and a
// converted register is never converted back, so the attempts end.
//
// Spill slots lie below the deepest frame local the function already
// addresses, so no existing frame access has to move: the frame simply
// grows by the slot area. A slot past 16-bit reach is reached through an
// address register set to its address just before the access. Each spilled
// register gets a slot of its own while the attempts run; once the function
// colours, slots whose values are never live at once are packed into one.
#include <algorithm>
#include <set>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/convert.hpp"
#include "backend/vmir_regalloc/flat_candidates.hpp"
#include "backend/vmir_regalloc/fold_answers.hpp"
#include "backend/vmir_regalloc/interference.hpp"
#include "backend/vmir_regalloc/kept_flags.hpp"
#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir_regalloc/reference_tally.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "backend/vmir_regalloc/rewrite.hpp"
#include "backend/vmir_regalloc/liveness_view.hpp"
#include "base/flatten.hpp"

namespace cc_core::vmir_regalloc {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

}  // namespace

namespace {

// The divisor of a register of `degree` neighbours whose deepest use is at
// loop depth `d`.
std::uint64_t divisor_of(std::size_t degree, std::uint32_t max_depth, std::uint32_t d, std::uint8_t cls) {
  std::uint64_t q = degree == 0 ? 1 : degree;
  if (max_depth >= 2 && cls == static_cast<std::uint8_t>(RegClass::Addr) && d < max_depth)
    q = std::max<std::uint64_t>(1, q / (max_depth - d + 1));
  return q;
}

}  // namespace

std::uint64_t spill_divisor(const VRegMap<std::size_t>& degree, std::uint32_t max_depth,
                            const VRegMap<std::uint32_t>& deepest, std::uint8_t cls,
                            const VReg& r) {
  auto it = degree.find(r);
  auto dt = deepest.find(r);
  return divisor_of(it == degree.end() ? 0 : it->second, max_depth, dt == deepest.end() ? 0 : dt->second, cls);
}

namespace {

// What the candidate choice asks of an attempt's problem, answered from the
// adjacency and the masks as colouring received them, so nothing is made
// for the registers it never asks about: a register's degree, whether every
// register of its class is closed to it (over-constrained), and whether it
// has no more free registers than neighbours (under pressure). The fresh
// registers of the rewrites are neither.
struct AttemptFacts {
  const VRegSet& vregs;
  const VRegMap<VRegSet>& adjacency;
  const VRegMap<RegSet>& forbidden;
  const VRegSet& no_spill;
  RegSet reserved;
  bool a5;

  std::size_t degree(const VReg& v) const {
    auto it = adjacency.find(v);
    return it == adjacency.end() ? 0 : it->second.size();
  }
  std::size_t free_count(const VReg& v) const {
    auto it = forbidden.find(v);
    RegSet mask = it == forbidden.end() ? 0 : it->second;
    if (a5) mask &= ~kA5Bit;
    const RegSet blocked = reserved | mask;
    std::size_t free = 0;
    for (const PhysReg& p : class_order(v.cls, a5)) free += (blocked & phys_bit(p)) ? 0 : 1;
    return free;
  }
  bool counted(const VReg& v) const { return vregs.contains(v) && !no_spill.contains(v); }
  bool over(const VReg& v) const { return counted(v) && free_count(v) == 0; }
  // A register without an entry has no neighbours: free <= 0 means free == 0.
  bool pressure(const VReg& v) const { return counted(v) && free_count(v) <= degree(v); }
};

// The state of one call of the spilling driver. The facts the class
// conversions read of the working function are kept across attempts and
// made again only for the blocks a rewrite changed.
struct Driver final : ConversionFacts {
  Driver(const VmFunction& fn, RegSet r, bool allow_a5) : work(fn), reserved(r), a5(allow_a5) {}

  VmFunction work;
  RegSet reserved;
  bool a5;
  std::vector<std::uint32_t> depths;
  std::uint32_t max_depth = 0;
  std::uint32_t next = 1;
  std::uint64_t spent = 0;
  std::uint64_t widest_sum = 0;
  std::optional<VReg> last_failure;
  VRegSet no_spill;
  SpillSlots slots;
  std::int32_t area = 0;
  std::int32_t frame_base = 0;

  VReg fresh(std::uint8_t cls) {
    VReg t{next++, cls};
    no_spill.insert(t);
    if (t.index >= barred.size()) barred.resize(std::size_t{t.index} + 1, 0);
    barred[t.index] = 1;
    return t;
  }
  // `no_spill` by register index, for the scans over every reference: the
  // fresh registers take indices no other register has.
  std::vector<char> barred;
  bool is_barred(const VReg& v) const { return v.index < barred.size() && barred[v.index] != 0; }

  ConversionSets converted;
  // By block, the room for a round's copy of its code before the rewrite.
  // Between rounds it keeps what the last commit left in it, which the next
  // copy assigns over in place instead of destroying and making anew.
  std::vector<std::vector<VmInstr>> old_room;
  // How many instructions at the start of a one-block function's room hold
  // its code as it stands: a stretch-wise commit leaves the room holding
  // the new code up to its first stretch's end, and every other change of
  // the code sets this to 0. The next copy starts there.
  std::size_t room_agrees = 0;
  // The room for the frame-slot rewrite's new stretch and for the class
  // conversion's new blocks (empty between rewrites): a large block's list
  // is not asked of the allocator and given back every round.
  std::vector<VmInstr> stretch_room, conversion_room;

  // Keeps v in a register of the other bank instead of memory, rewriting
  // the working function in place: whether that applied.
  bool convert_class(const VReg& v, const vmir::VmLiveness& live, std::span<const char> naming) {
    const FreshRegister make = [this](std::uint8_t cls, bool temporary) {
      return temporary ? fresh(cls) : VReg{next++, cls};
    };
    if (v.reg_class() == RegClass::Data)
      return convert_data_to_address_in_place(work, live, v, reserved, a5, converted, make, *this, naming);
    if (v.reg_class() == RegClass::Addr)
      return convert_address_to_data_in_place(work, live, v, converted, make, *this, naming);
    return false;
  }

  // Whether each block has an instruction that fails the conversions'
  // screen (-1: not known since the block last changed), how many do, and
  // the blocks to look at. A block whose answer is known keeps, per
  // instruction, whether it fails, so that a replaced stretch is screened
  // alone.
  std::vector<signed char> screen_failing;
  std::size_t screen_failures = 0;
  std::vector<std::size_t> screen_pending;
  std::vector<std::vector<char>> screen_rows;
  bool screen_passes() override {
    if (screen_failing.size() != work.blocks.size()) {
      screen_failing.assign(work.blocks.size(), -1);
      screen_rows.assign(work.blocks.size(), {});
      screen_failures = 0;
      screen_pending.clear();
      for (std::size_t b = 0; b < work.blocks.size(); ++b) screen_pending.push_back(b);
    }
    for (std::size_t b : screen_pending) {
      signed char& known = screen_failing[b];
      if (known >= 0) continue;
      const auto& ins = work.blocks[b].instrs;
      std::vector<char>& row = screen_rows[b];
      row.resize(ins.size());
      for (std::size_t i = 0; i < ins.size(); ++i) row[i] = screen_fails(ins[i]) ? 1 : 0;
      known = std::find(row.begin(), row.end(), 1) != row.end() ? 1 : 0;
      screen_failures += static_cast<std::size_t>(known);
    }
    screen_pending.clear();
    if (mi_liveness::edit_checks()) {
      // The kept answers against a screen of the whole function: a
      // difference is counted, and the answers are made again next time.
      std::size_t failing = 0;
      for (const VmBlock& b : work.blocks)
        failing += std::any_of(b.instrs.begin(), b.instrs.end(), [](const VmInstr& in) { return screen_fails(in); }) ? 1 : 0;
      if (failing != screen_failures) {
        mi_liveness::count_edit_check_failure();
        screen_failing.clear();
        return failing == 0;
      }
    }
    return screen_failures == 0;
  }
  // The `old_count` instructions of block b from `first` were replaced: a
  // known answer takes the new stretch's, and the rest of the row stands.
  void screen_stretch(std::size_t b, std::size_t first, std::size_t old_count) {
    if (b >= screen_failing.size() || screen_failing[b] < 0) return;
    std::vector<char>& row = screen_rows[b];
    const auto& ins = work.blocks[b].instrs;
    if (first + old_count > row.size() || ins.size() + old_count < row.size())
      ir::internal_error("a replaced stretch must lie in its block");
    const std::size_t new_count = ins.size() + old_count - row.size();
    std::vector<char> made(new_count);
    for (std::size_t k = 0; k < new_count; ++k) made[k] = screen_fails(ins[first + k]) ? 1 : 0;
    splice(row, first, old_count, made);
    const signed char known = std::find(row.begin(), row.end(), 1) != row.end() ? 1 : 0;
    screen_failures = screen_failures - static_cast<std::size_t>(screen_failing[b]) + static_cast<std::size_t>(known);
    screen_failing[b] = known;
  }
  // The rewrites keep every block's edges, so the depths found at the start
  // hold.
  bool shallow() override { return work.blocks.size() > 1 && max_depth < 2; }
  std::span<const std::uint16_t> flags_after(std::size_t b) override { return flag_row(b); }
  const vmir_memfold::InstrRegisterLists& lists(std::size_t b) override { return lists_of(b); }
  const FixedTally* fixed_regs() override { return &scans.fixed_regs(work); }
  std::vector<VmInstr>* block_room() override { return &conversion_room; }

  bool flat() const { return max_depth == 0; }

  // The registers block b of the working function names (defines or
  // uses), with repetitions: the entries of its kept lists.
  std::span<const VReg> named_in(std::size_t b) { return lists_of(b).regs; }
  // The same for its instructions from `from` to `to`.
  std::span<const VReg> named_in(std::size_t b, std::size_t from, std::size_t to) {
    const RegisterLists& e = lists_of(b);
    const std::uint32_t begin = from == 0 ? 0 : e.ends[2 * from - 1], end = to == 0 ? 0 : e.ends[2 * to - 1];
    return std::span<const VReg>(e.regs).subspan(begin, end - begin);
  }
  bool block_names(std::size_t b, const VReg& v) {
    return names(named_in(b), v);
  }
  // Per block whether it names v: read from the fold search's index of
  // references where it is kept, else from each block's lists. Under the
  // edit checks the index's answer is compared with the lists', a
  // difference counted and the lists' answer taken.
  std::vector<char> blocks_naming(const VReg& v) {
    const std::size_t n = work.blocks.size();
    // A change in the number of blocks drops the index with the lists.
    lists_in_step();
    std::vector<char> out(n, 0);
    auto from_lists = [&] {
      for (std::size_t b = 0; b < n; ++b) out[b] = block_names(b, v) ? 1 : 0;
    };
    if (!ref_index.ready() || !is_virtual(v) || v.cls >= 3) {
      from_lists();
      return out;
    }
    for (const vmir_memfold::RegisterRefIndex::Ref& r : ref_index.refs(v)) out.at(r.block) = 1;
    if (mi_liveness::edit_checks()) {
      const std::vector<char> kept = out;
      from_lists();
      if (kept != out) mi_liveness::count_edit_check_failure();
    }
    return out;
  }

  // Each instruction's definitions and uses, by block of the working
  // function, kept across attempts (with the named registers) for the
  // blocks no rewrite changed.
  using RegisterLists = vmir_memfold::InstrRegisterLists;
  std::vector<std::optional<RegisterLists>> lists_cache;
  // When the number of blocks changed, the kept lists are dropped with all
  // that is counted or indexed from them.
  void lists_in_step() {
    if (lists_cache.size() == work.blocks.size()) return;
    lists_cache.clear();
    lists_cache.resize(work.blocks.size());
    for (auto& c : ref_count) c.clear();
    weights.reset();
    forget_flat_candidates();
    ref_index.clear();
  }
  const RegisterLists& lists_of(std::size_t b) {
    lists_in_step();
    std::optional<RegisterLists>& e = lists_cache[b];
    if (!e) {
      e.emplace();
      vmir::UsesDefs lists;
      e->ends.reserve(2 * work.blocks[b].instrs.size());
      for (const VmInstr& in : work.blocks[b].instrs) {
        vmir::instr_uses_defs_into(in, lists);
        e->add(lists);
      }
      count_refs(e->regs, 1);
      tally(b, *e, 0, work.blocks[b].instrs.size(), 1);
    }
    return *e;
  }
  // What the choice in loops weighs of each register, summed over the kept
  // lists; flat code chooses by the plain counts and keeps none.
  std::optional<ReferenceTally> weights;
  void tally(std::size_t b, const RegisterLists& e, std::size_t from, std::size_t to, int sign) {
    if (flat()) return;
    if (!weights) weights.emplace(std::size_t{max_depth} + 1);
    weights->add(b, depths[b], e, from, to, sign);
  }

  // How many entries of the kept lists name each virtual register, by
  // class and index: the plain reference counts of the flat-code choice.
  std::vector<std::uint32_t> ref_count[3];
  void count_refs(std::span<const VReg> regs, int sign) {
    for (const VReg& r : regs) {
      if (!is_virtual(r) || r.cls >= 3) continue;
      auto& list = ref_count[r.cls];
      if (r.index >= list.size()) list.resize(std::size_t{r.index} + 1 + r.index / 2, 0);
      list[r.index] = static_cast<std::uint32_t>(static_cast<std::int64_t>(list[r.index]) + sign);
      if (flat_serial != 0 || loop_serial[0] != 0 || loop_serial[1] != 0 || loop_serial[2] != 0)
        refs_touched.push_back(r);
    }
  }
  std::uint64_t refs_of(const VReg& r) const {
    return r.cls < 3 && r.index < ref_count[r.cls].size() ? ref_count[r.cls][r.index] : 0;
  }
  // What colouring reads of each block's instructions, kept across
  // attempts for the blocks no rewrite changed.
  BlockScanCache scans;
  // The coalescing of the graph, kept across attempts; it follows the
  // graph by its neighbour arrays, so a graph made anew needs nothing.
  KeptCoalescing coalescing;
  // Where each register is defined and used, for the fold search of flat
  // code, kept with the lists.
  vmir_memfold::RegisterRefIndex ref_index;
  // Replaces `count` elements of `list` from `at` by those of `by`.
  template <class T>
  static void splice(std::vector<T>& list, std::size_t at, std::size_t count, const std::vector<T>& by) {
    const std::size_t shared = std::min(count, by.size());
    std::copy(by.begin(), by.begin() + static_cast<std::ptrdiff_t>(shared),
              list.begin() + static_cast<std::ptrdiff_t>(at));
    const auto rest = list.begin() + static_cast<std::ptrdiff_t>(at + shared);
    if (count > by.size()) list.erase(rest, rest + static_cast<std::ptrdiff_t>(count - by.size()));
    else list.insert(rest, by.begin() + static_cast<std::ptrdiff_t>(shared), by.end());
  }
  // A rewrite replaced the `old_count` instructions of block b from
  // `first`: the block's kept lists take the new instructions' entries in
  // place of the old, the rest of the block's records are made again.
  void forget_stretch(std::size_t b, std::size_t first, std::size_t old_count) {
    scans.redo_stretch(work, b, first, old_count);
    argument_area.forget(b);
    flags.forget_stretch(b, work.blocks[b], first, old_count);
    screen_stretch(b, first, old_count);
    if (b >= lists_cache.size() || !lists_cache[b]) {
      ref_index.clear();
      return;
    }
    RegisterLists& e = *lists_cache[b];
    const std::vector<VmInstr>& instrs = work.blocks[b].instrs;
    const std::size_t new_count = instrs.size() + old_count - e.ends.size() / 2;
    const std::uint32_t from = first == 0 ? 0 : e.ends[2 * first - 1];
    const std::uint32_t to = first + old_count == 0 ? 0 : e.ends[2 * (first + old_count) - 1];
    std::vector<VReg> regs;
    std::vector<std::uint32_t> ends;
    ends.reserve(2 * new_count);
    vmir::UsesDefs lists;
    for (std::size_t i = first; i < first + new_count; ++i) {
      vmir::instr_uses_defs_into(instrs[i], lists);
      regs.insert(regs.end(), lists.defs.begin(), lists.defs.end());
      ends.push_back(static_cast<std::uint32_t>(from + regs.size()));
      regs.insert(regs.end(), lists.uses.begin(), lists.uses.end());
      ends.push_back(static_cast<std::uint32_t>(from + regs.size()));
    }
    const auto shift = static_cast<std::int64_t>(regs.size()) - static_cast<std::int64_t>(to - from);
    const std::span<const VReg> replaced = std::span<const VReg>(e.regs).subspan(from, to - from);
    count_refs(replaced, -1);
    tally(b, e, first, first + old_count, -1);
    // The fold index drops the replaced entries' references after they left the lists.
    std::vector<VReg> old_named;
    if (ref_index.ready()) old_named.assign(replaced.begin(), replaced.end());
    count_refs(regs, 1);
    // The new entries overwrite the old; the rest moves once, by the
    // difference.
    splice(e.regs, from, to - from, regs);
    splice(e.ends, 2 * first, 2 * old_count, ends);
    for (std::size_t k = 2 * (first + new_count); k < e.ends.size(); ++k)
      e.ends[k] = static_cast<std::uint32_t>(e.ends[k] + shift);
    tally(b, e, first, first + new_count, 1);
    if (ref_index.ready()) ref_index.replace(b, first, old_count, old_named, e);
  }
  void forget_all_blocks() {
    argument_area.reset();
    folds.clear();
    ref_index.clear();
    scans.drop_all();
    flags.forget_all();
    screen_failing.clear();
    lists_cache.clear();
    for (auto& c : ref_count) c.clear();
    weights.reset();
    forget_flat_candidates();
  }
  void forget_flat_candidates() {
    flat_serial = 0;
    for (auto& serial : loop_serial) serial = 0;
    refs_touched.clear();
  }

  // The flags live after each instruction of the working function, kept
  // across attempts for the blocks no rewrite changed. A rewrite asks for
  // them before it changes anything, so the solve sees the function as the
  // attempt found it; the rows it reads while it rewrites are of that
  // function too.
  KeptFlagLiveness flags;
  void solve_flags() { flags.solve(work.blocks); }
  std::span<const std::uint16_t> flag_row(std::size_t b) {
    solve_flags();
    return flags.row(b);
  }

  // The size of each instruction's live-after set in a one-block working
  // function, and how many instructions have each size, kept across
  // attempts while the rewrites redo stretches of records alone; the work
  // estimate reads the largest.
  struct LiveWidths {
    bool valid = false;
    std::vector<std::uint32_t> width;  // by instruction
    std::vector<std::uint32_t> count;  // by size
    std::uint32_t widest = 0;

    void add(std::uint32_t w) {
      if (w >= count.size()) count.resize(std::size_t{w} + 1, 0);
      ++count[w];
      widest = std::max(widest, w);
    }
    void remove(std::uint32_t w) {
      if (--count[w] != 0 || w != widest) return;
      while (widest > 0 && count[widest] == 0) --widest;
    }
    void reset() {
      valid = false;
      width.clear();
      count.clear();
      widest = 0;
    }
    // The records from `from` were made again: `old_count` of them are
    // replaced by those of `sets` up to `end`.
    void replace(const vmir::InstrLiveSets& sets, std::size_t from, std::size_t old_count, std::size_t end) {
      for (std::size_t i = from; i < from + old_count; ++i) remove(width[i]);
      std::vector<std::uint32_t> made;
      made.reserve(end - from);
      for (std::size_t i = from; i < end; ++i) {
        made.push_back(static_cast<std::uint32_t>(sets.after[i].size()));
        add(made.back());
      }
      splice(width, from, old_count, made);
    }
  };
  LiveWidths widths;
  // Elsewhere the largest set of each block is kept while its records
  // stand.
  KeptBlockWidths block_widths;
  std::vector<std::size_t> remade;  // the blocks whose records a commit made again

  // The work estimate's measure of the working function: its instruction
  // count and the size of its largest live-after set (at least 1).
  std::pair<std::uint64_t, std::uint64_t> work_measure(const vmir::VmLiveness& live, bool keep_widths) {
    std::uint64_t total = 0, widest = 1;
    if (widths.valid) {
      const std::size_t count = work.blocks[0].instrs.size();
      if (count != 0) live_after_of(live, 0, count - 1);
      return {count, std::max<std::uint64_t>(widest, widths.widest)};
    }
    keep_widths = keep_widths && work.blocks.size() == 1;
    if (!keep_widths) {
      for (const VmBlock& b : work.blocks) total += b.instrs.size();
      return {total, block_widths.widest(work, live)};
    }
    widths.reset();
    for (std::size_t b = 0; b < work.blocks.size(); ++b) {
      const std::size_t count = work.blocks[b].instrs.size();
      total += count;
      if (count == 0) continue;
      // Records missing fail as a lookup does; neighbouring records often
      // share one set, which is measured once.
      live_after_of(live, b, count - 1);
      const vmir::LiveSet* last = nullptr;
      std::uint32_t size = 0;
      for (const auto& set : std::span(live.instr_sets[b].after).first(count)) {
        if (!last || set != *last) {
          last = &set;
          size = static_cast<std::uint32_t>(set.size());
          widest = std::max<std::uint64_t>(widest, size);
        }
        if (keep_widths) {
          widths.width.push_back(size);
          widths.add(size);
        }
      }
    }
    widths.valid = keep_widths;
    return {total, widest};
  }

  // --- candidate choice ---------------------------------------------------

  // Whether each register's load folds, as far as known since the rewrites
  // that could change it.
  FoldAnswers folds;

  // The fold site of the register the last choice took for its load that
  // folds, found on the way.
  std::optional<std::pair<VReg, vmir_memfold::FoldSite>> chosen_fold;

  // The choice in flat code: the least cost wins, then the greater degree,
  // then the greater index. A register whose load folds into its uses costs
  // nothing to remove, so when any candidate costs nothing the first such
  // in degree and index order wins, and folds need asking only of the
  // candidates before the first whose plain cost is already nothing. The
  // candidates are kept in those orders across attempts (`flat_cands`) and
  // read only as far as the search goes.
  std::optional<VReg> choose_flat(std::uint8_t c, const VRegSet& vregs, const AttemptFacts& facts) {
    for (std::size_t b = 0; b < work.blocks.size(); ++b) lists_of(b);
    update_flat_candidates(vregs, facts);
    const std::optional<std::uint64_t> free_rank = flat_cands.free_rank(c);
    const std::set<std::uint64_t>& ranks = flat_cands.ranks(c);
    auto at = ranks.rbegin();
    auto next_in_order = [&]() -> std::optional<VReg> {
      if (at == ranks.rend() || (free_rank && *at <= *free_rank)) return std::nullopt;
      return VReg{static_cast<std::uint32_t>(*at++), c};
    };
    const std::function<const RegisterLists&(std::size_t)> lists = [this](std::size_t b) -> const RegisterLists& {
      return lists_of(b);
    };
    // Registers known not to fold are passed over; the search asks the
    // others in order, a few at first and twice as many each time none
    // folds (each search reads the kept references of those it asks, and the
    // spans between their loads and uses), up to the first known
    // to fold, whose site it makes again. Every register before the one it
    // finds does not fold.
    using Answer = FoldAnswers::Answer;
    std::vector<VReg> ask;
    for (std::size_t batch = 4;; batch *= 2) {
      ask.clear();
      while (ask.size() < batch) {
        const std::optional<VReg> v = next_in_order();
        if (!v) break;
        const Answer known = folds.of(*v);
        if (known == Answer::NoFold) continue;
        ask.push_back(*v);
        if (known == Answer::Folds) break;
      }
      if (ask.empty()) break;
      if (!ref_index.ready()) ref_index.build(work.blocks.size(), lists);
      auto found = vmir_memfold::first_fold_site(work, static_cast<RegClass>(c), ask, ref_index, lists);
      const std::size_t none_up_to = found ? found->first : ask.size();
      for (std::size_t j = 0; j < none_up_to; ++j) folds.note(ask[j], Answer::NoFold);
      if (found) {
        const VReg chosen = ask[found->first];
        folds.note(chosen, Answer::Folds);
        chosen_fold = {chosen, std::move(found->second)};
        return chosen;
      }
    }
    if (free_rank) return VReg{static_cast<std::uint32_t>(*free_rank), c};
    return flat_cands.cheapest(c);
  }

  // Where v's load folds into its uses, if it does: found from the kept
  // lists, without reading the instructions again.
  std::optional<vmir_memfold::FoldSite> fold_site_of(const VReg& v) {
    const std::function<const RegisterLists&(std::size_t)> lists = [this](std::size_t b) -> const RegisterLists& {
      return lists_of(b);
    };
    // The lists are made first: making the first of them resets what
    // follows them.
    for (std::size_t b = 0; b < work.blocks.size(); ++b) lists_of(b);
    const VReg ask[] = {v};
    // From the second search on, v's references are read from the kept
    // index (made then, and kept with the lists) instead of walking the
    // function: a function chosen from once pays for no index.
    std::optional<std::pair<std::size_t, vmir_memfold::FoldSite>> found;
    if (ref_index.ready() || ++fold_searches > 1) {
      if (!ref_index.ready()) ref_index.build(work.blocks.size(), lists);
      found = vmir_memfold::first_fold_site(work, v.reg_class(), ask, ref_index, lists);
    } else {
      found = vmir_memfold::first_fold_site(work, v.reg_class(), ask, lists);
    }
    if (!found) return std::nullopt;
    return std::move(found->second);
  }

  std::size_t fold_searches = 0;

  // The flat-code candidates as of the last choice, with the serial of the
  // graph whose changes they follow (0: none, they are made again), and the
  // registers whose reference counts changed since.
  FlatCandidates flat_cands;
  std::uint64_t flat_serial = 0;
  std::vector<VReg> refs_touched;
  // The graph of the attempt, when there is one.
  InterferenceGraph* attempt_graph = nullptr;

  // The attempt at which each register was last refreshed, by class and
  // index: a register the logs name many times is looked at once.
  std::vector<std::uint32_t> refreshed[3];
  std::uint32_t refresh_round = 0;

  void update_flat_candidates(const VRegSet& vregs, const AttemptFacts& facts) {
    if (++refresh_round == 0) {
      for (auto& r : refreshed) std::fill(r.begin(), r.end(), 0);
      refresh_round = 1;
    }
    auto refresh = [&](const VReg& r) {
      if (r.cls >= 3) return;
      std::vector<std::uint32_t>& seen = refreshed[r.cls];
      if (r.index >= seen.size()) seen.resize(std::size_t{r.index} + 1 + r.index / 2, 0);
      if (seen[r.index] == refresh_round) return;
      seen[r.index] = refresh_round;
      flat_cands.set(r, vregs.contains(r) && !is_barred(r), facts.degree(r), refs_of(r));
    };
    if (!attempt_graph || attempt_graph->serial != flat_serial) {
      flat_cands.clear();
      for (const VReg& v : vregs) refresh(v);
    } else {
      for (const VReg& r : attempt_graph->touched) refresh(r);
      for (const VReg& r : refs_touched) refresh(r);
    }
    flat_serial = attempt_graph ? attempt_graph->serial : 0;
    if (attempt_graph) attempt_graph->touched.clear();
    refs_touched.clear();
  }

  // The loop-code candidates by class and register index, as of the last
  // choice: whether each is one, what it weighs and its deepest use. A
  // class's follow the graph of its serial in `loop_serial` (0: none, they
  // are made when the class is chosen from) by its touched nodes and the
  // registers whose references changed.
  struct LoopEntry {
    bool in = false;
    std::uint32_t deepest = 0;
    std::uint64_t weight = 0;
  };
  std::vector<LoopEntry> loop_entries[3];
  std::uint64_t loop_serial[3] = {};

  // Whether v has one defining instruction and it can be executed again
  // at each use; the answer is kept until v's references change.
  bool lone_remat(const VReg& v) {
    if (weights->definitions(v) != 1) return false;
    signed char& known = weights->answer(v);
    if (known < 0) {
      const std::size_t b = weights->definition_block(v);
      const RegisterLists& lists = lists_of(b);
      const VmInstr* def = nullptr;
      for (std::size_t i = 0; i < work.blocks[b].instrs.size() && !def; ++i) {
        if (names(lists.defs(i), v)) def = &work.blocks[b].instrs[i];
      }
      if (!def) ir::internal_error("a register's lone definition must be in its block");
      known = remat_definition(*def) ? 1 : 0;
    }
    return known == 1;
  }

  // The lists and the weights are made before: every block's lists exist.
  void update_loop_candidates(const VRegSet& vregs, std::uint8_t c) {
    if (++refresh_round == 0) {
      for (auto& r : refreshed) std::fill(r.begin(), r.end(), 0);
      refresh_round = 1;
    }
    const std::uint64_t serial = attempt_graph ? attempt_graph->serial : 0;
    auto refresh = [&](const VReg& v) {
      if (v.cls >= 3 || !is_virtual(v) || (v.cls != c && loop_serial[v.cls] != serial)) return;
      std::vector<std::uint32_t>& seen = refreshed[v.cls];
      if (v.index >= seen.size()) seen.resize(std::size_t{v.index} + 1 + v.index / 2, 0);
      if (seen[v.index] == refresh_round) return;
      seen[v.index] = refresh_round;
      std::vector<LoopEntry>& entries = loop_entries[v.cls];
      const bool in = vregs.contains(v) && !is_barred(v);
      if (v.index >= entries.size()) {
        if (!in) return;
        entries.resize(std::size_t{v.index} + 1 + v.index / 2);
      }
      LoopEntry& e = entries[v.index];
      e = LoopEntry{};
      if (!in) return;
      e.in = true;
      std::uint64_t w = weights->weight(v);
      const std::uint32_t d = weights->deepest(v);
      e.deepest = d;
      if (work.loop_hints.contains(v)) {
        std::uint64_t factor = 32;
        if (max_depth >= 2 && d < max_depth) {
          if (v.cls == static_cast<std::uint8_t>(RegClass::Addr)) factor = std::uint64_t(max_depth + 1 - d) * 32;
          else factor = d == 0 ? 1 : 32;
        }
        w = sat_mul(w, factor);
      } else if (lone_remat(v)) {
        w = std::max<std::uint64_t>(1, w / 4);
      }
      e.weight = w;
    };
    // The classes that followed another graph (or none) are let go; class c
    // is made again from the nodes when it did not follow this one.
    for (std::uint8_t k = 0; k < 3; ++k)
      if (k != c && loop_serial[k] != serial) loop_serial[k] = 0;
    if (serial == 0 || loop_serial[c] != serial) {
      loop_entries[c].clear();
      for (const VReg& v : vregs)
        if (v.cls == c) refresh(v);
    }
    if (serial != 0)
      for (std::uint8_t k = 0; k < 3; ++k)
        if (loop_serial[k] == serial) {
          for (const VReg& r : attempt_graph->touched) refresh(r);
          for (const VReg& r : refs_touched) refresh(r);
          break;
        }
    loop_serial[c] = serial;
    refs_touched.clear();
#ifndef NDEBUG
    // Checking builds compare class c's kept entries with entries made
    // afresh from the nodes.
    std::vector<LoopEntry> kept = std::move(loop_entries[c]);
    loop_entries[c].clear();
    ++refresh_round;
    for (const VReg& v : vregs)
      if (v.cls == c) refresh(v);
    for (std::size_t x = 0; x < std::max(kept.size(), loop_entries[c].size()); ++x) {
      const LoopEntry a = x < kept.size() ? kept[x] : LoopEntry{};
      const LoopEntry b = x < loop_entries[c].size() ? loop_entries[c][x] : LoopEntry{};
      if (a.in != b.in || (a.in && (a.weight != b.weight || a.deepest != b.deepest)))
        ir::internal_error("the kept spill candidates must match fresh ones");
    }
    loop_entries[c] = std::move(kept);
#endif
  }

  // The choice's records by candidate, in the candidates' order, made again
  // each attempt in place: what each weighs, its deepest use, and (once
  // asked) its degree and whether it is in the pool.
  std::vector<std::uint64_t> weight;
  std::vector<std::uint32_t> deepest;
  std::vector<std::size_t> cand_degree;
  std::vector<signed char> cand_pooled;
  std::vector<VReg> choice_cands;
  std::vector<char> conflict_marks;

  // Built with the calls it makes in place: it asks small questions of many
  // registers each round.
  KZ_FLATTEN std::optional<VReg> choose(const VReg& f, const VRegSet& vregs,
                                              const AttemptFacts& facts, const VRegSet& conflict) {
    chosen_fold.reset();
    const std::uint8_t c = f.cls;
    // The graph's touched nodes are let go after the choice: kept loop-code
    // candidates that did not follow them are made again.
    if (facts.over(f)) {
      for (auto& serial : loop_serial) serial = 0;
      return f;
    }
    if (flat()) return choose_flat(c, vregs, facts);
    // The conflict's candidates decide the pool only in shallow code of
    // many blocks; elsewhere the pool is the registers under pressure.
    const bool many_blocks = work.blocks.size() >= 23;
    bool pool_is_pressure = max_depth >= 2 || !many_blocks;
    // The conflict's candidates by index (the pool asks only about class
    // c): those under pressure, or failing any, those that may spill. A
    // register is in `no_spill` exactly when it is a barred virtual one
    // (`fresh` makes both, with an index no other register has).
    std::vector<char>& in_conflict = conflict_marks;
    in_conflict.clear();
    if (!pool_is_pressure) {
      auto mark = [&](const VReg& v) {
        if (v.cls != c) return;
        if (v.index >= in_conflict.size()) in_conflict.resize(std::size_t{v.index} + 1, 0);
        in_conflict[v.index] = 1;
      };
      bool any = false;
      for (const VReg& v : conflict)
        if (vregs.contains(v) && !(is_virtual(v) && is_barred(v)) && facts.free_count(v) <= facts.degree(v)) {
          mark(v);
          any = true;
        }
      if (!any)
        for (const VReg& v : conflict)
          if (!(is_virtual(v) && is_barred(v))) {
            mark(v);
            any = true;
          }
      pool_is_pressure = !any;
    }
    // References of every register of class c, loop-weighted, read from
    // the sums the kept lists hold.
    for (std::size_t b = 0; b < work.blocks.size(); ++b) lists_of(b);
    if (!weights) weights.emplace(std::size_t{max_depth} + 1);
    update_loop_candidates(vregs, c);
    // Class c's candidates in index order, which is the order of the
    // saturating cross products' comparison.
    std::vector<VReg>& cands = choice_cands;
    cands.clear();
    weight.clear();
    deepest.clear();
    const std::vector<LoopEntry>& entries = loop_entries[c];
    for (std::size_t x = 0; x < entries.size(); ++x) {
      if (!entries[x].in) continue;
      cands.push_back(VReg{static_cast<std::uint32_t>(x), c});
      weight.push_back(entries[x].weight);
      deepest.push_back(entries[x].deepest);
    }
    const std::size_t n = cands.size();
    cand_degree.assign(n, SIZE_MAX);
    cand_pooled.assign(n, -1);
    auto deg = [&](std::size_t i) {
      if (cand_degree[i] == SIZE_MAX) cand_degree[i] = facts.degree(cands[i]);
      return cand_degree[i];
    };
    // A candidate is counted: it is a node, and `no_spill` holds only
    // registers `fresh` made, which are barred.
    auto in_pool = [&](std::size_t i) {
      if (cand_pooled[i] < 0)
        cand_pooled[i] = pool_is_pressure ? (facts.free_count(cands[i]) <= deg(i) ? 1 : 0)
                                          : (cands[i].index < in_conflict.size() && in_conflict[cands[i].index] ? 1 : 0);
      return cand_pooled[i] == 1;
    };
    bool restrict_pool = false;
    if (!(max_depth < 2 && !many_blocks) && !vregs.empty())
      for (std::size_t i = 0; i < n && !restrict_pool; ++i) restrict_pool = in_pool(i);
    std::optional<std::size_t> best;
    std::uint64_t qb = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (restrict_pool && !in_pool(i)) continue;
      if (!best) {
        best = i;
        qb = divisor_of(deg(i), max_depth, deepest[i], c);
        continue;
      }
      const std::size_t b = *best;
      const std::uint64_t qv = divisor_of(deg(i), max_depth, deepest[i], c);
      const std::uint64_t lhs = sat_mul(weight[i], qb), rhs = sat_mul(weight[b], qv);
      if (lhs < rhs || (lhs == rhs && (deg(i) > deg(b) || (deg(i) == deg(b) && cands[i].index < cands[b].index)))) {
        best = i;
        qb = qv;
      }
    }
    if (!best) return std::nullopt;
    return cands[*best];
  }

  // --- rewrites -----------------------------------------------------------

  // Re-executes the single constant definition of v before each use. A
  // definition that sets the condition codes is not put where a flag is
  // live, since the instruction it precedes may read it.
  bool rematerialise(const VReg& v, std::span<const char> naming) {
    vmir::UsesDefs lists;
    const VmInstr* def = nullptr;
    for (std::size_t bi = 0; bi < work.blocks.size(); ++bi) {
      if (!block_may_name(naming, bi)) continue;
      const RegisterLists& named = lists_of(bi);
      for (std::size_t i = 0; i < work.blocks[bi].instrs.size(); ++i) {
        if (!names(named.defs(i), v)) continue;
        if (def) return false;
        def = &work.blocks[bi].instrs[i];
      }
    }
    if (!def) return false;
    auto r = remat_definition(*def);
    if (!r) return false;
    const VmInstr home = *r;
    if (home.kind != InstrKind::Lea) {
      solve_flags();
      for (std::size_t b = 0; b < work.blocks.size(); ++b) {
        if (!block_may_name(naming, b)) continue;
        const auto& ins = work.blocks[b].instrs;
        const std::span<const std::uint16_t> after = flag_row(b);
        for (std::size_t i = 0; i < ins.size(); ++i) {
          vmir::instr_uses_defs_into(ins[i], lists);
          const auto& us = lists.uses;
          if (names(us, v) && flags_live_before(ins[i], after[i]) != 0) return false;
        }
      }
    }
    for (std::size_t bi = 0; bi < work.blocks.size(); ++bi) {
      if (!block_may_name(naming, bi)) continue;
      VmBlock& b = work.blocks[bi];
      std::vector<VmInstr> out;
      out.reserve(b.instrs.size());
      for (VmInstr& in : b.instrs) {
        vmir::instr_uses_defs_into(in, lists);
        const auto& ds = lists.defs;
        const auto& us = lists.uses;
        if (names(ds, v)) continue;
        if (names(us, v)) {
          VReg t = fresh(v.cls);
          VmInstr copy = home;
          copy.dst = VmOperand::reg(t);
          out.push_back(std::move(copy));
          replace_instr_register(in, v, t);
        }
        out.push_back(std::move(in));
      }
      b.instrs = std::move(out);
    }
    return true;
  }

  // The blocks that reach the incoming argument area.
  KeptArgumentAreaBlocks argument_area;

  // Reloads v from the incoming stack argument it was copied from.
  bool reload_argument(const VReg& v, std::span<const char> naming) {
    vmir::UsesDefs lists;
    if (v.cls == static_cast<std::uint8_t>(RegClass::Float) || work.blocks.size() < 2) return false;
    // An instruction that takes an argument's address or writes an
    // argument rules the reload out; the one definition of v is found in
    // the kept lists of the blocks naming it.
    if (argument_area.any(work)) return false;
    const VmInstr* def = nullptr;
    for (std::size_t bi = 0; bi < work.blocks.size(); ++bi) {
      // Blocks the caller named were found naming v already.
      if (!block_may_name(naming, bi) || (naming.empty() && !block_names(bi, v))) continue;
      const RegisterLists& named = lists_of(bi);
      for (std::size_t i = 0; i < work.blocks[bi].instrs.size(); ++i) {
        if (!names(named.defs(i), v)) continue;
        if (def) return false;
        def = &work.blocks[bi].instrs[i];
      }
    }
    if (!def) return false;
    auto [dds, dus] = vmir::instr_uses_defs(*def);
    auto d = frame_disp(def->src);
    if (names(dus, v) || (def->kind != InstrKind::Move && def->kind != InstrKind::Movea) ||
        def->size != vmir::Size::Long || def->volatile_access || def->clobbers != 0 || def->text ||
        def->dst != VmOperand::reg(v) || !d || *d < 8)
      return false;
    const std::int16_t disp = *d;
    solve_flags();
    for (std::size_t bi = 0; bi < work.blocks.size(); ++bi) {
      if (!block_may_name(naming, bi)) continue;
      VmBlock& b = work.blocks[bi];
      const std::span<const std::uint16_t> flags_after_bi = flag_row(bi);
      std::vector<VmInstr> out;
      for (std::size_t i = 0; i < b.instrs.size(); ++i) {
        VmInstr& in = b.instrs[i];
        vmir::instr_uses_defs_into(in, lists);
        const auto& ds = lists.defs;
        const auto& us = lists.uses;
        if (names(ds, v)) continue;
        if (names(us, v)) {
          if (auto repl = rewrite_a6_spill(in, v, disp)) {
            for (auto& x : *repl) out.push_back(std::move(x));
            continue;
          }
          VReg t = fresh(v.cls);
          out.push_back(slot_reload(in, flags_after_bi[i], t, frame_operand(disp)));
          replace_instr_register(in, v, t);
        }
        out.push_back(std::move(in));
      }
      b.instrs = std::move(out);
    }
    return true;
  }

  // Gives v a frame slot; false when the frame would pass the frame limit.
  bool frame_slot(const VReg& v, std::span<const char> naming) {
    const bool is_float = v.cls == static_cast<std::uint8_t>(RegClass::Float);
    const std::int32_t size = is_float ? 12 : 4;
    if (frame_base + area + size >= kFrameLimit) return false;
    area += size;
    const std::int32_t disp = -(frame_base + area);
    slots[v] = disp;
    const ScratchRegister scratch = [this] { return fresh(static_cast<std::uint8_t>(RegClass::Addr)); };
    solve_flags();
    known_ends.assign(work.blocks.size(), std::nullopt);
    for (std::size_t bi = 0; bi < work.blocks.size(); ++bi) {
      if (!block_may_name(naming, bi)) continue;
      VmBlock& b = work.blocks[bi];
      const std::span<const std::uint16_t> flags_after_bi = flag_row(bi);
      // The kept lists are of the block as it stands until it is replaced
      // below.
      const RegisterLists& named = lists_of(bi);
      // Only the stretch from the first instruction naming v to the last
      // changes; the rest stays where it is, and the commit is told so.
      // The stretch is found in the block's entries: an entry lies in the
      // lists of the instruction whose last list ends past it.
      const std::size_t n = b.instrs.size();
      const std::vector<VReg>& entries = named.regs;
      const auto first_entry = std::find(entries.begin(), entries.end(), v);
      if (first_entry == entries.end()) {
        known_ends[bi] = vmir::KnownEnds{n, 0};
        continue;
      }
      const auto last_entry = std::find(entries.rbegin(), entries.rend(), v);
      auto instr_of = [&](std::size_t entry) {
        const auto at = std::upper_bound(named.ends.begin(), named.ends.end(), static_cast<std::uint32_t>(entry));
        return static_cast<std::size_t>(at - named.ends.begin()) / 2;
      };
      const std::size_t first = instr_of(static_cast<std::size_t>(first_entry - entries.begin()));
      const std::size_t end = instr_of(entries.size() - 1 - static_cast<std::size_t>(last_entry - entries.rbegin())) + 1;
      known_ends[bi] = vmir::KnownEnds{first, n - end};
      // The code of each instruction naming v is made into the room, in
      // order; `made` holds, per such instruction, its place and where its
      // code ends in the room.
      std::vector<VmInstr>& out = stretch_room;
      out.clear();
      made_ends.clear();
      for (std::size_t i = first; i < end; ++i) {
        const bool def = names(named.defs(i), v), use = names(named.uses(i), v);
        if (!def && !use) continue;
        slot_code(out, b.instrs[i], v, def, use, flags_after_bi[i], disp, scratch);
        made_ends.emplace_back(i, out.size());
      }
      place_made_code(b.instrs);
      out.clear();
    }
    return true;
  }
  // The code that takes the place of `in`, which defines or uses v (or
  // both), when v lives in the frame slot at `disp`: appended to `out`.
  void slot_code(std::vector<VmInstr>& out, VmInstr& in, const VReg& v, bool def, bool use, std::uint16_t after,
                 std::int32_t disp, const ScratchRegister& scratch) {
    if (slot_in_reach(disp))
      if (auto repl = rewrite_a6_spill(in, v, static_cast<std::int16_t>(disp))) {
        for (auto& x : *repl) out.push_back(std::move(x));
        return;
      }
    auto dst = plain_reg(in.dst);
    if (use && !def && !in.opaque && !in.text && v.cls == 0 && in.size == vmir::Size::Long &&
        in.src == VmOperand::reg(v) &&
        (in.kind == InstrKind::Add || in.kind == InstrKind::Sub || in.kind == InstrKind::And ||
         in.kind == InstrKind::Or || in.kind == InstrKind::Cmp) &&
        dst && is_virtual(*dst) && dst->cls == 0 && !(*dst == v)) {
      SlotRef ref = slot_ref(disp, scratch);
      for (VmInstr& x : ref.setup) out.push_back(std::move(x));
      in.src = std::move(ref.at);
      out.push_back(std::move(in));
      return;
    }
    VReg t = fresh(v.cls);
    if (use) emit_slot_reload(out, in, after, t, disp, scratch);
    replace_instr_register(in, v, t);
    VmInstr copy = std::move(in);
    out.push_back(copy);
    if (def) emit_slot_store(out, copy, after, v, t, disp, scratch);
  }
  // Per instruction the slot rewrite replaced: its place in the block and
  // where its code ends in the room (of the last block it rewrote, empty
  // when the last rewrite was another).
  std::vector<std::pair<std::size_t, std::size_t>> made_ends;
  // Puts the room's code in place of the instructions `made_ends` names:
  // each gives at least one instruction, so the list grows at its end and is
  // filled from the back, the code between them moving once, to its final
  // place, and the code before the first of them not at all.
  void place_made_code(std::vector<VmInstr>& instrs) {
    std::vector<VmInstr>& out = stretch_room;
    const std::size_t n = instrs.size();
    for (std::size_t k = 0, from = 0; k < made_ends.size(); from = made_ends[k++].second)
      if (made_ends[k].second <= from) ir::internal_error("a slot rewrite must give each instruction some code");
    instrs.resize(n + out.size() - made_ends.size());
    std::size_t to = instrs.size();
    for (std::size_t i = n, k = made_ends.size(); k > 0 && i-- > 0;) {
      if (made_ends[k - 1].first == i) {
        --k;
        const std::size_t from = k == 0 ? 0 : made_ends[k - 1].second;
        for (std::size_t x = made_ends[k].second; x-- > from;) instrs[--to] = std::move(out[x]);
      } else if (--to != i) {
        instrs[to] = std::move(instrs[i]);
      }
    }
  }
  // Per block, what the last rewrite told of the code it left alone (an
  // empty entry where it tells nothing).
  std::vector<std::optional<vmir::KnownEnds>> known_ends;
};

}  // namespace

namespace {

// The driver, which with `entry` set also makes the entry's own attempt: its
// first colouring is of the function as given, with A5 not permitted, so
// its success leaves the function unchanged, and the entry's graph is the
// driver's. A failure there that the entry answers with A5 permitted is
// handed back in `entry` with no outcome.
struct EntryAttempt {
  bool grant_a5 = false;
  AllocError failure{};
};

std::optional<AllocOutcome> drive(const VmFunction& fn, std::uint64_t budget, std::uint8_t timing_model,
                                  bool reserve_a6, bool a5, EntryAttempt* entry) {
  Driver k(fn, reserved_registers(fn, reserve_a6), a5);
  const VRegSet input = collect_vregs(fn);
  std::uint32_t top = 0;
  for (const VReg& v : input) top = std::max(top, v.index);
  k.next = input.empty() ? 1 : top + 1;
  k.depths = loop_depths(fn);
  for (std::uint32_t d : k.depths) k.max_depth = std::max(k.max_depth, d);
  k.frame_base = frame_extent(fn);
  const std::size_t attempts = input.size();
  // The liveness and the counted graph follow each rewrite instead of being
  // rebuilt.
  vmir::FlowInfo flow = vmir::analyze_flow(k.work);
  std::optional<InterferenceGraph> graph;
  if (k.work.blocks.size() >= 2) graph = build_interference(k.work, flow.liveness.instr_sets);
  else if (k.work.blocks.size() == 1 && k.work.blocks[0].succs.empty())
    graph = build_instruction_interference(k.work, flow.liveness.instr_sets.at(0));
  for (std::size_t attempt = 0; attempt <= attempts; ++attempt) {
    // Under the edit checks every round's carried records are compared
    // with a fresh analysis of the function as it now stands.
    if (attempt > 0 && mi_liveness::edit_checks() && !carried_records_match(k.work, flow, graph ? &*graph : nullptr))
      mi_liveness::count_edit_check_failure();
    const vmir::VmLiveness& live = flow.liveness;
    // The sizes are kept where the rewrites redo stretches of one block.
    const auto [total, widest] = k.work_measure(live, graph && graph->per_instruction);
    k.spent = sat_add(k.spent, sat_mul(total, widest));
    k.widest_sum = sat_add(k.widest_sum, widest);
    // The entry's attempt colours whatever the budget; the driver's first
    // is measured against it only once that attempt has failed.
    const bool entry_attempt = entry && attempt == 0;
    if (!entry_attempt && k.spent > budget) return AllocGiveUp{k.last_failure.value_or(VReg{0, 0})};
    // The graph's node set is read in place; it changes only at the commit.
    std::optional<VRegSet> collected;
    if (!graph) collected = collect_vregs(k.work);
    const VRegSet& vregs = graph ? graph->nodes : *collected;
    // Colouring works on the graph (or, without one, the problem built
    // here) in place and leaves it as it was for the choice.
    std::optional<ColouringGraph> built;
    if (!graph) built = build_colouring_graph(k.work, live, vregs);
    VRegMap<VRegSet>& adjacency = graph ? graph->adjacency : built->adjacency;
    VRegMap<RegSet>& forbidden = graph ? graph->forbidden : built->forbidden;
    const AttemptFacts facts{vregs, adjacency, forbidden, k.no_spill, k.reserved, a5};
    VRegSet conflict;
    std::optional<VRegSet> keys;
    if (!graph) keys = full_width_keys(k.work);
    // The graph's changes since the last colouring are those it noted: the
    // list is emptied only after the colouring, before the next commit.
    if (graph) k.coalescing.note_changes(graph->touched);
    auto result = assign_in_place(k.work, vregs, graph ? graph->full_width_keys : *keys, adjacency, forbidden,
                                  k.reserved, a5, &conflict, graph ? &graph->neighbour_arrays : nullptr, &k.scans,
                                  graph ? &k.coalescing : nullptr, graph ? &graph->touched : nullptr);
    if (result && entry_attempt) return AllocUnchanged{std::move(*result)};
    if (result) {
      share_spill_slots(k.work, k.slots, k.frame_base);
      return AllocRewritten{std::move(k.work), std::move(*result), std::move(k.slots), {k.spent, k.widest_sum}};
    }
    const AllocError e = result.error();
    if (e.kind != AllocErrorKind::Uncolourable) return AllocFailed{e};
    if (entry_attempt) {
      if (entry->grant_a5 && a5_answers_failure(e.vreg.cls == static_cast<std::uint8_t>(RegClass::Addr), fn)) {
        entry->failure = e;
        return std::nullopt;
      }
      if (k.spent > budget) return AllocGiveUp{VReg{0, 0}};
    }
    k.last_failure = e.vreg;
    k.attempt_graph = graph ? &*graph : nullptr;
    auto cand = k.choose(e.vreg, vregs, facts, conflict);
    // Only the flat-code choice follows the graph's changes.
    if (graph && !k.flat()) graph->touched.clear();
    if (!cand) return AllocFailed{e};
    // Whatever changes the code now, only the stretch-wise commit tells
    // again how much of the room agrees with it.
    const std::size_t room_agrees = std::exchange(k.room_agrees, 0);
    // In flat code a dead volatile load may become a test that needs no
    // register; the function changes in place and everything derived from
    // it is made again.
    if (k.max_depth == 0 && timing_model != 0xFF &&
        vmir_memfold::fold_move_if_cheaper(k.work, cand->index, cand->reg_class(), timing_model)) {
      flow = vmir::analyze_flow(k.work);
      graph.reset();
      if (k.work.blocks.size() >= 2) graph = build_interference(k.work, flow.liveness.instr_sets);
      else if (k.work.blocks.size() == 1 && k.work.blocks[0].succs.empty())
        graph = build_instruction_interference(k.work, flow.liveness.instr_sets.at(0));
      k.forget_all_blocks();
      k.widths.reset();
      k.block_widths.reset();
      // The new graph's neighbour arrays count their stamps from the start
      // again, so a stamp the coalescing kept could name one of them.
      k.coalescing.clear();
      continue;
    }
    // A folded load changes its block from the load to the last use, in
    // place: a one-block function's graph is brought up to date over that
    // stretch alone, any other over that block.
    std::optional<vmir_memfold::FoldSite> site;
    if (k.chosen_fold && k.chosen_fold->first == *cand) site = std::move(k.chosen_fold->second);
    else site = k.fold_site_of(*cand);
    if (site) {
      const std::size_t b = site->block;
      const auto& instrs = k.work.blocks[b].instrs;
      const std::size_t last = *std::max_element(site->uses.begin(), site->uses.end());
      const std::size_t first = site->def_index, old_count = last + 1 - first;
      const std::vector<VReg> old_named = named_registers(
          std::span<const VmInstr>(instrs).subspan(first, old_count));
      if (graph && graph->per_instruction) {
        const std::vector<VmInstr> old(instrs.begin() + static_cast<std::ptrdiff_t>(first),
                                       instrs.begin() + static_cast<std::ptrdiff_t>(first + old_count));
        vmir_memfold::substitute_operand_at_uses_in_place(k.work, *site);
        std::size_t remade = 0;
        commit_rewrite_range(k.work, first, old, flow, *graph, &remade);
        k.block_widths.forget(0);
        if (k.widths.valid) {
          const std::size_t end = first + k.work.blocks[0].instrs.size() + old_count - k.widths.width.size();
          k.widths.replace(flow.liveness.instr_sets[0], remade, first + old_count - remade, end);
        }
      } else {
        std::vector<std::optional<std::vector<VmInstr>>> old_blocks(k.work.blocks.size());
        old_blocks[b] = instrs;
        vmir_memfold::substitute_operand_at_uses_in_place(k.work, *site);
        commit_rewrite_in_place(k.work, old_blocks, flow, graph ? &*graph : nullptr, nullptr, nullptr, &k.remade);
        k.block_widths.forget(k.remade);
        k.widths.reset();
      }
      k.forget_stretch(b, first, old_count);
      k.folds.stretch_changed(k.work, flow.liveness, b, first, old_count - 1, old_named);
      continue;
    }
    // The other rewrites change the function in place, and only the blocks
    // that name the candidate: those are kept as they were for the commit.
    // Each block's old code is copied into a list the driver keeps for the
    // block, in the room the last round's copy left: a large block's list is
    // not asked of the allocator and given back every round.
    std::vector<std::optional<std::vector<VmInstr>>> old_blocks(k.work.blocks.size());
    const bool lone = graph && graph->per_instruction;
    const std::vector<char> naming = k.blocks_naming(*cand);
    if (k.old_room.size() < k.work.blocks.size()) k.old_room.resize(k.work.blocks.size());
    for (std::size_t b = 0; b < k.work.blocks.size(); ++b)
      if (naming[b]) {
        std::vector<VmInstr>& room = k.old_room[b];
        const std::vector<VmInstr>& code = k.work.blocks[b].instrs;
        // The room grows by halves at least, as the block grows round by
        // round. In a one-block function the start the last commit left
        // agreeing with the code is not copied again.
        std::size_t same = lone ? std::min({room_agrees, room.size(), code.size()}) : 0;
        if (room.capacity() < code.size()) {
          std::vector<VmInstr> grown;
          grown.reserve(std::max(code.size(), room.capacity() + room.capacity() / 2));
          grown.insert(grown.end(), std::make_move_iterator(room.begin()),
                       std::make_move_iterator(room.begin() + static_cast<std::ptrdiff_t>(same)));
          room = std::move(grown);
        }
        room.resize(code.size());
        std::copy(code.begin() + static_cast<std::ptrdiff_t>(same), code.end(),
                  room.begin() + static_cast<std::ptrdiff_t>(same));
        // Under the edit checks the start taken as it stood is compared.
        if (same > 0 && mi_liveness::edit_checks() && room != code) {
          mi_liveness::count_edit_check_failure();
          room.assign(code.begin(), code.end());
        }
        if (!lone) old_blocks[b].emplace(std::move(room));
        k.folds.forget(k.named_in(b));
      }
    // A rewrite that does not apply leaves the function as it was.
    k.known_ends.clear();
    k.made_ends.clear();
    const bool rewritten = k.rematerialise(*cand, naming) || k.convert_class(*cand, live, naming) ||
                           k.reload_argument(*cand, naming) || k.frame_slot(*cand, naming);
    if (!rewritten) return AllocFailed{e};
    if (lone) {
      // A one-block function's rewrite is committed stretch by stretch:
      // the code between the places it changed keeps its records and pairs.
      if (!naming.at(0)) ir::internal_error("a rewritten register must be named in its one block");
      k.room_agrees = commit_rewrite_stretches(k.work, k.old_room[0], *cand, flow, *graph,
                               [&](std::size_t first, std::size_t old_count, std::size_t new_count, std::size_t remade) {
                                 k.block_widths.forget(0);
                                 if (k.widths.valid) {
                                   const std::size_t end =
                                       first + k.work.blocks[0].instrs.size() + old_count - k.widths.width.size();
                                   k.widths.replace(flow.liveness.instr_sets[0], remade, first + old_count - remade, end);
                                 }
                                 k.forget_stretch(0, first, old_count);
                                 k.folds.forget(k.named_in(0, first, first + new_count));
                               },
                               k.known_ends.empty() ? std::nullopt : k.known_ends[0], k.made_ends);
      continue;
    }
    std::vector<vmir::CommonEnds> ends;
    commit_rewrite_in_place(k.work, old_blocks, flow, graph ? &*graph : nullptr, &ends,
                            k.known_ends.empty() ? nullptr : &k.known_ends, &k.remade);
    k.block_widths.forget(k.remade);
    k.widths.reset();
    // What is kept of a rewritten block is made again over the stretch
    // between the common ends of its old and new code.
    for (std::size_t b = 0; b < old_blocks.size(); ++b) {
      if (!old_blocks[b]) continue;
      const std::size_t first = ends[b].prefix, old_count = old_blocks[b]->size() - first - ends[b].suffix;
      k.forget_stretch(b, first, old_count);
      // The registers of the code around the stretch lost their answers
      // before the rewrite; those of the new stretch lose theirs now.
      k.folds.forget(k.named_in(b, first, k.work.blocks[b].instrs.size() - ends[b].suffix));
      // The list, with its room, goes back to the block's.
      k.old_room[b] = std::move(*old_blocks[b]);
    }
  }
  return AllocGiveUp{k.last_failure.value_or(VReg{0, 0})};
}

}  // namespace

AllocOutcome allocate_with_spills(const VmFunction& fn, std::uint64_t budget,
                                  std::uint8_t timing_model, bool reserve_a6, bool a5) {
  return *drive(fn, budget, timing_model, reserve_a6, a5, nullptr);
}

std::variant<AllocOutcome, AllocError> allocate_from_entry(const VmFunction& fn, std::uint64_t budget,
                                                           std::uint8_t timing_model, bool reserve_a6,
                                                           bool grant_a5) {
  EntryAttempt entry{grant_a5};
  if (auto outcome = drive(fn, budget, timing_model, reserve_a6, false, &entry)) return std::move(*outcome);
  return entry.failure;
}

}  // namespace cc_core::vmir_regalloc
