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

// The fields are filled in order by the table below. A row may give fewer than two arguments: the
// slots it leaves out are null pointers, so devpac2 has one null slot and assempro has two.
struct Row {
  std::string_view name;
  SyntaxFlags syntax;
  TokenizerOptions options;
  std::array<const char*, 2> args;
};

// Each row names the syntax switches and tokenizer options it sets; the
// others keep their defaults (label heuristics on, numeric locals as the
// dialect decides, no Devpac level, everything else off).
constexpr Row kRows[kDialectCount] = {
    {"vasm",
     {.precedence = 1},
     {.star_comments = 1, .percent_binary = 1},
     {"--raw", "--no-opt-size"}},
    {"devpac1",
     {.genst_level = 0, .precedence = 1},
     {.star_comments = 1, .bar_comments = 1, .percent_binary = 1, .octal_syntax = 1},
     {"--prg", "--strip"}},
    {"devpac2",
     {.genst_level = 1, .precedence = 1},
     {.star_comments = 1, .percent_binary = 1, .octal_syntax = 1},
     {"--obj=dri"}},
    {"devpac3",
     {.genst_level = 2, .precedence = 1},
     {.star_comments = 1, .percent_binary = 1, .octal_syntax = 1},
     {"--obj=dri"}},
    {"lattice",
     {.lattice = 1, .precedence = 1},
     {.star_comments = 1, .percent_binary = 1},
     {"--obj=hunk"}},
    {"purec", {.column1_labels = 1}, {.star_comments = 1, .percent_binary = 1}, {"--obj=purec"}},
    {"turboasm", {.turbo = 1}, {.star_comments = 1, .percent_binary = 1}, {"--prg", "--strip"}},
    {"gas",
     {.gas = 1, .gas_tokens = 1, .suffix_sizes = 1, .precedence = 2},
     {.bar_comments = 1,
      .hash_lines = 1,
      .numeric_locals = 1,
      .percent_registers = 1,
      .hex_0x = 1,
      .binary_0b = 1,
      .octal_syntax = 2},
     {"--obj=elf"}},
    {"madmac",
     {.madmac_family = 1, .precedence = 4},
     {.star_comments = 1, .percent_binary = 1, .string_escapes = 1, .bang_operator = 1},
     {"--obj=dri"}},
    {"rmac",
     {.rmac = 1, .precedence = 4},
     {.star_comments = 1, .percent_binary = 1, .string_escapes = 1, .bang_operator = 1},
     {"--obj=elf", "--sym-order=discovery"}},
    {"alcyon",
     {.alcyon = 1, .no_macros = 1, .precedence = 1},
     {.star_comments = 1, .percent_binary = 1},
     {"--obj=dri", "--long-addresses"}},
    {"sozobon",
     {.column1_labels = 1, .no_macros = 1, .sozobon_family = 1},
     {.star_comments = 1, .percent_binary = 1, .octal_syntax = 1},
     {"--obj=dri"}},
    {"josy",
     {.column1_labels = 1, .no_macros = 1, .sozobon_family = 1, .josy = 1},
     {.star_comments = 1, .percent_binary = 1, .octal_syntax = 1},
     {"--obj=dri"}},
    {"mwc",
     {.no_macros = 1, .mwc = 1},
     {.star_comments = 1,
      .hash_lines = 1,
      .slash_comments = 1,
      .mwc_tokens = 1,
      .percent_binary = 1,
      .hex_0x = 1},
     {"--obj=lout"}},
    {"assempro",
     {.assempro = 1},
     {.star_comments = 1, .percent_binary = 1, .question_token = 1, .backslash_names = 1},
     {}},
    {"gfaasm",
     {.column1_labels = 1, .madmac_family = 1, .gfaasm = 1},
     {.star_comments = 1, .percent_binary = 1},
     {}},
    {"brainstorm",
     {.madmac_family = 1, .brainstorm = 1, .genst_level = 2, .precedence = 1},
     {.star_comments = 1, .percent_binary = 1, .string_escapes = 1, .octal_syntax = 1},
     {"--obj=dri"}},
    {"metacomco",
     {.metacomco = 1, .precedence = 1},
     {.star_comments = 1, .percent_binary = 1},
     {"--obj=gst"}},
    {"gstasm", {.gst = 1, .precedence = 1}, {.star_comments = 1, .percent_binary = 1}, {"--raw"}},
    {"seka",
     {.column1_labels = 1, .seka = 1},
     {.star_comments = 1, .percent_binary = 1},
     {"--obj=seka"}},
    {"aztec", {.aztec = 1}, {.star_comments = 1, .percent_binary = 1}, {"--obj=dri"}},
    {"mri", {.mri = 1, .precedence = 3}, {.star_comments = 1, .percent_binary = 1}, {"--obj=elf"}},
    {"genpc",
     {.genpc = 1, .precedence = 1},
     {.star_comments = 1, .percent_binary = 1, .braces_are_tokens = 1, .octal_syntax = 1},
     {"--raw", "--no-opt-size"}},
    {"easyrider",
     {.easyrider = 1},
     {.star_comments = 1, .percent_binary = 1, .octal_syntax = 1},
     {"--obj=dri"}},
};

// The numeric value of a dialect is its index in kRows, so the rows must stand in the order of the
// enumerators; a row moved alone would hand one dialect the settings of another. The modulo keeps
// the index inside the array: a value equal to kDialectCount lands on row 0, vasm. The reference
// points into the constant table and stays valid.
const Row& row(Dialect d) {
  return kRows[static_cast<std::size_t>(d) % kDialectCount];
}

}  // namespace

// The view is of a string literal in the table, so callers may keep it.
std::string_view name(Dialect d) {
  return row(d).name;
}

// The reverse of row(): the index of the matching row is cast back to the enumerator. The
// comparison is exact, case included, so "gas" is found while "GAS" gives nullopt.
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

// Takes both halves straight from the row, with none of the adjustments profile_with_syntax makes:
// gas keeps hex_0x at 1 here, but gets 2 there when gas_tokens is set.
DialectProfile profile_for(Dialect d) {
  DialectProfile p;
  p.syntax = row(d).syntax;
  p.options = row(d).options;
  return p;
}

// The given flags replace the row's switches whole and are not merged with them: a switch the
// caller leaves at its default is at its default in the result, even if the row of `d` sets it.
// The dialect supplies just the tokenizer options.
DialectProfile profile_with_syntax(Dialect d, const SyntaxFlags& flags) {
  DialectProfile p;
  p.syntax = flags;
  p.options = row(d).options;
  // Just 0 and 1 are a decision by the caller; a larger value means the dialect decides. For gas,
  // whose row says 1, a flag of 0 turns numeric locals off and a flag of 2 leaves them on.
  if (flags.numeric_locals <= 1) p.options.numeric_locals = flags.numeric_locals;
  // This can switch the three options on but not off: with gas_tokens at 0 the row's values stand,
  // so mwc still has its hex_0x of 1.
  if (flags.gas_tokens != 0) {
    p.options.percent_registers = 1;
    p.options.hex_0x = 2;
    p.options.binary_0b = 2;
  }
  // Copied without a condition, since no row sets strict: the flags are its one source.
  p.options.strict = flags.strict;
  return p;
}

// The dialect argument comes first, then the row's own in table order: rmac gives --dialect=rmac,
// --obj=elf, --sym-order=discovery, and assempro just --dialect=assempro.
std::vector<std::string> canonical_arguments(Dialect d) {
  std::vector<std::string> out;
  out.push_back("--dialect=" + std::string(name(d)));
  for (const char* a : row(d).args) {
    // A null slot must be skipped, because building a std::string from a null pointer is
    // undefined.
    if (a != nullptr) out.emplace_back(a);
  }
  return out;
}

}  // namespace asm_core::dialect
