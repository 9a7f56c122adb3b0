// Branch tidying: a conditional branch over a bra to the label after it is
// inverted, and a conditional branch that reaches its target anyway goes.
#include "backend/mi_peephole/mi_peephole.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

namespace cc_core::mi_peephole {

using K = InstrKind;

namespace {

void add_item_symbols(const machine::DataItem& item, boost::unordered_flat_set<std::string>& out) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, machine::item::Difference>) {
          out.insert(machine::fmt_symbol(v.a));
          out.insert(machine::fmt_symbol(v.b));
        } else if constexpr (std::is_same_v<T, machine::item::SelfRelative> ||
                             std::is_same_v<T, machine::item::SymbolOffset>) {
          out.insert(machine::fmt_symbol(v.s));
        }
      },
      item);
}

// The label texts something refers to: branch and call targets, data items,
// the attached records; raw texts are kept whole and searched.
struct References {
  boost::unordered_flat_set<std::string> names;
  std::vector<std::string_view> raw_texts;

  explicit References(std::span<const MiInstr> list) {
    for (const MiInstr& mi : list) {
      if (mi.target) names.insert(machine::fmt_symbol(*mi.target));
      if (mi.data)
        for (const machine::DataItem& item : mi.data->items) add_item_symbols(item, names);
      if (mi.aux) {
        for (const MachineSymbol* s : {&mi.aux->a, &mi.aux->b, &mi.aux->c}) names.insert(machine::fmt_symbol(*s));
        if (mi.aux->d) names.insert(machine::fmt_symbol(*mi.aux->d));
      }
      if (mi.raw && !is_deleted_entry(mi)) raw_texts.push_back(*mi.raw);
    }
  }
  bool referenced(const std::string& label) const {
    if (names.contains(label)) return true;
    for (std::string_view t : raw_texts)
      if (t.find(label) != std::string_view::npos) return true;
    return false;
  }
};

bool is_bare(const MiInstr& mi) { return is_deleted_entry(mi); }

}  // namespace

void invert_branch_over_bra(std::vector<MiInstr>& list, DeletedMap& deleted) {
  const References refs(list);
  for (std::size_t i = 0; i < list.size(); ++i) {
    MiInstr& bcc = list[i];
    if (bcc.kind != K::Bcc || bcc.label || bcc.raw) continue;
    const auto first = branch_target(bcc);
    if (!first || first->cls < 2 || first->cls > 15) continue;
    // Only unreferenced labels may stand between the two branches: a
    // branch to one of them would land past the removed bra.
    std::size_t j = i + 1;
    bool blocked = false;
    for (; j < list.size(); ++j) {
      const MiInstr& mi = list[j];
      if (is_bare(mi)) continue;
      if (mi.data) {
        blocked = true;
        break;
      }
      if (is_label_only(mi) && !mi.raw) {
        if (refs.referenced(machine::fmt_symbol(*mi.label))) {
          blocked = true;
          break;
        }
        continue;
      }
      break;
    }
    if (blocked || j >= list.size()) continue;
    const MiInstr& bra = list[j];
    const auto second = branch_target(bra);
    if (!second || second->cls != kClassBra || bra.label) continue;
    bool lands = false;
    for (std::size_t k = j + 1; k < list.size(); ++k) {
      const MiInstr& mi = list[k];
      if (is_bare(mi)) continue;
      if (!is_label_only(mi) || mi.raw) break;
      if (machine::fmt_symbol(*mi.label) == first->text) {
        lands = true;
        break;
      }
    }
    if (!lands) continue;
    bcc.cond = static_cast<m680x0::CondCode>(static_cast<std::uint8_t>(*bcc.cond) ^ 1);
    bcc.target = *bra.target;
    delete_instruction(list, deleted, j);
    --i;  // the inverted branch may start another such shape
  }
}

void merge_branches_to_same_target(std::vector<MiInstr>& list, DeletedMap& deleted) {
  for (std::size_t p = 0; p < list.size(); ++p) {
    const MiInstr& bcc = list[p];
    if (is_bare(bcc) || bcc.kind != K::Bcc || bcc.label || bcc.raw) continue;
    const auto bt = branch_target(bcc);
    if (!bt || bt->cls >= kClassBra) continue;
    for (std::size_t q = p + 1; q < list.size(); ++q) {
      const MiInstr& mi = list[q];
      if (is_bare(mi)) continue;
      if ((mi.kind == K::Bra || mi.kind == K::Jmp) && mi.target) {
        if (machine::fmt_symbol(*mi.target) == bt->text) delete_instruction(list, deleted, p);
        break;
      }
      if ((mi.kind == K::Bcc && mi.cond) || mi.kind == K::Dbcc || !mi.label || mi.raw || mi.data) break;
      if (machine::fmt_symbol(*mi.label) == bt->text) {
        delete_instruction(list, deleted, p);
        break;
      }
      if (mi.kind != K::Nop) break;
    }
  }
}

}  // namespace cc_core::mi_peephole
