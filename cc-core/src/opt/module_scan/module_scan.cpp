// The global address map grows from each global_addr through pointer adds
// on their left operand, casts of any kind, geps on their base and phis,
// in whole sweeps until a sweep adds nothing.
#include "opt/module_scan/module_scan.hpp"

#include <algorithm>
#include <optional>

#include "cc-core/ir/query.hpp"
#include "opt/addr_escape/addr_escape.hpp"

namespace cc_core::module_scan {

const std::string* PlainGlobalAddresses::find(ValId v) const {
  for (const auto& [id, name] : addrs)
    if (id == v) return name;
  return nullptr;
}

bool plain_global_addresses(const IrFunction& f, PlainGlobalAddresses& out) {
  // The scan compares each operand with every address: past a few, the
  // maps of the full scans cost less.
  constexpr std::size_t kMost = 8;
  out.addrs.clear();
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
        if (out.addrs.size() == kMost || out.find(ga->dst)) return false;
        out.addrs.emplace_back(ga->dst, &ga->name);
      }
  if (out.addrs.empty()) return true;
  bool plain = true;
  auto not_an_address = [&](const IrOperand& op) {
    if (op.is_value() && out.find(op.id())) plain = false;
  };
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (inst_as<inst::Load>(i)) continue;
      if (const auto* st = inst_as<inst::Store>(i))
        not_an_address(st->val);
      else
        ir::for_each_operand(i, not_an_address);
      if (!plain) return false;
    }
    ir::for_each_terminator_operand(b.term, not_an_address);
    if (!plain) return false;
  }
  return true;
}

PlainAddressTable::PlainAddressTable(const IrModule& m) : m_(m) {
  end_.reserve(m.functions.size());
  plain_.reserve(m.functions.size());
  PlainGlobalAddresses one;
  for (const auto& f : m.functions) {
    const bool p = plain_global_addresses(f, one);
    if (p) addrs_.insert(addrs_.end(), one.addrs.begin(), one.addrs.end());
    end_.push_back(static_cast<std::uint32_t>(addrs_.size()));
    plain_.push_back(p ? 1 : 0);
  }
}

PlainAddressTable::~PlainAddressTable() = default;

const std::string* PlainAddressTable::find(std::size_t k, ValId v) const {
  for (std::size_t at = begin(k); at < end_[k]; ++at)
    if (addrs_[at].first == v) return addrs_[at].second;
  return nullptr;
}

const GlobalAddressMap& PlainAddressTable::referenced_names(std::size_t k) const {
  if (names_.empty()) names_.resize(m_.functions.size());
  if (!names_[k])
    names_[k] = std::make_unique<GlobalAddressMap>(collect_referenced_names(m_.functions[k]));
  return *names_[k];
}

const addr_escape::EscapeIndex& PlainAddressTable::escape_index(std::size_t k) const {
  if (escapes_.empty()) escapes_.resize(m_.functions.size());
  if (!escapes_[k]) escapes_[k] = std::make_unique<addr_escape::EscapeIndex>(m_.functions[k]);
  return *escapes_[k];
}

GlobalAddressMap collect_referenced_names(const IrFunction& f) {
  // The lists grow as pointers to the function's own spellings; the map of
  // strings is made once they are done, its entries made in the order the
  // values gained their first name.
  NameLists lists;
  lists.reset(ir::dense_value_width(f));
  // The derivations (source value, result) in instruction order, noted
  // once for all the sweeps.
  std::vector<std::pair<ValId, ValId>> steps;
  auto from = [&](const IrOperand& src, ValId dst) {
    if (src.is_value()) steps.emplace_back(src.id(), dst);
  };
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
        lists.add_new(lists.slot(ga->dst), &ga->name);
      } else if (const auto* bo = inst_as<inst::BinOp>(i)) {
        if (bo->op == IrBinOp::Add && bo->ty == IrType::Ptr) from(bo->lhs, bo->dst);
      } else if (const auto* c = inst_as<inst::Cast>(i)) {
        from(c->src, c->dst);
      } else if (const auto* g = inst_as<inst::Gep>(i)) {
        from(g->base, g->dst);
      } else if (const auto* p = inst_as<inst::Phi>(i)) {
        for (const auto& a : p->args) from(a.value, p->dst);
      }
    }
  GlobalAddressMap map;
  if (lists.empty()) return map;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [src, dst] : steps) {
      const auto s = lists.find_slot(src);
      if (!s || lists.list(*s).empty()) continue;
      const std::uint32_t d = lists.slot(dst);
      grew = lists.add_all(d, *s) || grew;
    }
  }
  for (const auto& [v, names] : lists.entries()) {
    auto& out = map[v];
    out.reserve(names.size());
    for (const std::string* n : names) out.push_back(*n);
  }
  return map;
}

HashSet<std::string> names_referenced_outside_main(const IrModule& m) {
  return names_referenced_outside_main(m, PlainAddressTable(m));
}

HashSet<std::string> names_referenced_outside_main(const IrModule& m,
                                                   const PlainAddressTable& plain) {
  HashSet<std::string> out;
  // Most of what code reads through the addresses it takes is the module's
  // globals: room for them all spares the set its growth steps. Only
  // membership is asked of the set, never its order.
  out.reserve(m.globals.size());
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    const IrFunction& f = m.functions[k];
    if (f.name == "main") continue;
    const AddressNames<GlobalAddressMap> names(
        plain, k, [&]() -> const GlobalAddressMap& { return plain.referenced_names(k); });
    if (names.empty()) continue;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* l = inst_as<inst::Load>(i); l && l->ptr.is_value())
          names.for_each(l->ptr.id(), [&](const std::string& n) { out.insert(n); });
  }
  return out;
}

HashSet<std::string> escaping_global_addresses(const IrModule& m) {
  return escaping_global_addresses(m, PlainAddressTable(m));
}

HashSet<std::string> escaping_global_addresses(const IrModule& m, const PlainAddressTable& plain) {
  HashSet<std::string> out;
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    const IrFunction& f = m.functions[k];
    // Addresses used only by loads and stores through them stay put.
    if (plain.plain(k)) continue;
    HashSet<std::string> tested;
    // One index of the function's uses serves every symbol it takes.
    const addr_escape::EscapeIndex* index = nullptr;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        const auto* ga = inst_as<inst::GlobalAddr>(i);
        if (!ga || out.contains(ga->name) || !tested.insert(ga->name).second) continue;
        if (!index) index = &plain.escape_index(k);
        if (index->escapes(ga->dst)) out.insert(ga->name);
      }
  }
  return out;
}

HashSet<std::string> collect_module_references(const IrModule& m, const HashSet<std::string>& escaping) {
  HashSet<std::string> out = escaping;
  for (const auto& g : m.globals)
    for (const auto& r : g.relocs) out.insert(r.symbol);
  return out;
}

HashSet<std::string> collect_module_references(const IrModule& m) {
  return collect_module_references(m, escaping_global_addresses(m));
}

}  // namespace cc_core::module_scan
