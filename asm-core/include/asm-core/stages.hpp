// The seams to the assembler stages that follow the front end: the
// statement parser, the size optimiser and pass driver, and the object
// writers. The front end calls them through this table; until a stage is
// installed its entry reports plainly that the stage is not built yet, so
// every front-end path stays testable on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/options.hpp"
#include "asm-core/statement.hpp"

namespace asm_core {

struct PassContext;

namespace stages {

struct ParseRequest {
  std::vector<AsmToken> tokens;  // ends in EndOfInput
  // When set (and `tokens` empty), the tokens are made from this lexer as
  // the parse reaches them; its diagnostics are not reported again.
  std::optional<AsmLexer> feed;
  // With `feed`: when set, the lexer's diagnostics go here instead, and the
  // text is lexed to its end (past an END line too), so that the caller
  // learns whether lexing the whole text reports anything.
  AsmDiagnosticSink* lexed = nullptr;
  std::string_view file_name;
  std::string_view text;
  SyntaxFlags flags;
  SharedStateHandle shared_state;         // replaces the parser's own when set
  std::optional<KnownNames> known_names;  // given to the parser when set
  bool merge_data_lines = false;          // the parser's merge_data_lines
  bool hold_numbers = false;              // the parser's hold_numbers
};

struct ParserStage {
  std::function<bool(std::string_view upper_word)> is_mnemonic_name;
  std::function<bool(std::string_view upper_word)> is_directive_name;
  std::function<SharedStateHandle()> new_shared_state;
  std::function<void(SharedState& state, std::string_view name, bool local, std::string_view scope,
                     std::int64_t value)>
      declare_name;
  std::function<ParsedStatements(ParseRequest request, AsmDiagnosticSink& sink)> parse;
  // The parse takes a request's `feed` in place of its token list; a stage
  // that does not is always given the whole list.
  bool takes_feed = false;
};

struct PassStage {
  std::function<void(std::vector<AsmStatement>& statements, std::uint32_t switch_mask,
                     Dialect dialect, int honour_options)>
      apply_size_optimizations;
  // Runs the statements of the context to a fixed point.
  std::function<void(PassContext& context, AsmDiagnosticSink& sink)> run_passes;
  std::function<bool(const AsmStatement& statement, const PassSettings& settings)> probe_statement;
};

struct WriterStage {
  // Fills `out` with the ELF32 object, or answers the reason it cannot.
  // With take_text (nothing reads the sections after it) the writer may
  // take over the text's storage.
  std::function<std::optional<std::string>(std::vector<std::uint8_t>& out, PassContext& context,
                                           bool discovery_order, bool gas_style, bool take_text)>
      write_elf_object;
  // Fills `out` with the object of a non-ELF output kind, or answers the
  // message, led by the format's name, that the assembly reports instead.
  std::function<std::optional<std::string>(std::vector<std::uint8_t>& out,
                                           const PassContext& context, OutputKind kind,
                                           Dialect dialect)>
      write_foreign_object;
};

struct Stages {
  ParserStage parser;
  PassStage passes;
  WriterStage writers;
};

// The stages in force; entries not installed report "not built yet".
const Stages& installed();
// Installs the given stages (entries left empty keep their placeholders).
// Called once at start-up, before any assembly runs.
void install(Stages stages);
// The placeholders alone.
Stages placeholders();

}  // namespace stages
}  // namespace asm_core
