// The expansion's quick test: which assembler texts need the macro engine
// at all. A module whose texts need none comes back without a copy.
#include <fmt/format.h>

#include "asm-core/diagnostic.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/includes.hpp"
#include "backend/inline_asm_expand/inline_asm_expand.hpp"
#include "cc-core/lib/asm_bridge.hpp"

namespace cc_core::inline_asm_expand {

namespace {

namespace k = asm_core::stmt_kind;

bool any_needs(const std::vector<asm_core::AsmStatement>& list) {
  for (const auto& s : list)
    if (statement_needs_expansion(s)) return true;
  return false;
}

// Every asm instruction of the module in stored order, until `fn` says stop.
template <class Fn>
bool any_asm(const IrModule& module, Fn fn) {
  for (const IrFunction& f : module.functions)
    for (const IrBlock& b : f.blocks)
      for (std::size_t i = 0; i < b.insts.size(); ++i)
        if (auto* a = std::get_if<inst::Asm>(&b.insts[i]); a && fn(*a->data, b, i)) return true;
  return false;
}

}  // namespace

bool statement_needs_expansion(const asm_core::AsmStatement& s) {
  switch (s.kind) {
    case k::kOffset:
    case k::kRsReset:
    case k::kRsSet:
    case k::kRsField:
    case k::kRsEven:
    case k::kEquate:
    case k::kSet:
    case k::kInclude:
    case k::kMacroDef:
    case k::kRept:
    case k::kIrp:
    case k::kIrpc:
      return true;
    case k::kRepeatUntil:
    case k::kWhile:
      return any_needs(s.extra().body);
    case k::kConditional:
      return any_needs(s.extra().body) || any_needs(s.extra().else_body);
    default:
      return false;
  }
}

bool text_needs_expansion(std::string_view text) {
  if (asm_core::includes::text_has_include_line(text)) return true;
  lib::install_assembler();
  static const asm_core::DialectProfile profile = lib::default_asm_profile();
  asm_core::AsmDiagnosticSink sink;
  sink.policy = asm_core::error::default_policy();
  return any_needs(asm_core::frontend::lex_and_parse_into(profile, text, "<inline-asm>", sink));
}

bool any_template_needs_expansion(const IrModule& module) {
  return any_asm(module, [](const AsmData& a, const IrBlock&, std::size_t) {
    return text_needs_expansion(a.templ);
  });
}

bool any_template_contains(const IrModule& module, std::string_view text) {
  return any_asm(module, [&](const AsmData& a, const IrBlock&, std::size_t) {
    return a.templ.find(text) != std::string::npos;
  });
}

}  // namespace cc_core::inline_asm_expand
