// The list scheduler: each straight-line run of a function's final list is
// reordered so that the selected CPU stalls less.
//
// Edges run only from an earlier to a later position of the run, so the
// graph is acyclic and any topological order computes what the list did.
// Condition codes are the delicate part, and each of X, N, Z, V and C is
// followed on its own (a move keeps X, a bit test sets only Z): a reader
// keeps the writer nearest before it as its writer, and a reader whose bits
// come from before the run (the peephole removes tests after branches and at
// branch targets) keeps every later writer of the run behind it. Where flags
// may be read after the run, its last writer stays last. Runs are cut at a
// fixed length, so the pairwise test costs a constant per instruction. The
// 68000 waits for no loaded register, so there a run keeps its order unless
// the new one forms more pairs.
#include "backend/schedule/schedule.hpp"

#include <algorithm>
#include <string_view>
#include <variant>

#include "backend/machine/machine_symbol.hpp"
#include "backend/mi_liveness/schedule_tests.hpp"
#include "backend/mi_timing/mi_timing.hpp"

#include <680x0/timing.hpp>

namespace cc_core::schedule {

namespace {

using m680x0::InstrKind;
using m680x0::kRegCcr;
namespace ea = m680x0::ea;
using K = InstrKind;

std::optional<m680x0::OpSize> op_size(const MiInstr& in) {
  if (!in.size) return std::nullopt;
  return static_cast<m680x0::OpSize>(*in.size);
}

// Model masks with clobbers and argument records applied, flags kept.
m680x0::timing::RegMasks full_masks(const MiInstr& mi) {
  if (mi.kind == K::Nop && mi.label) return {};
  auto m = m680x0::timing::operand_reg_masks(mi.kind, op_size(mi), mi.src, mi.dst);
  const bool call = mi.kind == K::Bsr || mi.kind == K::Jsr;
  if ((call || mi.call_clobbers) && mi.arg_addr_regs) {
    if (!(*mi.arg_addr_regs & 1)) m.read &= ~m680x0::reg_a(0);
    if (!(*mi.arg_addr_regs & 2)) m.read &= ~m680x0::reg_a(1);
  }
  if (mi.call_clobbers) m.written = *mi.call_clobbers | (m.written & kRegCcr);
  return m;
}

bool is_memory(const std::optional<m680x0::Operand>& o) {
  if (!o) return false;
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        return std::is_same_v<T, ea::AddrInd> || std::is_same_v<T, ea::AddrPostInc> ||
               std::is_same_v<T, ea::AddrPreDec> || std::is_same_v<T, ea::AddrDisp> ||
               std::is_same_v<T, ea::AddrIdx> || std::is_same_v<T, ea::AbsShort> ||
               std::is_same_v<T, ea::AbsLong> || std::is_same_v<T, ea::Sym> || std::is_same_v<T, ea::SymPc> ||
               std::is_same_v<T, ea::SymBase> || std::is_same_v<T, ea::PcDisp> ||
               std::is_same_v<T, ea::PcIdx> || std::is_same_v<T, ea::PcIdxEnc>;
      },
      *o);
}

bool reg_or_absent(const std::optional<m680x0::Operand>& o) {
  return !o || std::holds_alternative<ea::DataReg>(*o) || std::holds_alternative<ea::AddrReg>(*o);
}
bool reg_or_imm(const std::optional<m680x0::Operand>& o) {
  return o && (std::holds_alternative<ea::DataReg>(*o) || std::holds_alternative<ea::AddrReg>(*o) ||
               std::holds_alternative<ea::Immediate>(*o));
}
const ea::AddrDisp* a5_disp(const std::optional<m680x0::Operand>& o) {
  const auto* d = o ? std::get_if<ea::AddrDisp>(&*o) : nullptr;
  return d && d->an == 5 ? d : nullptr;
}

// Condition-code bits: X, N, Z, V, C. Each bit is ordered on its own, so an
// instruction that leaves some bits alone (a move keeps X, a bit test sets
// only Z) cannot let another writer of those bits slip in front of a reader.
constexpr unsigned kX = 1, kN = 2, kZ = 4, kV = 8, kC = 16, kNzvc = kN | kZ | kV | kC, kAllFlags = kX | kNzvc;

struct FlagEffect {
  unsigned written = 0;  // bits the instruction may change
  unsigned read = 0;     // bits it reads, or may leave as they were
};

bool is_status_reg(const std::optional<m680x0::Operand>& o) {
  return o && (std::holds_alternative<ea::Ccr>(*o) || std::holds_alternative<ea::Sr>(*o));
}

FlagEffect flag_effect(const MiInstr& mi) {
  if (mi.kind == K::Nop && mi.label) return {};
  FlagEffect f;
  const bool to_an = mi.dst && std::holds_alternative<ea::AddrReg>(*mi.dst);
  const bool imm_count = mi.src && std::holds_alternative<ea::Immediate>(*mi.src);
  switch (mi.kind) {
    case K::Move: case K::Moveq: case K::And: case K::Andi: case K::Or: case K::Ori: case K::Eor: case K::Eori:
    case K::Not: case K::Clr: case K::Tst: case K::Ext: case K::Swap: case K::Mulu: case K::Muls: case K::Divu:
    case K::Divs: case K::Cmp: case K::Cmpa: case K::Cmpi: case K::Cmpm: case K::Rol: case K::Ror: case K::Chk:
    case K::Tas: case K::MulDivL: case K::Cas: case K::Bfextu: case K::Bfexts: case K::Bfchg: case K::Bfclr:
    case K::Bfins: case K::Bfset: case K::Bftst: case K::Bfffo: case K::Chk2Cmp2:
      if (!to_an || (mi.kind != K::Move)) f.written = kNzvc;
      break;
    case K::Add: case K::Addi: case K::Addq: case K::Sub: case K::Subi: case K::Subq:
      if (!to_an) f.written = kAllFlags;
      break;
    case K::Neg: f.written = kAllFlags; break;
    case K::Addx: case K::Subx: case K::Negx: case K::Abcd: case K::Sbcd: case K::Nbcd:
      f.written = kAllFlags;
      f.read = kX | kZ;
      break;
    case K::Asl: case K::Asr: case K::Lsl: case K::Lsr:
      f.written = kAllFlags;
      if (!imm_count && mi.src) f.read = kX;  // a count of 0 keeps X
      break;
    case K::Roxl: case K::Roxr: f.written = kAllFlags; f.read = kX; break;
    case K::Btst: case K::Bset: case K::Bclr: case K::Bchg: f.written = kZ; break;
    case K::Trapv: f.read = kV; break;
    case K::Scc: case K::Bcc: case K::Dbcc: f.read = kNzvc; break;
    case K::Movea: case K::Lea: case K::Pea: case K::Exg: case K::Adda: case K::Suba: case K::Movem:
    case K::Link: case K::Unlk: case K::Bra: case K::Jmp:
      break;
    default: f.written = f.read = kAllFlags; break;
  }
  if (mi.cond) f.read |= kNzvc;
  if (is_status_reg(mi.src) || is_status_reg(mi.dst)) f.written = f.read = kAllFlags;
  // What the register model says of the condition codes is never dropped.
  const auto m = full_masks(mi);
  if ((m.written & kRegCcr) && !f.written) f.written = kAllFlags;
  if ((m.read & kRegCcr) && !f.read) f.read = kAllFlags;
  return f;
}

bool is_simple(const MiInstr& b) {
  switch (b.kind) {
    case K::Ext: case K::Add: case K::Adda: case K::Addq: case K::Sub: case K::Suba: case K::Subq:
    case K::And: case K::Or: case K::Eor: case K::Not: case K::Neg: case K::Clr: case K::Cmp:
    case K::Cmpa: case K::Cmpi: case K::Tst:
      return (!b.src || reg_or_imm(b.src)) && b.dst && reg_or_absent(b.dst);
    case K::Move: case K::Movea: case K::Moveq: return reg_or_imm(b.src) && b.dst && reg_or_absent(b.dst);
    case K::Lsl: case K::Lsr: case K::Asl: case K::Asr: {
      const auto* i = b.src ? std::get_if<ea::Immediate>(&*b.src) : nullptr;
      return i && i->value == 1 && b.dst && std::holds_alternative<ea::DataReg>(*b.dst);
    }
    default: return false;
  }
}

bool is_load(const MiInstr& p) {
  return !p.volatile_access && !is_memory(p.dst) && is_memory(p.src);
}

// Where the run ends at `next`, whether flags set in the run may still be
// read: anything but a call or a return may pass them on.
bool flags_may_live_into(const MiInstr& next) {
  switch (next.kind) {
    case K::Bsr: case K::Jsr: case K::Rts: case K::Rtr: case K::Rte: return false;
    default: return true;
  }
}

struct Heap {
  std::vector<ReadyEntry> v;
  static bool less(const ReadyEntry& a, const ReadyEntry& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.pressure != b.pressure) return a.pressure < b.pressure;
    return a.node > b.node;
  }
  void push(ReadyEntry e) {
    v.push_back(e);
    std::push_heap(v.begin(), v.end(), less);
  }
  ReadyEntry pop() {
    std::pop_heap(v.begin(), v.end(), less);
    ReadyEntry e = v.back();
    v.pop_back();
    return e;
  }
  bool empty() const { return v.empty(); }
};

void add_edge(std::vector<SchedNode>& nodes, std::uint32_t from, std::uint32_t to, std::uint32_t lat) {
  nodes[from].succs.emplace_back(to, lat);
  ++nodes[to].preds;
}

}  // namespace

RunMasks register_masks(const MiInstr& mi) {
  const auto m = full_masks(mi);
  return {m.written & ~kRegCcr, m.read & ~kRegCcr};
}

bool sets_condition_codes(const MiInstr& mi) { return flag_effect(mi).written != 0; }

bool reads_condition_codes(const MiInstr& mi) { return flag_effect(mi).read != 0; }

MemAccess memory_access(const MiInstr& mi, bool a5_frame) {
  MemAccess m;
  m.width = !mi.size ? 4 : *mi.size == machine::MiSize::Byte ? 1 : *mi.size == machine::MiSize::Word ? 2 : 4;
  // A pea stores the address it computes on the stack.
  if (mi.volatile_access || mi.kind == K::Pea) {
    m.kind = 4;
    return m;
  }
  if (a5_frame) {
    if (const auto* d = a5_disp(mi.src); d && reg_or_absent(mi.dst)) {
      m.kind = 1;
      m.offset = d->disp;
      return m;
    }
    if (const auto* d = a5_disp(mi.dst); d && reg_or_imm(mi.src)) {
      m.kind = 1;
      m.offset = d->disp;
      m.store = true;
      return m;
    }
  }
  const bool s = is_memory(mi.src), d = is_memory(mi.dst);
  m.kind = s && d ? 4 : s ? 2 : d ? 3 : 0;
  return m;
}

bool is_barrier(const MiInstr& mi) {
  switch (mi.kind) {
    case K::Bra: case K::Bsr: case K::Bcc: case K::Dbcc: case K::Jmp: case K::Jsr: case K::Rts: case K::Rtr:
    case K::Rte: case K::Nop: case K::Illegal:
      return true;
    default: break;
  }
  if (mi.target || mi.label || mi.data || mi.volatile_access || mi.raw) return true;
  // The frame's set-up and tear-down, and register saves and restores, keep
  // their places: the frame rewriting after the scheduler reads them there.
  if (mi.kind == K::Link || mi.kind == K::Unlk) return true;
  // Floating-point instructions share the integer kinds; the register model
  // knows neither their registers nor their condition codes.
  const auto fp = [](const std::optional<m680x0::Operand>& o) { return o && std::holds_alternative<ea::FpReg>(*o); };
  if (fp(mi.src) || fp(mi.dst)) return true;
  if (mi.kind == K::Movem && ((mi.dst && *mi.dst == m680x0::Operand{ea::AddrPreDec{7}}) ||
                              (mi.src && *mi.src == m680x0::Operand{ea::AddrPostInc{7}})))
    return true;
  // A kind the register model cannot describe may touch anything.
  return (full_masks(mi).read & 0xFFFFu) == 0xFFFFu;
}

std::uint32_t stall_cycles(const MiInstr& p, const MiInstr& q, std::uint8_t cpu, bool /*a5_frame*/) {
  const RegSet r = full_masks(p).written & full_masks(q).read;
  const bool flags = sets_condition_codes(p) && reads_condition_codes(q);
  const std::uint32_t flag_check = cpu == 4 && flags ? 1 : 0;
  if (r == 0) return cpu == 4 ? flag_check : 0;
  const bool addr = (r & 0xFF00u) != 0;
  if (is_load(p)) {
    if (cpu != 4 || !addr) return 1;
    if (q.volatile_access || is_memory(q.dst)) return 2;
    if (q.src) {
      const std::size_t idx = q.src->index();
      constexpr std::size_t first = 3;  // AddrInd; PcIdxEnc is the thirteenth after it
      if (idx >= first && idx < first + 13) return static_cast<std::uint32_t>(SCHED_PENALTY_TABLE[idx - first]);
    }
    return 1;
  }
  if (p.kind == K::Mulu || p.kind == K::Muls || p.kind == K::Divu || p.kind == K::Divs) return 4;
  if (cpu != 4) return 0;
  const bool touches = q.volatile_access || is_memory(q.src) || is_memory(q.dst);
  if (addr && touches) return 1;
  return flag_check;
}

std::int32_t pressure_score(std::span<const RunMasks> masks, std::uint32_t node, const UseCounters& counters) {
  std::int32_t score = 0;
  for (unsigned reg = 0; reg < 16; ++reg) {
    const RegSet bit = RegSet{1} << reg;
    if (masks[node].read & bit) {
      if (counters[reg] == 1) ++score;
    } else if (counters[reg] > 0 && (masks[node].written & bit)) {
      --score;
    }
  }
  return score;
}

namespace {

// Whether a later access must stay after an earlier one, and, when it reads
// what the earlier stored, the earlier's latency on the edge.
bool memory_dependence(const MemAccess& e, const MemAccess& l, std::uint32_t latency, std::uint32_t& lat) {
  bool dep = false;
  if (e.kind == 0 || l.kind == 0) return false;
  const auto truly = [&] {
    dep = true;
    lat = std::max(lat, latency);
  };
  if (e.kind == 1 && l.kind == 1) {
    const bool overlap = e.offset < l.offset + l.width && l.offset < e.offset + e.width;
    if (overlap) {
      if (e.store && !l.store) truly();
      else if (l.store) dep = true;
    }
  } else if (e.kind == 1 && l.kind == 2) {
    if (e.store) truly();
  } else if (e.kind == 2 && l.kind == 1) {
    dep = l.store;
  } else if (e.kind == 2 && l.kind == 2) {
  } else if (l.kind >= 3 || e.kind <= 2) {
    dep = true;  // a later store or both, or an earlier load against them
  } else if (l.kind == 1) {
    if (l.store) dep = true;
    else truly();
  } else {
    truly();  // earlier store or both, later load
  }
  return dep;
}

// 1. Register and memory edges.
void add_register_and_memory_edges(std::span<const RunMasks> masks, std::span<const MemAccess> mem,
                                   std::vector<SchedNode>& nodes, std::uint8_t cpu) {
  const std::size_t n = nodes.size();
  const auto is_frame_load = [&](std::size_t i) { return mem[i].kind == 2 || (mem[i].kind == 1 && !mem[i].store); };
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = i + 1; j < n; ++j) {
      const RegSet raw = masks[j].read & masks[i].written;
      const RegSet other = masks[j].written & (masks[i].read | masks[i].written);
      std::uint32_t lat = 0;
      if (raw) {
        lat = nodes[i].latency;
        if ((cpu == 3 || cpu == 4) && is_frame_load(i)) ++lat;
        if (cpu == 4 && (raw & 0xFF00u) && mem[j].kind != 0) ++lat;
      }
      const bool dep = memory_dependence(mem[i], mem[j], nodes[i].latency, lat);
      if (dep || raw || other) add_edge(nodes, i, j, lat);
    }
  }
}

// 2. Condition-code edges, bit by bit: a reader keeps the nearest writer
// before it as its writer, every earlier writer before that one and every
// later writer behind itself (also when its bits come from before the run).
// 3. Where flags may be read after the run, its last writer of each bit
// stays the last.
void add_flag_edges(std::span<const MiInstr> run, std::vector<SchedNode>& nodes, bool flags_live_after) {
  const std::size_t n = run.size();
  std::vector<FlagEffect> flags(n);
  for (std::size_t i = 0; i < n; ++i) flags[i] = flag_effect(run[i]);
  std::vector<std::uint32_t> setters;
  for (unsigned bit = 1; bit <= kC; bit <<= 1) {
    setters.clear();
    for (std::uint32_t i = 0; i < n; ++i)
      if (flags[i].written & bit) setters.push_back(i);
    if (setters.empty()) continue;
    for (std::uint32_t r = 0; r < n; ++r) {
      if (!(flags[r].read & bit)) continue;
      const auto below = std::lower_bound(setters.begin(), setters.end(), r);
      const auto above = below != setters.end() && *below == r ? below + 1 : below;
      if (below != setters.begin()) {
        const std::uint32_t s = *(below - 1);
        add_edge(nodes, s, r, nodes[s].latency);
        for (auto p = setters.begin(); *p < s; ++p) add_edge(nodes, *p, s, 0);
      }
      for (auto q = above; q != setters.end(); ++q) add_edge(nodes, r, *q, 0);
    }
    if (flags_live_after) {
      const std::uint32_t last = setters.back();
      for (auto p = setters.begin(); *p < last; ++p) add_edge(nodes, *p, last, 0);
    }
  }
}

// 4. Critical-path priorities, then the loop-carried bonus.
void set_priorities(std::span<const RunMasks> masks, std::vector<SchedNode>& nodes, std::uint8_t cpu,
                    bool closes_loop) {
  const std::size_t n = nodes.size();
  for (std::size_t i = n; i-- > 0;) {
    std::uint32_t best = 0;
    for (const auto& [s, lat] : nodes[i].succs) best = std::max(best, nodes[s].priority + lat);
    nodes[i].priority = nodes[i].latency + best;
  }
  if (closes_loop) {
    RegSet earlier_reads = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (masks[i].written && (earlier_reads & masks[i].written))
        nodes[i].priority += static_cast<std::uint32_t>(SCHED_PENALTY_TABLE[13 + std::min<std::uint8_t>(cpu, 5)]);
      earlier_reads |= masks[i].read;
    }
  }
}

// The list scheduling itself: ready nodes by priority and register
// pressure, with each CPU's way of filling the next slot.
class ReadyList {
 public:
  ReadyList(std::span<const MiInstr> run, std::span<const RunMasks> masks, std::vector<SchedNode>& nodes,
            std::uint8_t cpu, bool a5_frame)
      : run_(run), masks_(masks), nodes_(nodes), cpu_(cpu), a5_frame_(a5_frame) {
    for (std::size_t i = 0; i < run.size(); ++i)
      for (unsigned reg = 0; reg < 16; ++reg)
        if (masks[i].read & (RegSet{1} << reg)) ++counters_[reg];
  }

  std::vector<std::uint32_t> order() {
    const std::size_t n = run_.size();
    for (std::uint32_t i = 0; i < n; ++i)
      if (nodes_[i].preds == 0) heap_.push(entry(i));
    std::vector<std::uint32_t> order;
    order.reserve(n);
    while (!heap_.empty()) {
      const std::uint32_t chosen = cpu_ != 4 ? pick_in_order() : !second_slot_ ? pick_first_slot() : pick_second_slot();
      order.push_back(chosen);
      take(chosen);
    }
    return order;
  }

 private:
  ReadyEntry entry(std::uint32_t i) const {
    return ReadyEntry{i, nodes_[i].priority, pressure_score(masks_, i, counters_)};
  }

  void pop_all() {
    popped_.clear();
    while (!heap_.empty()) {
      ReadyEntry e = heap_.pop();
      e.pressure = pressure_score(masks_, e.node, counters_);
      popped_.push_back(e);
    }
  }

  void push_back_except(std::size_t chosen) {
    for (std::size_t k = 0; k < popped_.size(); ++k)
      if (k != chosen) heap_.push(entry(popped_[k].node));
  }

  // One instruction at a time: the best ready one, or a close one that
  // does not stall after the last (or, on the 68000, pairs with it).
  std::uint32_t pick_in_order() {
    pop_all();
    std::size_t best = 0;
    for (std::size_t k = 1; k < popped_.size(); ++k)
      if (Heap::less(popped_[best], popped_[k])) best = k;
    std::size_t pick = best;
    if (prev_) {
      const std::uint32_t stall = stall_cycles(*prev_, run_[popped_[best].node], cpu_, a5_frame_);
      for (std::size_t k = 0; k < popped_.size(); ++k) {
        if (k == best) continue;
        const ReadyEntry& x = popped_[k];
        if (stall > 0) {
          if (x.priority + 4 * stall >= popped_[best].priority &&
              stall_cycles(*prev_, run_[x.node], cpu_, a5_frame_) == 0) {
            pick = k;
            break;
          }
        } else if (cpu_ == 0) {
          if (x.priority + 4 >= popped_[best].priority && mi::pairs_with(*prev_, run_[x.node]) != 0) {
            pick = k;
            break;
          }
        } else {
          break;
        }
      }
    }
    const std::uint32_t chosen = popped_[pick].node;
    push_back_except(pick);
    return chosen;
  }

  // The 68060's first slot: a close instruction that is not simple when
  // a simple one is ready to follow it.
  std::uint32_t pick_first_slot() {
    pop_all();
    std::uint32_t top = 0;
    bool any_simple = false;
    for (const auto& e : popped_) {
      top = std::max(top, e.priority);
      any_simple = any_simple || is_simple(run_[e.node]);
    }
    std::size_t pick = 0;
    if (any_simple) {
      for (std::size_t k = 0; k < popped_.size(); ++k)
        if (popped_[k].priority + 2 >= top && !is_simple(run_[popped_[k].node])) {
          pick = k;
          break;
        }
    }
    const std::uint32_t chosen = popped_[pick].node;
    push_back_except(pick);
    partner_ = &run_[chosen];
    second_slot_ = true;
    return chosen;
  }

  // The second slot: the best simple independent follower of the first,
  // else the best ready one, which then opens a pair of its own.
  std::uint32_t pick_second_slot() {
    popped_.clear();
    std::uint32_t chosen = 0;
    bool found = false;
    while (!heap_.empty()) {
      const ReadyEntry e = heap_.pop();
      if (mi::simple_independent_follower(*partner_, run_[e.node])) {
        chosen = e.node;
        found = true;
        break;
      }
      popped_.push_back(e);
    }
    for (const auto& e : popped_) heap_.push(e);
    if (found) {
      second_slot_ = false;
      partner_ = nullptr;
    } else {
      chosen = heap_.pop().node;
      partner_ = &run_[chosen];
    }
    return chosen;
  }

  void take(std::uint32_t chosen) {
    for (unsigned reg = 0; reg < 16; ++reg)
      if ((masks_[chosen].read & (RegSet{1} << reg)) && counters_[reg] > 0) --counters_[reg];
    for (const auto& [s, lat] : nodes_[chosen].succs)
      if (nodes_[s].preds > 0 && --nodes_[s].preds == 0) heap_.push(entry(s));
    prev_ = &run_[chosen];
  }

  std::span<const MiInstr> run_;
  std::span<const RunMasks> masks_;
  std::vector<SchedNode>& nodes_;
  const std::uint8_t cpu_;
  const bool a5_frame_;
  UseCounters counters_{};
  Heap heap_;
  std::vector<ReadyEntry> popped_;
  const MiInstr* prev_ = nullptr;
  const MiInstr* partner_ = nullptr;
  bool second_slot_ = false;
};

}  // namespace

std::vector<MiInstr> schedule_block(std::span<const MiInstr> run, std::uint8_t cpu, bool flags_live_after,
                                    bool closes_loop, bool a5_frame) {
  const std::size_t n = run.size();
  if (n < 2) return {run.begin(), run.end()};
  std::vector<RunMasks> masks(n);
  std::vector<MemAccess> mem(n);
  std::vector<SchedNode> nodes(n);
  for (std::size_t i = 0; i < n; ++i) {
    masks[i] = register_masks(run[i]);
    mem[i] = memory_access(run[i], a5_frame);
    nodes[i].latency = std::max<std::uint32_t>(1, mi::instruction_timing(run[i], cpu).total);
  }
  add_register_and_memory_edges(masks, mem, nodes, cpu);
  add_flag_edges(run, nodes, flags_live_after);
  set_priorities(masks, nodes, cpu, closes_loop);
  const std::vector<std::uint32_t> order = ReadyList(run, masks, nodes, cpu, a5_frame).order();
  std::vector<MiInstr> out;
  out.reserve(n);
  for (std::uint32_t i : order) out.push_back(run[i]);
  return out;
}

namespace {

bool uses_a5_frame(std::span<const MiInstr> list) {
  for (const auto& mi : list) {
    if (mi.kind == K::Link) return true;
    if (mi.raw) {
      std::string_view t = *mi.raw;
      while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
      if (t.size() >= 8 && t.substr(0, 8) == "link a5,") return true;
    }
  }
  for (const auto& mi : list) {
    if (mi.kind != K::Movem || !mi.src || !mi.dst) continue;
    const auto* regs = std::get_if<ea::RegList>(&*mi.src);
    const auto* push = std::get_if<ea::AddrPreDec>(&*mi.dst);
    if (regs && push && push->reg == 7 && (regs->mask & (1u << 13)) && regs->mask != 0x7fff) return false;
  }
  return true;
}

// The cycles 68000 pairs of neighbours save in an order of a run. The
// 68000 does not stall on a loaded register, so pairs are all an order
// changes there.
std::int64_t pair_savings(std::span<const MiInstr> run) {
  std::int64_t saved = 0;
  for (std::size_t k = 1; k < run.size(); ++k) saved += mi::pairs_with(run[k - 1], run[k]);
  return saved;
}

}  // namespace

void schedule_function(std::vector<MiInstr>& list, std::uint8_t cpu) {
  if (list.empty()) return;
  const bool a5_frame = uses_a5_frame(list);
  std::vector<std::pair<std::string, std::size_t>> labels;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].label) labels.emplace_back(machine::fmt_symbol(*list[i].label), i);
  std::sort(labels.begin(), labels.end());
  const auto label_index = [&](const std::string& name) -> std::optional<std::size_t> {
    auto it = std::lower_bound(labels.begin(), labels.end(), std::pair<std::string, std::size_t>{name, 0});
    if (it == labels.end() || it->first != name) return std::nullopt;
    return it->second;
  };
  std::vector<MiInstr> out;
  out.reserve(list.size());
  std::size_t i = 0;
  while (i < list.size()) {
    if (is_barrier(list[i])) {
      out.push_back(std::move(list[i++]));
      continue;
    }
    std::size_t end = i;
    while (end < list.size() && end - i < kMaxRunLength && !is_barrier(list[end])) ++end;
    bool flags_after = false, closes_loop = false;
    if (end < list.size()) {
      const MiInstr& next = list[end];
      flags_after = !is_barrier(next) || flags_may_live_into(next);
      if (is_barrier(next) && next.target)
        if (auto at = label_index(machine::fmt_symbol(*next.target)); at && *at <= i) closes_loop = true;
    }
    const auto original = std::span<const MiInstr>(list).subspan(i, end - i);
    auto run = schedule_block(original, cpu, flags_after, closes_loop, a5_frame);
    // On the 68000 the new order is kept only when it pairs more.
    if (cpu != 0 || pair_savings(run) > pair_savings(original)) {
      for (auto& mi : run) out.push_back(std::move(mi));
    } else {
      for (std::size_t k = i; k < end; ++k) out.push_back(std::move(list[k]));
    }
    i = end;
  }
  list = std::move(out);
}

}  // namespace cc_core::schedule
