// Loops that walk memory with one address register and test what it points
// at: the step moves into the test as (An)+, and the pointer, one element
// further on when the loop ends, is stepped back on the way out.
//
//     tst.x (An) / beq X / L: addq #w,An / tst.x (An) / bne L / X:
// becomes
//     L: tst.x (An)+ / bne L / subq.l #w,An / X:
//
// The same for a loop that loads through (An) into Dm and decides an exit on
// what it loaded, with a step of An by the load's width in its body: the
// load becomes move.x (An)+,Dm, the step goes, and when An is live where the
// loop leaves, the exits pass a subq.l #w,An on their way out.
#include "backend/mi_peephole/phase2.hpp"

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

std::uint32_t width(MiSize s) { return s == MiSize::Byte ? 1 : s == MiSize::Word ? 2 : 4; }

// The register of a tst.x (An) that may be rewritten, An among A0-A6.
std::optional<std::uint8_t> tested_pointer(const MiInstr& mi) {
  if (mi.kind != K::Tst || !mi.size || mi.label || mi.raw || mi.data || mi.volatile_access) return std::nullopt;
  const std::optional<Operand>& tested = mi.dst ? mi.dst : mi.src;
  if (!tested) return std::nullopt;
  const auto* p = std::get_if<ea::AddrInd>(&*tested);
  if (!p || p->reg >= 7) return std::nullopt;
  return p->reg;
}

bool branch_on(const MiInstr& mi, m680x0::CondCode c) {
  return mi.kind == K::Bcc && !mi.raw && mi.cond == c && mi.target.has_value();
}

}  // namespace

void post_increment_in_test_loops(RuleList& list) {
  // Taken at the first loop matched, before any rewrite.
  const OnDemand<LabelUses> uses(list);
  DeletedMap deleted(list.size(), 0);
  PendingList pending;
  for (std::size_t t1 = 0; t1 < list.size(); ++t1) {
    const auto an = tested_pointer(list[t1]);
    if (!an) continue;
    const MiSize size = *list[t1].size;
    const std::uint32_t w = width(size);
    const auto beq = next_live_entry(list, t1);
    if (!beq || !branch_on(list[*beq], m680x0::CondCode::Eq)) continue;
    const auto top = next_live_entry(list, *beq);
    if (!top || !is_label_only(list[*top]) || list[*top].data || list[*top].raw) continue;
    const auto step = next_live_entry(list, *top);
    if (!step) continue;
    const MiInstr& add = list[*step];
    if (add.kind != K::Addq || add.label || add.size == MiSize::Byte || !add.size ||
        add.src != Operand(ea::Immediate{w}) || add.dst != Operand(ea::AddrReg{*an}))
      continue;
    const auto t2 = next_live_entry(list, *step);
    if (!t2 || tested_pointer(list[*t2]) != an || list[*t2].size != size) continue;
    const auto bne = next_live_entry(list, *t2);
    const std::string loop = machine::fmt_symbol(*list[*top].label);
    if (!bne || !branch_on(list[*bne], m680x0::CondCode::Ne) || machine::fmt_symbol(*list[*bne].target) != loop)
      continue;
    const auto exit = next_live_entry(list, *bne);
    if (!exit || !list[*exit].label ||
        machine::fmt_symbol(*list[*exit].label) != machine::fmt_symbol(*list[*beq].target))
      continue;
    if (uses.get().referenced_beyond(loop, 1)) continue;
    delete_instruction(list, deleted, t1);
    delete_instruction(list, deleted, *beq);
    delete_instruction(list, deleted, *step);
    MiInstr& t2_entry = rewrite_entry(list, *t2);
    (t2_entry.dst ? t2_entry.dst : t2_entry.src) = ea::AddrPostInc{*an};
    queue_insertion(pending, *bne, machine::mi_op(K::Subq, MiSize::Long, ea::Immediate{w}, ea::AddrReg{*an}));
    t1 = *bne;
  }
  insert_pending(list, deleted, std::move(pending));
}

namespace {

bool is_label_entry(const MiInstr& mi) { return is_label_only(mi) && !mi.data && !mi.raw; }

std::string label_text(const MiInstr& mi) { return machine::fmt_symbol(*mi.label); }

// A move.x (An),Dm that may take (An)+.
struct Load {
  std::uint8_t an, dm;
  MiSize size;
};
std::optional<Load> pointer_load(const MiInstr& mi) {
  if (mi.kind != K::Move || !mi.size || mi.label || mi.raw || mi.data || mi.volatile_access || !mi.src) return std::nullopt;
  const auto* p = std::get_if<ea::AddrInd>(&*mi.src);
  const auto dm = data_register_of(mi.dst);
  if (!p || p->reg >= 7 || !dm) return std::nullopt;
  return Load{p->reg, *dm, *mi.size};
}

// An operation on data registers and immediates that may follow the load
// and feed the exit test.
bool test_op(const MiInstr& mi) {
  if (mi.label || mi.volatile_access || mi.raw || mi.data) return false;
  switch (mi.kind) {
    case K::Move: case K::Moveq: case K::Ext: case K::Add: case K::Addi: case K::Addq: case K::Sub: case K::Subi:
    case K::Subq: case K::And: case K::Andi: case K::Cmp: case K::Cmpi: case K::Tst: case K::Lsl: case K::Lsr:
    case K::Asl: case K::Asr:
      break;
    default: return false;
  }
  const auto plain = [](const std::optional<Operand>& o) {
    return !o || std::holds_alternative<ea::DataReg>(*o) || std::holds_alternative<ea::Immediate>(*o);
  };
  return plain(mi.src) && plain(mi.dst);
}

// The step of An by w among the body's instructions: nothing names An
// before it and nothing writes An after it.
std::optional<std::size_t> find_body_step(std::span<const MiInstr> list, std::span<const std::size_t> body,
                                          std::uint8_t an, std::uint32_t w) {
  std::optional<std::size_t> step;
  for (const std::size_t b : body) {
    const MiInstr& mi = list[b];
    if (!step) {
      const auto adj = address_adjustment(mi, an, true);
      const bool is_step = adj && *adj == w &&
                           (mi.kind == K::Lea || mi.kind == K::Add || mi.kind == K::Adda || mi.kind == K::Addq ||
                            mi.kind == K::Sub || mi.kind == K::Suba || mi.kind == K::Subq);
      if (is_step) {
        step = b;
        continue;
      }
      if (names_address_register(mi, an)) return std::nullopt;
    } else if (register_effects(mi).written & m680x0::reg_a(an)) {
      return std::nullopt;
    }
  }
  return step;
}

struct LoopMatch {
  std::size_t back_edge;
  std::optional<std::size_t> bottom_load;
  std::size_t step;
};

}  // namespace

void post_increment_in_load_loops(RuleList& list, RegSet live_out) {
  if (list.empty()) return;
  const LiveOnDemand live(list, live_out);
  // The regions, labels and free label names of the list as it stands at
  // the first load, before any rewrite: a list without one is not read.
  std::optional<std::vector<std::size_t>> region_of;
  std::optional<LabelTable> labels;
  std::optional<FreshLabels> fresh;
  DeletedMap deleted(list.size(), 0);
  PendingList pending;
  // Whether a region holds data items or an indirect jump, per region start.
  boost::unordered_flat_map<std::size_t, std::pair<std::size_t, bool>> regions;
  const auto region = [&](std::size_t pos) {
    const std::size_t start = (*region_of)[pos];
    auto it = regions.find(start);
    if (it == regions.end()) {
      const std::size_t end = function_region_end(list, start);
      bool opaque = false;
      for (std::size_t i = start; i < end; ++i)
        if (list[i].data || (list[i].kind == K::Jmp && !list[i].target)) opaque = true;
      it = regions.emplace(start, std::pair{end, opaque}).first;
    }
    return std::tuple{start, it->second.first, it->second.second};
  };
  for (std::size_t p = 0; p < list.size(); ++p) {
    if (deleted[p]) continue;
    const auto load = pointer_load(list[p]);
    if (!load) continue;
    if (!region_of) {
      region_of = function_region_starts(list);
      labels = label_positions(list);
      fresh.emplace(list);
    }
    const auto [start, end, opaque] = region(p);
    if (opaque) continue;
    const std::uint32_t w = width(load->size);
    // The operations between the load and the exit branch.
    std::vector<std::size_t> ops;
    auto at = next_live_entry(list, p);
    while (at && *at < end && ops.size() < 4 && test_op(list[*at])) {
      ops.push_back(*at);
      at = next_live_entry(list, *at);
    }
    if (!at || *at >= end) continue;
    const std::size_t b = *at;
    const MiInstr& exit_branch = list[b];
    if (exit_branch.label || !is_conditional_branch(exit_branch)) continue;
    const std::string exit_label = machine::fmt_symbol(*exit_branch.target);
    const auto e_at = labels->find(exit_label);
    if (e_at == labels->end() || e_at->second < start || e_at->second >= end || !is_label_entry(list[e_at->second]))
      continue;
    const std::size_t e = e_at->second;
    const auto x_at = next_live_entry(list, b);
    if (!x_at || *x_at >= end || !is_label_entry(list[*x_at])) continue;
    const std::size_t x = *x_at;
    const std::string x_label = label_text(list[x]);
    const m680x0::CondCode c = *exit_branch.cond;
    std::optional<LoopMatch> match;
    // The test repeated at the bottom of the loop.
    {
      std::vector<std::size_t> body;
      auto j = next_live_entry(list, x);
      while (j && *j < end && body.size() < 25 && is_plain_instruction(list[*j])) {
        const MiInstr& f = list[*j];
        const bool copy = !f.volatile_access && f.kind == K::Move && f.size == load->size &&
                          f.src == Operand(ea::AddrInd{load->an}) && f.dst == Operand(ea::DataReg{load->dm});
        if (copy && !body.empty()) {
          auto k = next_live_entry(list, *j);
          bool same = true;
          for (const std::size_t op : ops) {
            if (!k || machine::vasm_text(list[*k]) != machine::vasm_text(list[op])) {
              same = false;
              break;
            }
            k = next_live_entry(list, *k);
          }
          if (same && k && is_conditional_branch(list[*k]) && !list[*k].label &&
              *list[*k].cond == inverse_condition(c) && machine::fmt_symbol(*list[*k].target) == x_label) {
            const auto after = next_live_entry(list, *k);
            if (after && *after == e && count_branches_in_range(list, start, end, x_label) == 1)
              if (const auto step = find_body_step(list, body, load->an, w)) {
                match = LoopMatch{*k, *j, *step};
                break;
              }
          }
        }
        body.push_back(*j);
        j = next_live_entry(list, *j);
      }
    }
    // The test at the top, with a bra back to it.
    if (!match) {
      std::optional<std::size_t> y;
      std::size_t seen = 0;
      for (std::size_t i = p; i-- > start && seen < 8;) {
        if (is_deleted_entry(list[i])) continue;
        ++seen;
        if (is_label_entry(list[i])) {
          y = i;
          break;
        }
        if (!is_plain_instruction(list[i])) break;
      }
      if (y && count_branches_in_range(list, start, end, x_label) == 0) {
        const std::string y_label = label_text(list[*y]);
        std::vector<std::size_t> body;
        for (auto j = next_live_entry(list, x); j && *j < end; j = next_live_entry(list, *j)) {
          const MiInstr& mi = list[*j];
          if (mi.label) break;
          if (mi.kind == K::Bra && !mi.raw && mi.target && machine::fmt_symbol(*mi.target) == y_label) {
            const auto after = next_live_entry(list, *j);
            if (after && *after == e)
              if (const auto step = find_body_step(list, body, load->an, w)) match = LoopMatch{*j, std::nullopt, *step};
            break;
          }
          if (!is_plain_instruction(mi) || body.size() == 24) break;
          body.push_back(*j);
        }
      }
    }
    if (!match) continue;
    live.get();
    rewrite_entry(list, p).src = ea::AddrPostInc{load->an};
    if (match->bottom_load) rewrite_entry(list, *match->bottom_load).src = ea::AddrPostInc{load->an};
    delete_instruction(list, deleted, match->step);
    if (live[e] & m680x0::reg_a(load->an)) {
      const MachineSymbol out = fresh->next();
      rewrite_entry(list, b).target = out;
      queue_insertion(pending, match->back_edge, machine::mi_label(out));
      queue_insertion(pending, match->back_edge,
                      machine::mi_op(K::Subq, MiSize::Long, ea::Immediate{w}, ea::AddrReg{load->an}));
    }
    p = match->back_edge;
  }
  insert_pending(list, deleted, std::move(pending));
}

}  // namespace cc_core::mi_peephole
