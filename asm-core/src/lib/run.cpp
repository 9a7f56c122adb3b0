// One assembly run, from include expansion through parsing, the pre-pass
// and the passes to the output step, and the thin entries built on it.
//
// The run owns its diagnostic sink from the first step to the last and
// keeps no state between calls. Offsets are resolved to files and lines
// once, at the end (or at one of the early failures).
#include <fmt/format.h>

#include "asm-core/assemble.hpp"
#include "asm-core/ast.hpp"
#include "asm-core/frontend.hpp"
#include "asm-core/size_opt.hpp"
#include "asm-core/source.hpp"
#include "asm-core/stages.hpp"
#include "fs/mem_fs.hpp"

namespace asm_core::lib {
namespace {

// Keeps the order of the directories as given.
std::vector<IncludeDir> dirs_of(const std::vector<std::string>& dirs) {
  std::vector<IncludeDir> out;
  out.reserve(dirs.size());
  for (const auto& d : dirs) out.push_back(IncludeDir{d, 0});
  return out;
}

// Takes the records out of the sink, so the run must return straight after. The text and map must
// be the ones the offsets were recorded against.
std::vector<AsmDiagnostic> early_failure(AsmDiagnosticSink& sink, std::string_view text,
                                         const SourceMap& map) {
  std::vector<AsmDiagnostic> records = std::move(sink.records);
  resolve_diagnostic_files(records, text, map);
  return records;
}

bool is_madmac_family_even(Dialect d) {
  return d == Dialect::Madmac || d == Dialect::Rmac;
}

// A section of 5 bytes gets one reserved byte at offset 5. The reservation and the pending fill
// are updated together to describe that same byte. An odd size at or above the limit is left
// alone.
void pad_odd_section(AsmSection& s) {
  const std::uint32_t size = s.size();
  if ((size & 1) != 0 && size < kSectionLimit) {
    s.reservations.emplace_back(size, 1);
    s.pending_fill += 1;
  }
}

// Whether add_reports reads the sections after the object is written.
bool reports_follow(const PassContext& ctx) { return ctx.listing_cpus.has_value(); }

// The listing, cycle table, snapshot and summary of the final pass's
// lines, each only when asked for.
void add_reports(AssembleResult& result, const PassContext& ctx, const AsmOptions& options) {
  // The CPU list doubles as the switch: assemble_source sets it only when a listing or summary was
  // asked for.
  if (!reports_follow(ctx)) return;
  // Static so that the reference below can bind to an empty list without copying or dangling. When
  // the passes kept no listing, the reports are built from zero lines.
  static const std::vector<ListingEntry> kNoLines;
  const std::vector<ListingEntry>& lines = ctx.listing ? ctx.listing->lines : kNoLines;
  const std::vector<std::uint8_t>& cpus = *ctx.listing_cpus;
  if (options.listing) {
    result.listing =
        write_listing(lines, cpus, ctx.expanded_text, !options.listing_omit_cycle_summary);
    result.cycle_table = listing::build_cycle_report(lines, cpus, ctx.expanded_text);
    result.cycle_snapshot = listing::write_function_cycles(lines, cpus);
  }
  // The sizes come from the live sections, which is why write_output must be told beforehand that
  // they are still needed.
  if (options.summary) {
    const SectionSet& s = ctx.sections;
    result.summary = summary::collect(lines, s.text.size(), s.data.size(), s.bss.size(), cpus);
  }
}

}  // namespace

// A line of 0 marks a record as not yet placed. Placed ones are skipped, so this can run again
// after new records are added without disturbing the earlier ones.
void resolve_diagnostic_files(std::vector<AsmDiagnostic>& records, std::string_view text,
                              const SourceMap& map) {
  for (auto& r : records) {
    if (r.line != 0) continue;
    auto p = error::resolve_position(map, text, r.start);
    r.file = std::move(p.file);
    r.line = p.line;
    r.column = p.column;
  }
}

// Clears the lines so that every record is placed afresh, including those already resolved against
// another text or map.
void resolve_all_diagnostic_files(std::vector<AsmDiagnostic>& records, std::string_view text,
                                  const SourceMap& map) {
  for (auto& r : records) r.line = 0;
  resolve_diagnostic_files(records, text, map);
}

// Returns whether the list contains an OPSYN, in which case no size is changed. The names are
// scanned before anything else looks at the statements. A false result does not say whether the
// optimisations ran, since they are skipped when the facts rule out any change.
bool presize_statements(std::vector<AsmStatement>& statements, std::uint32_t switch_mask,
                        Dialect dialect, const ListFacts* facts) {
  ast::scan_names(statements, facts);
  if (ast::list_contains_opsyn(statements, facts)) return true;
  // The facts tell when the optimisations cannot change a statement.
  if (facts && facts->describes(statements) &&
      !size_opt::may_change(statements, facts, switch_mask, 1))
    return false;
  stages::installed().passes.apply_size_optimizations(statements, switch_mask, dialect, 1);
  return false;
}

// The same steps without facts, with an empty switch mask and 0 as the last argument. The caller
// is not told about an OPSYN; the list is simply left unoptimised.
void presize_statements_plain(std::vector<AsmStatement>& statements, Dialect dialect) {
  ast::scan_names(statements);
  if (ast::list_contains_opsyn(statements)) return;
  stages::installed().passes.apply_size_optimizations(statements, 0, dialect, 0);
}

// Each stage up to the parse checks can end the run early with its diagnostics placed. From the
// passes on, errors are held until the records are complete. The result carries the warnings of a
// successful run.
AssembleOutcome assemble_source(std::string_view text, std::string_view file_name,
                                const AsmOptions& options, fs::FileSystem& fs) {
  const auto& st = stages::installed();
  // 1-3: the sink, the dialect's own tokenizer options, include expansion.
  AsmDiagnosticSink sink = error::new_sink(options.policy);
  const TokenizerOptions tokopts = dialect::profile_for(options.dialect).options;
  IncludeExpansion expansion = includes::expand_includes(
      fs, text, file_name, dirs_of(options.include_dirs), options.path_aliases, tokopts, sink);
  // A view into the expansion, which therefore has to stay in place until the last offset is
  // resolved.
  const std::string_view expanded = expansion.text();
  if (sink.has_errors) return base::err(early_failure(sink, expanded, expansion.source_map));

  // 5-7: flags, the shared name table with the defines, parsing.
  const SyntaxFlags flags = dialect_syntax_defaults(options);
  // Raised only after include expansion, which has already run under the caller's own policy. The
  // setting wins over whatever options.policy holds for these two categories.
  if (options.strict_dialect) {
    sink.policy[static_cast<std::size_t>(DiagnosticCategory::UnknownMnemonic)] = 2;
    sink.policy[static_cast<std::size_t>(DiagnosticCategory::DirectiveDropped)] = 2;
  }
  // Builds a fresh name table holding only the defines. It is a lambda because a declined first
  // parse may have added names to its table, and the second parse must not see them. A parser
  // without shared state returns an empty handle, and the defines are then skipped.
  auto new_shared = [&] {
    SharedStateHandle names = st.parser.new_shared_state();
    if (names) {
      for (const auto& [name, value] : options.defines) {
        // A leading dot makes the name local. The empty test comes first because name[0] would
        // otherwise look at a name without characters.
        const bool local = !name.empty() && name[0] == '.';
        st.parser.declare_name(*names, name, local, "", value);
      }
    }
    return names;
  };
  SharedStateHandle shared = new_shared();
  // The text is lexed once, as the parser reaches it; a text the lexer
  // reports on takes the road that lexes it whole first, with the names as
  // they were before the parse.
  // A listing or summary reads the statements line by line; without one,
  // a run of plain data lines is one statement.
  const bool merge_data = !options.listing && !options.summary;
  // Stays empty when the parser takes no feed or the single-pass attempt declines the text; the
  // ordinary parse then fills it.
  std::optional<ParsedStatements> once;
  if (st.parser.takes_feed && !sink.has_errors) {
    once = frontend::parse_source_lexed_once(options.dialect, flags, expanded, file_name, shared,
                                             KnownNames{}, sink, merge_data);
    if (!once) shared = new_shared();
  }
  if (!once) {
    once = frontend::parse_source(options.dialect, flags, expanded, file_name, shared,
                                  KnownNames{}, sink, merge_data);
  }
  ParsedStatements parsed = std::move(*once);
  if (sink.has_errors) return base::err(early_failure(sink, expanded, expansion.source_map));

  // 9-10: the pre-pass and the strict Josy check.
  const ListFacts* facts = list_facts_ignored(options) ? nullptr : &parsed.facts;
  const bool opsyn_present =
      presize_statements(parsed.statements, options.switch_mask, options.dialect, facts);
  // The upper-casing catches any spelling of the mnemonic. Every use is reported before the run
  // stops, so one attempt shows them all.
  if (options.dialect == Dialect::Josy && options.strict_dialect) {
    for (const auto& s : parsed.statements) {
      if (s.kind == stmt_kind::kInstruction && to_upper_ascii(s.mnemonic) == "FSINCOS") {
        error::emit(sink, error::make_error(DiagnosticCategory::ParserHeuristic, file_name,
                                            s.span_start, s.span_end,
                                            "Josy does not implement fsincos (--strict-dialect)"));
      }
    }
    if (sink.has_errors) return base::err(early_failure(sink, expanded, expansion.source_map));
  }

  // 11-15: the pass context and the passes.
  PassContext ctx;
  ctx.fs = &fs;
  ctx.statements = std::move(parsed.statements);
  if (facts) ctx.facts = std::move(parsed.facts);
  // The statements' storage serves the thread's next run, or waits for
  // the exit after the last.
  struct StatementHandBack {
    std::vector<AsmStatement>& list;
    bool last;
    ~StatementHandBack() {
      if (last) {
        ast::keep_statements_to_exit(std::move(list));
      } else {
        ast::recycle_statements(std::move(list));
      }
    }
  } hand_back{ctx.statements, options.last_run};
  ctx.expanded_text = expanded;
  ctx.file_name = std::string(file_name);
  ctx.settings = pass_settings(options);
  ctx.include_dirs = options.include_dirs;
  ctx.path_aliases = options.path_aliases;
  // The map is only pointed to, while the once-set and dependencies are moved out, because the
  // diagnostics further down still need the map from the expansion.
  ctx.source_map = &expansion.source_map;
  ctx.once_set = std::move(expansion.once_set);
  ctx.opsyn_present = opsyn_present;
  ctx.dependencies = std::move(expansion.dependencies);
  ctx.shared_state = shared;
  ctx.defines = options.defines;
  // The parser's name table got these defines earlier; here they become absolute symbols for the
  // passes. The cast keeps the low 32 bits, so $FFFFFFFF is stored as -1.
  for (const auto& [name, value] : options.defines) {
    symbol::define_symbol(ctx.symbols, name, static_cast<std::int32_t>(value),
                          SymbolSection::absolute(), 0, 0);
  }
  if (options.listing || options.summary) {
    // Without explicit cycle CPUs, the reports cover the one CPU being assembled for.
    ctx.listing_cpus =
        options.cycle_cpus.empty() ? std::vector<std::uint8_t>{options.cpu} : options.cycle_cpus;
  }
  st.passes.run_passes(ctx, sink);

  // 16: the madmac family pads odd text and data sections.
  if (is_madmac_family_even(options.dialect) && options.output != OutputKind::RawImage) {
    // Must come after the passes, when the sizes are final, and before the output step, so that
    // the object includes the pad byte.
    pad_odd_section(ctx.sections.text);
    pad_odd_section(ctx.sections.data);
  }

  // 17-18: finish the diagnostics.
  std::vector<AsmDiagnostic> records = std::move(sink.records);
  // The first pass compares records as emitted. The second, after resolving, catches records that
  // differ only by offset, as when a file included twice repeats a warning on the same line.
  error::dedupe_exact(records);
  if (sink.suppressed != 0) {
    error::push_record(records, error::make_warning_owned(
                                    DiagnosticCategory::Internal, file_name, 0, 0,
                                    fmt::format("{} further diagnostic(s) suppressed (diagnostic "
                                                "limit reached)",
                                                sink.suppressed)));
  }
  resolve_diagnostic_files(records, expanded, expansion.source_map);
  error::dedupe_resolved(records);
  // The flag is separate from the records moved out above and still tells whether the run failed.
  if (sink.has_errors) return base::err(std::move(records));

  // 19-21: output, reports, dependencies.
  AssembleResult result;
  // With reports_only the output checks are skipped too, and the object stays empty.
  if (!options.reports_only) {
    auto written = write_output(ctx, options, file_name, reports_follow(ctx));
    if (!written.ok()) {
      // The refusal joins the warnings already collected, so the caller gets both.
      error::push_record(records, std::move(written).error());
      // A refusal that names a statement gets its file and line.
      if (records.back().end > records.back().start) {
        resolve_diagnostic_files(records, expanded, expansion.source_map);
      }
      return base::err(std::move(records));
    }
    result.object = std::move(written).value();
  }
  // Comes after the object is written, as announced to write_output through reports_follow.
  add_reports(result, ctx, options);
  result.diagnostics = std::move(records);
  result.dependencies.assign(ctx.dependencies.begin(), ctx.dependencies.end());
  result.prg_flags = ctx.prg_flags;
  return result;
}

// On success only the object bytes are kept; warnings, reports and dependencies are dropped.
// Callers that need them use assemble_source.
base::Result<std::vector<std::uint8_t>, std::vector<AsmDiagnostic>> assemble_to_bytes(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs) {
  auto r = assemble_source(text, file_name, options, fs);
  if (!r.ok()) return base::err(std::move(r).error());
  return std::move(r).value().object;
}

// Each call gets its own in-memory file system, so files looked up through it do not come from
// disk and nothing carries over between calls.
AssembleOutcome assemble_in_memory(std::string_view text, std::string_view file_name,
                                   const AsmOptions& options) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  return assemble_source(text, file_name, options, mem);
}

base::Result<std::vector<std::uint8_t>, std::vector<AsmDiagnostic>> assemble_builtin_source(
    std::string_view text, std::string_view file_name, const AsmOptions& options) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  return assemble_to_bytes(text, file_name, options, mem);
}

// VSYNC, in any case, is answered here without asking the passes. Other statements are probed
// under the settings a real run would use, and deriving those reads the clock if a stamp is not
// fixed.
bool probe_native_precedence(const AsmStatement& statement, const AsmOptions& options) {
  if (to_upper_ascii(statement.mnemonic) == "VSYNC") return false;
  return stages::installed().passes.probe_statement(statement, pass_settings(options));
}

// Expands with the same directories, aliases and tokenizer options as assemble_source, but stops
// before parsing, so the text matches what a run would parse.
base::Result<ExpandedSource, std::vector<AsmDiagnostic>> expand_source_includes(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs) {
  AsmDiagnosticSink sink = error::new_sink(options.policy);
  IncludeExpansion expansion = includes::expand_includes(
      fs, text, file_name, dirs_of(options.include_dirs), options.path_aliases,
      dialect::profile_for(options.dialect).options, sink);
  if (sink.has_errors) return base::err(early_failure(sink, expansion.text(), expansion.source_map));
  ExpandedSource out;
  out.diagnostics = std::move(sink.records);
  // Must precede the next two lines: placing the records needs both the text and the map, and both
  // are then moved out.
  resolve_diagnostic_files(out.diagnostics, expansion.text(), expansion.source_map);
  out.text = std::move(expansion).take_text();
  out.source_map = std::move(expansion.source_map);
  out.dependencies.assign(expansion.dependencies.begin(), expansion.dependencies.end());
  return out;
}

// Uses the default policy and no path aliases. The sink is local and its records are not returned,
// so a caller that needs the diagnostics should use expand_source_includes.
std::pair<std::string, SourceMap> expand_includes_in_memory(std::string_view text,
                                                            std::string_view file_name,
                                                            const std::vector<std::string>& dirs,
                                                            const TokenizerOptions& options) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  IncludeExpansion e =
      includes::expand_includes(mem, text, file_name, dirs_of(dirs), {}, options, sink);
  return {std::move(e).take_text(), std::move(e.source_map)};
}

}  // namespace asm_core::lib
