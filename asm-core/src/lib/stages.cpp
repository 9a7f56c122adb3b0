// The installed later stages, with placeholders that say plainly which
// stage is missing instead of pretending to succeed.
#include "asm-core/stages.hpp"

#include "asm-core/assemble.hpp"

namespace asm_core::stages {
namespace {

// The static is built on the first call, so stages can be installed or read during static
// initialization of other units.
Stages& table() {
  static Stages s = placeholders();
  return s;
}

}  // namespace

Stages placeholders() {
  Stages s;
  s.parser.is_mnemonic_name = [](std::string_view) { return false; };
  s.parser.is_directive_name = [](std::string_view) { return false; };
  s.parser.new_shared_state = [] { return SharedStateHandle(); };
  s.parser.declare_name = [](SharedState&, std::string_view, bool, std::string_view, std::int64_t) {
  };
  s.parser.parse = [](ParseRequest req, AsmDiagnosticSink& sink) {
    error::emit(sink, error::make_internal_error_owned(
                          req.file_name, 0, 0, "internal: the statement parser is not built yet"));
    return ParsedStatements{};
  };
  // Size optimisation only shortens; leaving the statements alone is sound.
  s.passes.apply_size_optimizations = [](std::vector<AsmStatement>&, std::uint32_t, Dialect, int) {
  };
  s.passes.run_passes = [](PassContext& ctx, AsmDiagnosticSink& sink) {
    error::emit(sink,
                error::make_internal_error_owned(
                    ctx.file_name, 0, 0, "internal: the assembler pass driver is not built yet"));
  };
  s.passes.probe_statement = [](const AsmStatement&, const PassSettings&) { return false; };
  // The returned text is the error message.
  s.writers.write_elf_object = [](std::vector<std::uint8_t>&, const PassContext&, bool, bool,
                                  bool) -> std::optional<std::string> {
    return std::string("internal: the ELF object writer is not built yet");
  };
  return s;
}

// The reference is to the shared table itself, so a caller that keeps it sees later installs.
const Stages& installed() {
  return table();
}

// Replaces only the members that s fills in, so the parser, passes and writers can be installed by
// separate calls in any order; for the same member the last call wins. There is no lock, so
// installs must not overlap with use on another thread.
void install(Stages s) {
  Stages& t = table();
  if (s.parser.is_mnemonic_name) t.parser.is_mnemonic_name = std::move(s.parser.is_mnemonic_name);
  if (s.parser.is_directive_name)
    t.parser.is_directive_name = std::move(s.parser.is_directive_name);
  if (s.parser.new_shared_state) t.parser.new_shared_state = std::move(s.parser.new_shared_state);
  if (s.parser.declare_name) t.parser.declare_name = std::move(s.parser.declare_name);
  // Whether the parse takes a feed belongs to the parse itself.
  if (s.parser.parse) {
    // Both move together: a new parse with the flag of the old one would be called in the wrong
    // way.
    t.parser.parse = std::move(s.parser.parse);
    t.parser.takes_feed = s.parser.takes_feed;
  }
  if (s.passes.apply_size_optimizations) {
    t.passes.apply_size_optimizations = std::move(s.passes.apply_size_optimizations);
  }
  if (s.passes.run_passes) t.passes.run_passes = std::move(s.passes.run_passes);
  if (s.passes.probe_statement) t.passes.probe_statement = std::move(s.passes.probe_statement);
  if (s.writers.write_elf_object)
    t.writers.write_elf_object = std::move(s.writers.write_elf_object);
  if (s.writers.write_foreign_object)
    t.writers.write_foreign_object = std::move(s.writers.write_foreign_object);
}

}  // namespace asm_core::stages
