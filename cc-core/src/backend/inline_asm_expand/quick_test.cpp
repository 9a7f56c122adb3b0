// The expansion's quick test: which assembler texts need the macro engine
// at all. A module whose texts need none comes back without a copy.
#include <fmt/format.h>

#include "asm-core/diagnostic.hpp"
#include "asm-core/encoder.hpp"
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

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The words after which an instruction word in the first field would be a
// name the statement defines rather than an instruction.
bool defines_after(std::string_view w) {
  static constexpr std::string_view kWords[] = {"EQU",   "SET",    "RS",   "SO", "FO",
                                                "MACRO", "SETSTR", "EQUR", "REG"};
  std::string u;
  for (char c : w.substr(0, w.find('.')))
    u += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (std::string_view k : kWords)
    if (u == k) return true;
  return w.starts_with('=');
}

// A line that is certainly one plain instruction (or blank, or a comment):
// its first word is an instruction mnemonic, with no label, '=' or
// defining word beside it. Anything else goes to the parser.
bool plainly_instruction(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i == line.size() || line[i] == ';' || (i == 0 && line[i] == '*')) return true;
  std::size_t w = i;
  while (i < line.size() && !is_blank(line[i])) ++i;
  std::string_view word = line.substr(w, i - w);
  if (word.find_first_of(":=\\") != std::string_view::npos) return false;
  char buf[16];
  std::size_t n = 0;
  for (char c : word.substr(0, word.find('.'))) {
    if (n == sizeof buf) return false;
    buf[n++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  if (asm_core::mnemonic::match_mnemonic(std::string_view(buf, n), 255) ==
      asm_core::mnemonic::kNoKind)
    return false;
  while (i < line.size() && is_blank(line[i])) ++i;
  std::string_view rest = line.substr(i);
  return !defines_after(rest.substr(0, rest.find_first_of(" \t,"))) &&
         rest.find('=') == std::string_view::npos;
}

// Every line is plainly an instruction: the parser need not look.
bool plainly_instructions(std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\\') return false;  // a continued line
    if (!plainly_instruction(line)) return false;
    start = nl + 1;
  }
  return true;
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
  if (plainly_instructions(text)) return false;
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
