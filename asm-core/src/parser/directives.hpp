// The resolved word of a statement and the directive table that claims it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "parser/internal.hpp"

namespace asm_core::parser {

// The tokens are the parser's own, which outlive the word.
struct Word {
  const AsmToken& token;  // the word as written
  bool dotted = false;
  const AsmToken& dot;        // the "." of a dot-prefixed word (else the word)
  std::string_view mnemonic;  // the written word without its size suffix
  std::string base;           // upper-cased, after OPSYN and fused forms
  WordInfo info;              // of base
  std::uint8_t size = 255;
  std::uint32_t first_start = 0;

  Word(const AsmToken& word, bool dot_prefixed, const AsmToken& dot_token)
      : token(word), dotted(dot_prefixed), dot(dot_token) {}
};

// True when the table claimed the word (the statement is in `out`, kind
// 255 for a word that yields none); false passes it to the fallback.
bool directive_table(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out, Word& w,
                     bool in_macro_body);

// The items of a data line of `size` (0 b, 1 w, 2 l), as DC reads them.
void read_data_items(Parser& p, std::uint8_t size, AsmDiagnosticSink& sink, AsmStatement& out);

// After "name MACRO": the parameters and the body.
void parse_macro_definition_rest(Parser& p, AsmDiagnosticSink& sink, AsmStatement& out);
std::pair<std::string_view, StringValue> parse_setstr_value(Parser& p, AsmDiagnosticSink& sink);
std::uint8_t parse_equr_register(Parser& p, AsmDiagnosticSink& sink);
// Turns the equate in `s` into a run-once group: an export of the name,
// then the equate.
void export_equate_group(AsmStatement& s, std::string_view name, std::uint32_t start,
                         std::uint32_t end);
std::optional<std::pair<std::string_view, int>> macro_param_placeholder(const Parser& p);

}  // namespace asm_core::parser
