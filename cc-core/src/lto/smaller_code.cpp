// Which of two versions of a function makes the smaller machine code. IR
// size is a poor guide to it: a store kept in a register across a loop
// takes fewer IR instructions but may cost a saved register, and a
// narrowed operation may cost an extension. So both versions are compiled
// by the back end and assembled, side by side in one module that holds
// only the functions being decided (every other function declared), and
// their bytes compared. At equal sizes the copy stays unless the cycle
// model counts it slower, and so it does when the module cannot be
// measured: the caller offers only copies no larger in IR, which the
// later steps find no harder.
#include "lto/lto.hpp"
#include "opt/inline_cost/trial_lowering.hpp"
#include "opt/inline_policy/symbols.hpp"

namespace cc_core::lto {
namespace {

// The function without its body, as outside code: what a call of it
// needs.
IrFunction declaration_of(const IrFunction& f) {
  IrFunction d;
  d.name = f.name;
  d.params = f.params;
  d.noreturn = f.noreturn;
  d.returns_twice = f.returns_twice;
  d.weak = f.weak;
  d.conv = f.conv;
  d.ret_ty = f.ret_ty;
  return d;
}

// A name for the copy that no function of the module has.
std::string copy_name(const HashSet<std::string>& taken, const std::string& name) {
  std::string out = name + "__lto_copy";
  while (taken.contains(out)) out += "_";
  return out;
}

}  // namespace

std::vector<bool> copies_with_smaller_code(const IrModule& m, const std::vector<FunctionCopy>& copies,
                                           const CompileOptions& options, const CcContext& ctx) {
  std::vector<bool> keep(copies.size(), true);
  if (copies.empty()) return keep;
  IrModule probe;
  probe.name = m.name;
  probe.tag_types = m.tag_types;
  probe.strings = m.strings;
  probe.globals = m.globals;
  probe.fastcall_functions = m.fastcall_functions;
  probe.register_signatures = m.register_signatures;
  probe.asm_blocks = m.asm_blocks;
  probe.returns_twice_functions = m.returns_twice_functions;
  std::vector<bool> decided(m.functions.size(), false);
  for (const FunctionCopy& c : copies) decided[c.index] = true;
  for (std::size_t i = 0; i < m.functions.size(); ++i)
    probe.functions.push_back(decided[i] ? m.functions[i] : declaration_of(m.functions[i]));
  HashSet<std::string> taken;
  for (const IrFunction& f : m.functions) taken.insert(f.name);
  std::vector<std::string> names;
  for (const FunctionCopy& c : copies) {
    names.push_back(copy_name(taken, c.copy.name));
    taken.insert(names.back());
    probe.functions.push_back(c.copy);
    probe.functions.back().name = names.back();
  }
  auto record = inline_cost::measure_function(probe, options, ctx, false);
  if (!record) return keep;
  HashMap<std::string, std::uint32_t> bytes;
  for (const inline_cost::FunctionCost& c : record->function_costs) bytes.emplace(c.symbol, c.text_bytes);
  const bool alias = options.vbcc_fastcall_alias;
  for (std::size_t k = 0; k < copies.size(); ++k) {
    const IrFunction& f = m.functions[copies[k].index];
    const std::string a = inline_policy::policy_symbol_name(f.name, f.conv, alias);
    const std::string b = inline_policy::policy_symbol_name(names[k], f.conv, alias);
    const auto ia = bytes.find(a), ib = bytes.find(b);
    if (ia == bytes.end() || ib == bytes.end()) continue;
    if (ib->second != ia->second) {
      keep[k] = ib->second < ia->second;
      continue;
    }
    const auto ca = inline_policy::lookup_symbol_value(*record, a);
    const auto cb = inline_policy::lookup_symbol_value(*record, b);
    keep[k] = !ca || !cb || *cb <= *ca;
  }
  return keep;
}

}  // namespace cc_core::lto
