// Stores from main to globals that nothing else refers to and that main
// never reads back: once main makes no call, nothing can observe them.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "opt/combine/branch_rules.hpp"

namespace cc_core::combine {
namespace {

using NameList = std::vector<std::string>;

// The value a pointer flows from in a copy-like instruction, and where.
struct Flow {
  ValId dst;
  std::vector<IrOperand> sources;
};

std::optional<Flow> flow_of(const IrInst& i) {
  if (const auto* bo = inst_as<inst::BinOp>(i); bo && bo->op == IrBinOp::Add && bo->ty == IrType::Ptr)
    return Flow{bo->dst, {bo->lhs}};
  if (const auto* c = inst_as<inst::Cast>(i)) return Flow{c->dst, {c->src}};
  if (const auto* g = inst_as<inst::Gep>(i)) return Flow{g->dst, {g->base}};
  if (const auto* p = inst_as<inst::Phi>(i)) {
    Flow fl{p->dst, {}};
    for (const auto& a : p->args) fl.sources.push_back(a.value);
    return fl;
  }
  return std::nullopt;
}

}  // namespace

bool drop_dead_main_stores(IrFunction& f, const NameSet& main_only_globals,
                           const NameSet& excluded_globals) {
  if (f.name != "main") return false;
  std::vector<Flow> flows;
  HashMap<ValId, NameList> names;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const IrInstKind k = inst_kind(i);
      if (k == IrInstKind::Call || k == IrInstKind::Asm) return false;
      if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
        NameList& l = names[g->dst];
        if (std::find(l.begin(), l.end(), g->name) == l.end()) l.push_back(g->name);
      }
      if (auto fl = flow_of(i)) flows.push_back(std::move(*fl));
    }
  // The flows in block order, repeated until no name list grows: each
  // pass that goes on adds a name, so the passes are bounded by the number
  // of names times the number of values.
  for (bool grew = true; grew;) {
    grew = false;
    for (const Flow& fl : flows)
      for (const IrOperand& s : fl.sources) {
        if (!s.is_value()) continue;
        const auto from = names.find(s.id());
        if (from == names.end()) continue;
        const NameList src = from->second;
        NameList& to = names[fl.dst];
        for (const auto& n : src)
          if (std::find(to.begin(), to.end(), n) == to.end()) {
            to.push_back(n);
            grew = true;
          }
      }
  }
  HashSet<ValId> foreign;
  for (bool grew = true; grew;) {
    grew = false;
    for (const Flow& fl : flows) {
      if (!names.contains(fl.dst) || foreign.contains(fl.dst)) continue;
      bool maybe = false;
      for (const IrOperand& s : fl.sources)
        maybe = maybe || !s.is_value() || !names.contains(s.id()) || foreign.contains(s.id());
      if (maybe) {
        foreign.insert(fl.dst);
        grew = true;
      }
    }
  }
  HashSet<std::string> loaded;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* ld = inst_as<inst::Load>(i); ld && ld->ptr.is_value())
        if (const auto it = names.find(ld->ptr.id()); it != names.end())
          loaded.insert(it->second.begin(), it->second.end());
  // A global whose address is stored, compared, computed with or handed
  // on may be read through a pointer no name follows: its stores stay.
  HashSet<std::string> escaped;
  auto escape = [&](const IrOperand& o) {
    if (!o.is_value()) return;
    if (const auto it = names.find(o.id()); it != names.end())
      escaped.insert(it->second.begin(), it->second.end());
  };
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (const auto* ld = inst_as<inst::Load>(i)) {
        (void)ld;
      } else if (const auto* st = inst_as<inst::Store>(i)) {
        escape(st->val);
      } else if (const auto* bo = inst_as<inst::BinOp>(i);
                 bo && bo->op == IrBinOp::Add && bo->ty == IrType::Ptr) {
        escape(bo->rhs);
      } else if (const auto* g = inst_as<inst::Gep>(i)) {
        escape(g->offset);
      } else if (!inst_as<inst::Cast>(i) && !inst_as<inst::Phi>(i)) {
        ir::for_each_operand(i, escape);
      }
    }
    ir::for_each_terminator_operand(b.term, escape);
  }
  bool changed = false;
  for (auto& b : f.blocks)
    for (auto& i : b.insts) {
      const auto* st = inst_as<inst::Store>(i);
      if (!st || !st->ptr.is_value() || st->is_volatile) continue;
      const auto it = names.find(st->ptr.id());
      if (it == names.end() || it->second.empty() || foreign.contains(st->ptr.id())) continue;
      bool dead = true;
      for (const auto& n : it->second)
        dead = dead && main_only_globals.contains(n) && !loaded.contains(n) && !escaped.contains(n) &&
               (excluded_globals.empty() || !excluded_globals.contains(n));
      if (dead) {
        i = inst::Nop{};
        changed = true;
      }
    }
  return changed;
}

}  // namespace cc_core::combine
