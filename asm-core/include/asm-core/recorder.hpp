// The conditional recorder: statements a caller names (by source offset
// or by the label they carry) are captured with a snapshot of the
// definitions in force there instead of being run, and the assembly entry
// that installs it. No driver of the toolchain uses it; it is offered to
// hosts that follow an assembly's conditional decisions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/macro.hpp"
#include "asm-core/options.hpp"
#include "asm-core/symbol.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

struct AsmStatement;

// The definitions in force at a statement: the macro table (with the
// implicit MAKE_COM macro of easyrider), the symbols in name order, the
// OPSYN synonyms in name order and the PUSHCPU (0) and POPCPU (1) events
// since the previous capture.
struct DefinitionSnapshot {
  MacroTable macros;
  std::vector<SnapshotRecord> symbols;
  std::vector<std::pair<std::string, std::string>> opsyn;
  std::vector<std::uint8_t> cpu_events;
};

struct RecorderCapture {
  std::optional<std::uint64_t> value;
  DefinitionSnapshot snapshot;
};

struct ConditionalRecorder {
  std::vector<RecorderCapture> captures;
  std::vector<std::uint8_t> pending_cpu;
  // By-name mode: the label whose statement is captured (in the probe
  // pass), after which every statement is ignored. Absent: by-map mode.
  std::optional<std::string> recorded_name;
  std::string_view source_text;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> offset_map;  // sorted by offset
  NameMap<std::uint64_t> name_map;
};

struct RecorderOutput {
  std::vector<RecorderCapture> captures;
  std::vector<AsmDiagnostic> diagnostics;
};

namespace encoder {

struct PassState;

// The dispatcher's hook: true when the statement is captured or held back
// and must not run.
bool recorder_holds_statement(PassState& state, const AsmStatement& statement, bool layout);
// Notes a PUSHCPU or POPCPU of the layout pass for the next capture.
void recorder_note_cpu(PassState& state, const AsmStatement& statement, bool layout);
// Empties the lists a new round starts without.
void reset_recorder_round(ConditionalRecorder& recorder);
// What is defined at the current statement.
DefinitionSnapshot definition_snapshot(PassState& state, std::vector<std::uint8_t> cpu_events);

// Assembles the text with the recorder in by-map mode over the (offset,
// value) pairs; a later pair with the same offset wins. With `keep` clear
// a failed assembly returns no captures. The line table maps offsets of
// the text to the files they came from.
RecorderOutput assemble_with_recorder(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& pairs,
    bool keep, const SourceMap* line_table);
RecorderOutput assemble_recorded(std::string_view text, std::string_view file_name,
                                 const AsmOptions& options, fs::FileSystem& fs,
                                 const std::vector<std::pair<std::uint32_t, std::uint64_t>>& pairs);
RecorderOutput assemble_recorded_mapped(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& pairs,
    const SourceMap& line_table);
RecorderOutput assemble_recorded_kept(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& pairs);
RecorderOutput assemble_recorded_kept_mapped(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& pairs,
    const SourceMap& line_table);

// Enters (label, value) into the name map for every statement, in blocks
// and both branches of conditionals too, that starts at an offset of the
// map and carries a label; a later statement replaces an earlier one.
void map_labels_at_offsets(const std::vector<AsmStatement>& statements,
                           const std::vector<std::pair<std::uint32_t, std::uint64_t>>& offset_map,
                           NameMap<std::uint64_t>& name_map);

}  // namespace encoder
}  // namespace asm_core
