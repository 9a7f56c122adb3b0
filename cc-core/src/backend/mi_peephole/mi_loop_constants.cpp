// Immediates of a simple loop held in free data registers: each constant
// the loop uses in a logical operation or compare on a data register, or
// stores to memory, is loaded once before the loop, and the instructions
// take the register (andi, ori, eori and cmpi become and, or, eor and cmp).
#include "backend/mi_peephole/phase2.hpp"

#include <algorithm>

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

std::int64_t sign_extended(std::uint32_t v, MiSize s) {
  switch (s) {
    case MiSize::Byte: return static_cast<std::int8_t>(v);
    case MiSize::Word: return static_cast<std::int16_t>(v);
    case MiSize::Long: return static_cast<std::int32_t>(v);
  }
  return v;
}

bool mentions_data_register(const MiInstr& mi, std::uint8_t n) {
  if (mi.raw && !is_blank_entry(mi)) return true;
  if (is_deleted_entry(mi) || is_label_only(mi)) return false;
  const Effects e = register_effects(mi);
  if ((e.read | e.written) & m680x0::reg_d(n)) return true;
  for (const auto* o : {&mi.src, &mi.dst})
    if (*o && operand_reads_data_register(**o, n)) return true;
  return false;
}

bool constant_use(const MiInstr& mi) {
  if (!mi.size || !mi.src || !std::holds_alternative<ea::Immediate>(*mi.src) || mi.raw || mi.label) return false;
  switch (mi.kind) {
    case K::And: case K::Andi: case K::Or: case K::Ori: case K::Eor: case K::Eori: case K::Cmp: case K::Cmpi:
      return data_register_of(mi.dst).has_value();
    case K::Move:
      return mi.dst && (std::holds_alternative<ea::AddrInd>(*mi.dst) || std::holds_alternative<ea::AddrPostInc>(*mi.dst) ||
                        std::holds_alternative<ea::AddrDisp>(*mi.dst));
    default: return false;
  }
}

K register_form(K k) {
  switch (k) {
    case K::Andi: return K::And;
    case K::Ori: return K::Or;
    case K::Eori: return K::Eor;
    case K::Cmpi: return K::Cmp;
    default: return k;
  }
}

struct Group {
  std::uint32_t value;
  MiSize size;
  std::vector<std::size_t> uses;
};

struct Loop {
  std::size_t back;
  bool call = false;
  std::vector<std::string> exits;
};

}  // namespace

void hold_loop_constants(RuleList& list, RegSet live_out) {
  if (list.empty()) return;
  const LiveOnDemand live(list, live_out);
  const LabelTable labels = label_positions(list);
  boost::unordered_flat_map<std::string, std::size_t> branches_to;
  for (const MiInstr& mi : list)
    if (!is_deleted_entry(mi))
      if (const auto bt = branch_target(mi)) ++branches_to[bt->text];
  // The function regions and the registers read anywhere, taken at the
  // first loop that gets as far as asking, before anything is rewritten.
  std::optional<std::vector<std::size_t>> region_of;
  std::optional<std::uint8_t> read_somewhere;
  PendingList pending;
  // The registers each function saves on every path, for the function of
  // the last loop (the rewrites below change no save, label or branch).
  std::optional<std::pair<std::size_t, std::uint8_t>> saved_in;
  for (std::size_t l = 0; l < list.size(); ++l) {
    if (!is_label_only(list[l]) || list[l].data || list[l].raw) continue;
    const std::string head = machine::fmt_symbol(*list[l].label);
    // Only a head with exactly one branch to it is taken, so no other head
    // is worth the walk to its closing branch.
    if (const auto in = branches_to.find(head); in == branches_to.end() || in->second != 1) continue;
    // The body up to the branch back to the head.
    std::optional<Loop> loop;
    Loop walk{};
    for (std::size_t i = l + 1; i < list.size(); ++i) {
      const MiInstr& mi = list[i];
      if (is_blank_entry(mi)) continue;
      if (mi.label && branches_to.contains(machine::fmt_symbol(*mi.label))) break;
      if (mi.kind == K::Bsr || mi.kind == K::Jsr || is_raw_call_line(mi)) {
        walk.call = true;
        continue;
      }
      if (mi.raw || mi.data || mi.kind == K::Rts || mi.kind == K::Rtr || mi.kind == K::Rte || mi.kind == K::Rtd) break;
      const auto bt = branch_target(mi);
      if (!bt) continue;
      if (bt->text == head && (mi.kind == K::Bra || mi.kind == K::Bcc || mi.kind == K::Dbcc)) {
        walk.back = i;
        loop = walk;
        break;
      }
      if (mi.kind != K::Bcc) break;
      walk.exits.push_back(bt->text);
    }
    if (!loop) continue;
    const std::size_t b = loop->back;
    const bool exits_outside = std::all_of(loop->exits.begin(), loop->exits.end(), [&](const std::string& t) {
      const auto at = labels.find(t);
      return at != labels.end() && (at->second < l || at->second > b);
    });
    if (!exits_outside) continue;
    // The way in: labels nobody branches to, then an entry that falls in.
    std::optional<std::size_t> p;
    for (std::size_t i = l; i-- > 0;) {
      const MiInstr& mi = list[i];
      if (is_deleted_entry(mi)) continue;
      if (is_label_only(mi)) {
        if (branches_to.contains(machine::fmt_symbol(*mi.label))) break;
        continue;
      }
      p = i;
      break;
    }
    if (!p) continue;
    const MiInstr& before = list[*p];
    if (before.kind == K::Rts || before.kind == K::Rtr || before.kind == K::Rte || before.kind == K::Bra ||
        before.kind == K::Jmp || before.label || before.data || (before.raw && !is_blank_entry(before)))
      continue;
    const std::size_t start_l[] = {l};
    if (!ccr_dead_on_paths(list, labels, start_l)) continue;
    // Free registers: D0 and D1 without calls in the loop, then the
    // registers the function saves on every path.
    if (!region_of) region_of = function_region_starts(list);
    const std::size_t region = (*region_of)[l];
    if (!saved_in || saved_in->first != region)
      saved_in = {region, saved_data_registers(list, region, function_region_end(list, region))};
    const std::uint8_t saved = saved_in->second;
    std::vector<std::uint8_t> free;
    for (std::uint8_t n = 0; n < 8; ++n) {
      if (n >= 2 && !(saved & (1u << n))) continue;
      if (n < 2 && loop->call) continue;
      if (live[l] & m680x0::reg_d(n)) continue;
      if (n >= 2 && !read_somewhere) read_somewhere = data_registers_read(list) & 0xfcu;
      if (n >= 2 && !(*read_somewhere & (1u << n))) continue;
      bool mentioned = false;
      for (std::size_t i = l; i <= b && !mentioned; ++i) mentioned = mentions_data_register(list[i], n);
      if (!mentioned) free.push_back(n);
    }
    if (free.empty()) continue;
    bool twice = false;
    if (list[b].kind == K::Dbcc)
      if (const auto k = data_register_of(list[b].dst)) {
        const MiInstr& init = list[*p];
        const auto* imm = init.src ? std::get_if<ea::Immediate>(&*init.src) : nullptr;
        twice = imm && init.dst == Operand(ea::DataReg{*k}) &&
                (init.kind == K::Moveq || (init.kind == K::Move && init.size == MiSize::Long)) &&
                static_cast<std::int32_t>(imm->value) >= 2;
      }
    const bool small_only = !loop->exits.empty() && !twice;
    std::vector<Group> groups;
    for (std::size_t i = l + 1; i < b; ++i) {
      const MiInstr& mi = list[i];
      if (is_deleted_entry(mi) || !constant_use(mi)) continue;
      const std::uint32_t v = std::get<ea::Immediate>(*mi.src).value;
      const std::int64_t x = sign_extended(v, *mi.size);
      if (small_only && (x < -128 || x > 127)) continue;
      auto g = std::find_if(groups.begin(), groups.end(),
                            [&](const Group& gr) { return gr.value == v && gr.size == *mi.size; });
      if (g == groups.end()) groups.push_back(Group{v, *mi.size, {i}});
      else g->uses.push_back(i);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& c) { return a.uses.size() > c.uses.size(); });
    for (std::size_t g = 0; g < groups.size() && g < free.size(); ++g) {
      const std::uint8_t r = free[g];
      for (const std::size_t u : groups[g].uses) {
        MiInstr& use = rewrite_entry(list, u);
        use.src = ea::DataReg{r};
        use.kind = register_form(use.kind);
      }
      const std::int64_t x = sign_extended(groups[g].value, groups[g].size);
      if (x >= -128 && x <= 127)
        queue_insertion(pending, *p,
                        machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{static_cast<std::uint32_t>(x)}, ea::DataReg{r}));
      else
        queue_insertion(pending, *p, machine::mi_op(K::Move, groups[g].size, ea::Immediate{groups[g].value}, ea::DataReg{r}));
    }
  }
  insert_pending(list, DeletedMap(list.size(), 0), std::move(pending));
}

}  // namespace cc_core::mi_peephole
