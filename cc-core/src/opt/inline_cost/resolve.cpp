// Call-site resolution: the checks of one site in their fixed order (limits,
// the site and its callee, size, attributes, the stack-argument
// conventions' small-callee rule, the signature with the argument types,
// recursion, dynamic stack, then the IR of both functions); the first that
// fails answers.
#include "opt/inline_cost/resolve.hpp"

#include <limits>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/inline/inline.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::inline_cost {
namespace {

// Stops at the first match; a function without blocks holds no instruction of any kind, so a
// declaration answers false.
bool has_kind(const IrFunction& f, std::initializer_list<IrInstKind> kinds) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      for (IrInstKind k : kinds)
        if (inst_kind(i) == k) return true;
  return false;
}

// The verifier goes first, so a function that fails both tests answers InvalidIr. A declaration,
// having no blocks, is InvalidIr too.
std::optional<TrialRefusal> ir_refusal(const IrFunction& f) {
  if (f.blocks.empty() || !ir_verify::verify_ir(f).empty()) return TrialRefusal::InvalidIr;
  // A block's id must equal its position, so ids 0, 2, 1 are refused at position 1.
  for (std::size_t i = 0; i < f.blocks.size(); ++i)
    if (f.blocks[i].id != i) return TrialRefusal::BlockOrder;
  return std::nullopt;
}

}  // namespace

std::variant<ResolvedSite, TrialRefusal> resolve_call_site(const std::vector<IrFunction>& functions,
                                                           std::size_t caller_at, std::size_t block,
                                                           std::size_t inst,
                                                           std::uint64_t size_limit,
                                                           std::uint64_t repeat_limit,
                                                           const HashSet<std::string>* recursive) {
  // A zero limit refuses before any position is looked at; any other value has no effect here.
  if (repeat_limit == 0) return TrialRefusal::TooLarge;
  if (caller_at >= functions.size()) return TrialRefusal::NoCallee;
  const IrFunction& caller = functions[caller_at];
  if (block >= caller.blocks.size() || inst >= caller.blocks[block].insts.size())
    return TrialRefusal::NoCallee;
  const auto* call = inst_as<inst::Call>(caller.blocks[block].insts[inst]);
  if (!call) return TrialRefusal::NoCallee;
  const CallData& c = *call->data;
  const inline_::GlobalAddrIndex index = inline_::index_global_addrs(caller);
  const auto name = inline_::call_target_name(c, index);
  if (!name) return TrialRefusal::NoCallee;
  const IrFunction* callee = nullptr;
  for (const auto& f : functions)
    if (f.name == *name) {
      callee = &f;
      break;
    }
  if (!callee) return TrialRefusal::NoCallee;
  const std::uint64_t a = count_instructions(caller.blocks, 0);
  const std::uint64_t b = count_instructions(callee->blocks, 0);
  // The sum saturates instead of wrapping, so two huge counts cannot come out small and pass the
  // limit. A size equal to the limit passes.
  const std::uint64_t size =
      a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                         : a + b;
  if (size > size_limit) return TrialRefusal::TooLarge;
  if (callee->noinline) return TrialRefusal::NoInline;
  if (callee->returns_twice || callee->saveds || callee->weak ||
      callee->conv == IrCallConv::Interrupt)
    return TrialRefusal::NotInlinable;
  if (has_kind(*callee, {IrInstKind::StdArgBase})) return TrialRefusal::NotInlinable;
  const bool stack_args = callee->conv == IrCallConv::Stdargs || callee->conv == IrCallConv::PureCCdecl;
  // A flattening caller skips these four tests, while always_inline lifts only the first. With b
  // at 24 the callee still passes, at 25 it does not.
  if (stack_args && !caller.flatten) {
    if (callee->external && !callee->always_inline) return TrialRefusal::NotInlinable;
    if (has_kind(*callee, {IrInstKind::Call})) return TrialRefusal::NotInlinable;
    if (b > 24) return TrialRefusal::NotInlinable;
    if (!licm::find_loops(*callee).empty()) return TrialRefusal::NotInlinable;
  }
  // The loop below needs equal counts, as it indexes params by argument position.
  if (c.args.size() != callee->params.size() || c.ret_ty != callee->ret_ty || c.conv != callee->conv)
    return TrialRefusal::SignatureMismatch;
  // An unprototyped call may pass a value of another type: only a
  // same-sized integer view of it stands for the parameter.
  for (std::size_t k = 0; k < c.args.size(); ++k) {
    // Arguments that are not values, and values whose type the caller does not record, pass
    // unchecked.
    if (!c.args[k].is_value()) continue;
    auto t = caller.value_types.find(c.args[k].id());
    if (t == caller.value_types.end()) continue;
    const IrType want = callee->params[k].ty;
    // Differing integer types pass when their sizes agree; a 2-byte integer for a 4-byte parameter
    // is refused, as is a differing pair with a non-integer side.
    if (t->second != want && !(ir::is_integer_type(t->second) && ir::is_integer_type(want) &&
                               ir::type_byte_size(t->second) == ir::type_byte_size(want)))
      return TrialRefusal::SignatureMismatch;
  }
  // A given set is used as it stands and must match `functions`; without one, the call index of
  // the whole module is built for this one site.
  if (recursive ? recursive->contains(callee->name)
                : inline_::find_recursive_functions(inline_::index_calls(functions)).contains(callee->name))
    return TrialRefusal::Recursive;
  if (has_kind(*callee, {IrInstKind::DynAlloca, IrInstKind::SaveSP, IrInstKind::RestoreSP}))
    return TrialRefusal::DynamicStack;
  if (auto r = ir_refusal(caller)) return *r;
  if (auto r = ir_refusal(*callee)) return *r;
  // The result points into `functions`, so it holds only while that vector and the two functions
  // stay unchanged.
  return ResolvedSite{&caller, callee, &c};
}

}  // namespace cc_core::inline_cost
