// Stands in for the call selectors' argument banking until they land: an
// argument is bankable when its type is known (a typed value, or a constant
// with a parameter type or under a convention that passes it as a long);
// under Fastcall the first two integers go to data registers and the first
// two pointers to address registers, everything else to the stack.
#include "backend/vmir_select/select.hpp"

namespace cc_core::vmir_select {

std::optional<BankedArgs> bank_call_args(const IrFunction& func, IrCallConv conv,
                                         const std::optional<std::string>& callee,
                                         const std::vector<IrOperand>& args,
                                         const Prototypes& prototypes,
                                         const std::vector<IrType>& param_tys) {
  const std::vector<IrType>* params = nullptr;
  if (!param_tys.empty() && param_tys.size() == args.size()) params = &param_tys;
  else if (callee)
    if (auto it = prototypes.find(*callee); it != prototypes.end() && it->second.size() == args.size())
      params = &it->second;
  BankedArgs out;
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

}  // namespace cc_core::vmir_select
