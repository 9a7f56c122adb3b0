// Incremental host assembly: a host program feeds assembly source line by
// line into a pass state that stays alive between lines, owns the
// conditionals itself (it asks for a condition's value at the current end
// of the text and says which branch it follows), and can ask which macros
// are defined there. A replay script, plain assembly text with each host
// conditional written as "if 1" or "if 0", rebuilds the state from scratch
// whenever the live one can no longer be trusted.
//
// Everything runs with probe-pass semantics: no layout, relaxation or
// emission follows. No driver of the toolchain creates such an object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/options.hpp"
#include "asm-core/recorder.hpp"
#include "asm-core/statement.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

namespace encoder {
struct PassState;
}

// The definitions in force at the frontier.
using FrontierState = DefinitionSnapshot;

struct HostAssembly {
  HostAssembly();
  HostAssembly(HostAssembly&&) noexcept;
  HostAssembly& operator=(HostAssembly&&) noexcept;
  ~HostAssembly();

  fs::FileSystem* fs = nullptr;
  std::string file_name;
  AsmOptions options;
  SyntaxFlags syntax;
  std::unique_ptr<encoder::PassState> live;
  std::string pending_chunk;
  std::string script;
  std::uint32_t open_depth = 0;
  std::uint64_t change_counter = 0;
  bool chunk_inside_macro = false;
  bool keyword_flag = false;
  bool resync = false;
  std::vector<AsmDiagnostic> errors;
  struct FrontierCache {
    FrontierState state;
    std::size_t chunk_length = 0;
    std::size_t script_length = 0;
  };
  std::optional<FrontierCache> frontier_cache;
  std::optional<std::pair<std::set<std::string>, std::uint64_t>> macro_name_cache;
  // Whether a macro body mentions a macro-definition keyword, for the
  // macro name set it was computed on.
  std::optional<std::pair<const void*, bool>> body_keyword_cache;
};

namespace host_asm {

HostAssembly new_host(fs::FileSystem& fs, std::string_view file_name, const AsmOptions& options);
void feed_line(HostAssembly& host, std::string_view line, bool inside_macro);
void feed_line_plain(HostAssembly& host, std::string_view line);
// 0 false, 1 true, 2 no answer. With `evaluate` clear the conditional is
// opened as false without evaluating it.
std::uint8_t open_conditional(HostAssembly& host, std::string_view text, bool evaluate);
bool test_condition(HostAssembly& host, std::string_view text);
void flip_conditional(HostAssembly& host, bool take_true);
void close_conditional(HostAssembly& host);
struct SplitLine {
  std::uint8_t statement_class = 255;  // 255: not a statement
  std::string labels;                  // "name: " pieces
  std::string_view rest;
};
SplitLine split_labels(HostAssembly& host, std::string_view text, bool feed);
std::set<std::string> macro_names(HostAssembly& host);
FrontierState frontier_state(HostAssembly& host);
std::set<std::string> live_macro_names(const HostAssembly& host);
bool mentions_macro_keyword(std::string_view text);

}  // namespace host_asm
}  // namespace asm_core
