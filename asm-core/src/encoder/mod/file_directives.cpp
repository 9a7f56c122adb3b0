// The file directives: INCLUDE lines the include pre-pass left for the
// passes, INCBIN, INCDIR and the symbol-file loaders LS and LST.
//
// Every file is found through the include search of the pass state and
// read through its file system; nothing here names a host path on its own
// or runs anything. INCBIN reserves its bytes in the probe pass from the
// file's size and copies them in the layout pass, checking skip and length
// against the file both times, so a missing or short file is an error and
// never a run of zero bytes.
#include "asm-core/file_operands.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/genpc_sym.hpp"
#include "asm-core/source.hpp"
#include "directive_families.hpp"
#include "fs/file_system.hpp"

namespace asm_core::encoder {
namespace {

using K = StatementKind;

constexpr std::uint64_t kExpansionBudget = 0x800000;
constexpr std::uint64_t kIncbinLimit = 0x4000000;
// Section sizes are 32-bit fields in ELF and in the TOS header alike.
constexpr std::uint64_t kSectionLimit = 0xFFFFFFFF;
// The root file and 32 nested includes, as in the include pre-pass.
constexpr std::uint32_t kIncludeDepthLimit = 32;

bool in_bss(const PassState& state) {
  return !state.sections.current_is_extra && state.sections.current_standard == 2;
}

std::string parent_dir(std::string_view file) {
  auto dir = lib::directory_of(file);
  return dir && !dir->empty() ? *dir : std::string(".");
}

std::vector<std::string> search_dirs(const PassState& state) {
  std::vector<std::string> dirs;
  dirs.reserve(state.include_dirs.size());
  for (const auto& [d, flag] : state.include_dirs) dirs.push_back(d);
  return dirs;
}

void run_include(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  if (!state.inputs.fs) return;
  fs::FileSystem& fs = *state.inputs.fs;
  const std::string_view current = state.inputs.current_text;
  const bool hash_form = s.span_start < current.size() && current[s.span_start] == '#';
  std::optional<LoadedInclude> loaded;
  if (hash_form) {
    const std::string name = lib::normalize_separators(s.name());
    auto path = lib::find_include_file(fs, parent_dir(state.inputs.current_file_name),
                                       search_dirs(state), state.path_aliases, name);
    if (!path) {
      // A missing file is an error, as for INCLUDE: skipping it quietly
      // would give an object without the code the source asked for.
      if (layout) {
        statement_error(state, sink, DiagnosticCategory::FileIo, s,
                        fmt::format("#include '{}': file not found; skipped", s.name()));
      }
      return;
    }
    auto text = lib::read_source_text(fs, *path);
    if (!text) {
      statement_error(state, sink, DiagnosticCategory::FileIo, s,
                      fmt::format("include '{}': cannot read '{}'", s.name(), *path));
      return;
    }
    loaded = LoadedInclude{std::move(*text), std::move(*path)};
  } else {
    loaded = lib::load_include_file(fs, state.inputs.current_file_name, s.name(), search_dirs(state),
                                    state.path_aliases, s.span_start, s.span_end, sink);
    if (!loaded) return;
  }

  state.dependencies.insert(loaded->path);
  IncludeOnceState once{std::move(state.once_working)};
  const bool assemble =
      lib::check_include_once(once, state.main_once_working, loaded->path, loaded->text);
  state.once_working = std::move(once.set);
  if (!assemble) return;

  if (state.include_limit_reached) return;
  if (state.include_depth >= kIncludeDepthLimit) {
    statement_error(state, sink, DiagnosticCategory::FileIo, s,
                    "include depth limit exceeded (circular include?)");
    state.include_limit_reached = true;
    return;
  }
  const std::string path = loaded->path;
  auto text = retain_expansion_text(state, std::move(loaded->text), state.inputs.current_file_name,
                                    s.span_start, s.span_end, sink);
  if (!text) return;

  const std::size_t mark = sink.records.size();
  std::optional<KnownNames> names;
  if (auto set = state.macros.name_set()) names = *set;
  ParsedStatements parsed = frontend::parse_source(
      state.settings.dialect, dialect::syntax_flags_for(state.settings.dialect), *text, path,
      state.shared_state, std::move(names), sink);
  state.expansion_statements.push_back(
      std::make_unique<std::vector<AsmStatement>>(std::move(parsed.statements)));
  const std::vector<AsmStatement>& statements = *state.expansion_statements.back();

  const std::string saved_file = std::move(state.inputs.current_file_name);
  const std::string_view saved_text = state.inputs.current_text;
  state.inputs.current_file_name = path;
  state.inputs.current_text = *text;
  ++state.include_depth;
  run_body(state, statements, layout, sink);
  --state.include_depth;
  state.inputs.current_file_name = saved_file;
  state.inputs.current_text = saved_text;

  // Offsets of the included statements are offsets into the included text:
  // place them there now, before the run resolves the rest against the
  // expanded main text.
  for (std::size_t i = mark; i < sink.records.size(); ++i) {
    AsmDiagnostic& d = sink.records[i];
    if (d.line != 0 || d.file != path) continue;
    const auto [line, column] = error::line_col(*text, d.start);
    d.line = line;
    d.column = column;
  }
}

// The value of an optional INCBIN operand: absolute values only; in the
// layout pass anything else is reported and the fallback used.
std::optional<std::int64_t> incbin_operand(PassState& state, const AsmStatement& s,
                                           const AsmExpr* e, bool layout, std::string_view what,
                                           std::string_view fallback, AsmDiagnosticSink& sink) {
  if (!e) return std::nullopt;
  const AsmValue v = expr::evaluate(directive_context(state, layout), *e);
  if (v.is_absolute()) return v.value;
  if (layout) {
    statement_by_policy(
        state, sink, DiagnosticCategory::ExprFallback, s,
        fmt::format("incbin {} does not evaluate to a constant; using {}", what, fallback));
  }
  return std::nullopt;
}

// Skip and length given as expressions may take other values once the
// symbols they name are known: they enter the pass's trace, so that a
// change makes the next round instead of a layout that moved.
void record_extent(PassState& state, const AsmStatement& s, std::uint64_t skip,
                   std::uint64_t length, bool layout) {
  if (!s.value() && !s.extra().value2) return;
  record_trace(state, layout, TraceCounter{static_cast<std::uint32_t>(skip)});
  record_trace(state, layout, TraceCounter{static_cast<std::uint32_t>(length)});
}

void run_incbin(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink) {
  if (in_bss(state)) {
    statement_by_policy(
        state, sink, DiagnosticCategory::DirectiveDropped, s,
        fmt::format("incbin '{}' in BSS section ignored — BSS is zero-fill only", s.name()));
    return;
  }
  const auto skip_value =
      incbin_operand(state, s, s.value() ? &*s.value() : nullptr, layout, "skip", "0", sink);
  const std::uint64_t skip =
      skip_value && *skip_value >= 1 ? static_cast<std::uint64_t>(*skip_value) : 0;
  auto path = resolve_include_path(state, s.name(), s.span_start);
  if (!path || !state.inputs.fs) {
    statement_error(state, sink, DiagnosticCategory::FileIo, s,
                    fmt::format("incbin: file not found: '{}'", s.name()));
    return;
  }
  state.dependencies.insert(*path);
  fs::FileSystem& fs = *state.inputs.fs;

  auto length_of = [&](std::uint64_t size) {
    const auto v = incbin_operand(state, s, s.extra().value2 ? &*s.extra().value2 : nullptr, layout,
                                  "length", "the rest of the file", sink);
    if (v) return *v < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(*v);
    return size > skip ? size - skip : 0;
  };
  auto end_of = [](std::uint64_t skip, std::uint64_t length) {
    const std::uint64_t end = skip + length;
    return end < skip ? UINT64_MAX : end;
  };
  auto too_short = [&](std::uint64_t end, std::uint64_t size) {
    statement_error(
        state, sink, DiagnosticCategory::FileIo, s,
        fmt::format("incbin '{}': skip+length ({}) exceeds file size ({})", s.name(), end, size));
  };

  // Only a regular file has a size to reserve (a device such as /dev/zero
  // would be read without end), and none larger than an object's section
  // can hold is read at all: both passes look before they read.
  auto meta = fs.metadata(*path);
  if (!meta.ok()) {
    statement_error(state, sink, DiagnosticCategory::FileIo, s,
                    fmt::format("incbin '{}': {}", s.name(), meta.error().text()));
    return;
  }
  if (!meta.value().is_file()) {
    statement_error(state, sink, DiagnosticCategory::FileIo, s,
                    fmt::format("incbin '{}': not a regular file", s.name()));
    return;
  }
  if (meta.value().len > kSectionLimit) {
    statement_error(state, sink, DiagnosticCategory::FileIo, s,
                    fmt::format("incbin '{}': file of {} bytes is larger than an object "
                                "section can hold ({} bytes)",
                                s.name(), meta.value().len, kSectionLimit));
    return;
  }
  if (!layout) {
    const std::uint64_t size = meta.value().len;
    const std::uint64_t length = length_of(size);
    const std::uint64_t end = end_of(skip, length);
    if (size < end) {
      too_short(end, size);
      return;
    }
    if (length > kIncbinLimit) {
      statement_error(state, sink, DiagnosticCategory::LayoutError, s,
                      "incbin reservation too large");
      return;
    }
    record_extent(state, s, skip, length, layout);
    reserve_checked(state, length, s, sink);
    return;
  }

  auto bytes = fs.read(*path);
  if (!bytes.ok()) {
    statement_error(state, sink, DiagnosticCategory::FileIo, s,
                    fmt::format("incbin '{}': {}", s.name(), bytes.error().text()));
    return;
  }
  const fs::Bytes& data = bytes.value();
  const std::uint64_t size = data.size();
  if (skip > size) {
    statement_error(
        state, sink, DiagnosticCategory::FileIo, s,
        fmt::format("incbin '{}': skip ({}) exceeds file size ({})", s.name(), skip, size));
    return;
  }
  const std::uint64_t length = length_of(size);
  const std::uint64_t end = end_of(skip, length);
  if (size < end) {
    too_short(end, size);
    return;
  }
  // The probe pass refused a larger reservation with its own report.
  if (length > kIncbinLimit) return;
  record_extent(state, s, skip, length, layout);
  for (std::uint64_t i = skip; i < end; ++i) section::emit_byte(state.sections, data[i]);
}

void run_incdir(PassState& state, const AsmStatement& s, bool layout) {
  std::string dir = state.inputs.fs ? lib::resolve_relative_path(
                                          *state.inputs.fs, state.inputs.current_file_name, s.name())
                                    : std::string(s.name());
  // One inside a deferred REPT body is the replay's to run again.
  if (!layout && !state.deferred_body) state.pending.emplace_back(IncludeDirectory{dir, 0});
  push_include_dir(state, std::move(dir));
}

void run_symbol_file(PassState& state, const AsmStatement& s, AsmDiagnosticSink& sink) {
  auto path = resolve_include_path(state, s.name(), s.span_start);
  if (!path || !state.inputs.fs) {
    statement_error(state, sink, DiagnosticCategory::FileIo, s,
                    fmt::format("can't open file <{}>", s.name()));
    return;
  }
  // LST asks for the SY2 companion; its values are wanted only where the
  // probe of address-derived values runs, in PIC mode.
  genpc_sym::import_symbol_file(*state.inputs.fs, *path, s.flag == 1, state.settings.pic_mode,
                                state.symbols, state.inputs.current_file_name, s.span_start,
                                s.span_end, sink);
}

}  // namespace

std::optional<std::string_view> retain_expansion_text(PassState& state, std::string text,
                                                      std::string_view file, std::uint32_t start,
                                                      std::uint32_t end, AsmDiagnosticSink& sink) {
  if (state.expansion_latch || state.expansion_total + text.size() > kExpansionBudget) {
    if (!state.expansion_latch) {
      error::report_error(sink, DiagnosticCategory::MacroError, file, start, end,
                          "macro/REPT/IRP/IRPC expansion too large");
    }
    state.expansion_latch = true;
    return std::nullopt;
  }
  state.expansion_total += text.size();
  state.expansion_texts.push_back(std::move(text));
  return std::string_view(state.expansion_texts.back());
}

void push_include_dir(PassState& state, std::string path) {
  state.include_dirs.emplace_back(std::move(path), 0);
}

void run_file_directive(PassState& state, const AsmStatement& s, bool layout,
                        AsmDiagnosticSink& sink) {
  switch (kind_of(s)) {
    case K::Include:
      run_include(state, s, layout, sink);
      return;
    case K::Incbin:
      run_incbin(state, s, layout, sink);
      return;
    case K::Incdir:
      run_incdir(state, s, layout);
      return;
    case K::ListingFile:
      run_symbol_file(state, s, sink);
      return;
    default:
      return;
  }
}

}  // namespace asm_core::encoder
