// The expansion entry: one engine over every assembler text of a module in
// emission order (file-scope strings, then each function's asm statements
// with its blocks in layout order), on a copy of the module. Operand
// references travel through the engine as operand symbols and are written
// back as %N afterwards; the first failure leaves the caller's module as
// it was and names the failing statement's line.
#include <fmt/format.h>

#include <algorithm>

#include "backend/inline_asm_expand/inline_asm_expand.hpp"
#include "backend/codegen/symbols.hpp"
#include "backend/layout/layout.hpp"
#include "backend/vmir_select/select_inline_asm.hpp"
#include "fs/mem_fs.hpp"

namespace cc_core::inline_asm_expand {

std::string operand_prefix_for(const IrModule& module) {
  std::string prefix = "__kzcc_operand_";
  auto occurs = [&] {
    for (const std::string& s : module.asm_blocks)
      if (s.find(prefix) != std::string::npos) return true;
    return any_template_contains(module, prefix);
  };
  while (occurs()) prefix += '_';
  return prefix;
}

namespace {

std::string symbol_of(std::string_view prefix, std::uint64_t statement, std::uint64_t i) {
  return fmt::format("{}{}_{}__", prefix, statement, i);
}

// "%%" travels as a name of its own: the assembler's lexer would read a
// percent sign as the start of a binary number ("%%d0" of a GCC-style
// register name would not lex at all).
std::string percent_symbol(std::string_view prefix) {
  return fmt::format("{}pct__", prefix);
}

void replace_all(std::string& out, std::string_view from, std::string_view to) {
  for (std::size_t at = out.find(from); at != std::string::npos;
       at = out.find(from, at + to.size()))
    out.replace(at, from.size(), to);
}

}  // namespace

std::string operands_to_symbols(std::string_view t, std::string_view prefix,
                                std::uint64_t statement, std::uint64_t count) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%' || i + 1 >= t.size()) {
      out += t[i];
      continue;
    }
    if (t[i + 1] == '%') {
      out += percent_symbol(prefix);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::uint64_t n = 0;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9' && n < count)
      n = n * 10 + static_cast<std::uint64_t>(t[j++] - '0');
    if (j == i + 1 || n >= count) {
      out += t[i];
      continue;
    }
    out += symbol_of(prefix, statement, n);
    i = j - 1;
  }
  return out;
}

std::string symbols_to_operands(std::string_view text, std::string_view prefix,
                                std::uint64_t statement, std::uint64_t count) {
  std::string out(text);
  for (std::uint64_t i = 0; i < count; ++i)
    replace_all(out, symbol_of(prefix, statement, i), fmt::format("%{}", i));
  replace_all(out, percent_symbol(prefix), "%%");
  return out;
}

ExpansionResult expand_inline_asm(const IrModule& module, std::uint8_t cpu, std::uint8_t fpu,
                                  bool alternate_naming, const CcContext& context) {
  bool needed = any_template_needs_expansion(module);
  for (std::size_t i = 0; i < module.asm_blocks.size() && !needed; ++i)
    needed = text_needs_expansion(module.asm_blocks[i]);
  if (!needed) return Unchanged{};

  const std::string prefix = operand_prefix_for(module);
  IrModule copy = module;
  for (IrFunction& f : copy.functions)
    if (auto rewritten = vmir_select::compute_elementary_facts(f)) f = std::move(*rewritten);

  // What the module's texts, as they stand before any runs, and the files
  // they may include can assign, so that no deferred equate settles on a
  // value a later text may still change; found when first needed.
  std::vector<std::string> texts = copy.asm_blocks;
  {
    std::uint64_t n = 0;
    for (const IrFunction& f : copy.functions)
      for (std::size_t bi : layout::order_blocks_or_identity(f))
        for (const IrInst& in : f.blocks[bi].insts)
          if (auto* a = std::get_if<inst::Asm>(&in)) {
            const std::uint64_t count = a->data->outputs.size() + a->data->inputs.size();
            texts.push_back(operands_to_symbols(a->data->templ, prefix, n++, count));
          }
  }
  const std::shared_ptr<fs::FileSystem> files = context.fs ? context.fs : fs::shared_posix_mem_fs();
  MacroEngine engine(files, module.name, prefix, cpu, fpu);
  engine.seed_include_once(texts);
  engine.set_module_knowledge(
      std::function<ModuleKnowledge()>([texts = std::move(texts), name = module.name, files] {
        return discover_module_knowledge(texts, name, *files);
      }));
  // Texts whose jump or call targets name symbols the engine did not know
  // when it ran them: written again once every text has run.
  std::vector<std::pair<std::size_t, ScopeRecord>> staged_strings;
  for (std::size_t si = 0; si < copy.asm_blocks.size(); ++si) {
    std::string& s = copy.asm_blocks[si];
    auto r = engine.expand(s);
    if (!r) return std::move(r).error();
    s = std::move(*r);
    engine.settle_after_text(s);
    if (engine.pc_call_staged()) staged_strings.emplace_back(si, engine.scope_record());
  }
  // The aliases the emitter defines ahead of the functions.
  for (const auto& [alias, target] : codegen::module_extern_symbols(copy, alternate_naming))
    engine.declare_symbol(alias);
  struct Pending {
    AsmData* data;
    std::string text;
    std::uint64_t statement, count;
    std::uint32_t line;
    bool staged;
    ScopeRecord record;
  };
  std::vector<Pending> pending;
  std::uint64_t statement = 0;
  for (IrFunction& f : copy.functions) {
    // The function's symbol opens its texts' scope (a declaration has
    // neither texts nor a symbol of its own here).
    if (f.blocks.empty()) continue;
    engine.begin_function(codegen::function_symbol_name(f, alternate_naming));
    for (std::size_t bi : layout::order_blocks_or_identity(f)) {
      IrBlock& b = f.blocks[bi];
      for (std::size_t i = 0; i < b.insts.size(); ++i) {
        auto* a = std::get_if<inst::Asm>(&b.insts[i]);
        if (!a) continue;
        AsmData& data = *a->data;
        const std::uint64_t count = data.outputs.size() + data.inputs.size();
        auto r = engine.expand(operands_to_symbols(data.templ, prefix, statement, count));
        const std::uint32_t line = i < b.lines.size() ? b.lines[i] : 0;
        if (!r) {
          InlineAsmExpansionError e = std::move(r).error();
          e.line = line;
          return e;
        }
        engine.settle_after_text(*r);
        pending.push_back({&data, std::move(*r), statement, count, line, engine.pc_call_staged(),
                           engine.scope_record()});
        ++statement;
      }
    }
  }
  if (!staged_strings.empty() ||
      std::any_of(pending.begin(), pending.end(), [](const Pending& p) { return p.staged; }))
    engine.settle_deferred();
  for (const auto& [si, record] : staged_strings) {
    auto r = engine.rewrite_jump_targets(copy.asm_blocks[si], record);
    if (!r) return std::move(r).error();
    copy.asm_blocks[si] = std::move(r->text);
  }
  for (Pending& p : pending) {
    if (p.staged) {
      auto r = engine.rewrite_jump_targets(p.text, p.record);
      if (!r) {
        InlineAsmExpansionError e = std::move(r).error();
        e.line = p.line;
        return e;
      }
      p.text = std::move(r->text);
      // A target naming an equate whose value never became known is left
      // to the assembler; selection must not treat it as a plain label.
      if (r->flags.names_equate) p.data->unresolved_pc_equate = true;
    }
    std::string text = symbols_to_operands(p.text, prefix, p.statement, p.count);
    if (text.find(prefix) != std::string::npos) {
      InlineAsmExpansionError e;
      e.kind = InlineAsmExpansionError::Kind::ForeignOperand;
      e.line = p.line;
      return e;
    }
    p.data->templ = std::move(text);
  }
  return copy;
}

std::string fmt_expansion_error(const InlineAsmExpansionError& e) {
  using K = InlineAsmExpansionError::Kind;
  switch (e.kind) {
    case K::AsmDiagnostics: {
      std::string out = "inline assembly expansion:";
      for (const auto& [file, message] : e.diagnostics) out += " " + file + ": " + message;
      return out;
    }
    case K::LimitExceeded:
      return "inline assembly expansion limit exceeded";
    case K::NeedsAbsoluteCount:
      return "inline assembly expansion needs an absolute repeat count or condition";
    case K::OperandInRegister:
      return fmt::format(
          "inline assembly expansion needs an absolute repeat count or condition, but C operand {} "
          "is assigned a "
          "physical register after expansion",
          e.text);
    case K::IndefiniteMacro:
      return "inline assembly expansion needs a definite definition for macro " + e.text;
    case K::UnknownInvocationCounter:
      return "inline assembly expansion needs a known macro invocation counter after an opaque "
             "assembler effect";
    case K::UnknownSubstitutionMode:
      return "inline assembly expansion needs a known assembler macro substitution mode";
    case K::ForeignOperand:
      return "an assembler macro captures a C operand from another inline assembly statement";
  }
  return {};
}

}  // namespace cc_core::inline_asm_expand
