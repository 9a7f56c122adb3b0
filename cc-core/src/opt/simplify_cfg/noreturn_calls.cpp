// Blocks that only call a function that does not return: an error path
// repeated at several places of a function (`abort()`, `fail("x", 3)`)
// is kept once. Two blocks are one when they call the same function, by
// name and signature, with the same constants and global addresses, bind
// no result and end in unreachable; branches to the later ones go to the
// first, which leaves them unreached.
#include <algorithm>
#include <string>

#include "cc-core/ir/query.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"

namespace cc_core::simplify_cfg {
namespace {

// The key of a block of that shape; none for any other block.
std::optional<std::string> noreturn_call_key(const IrBlock& b) {
  if (!std::holds_alternative<term::Unreachable>(b.term)) return std::nullopt;
  HashMap<ValId, std::string> addrs;
  const CallData* call = nullptr;
  for (const auto& i : b.insts) {
    if (inst_as<inst::Nop>(i)) continue;
    if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
      if (call) return std::nullopt;
      addrs[ga->dst] = ga->name;
      continue;
    }
    if (const auto* c = inst_as<inst::Call>(i)) {
      if (call || c->data->dst || !c->data->fn_name) return std::nullopt;
      call = &*c->data;
      continue;
    }
    return std::nullopt;
  }
  if (!call) return std::nullopt;
  std::string key = *call->fn_name + "|" + std::string(ir::type_name(call->ret_ty)) + "|";
  for (IrType t : call->param_tys) key += std::string(ir::type_name(t)) + ",";
  key += "|";
  for (const auto& a : call->args) {
    if (a.is_const()) {
      key += "c" + std::to_string(a.constant()) + ",";
    } else {
      auto it = addrs.find(a.id());
      if (it == addrs.end()) return std::nullopt;
      key += "g" + it->second + ",";
    }
  }
  return key;
}

}  // namespace

bool merge_noreturn_call_blocks(IrFunction& f) {
  if (std::none_of(f.blocks.begin(), f.blocks.end(),
                   [](const IrBlock& b) { return std::holds_alternative<term::Unreachable>(b.term); }))
    return false;
  HashMap<std::string, BlockId> first;
  std::vector<std::pair<BlockId, BlockId>> dup;  // in block order
  for (const auto& b : f.blocks) {
    auto key = noreturn_call_key(b);
    if (!key) continue;
    auto [it, fresh] = first.try_emplace(*key, b.id);
    if (!fresh) dup.emplace_back(b.id, it->second);
  }
  for (auto& b : f.blocks)
    for (const auto& [from, to] : dup) cfg_edit::retarget_terminator(b.term, from, to);
  return !dup.empty();
}

}  // namespace cc_core::simplify_cfg
