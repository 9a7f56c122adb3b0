// The target graph: templates resolved into targets with their units,
// dependencies and parameterised variants, checked for cycles and ordered,
// with dependency closures, inherited exports and anchored forced includes;
// target lookup and selection; and settings rendered as compiler options.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.hpp"
#include "zmk/scope.hpp"

namespace zmk::graph {

using TemplateMap = std::map<std::string, TargetTemplate>;
using TargetMap = std::map<std::string, TargetDef>;

// Variants made while another is being made nest at most this deep.
inline constexpr std::size_t kMaxVariantDepth = 256;

// One template into a target. `overrides` run after the body; a dependency
// with override statements creates (once per override text) a variant named
// "{name}#{hash}", added to `defs`, `variants` and `resolved`.
BuildResult<TargetDef> resolve_target(EvalContext& ctx, const TargetTemplate& tmpl,
                                      const std::optional<StmtList>& overrides, TemplateMap& defs,
                                      std::vector<std::string>& variants, TargetMap& resolved);

// Each relative path whose normal form joined onto `base_dir` is known
// becomes that normal form; the rest stay as written.
void rebase_known_paths(std::string_view base_dir, const PathSet& known, std::vector<std::string>& paths);

// The targets walked from `roots` in order, each after all of its
// dependencies; "unknown dependency target '{}'" and "circular target
// dependency involving '{}'" refuse the graph.
BuildResult<std::vector<TargetDef>> order_targets(const std::vector<std::string>& roots, const TargetMap& targets);
// The same, moving the targets out of the map.
BuildResult<std::vector<TargetDef>> order_targets(const std::vector<std::string>& roots, TargetMap&& targets);

// Reads, parses and builds the graph of a build file.
BuildResult<BuildGraph> load_build_file(const std::shared_ptr<fs::FileSystem>& fs, std::string_view path,
                                        const GraphOptions& options);
BuildResult<BuildGraph> build_target_graph(const std::shared_ptr<fs::FileSystem>& fs, const StmtList& stmts,
                                           std::string_view path, const GraphOptions& options);

// The first target that `name` names: its name exactly, or its output file
// name ignoring ASCII case; both tests per target before the next.
std::optional<std::size_t> find_target(const std::vector<TargetDef>& targets, std::string_view name);
// The positions of the targets a run handles: the named ones (or the
// default ones) and everything they depend on, ascending.
BuildResult<std::vector<std::size_t>> select_targets(const std::vector<TargetDef>& targets,
                                                     const std::vector<std::string>& names);

// The options a GCC-compatible compiler takes for the settings.
std::vector<std::string> render_settings_options(const EffectiveSettings& s);
// This program's own compiler options for the settings.
std::vector<std::string> render_compdb_arguments(const EffectiveSettings& s);

// Applies one program-flag item to the flags; false (flags unchanged) for
// an item it does not know. The driver's `--tos-flags` item parser.
using ProgramFlagParser = std::function<bool(std::uint32_t& flags, std::string_view item)>;
// The GEMDOS program flags of the settings: 7 (fastload, fastram and
// fastram_alloc) without prg_flags, else the items applied to 0 in order,
// an item the parser refuses skipped.
std::uint32_t program_flags(const EffectiveSettings& s, const ProgramFlagParser& parse_item);

// The 64-bit FNV-1a hash of the bytes.
std::uint64_t fnv1a64(std::string_view bytes);

}  // namespace zmk::graph
