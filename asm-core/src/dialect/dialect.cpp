// The dialect table: one row per dialect with its name, its 28 syntax
// switches, its 18 tokenizer options and its customary assembler arguments.
//
// A profile made from given flags differs from the table only in the five
// tokenizer options that follow the flags (numeric locals, '%' registers,
// 0x and 0b literals, strict mode).
#include "asm-core/dialect.hpp"

#include <algorithm>

namespace asm_core::dialect {
namespace {

struct Row {
  std::string_view name;
  SyntaxFlags syntax;
  TokenizerOptions options;
  std::array<const char*, 2> args;
};

// Syntax columns: alcyon column1_labels turbo gas gas_tokens suffix_sizes
// label_heuristics lattice madmac_family rmac no_macros aztec mri metacomco
// gst seka sozobon_family josy brainstorm mwc assempro gfaasm easyrider
// strict genpc numeric_locals genst_level precedence.
// Option columns: star_comments bar_comments hash_lines slash_comments
// mwc_tokens percent_binary numeric_locals percent_registers string_escapes
// bang_operator question_token backslash_names strict braces_are_tokens
// hex_0x binary_0b (unused) octal_syntax.
const Row kRows[kDialectCount] = {
    {"vasm",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 1},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"--raw", "--no-opt-size"}},
    {"devpac1",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1},
     {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
     {"--prg", "--strip"}},
    {"devpac2",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
     {"--obj=dri"}},
    {"devpac3",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 1},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
     {"--obj=dri"}},
    {"lattice",
     {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 1},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"--obj=hunk"}},
    {"purec",
     {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"--obj=purec"}},
    {"turboasm",
     {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"--prg", "--strip"}},
    {"gas",
     {0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 2},
     {0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 2},
     {"--obj=elf"}},
    {"madmac",
     {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 4},
     {1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
     {"--obj=dri"}},
    {"rmac",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 4},
     {1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
     {"--obj=elf", "--sym-order=discovery"}},
    {"alcyon",
     {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 1},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"--obj=dri", "--long-addresses"}},
    {"sozobon",
     {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
     {"--obj=dri"}},
    {"josy",
     {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
     {"--obj=dri"}},
    {"mwc",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0xFF, 0},
     {1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
     {"--obj=lout"}},
    {"assempro",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0xFF, 0},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
     {}},
    {"gfaasm",
     {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0xFF, 0},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {}},
    {"brainstorm",
     {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 2, 1},
     {1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
     {"--obj=dri"}},
    {"metacomco",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 1},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"--obj=gst"}},
    {"gstasm",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 1},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"--raw"}},
    {"seka",
     {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"--obj=seka"}},
    {"aztec",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"--obj=dri"}},
    {"mri",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 3},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {"--obj=elf"}},
    {"genpc",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0xFF, 1},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1},
     {"--raw", "--no-opt-size"}},
    {"easyrider",
     {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0xFF, 0},
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
     {"--obj=dri"}},
};

const Row& row(Dialect d) {
  return kRows[static_cast<std::size_t>(d) % kDialectCount];
}

}  // namespace

std::string_view name(Dialect d) {
  return row(d).name;
}

std::optional<Dialect> from_name(std::string_view text) {
  for (std::size_t i = 0; i < kDialectCount; ++i) {
    if (kRows[i].name == text) return static_cast<Dialect>(i);
  }
  return std::nullopt;
}

SyntaxFlags syntax_flags_for(Dialect d) {
  return row(d).syntax;
}

TokenizerOptions tokenizer_options_for(Dialect d) {
  return row(d).options;
}

DialectProfile profile_for(Dialect d) {
  DialectProfile p;
  p.syntax = row(d).syntax;
  p.options = row(d).options;
  return p;
}

DialectProfile profile_with_syntax(Dialect d, const SyntaxFlags& flags) {
  DialectProfile p;
  p.syntax = flags;
  p.options = row(d).options;
  if (flags.numeric_locals <= 1) p.options.numeric_locals = flags.numeric_locals;
  if (flags.gas_tokens != 0) {
    p.options.percent_registers = 1;
    p.options.hex_0x = 2;
    p.options.binary_0b = 2;
  }
  p.options.strict = flags.strict;
  return p;
}

std::vector<std::string> canonical_arguments(Dialect d) {
  std::vector<std::string> out;
  out.push_back("--dialect=" + std::string(name(d)));
  for (const char* a : row(d).args) {
    if (a != nullptr) out.emplace_back(a);
  }
  return out;
}

}  // namespace asm_core::dialect
