// Directive runs as data: each case is an assembly source whose first line
// reads "; dialect NAME" (optionally followed by "raw" for a raw flat image
// and "cpu=N"), run through the parser and the pass driver. The dump lists
// every section with content (bytes in hex, pending zero fill, relocations),
// then the symbols the last pass defined, in name order, then the PRINT
// lines and the diagnostics.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "asm-core/assemble.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/stages.hpp"
#include "fs/mem_fs.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

struct Header {
  Dialect dialect = Dialect::Vasm;
  bool raw = false;
  std::uint8_t cpu = 0;
};

Header read_header(std::string_view first_line) {
  Header h;
  std::istringstream in{std::string(first_line)};
  std::string word;
  in >> word >> word;  // ";" "dialect"
  if (in >> word) {
    if (auto d = dialect::from_name(word)) h.dialect = *d;
  }
  while (in >> word) {
    if (word == "raw") h.raw = true;
    if (word.starts_with("cpu=")) h.cpu = static_cast<std::uint8_t>(std::stoi(word.substr(4)));
  }
  return h;
}

constexpr std::string_view kRelocNames[8] = {"Abs32", "Abs16", "Abs8",    "Pc32",
                                             "Pc16",  "Pc8",   "GstLink", "Sub16"};

std::string reloc_text(const AsmReloc& r) {
  std::string target;
  if (const auto* n = std::get_if<std::string>(&r.target)) {
    target = *n;
  } else {
    const auto& s = std::get<SymbolSection>(r.target);
    target = fmt::format("<section {}>", s.number());
  }
  return fmt::format("  reloc {:04x} {} {}{:+}\n", r.offset,
                     kRelocNames[static_cast<int>(r.kind) & 7], target, r.addend);
}

void dump_section(std::string& out, std::string_view name, const AsmSection& s) {
  if (s.size() == 0 && s.relocs.empty()) return;
  out += fmt::format("section {} size {}\n", name, s.size());
  const auto bytes = section::finished_bytes(s);
  for (std::size_t i = 0; i < bytes.size(); i += 16) {
    out += fmt::format("  {:04x}:", i);
    for (std::size_t j = i; j < i + 16 && j < bytes.size(); ++j)
      out += fmt::format(" {:02x}", bytes[j]);
    out += '\n';
  }
  for (const auto& r : s.relocs) out += reloc_text(r);
}

std::string section_name(const SymbolSection& s) {
  switch (s.kind) {
    case SymbolSection::Text:
      return "text";
    case SymbolSection::Data:
      return "data";
    case SymbolSection::Bss:
      return "bss";
    case SymbolSection::Extra:
      return fmt::format("extra{}", s.index);
    case SymbolSection::External:
      return "extern";
    default:
      return "abs";
  }
}

std::string run_case(const test_support::GoldenCase& c) {
  encoder::install_stages();
  const std::string& text = c.input;
  const Header h = read_header(std::string_view(text).substr(0, text.find('\n')));
  AsmOptions options;
  options.dialect = h.dialect;
  options.cpu = h.cpu;
  options.fixed_date = 0;
  options.fixed_time = 0;
  if (h.raw) options.output = OutputKind::RawImage;
  std::vector<std::string> printed;
  options.text_hook = [&](std::uint32_t, std::uint32_t, std::string_view t) {
    printed.emplace_back(t);
  };

  AsmDiagnosticSink sink = error::new_sink(options.policy);
  SharedStateHandle shared = stages::installed().parser.new_shared_state();
  ParsedStatements parsed =
      frontend::parse_source(options.dialect, lib::dialect_syntax_defaults(options), text, "case.s",
                             shared, KnownNames{}, sink);
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  PassContext ctx;
  ctx.fs = &mem;
  ctx.statements = std::move(parsed.statements);
  ctx.expanded_text = text;
  ctx.file_name = "case.s";
  ctx.settings = lib::pass_settings(options);
  ctx.shared_state = shared;
  if (!sink.has_errors) encoder::pass_stage().run_passes(ctx, sink);

  std::string out;
  dump_section(out, "text", ctx.sections.text);
  dump_section(out, "data", ctx.sections.data);
  dump_section(out, "bss", ctx.sections.bss);
  for (const auto& e : ctx.sections.extras) dump_section(out, e.name, e.section);
  std::vector<std::pair<std::string, const SymbolEntry*>> symbols;
  for (const auto& [name, e] : ctx.symbols.entries) {
    if (e.defined_in_pass == ctx.symbols.pass_stamp || e.global || e.weak || e.tentative) {
      symbols.emplace_back(name, &e);
    }
  }
  std::sort(symbols.begin(), symbols.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, e] : symbols) {
    out += fmt::format("symbol {} = {:#x} {}{}{}{}\n", name, static_cast<std::uint32_t>(e->value),
                       section_name(e->section), e->global ? " global" : "", e->weak ? " weak" : "",
                       e->defined_in_pass == ctx.symbols.pass_stamp ? "" : " undefined");
  }
  for (const auto& p : printed) out += fmt::format("print {}\n", p);
  for (const auto& d : sink.records) {
    const auto [line, col] = error::line_col(text, d.start);
    out += fmt::format("{}:{}: {}: {}\n", line, col, d.is_error() ? "error" : "warning", d.message);
  }
  return out;
}

KZ_GOLDEN_SUITE(DirectiveRuns, KZ_TEST_DATA_DIR "/directive", ".s", run_case);
// Macros, repeats and register aliases, one source per dialect family.
KZ_GOLDEN_SUITE(MacroRuns, KZ_TEST_DATA_DIR "/macro", ".s", run_case);

}  // namespace
}  // namespace asm_core
