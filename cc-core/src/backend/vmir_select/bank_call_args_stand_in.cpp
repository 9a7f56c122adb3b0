// Stands in for the call selectors' argument banking until they land: an
// argument is bankable when its type is known (a typed value, or a constant
// with a parameter type or under a convention that passes it as a long);
// under Fastcall the first two integers go to data registers and the first
// two pointers to address registers, everything else to the stack. The
// helper routines' clobber sets stand in for theirs too.
#include "backend/vmir_select/select.hpp"

namespace cc_core::vmir_select {

std::optional<CallArgBanks> bank_call_args(const IrFunction& func, IrCallConv conv,
                                           const std::optional<std::string>& callee,
                                           const std::vector<IrOperand>& args,
                                           const Prototypes& prototypes,
                                           const std::vector<IrType>& param_tys) {
  const std::vector<IrType>* params = nullptr;
  if (!param_tys.empty() && param_tys.size() == args.size()) params = &param_tys;
  else if (callee)
    if (auto it = prototypes.find(*callee); it != prototypes.end() && it->second.size() == args.size())
      params = &it->second;
  CallArgBanks out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const IrOperand& a = args[i];
    std::optional<IrType> ty;
    if (params) ty = (*params)[i];
    else if (a.is_value()) {
      if (auto it = func.value_types.find(a.id()); it != func.value_types.end()) ty = it->second;
    } else if (conv == IrCallConv::Stdargs || conv == IrCallConv::PureCCdecl) {
      ty = IrType::I32;
    }
    if (!ty || *ty == IrType::Void) return std::nullopt;
    bool fast = conv == IrCallConv::Fastcall;
    if (fast && *ty == IrType::Ptr && out.addr.size() < 2) out.addr.push_back(a);
    else if (fast && *ty != IrType::Ptr && (*ty == IrType::I8 || *ty == IrType::I16 || *ty == IrType::I32 || *ty == IrType::U8 || *ty == IrType::U16 || *ty == IrType::U32) && out.data.size() < 2) out.data.push_back(a);
    else out.stack.push_back({a, *ty});
  }
  return out;
}

std::optional<RegSet> helper_clobber_set(std::string_view name) {
  // The runtime's routines carry leading underscores (one to three); a bare
  // name is the program's own function.
  std::size_t u = name.find_first_not_of('_');
  if (u == 0 || u == std::string_view::npos || u > 3) return std::nullopt;
  std::string_view base = name.substr(u);
  for (std::string_view n : {"mulsi3", "divsi3", "udivsi3", "modsi3", "umodsi3"})
    if (base == n) return RegSet{0x3};
  for (std::string_view n : {"ashldi3", "lshrdi3", "ashrdi3"})
    if (base == n) return RegSet{0x7};
  for (std::string_view n : {"muldi3", "divdi3", "udivdi3", "moddi3", "umoddi3", "divmoddi4", "udivmoddi4"})
    if (base == n) return RegSet{0xf};
  return std::nullopt;
}

}  // namespace cc_core::vmir_select
