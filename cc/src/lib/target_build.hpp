// The build driver's pieces below the run: the compile options of a unit's
// settings, one unit to an object, the link of an executable target, and
// the build of one target of the Atari platform.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "cc/driver_context.hpp"
#include "cc-core/lib/odr.hpp"
#include "cc-core/options.hpp"
#include "lib/runtime_build.hpp"
#include "link-core/link_options.hpp"
#include "lib/project_build.hpp"
#include "zmk/build_error.hpp"
#include "zmk/cas/stat_index.hpp"
#include "zmk/records.hpp"

namespace cc::lib::build {

using Bytes = std::vector<std::uint8_t>;

// The run's context seen from the project directory: relative paths are
// taken from it, and it is the current directory the compiler records.
DriverContext project_context(const DriverContext& ctx, const std::string& project_dir);

// What one run shares with its target builds. The maps are ordered, so
// nothing about them depends on insertion or hashing.
struct RunState {
  std::string cache_root;
  // The project directory: units are named relative to it in the cache and
  // to the compiler, whatever directory the build was started from.
  std::string project_dir;
  // The context units are compiled in: the run's, seen from the project
  // directory (relative paths and the current directory are the project's).
  DriverContext unit_ctx;
  // What compiles the units: enters every cache key, so objects of another
  // build of the program are never taken.
  std::string program_identity;
  cas::StatIndex stat_index;
  std::shared_ptr<cc_core::HeaderCache> shared_texts = std::make_shared<cc_core::HeaderCache>();
  std::map<std::string, Bytes> built_libraries;
  std::map<std::string, Bytes> built_objects;
};

// The lists a target's build hands back for its record of inputs and side
// outputs.
struct TargetOutputs {
  std::vector<std::string> inputs;
  std::vector<std::string> extra_inputs;
  std::vector<std::string> extra_outputs;
};

// One unit compiled or assembled (or an object or archive taken as it is).
struct UnitOutcome {
  std::string object_name;
  Bytes object;
  std::vector<std::string> deps;
  std::vector<std::string> warnings;  // each complete with its line end
  std::optional<std::pair<std::string, cc_core::lib::NamedTypes>> odr_entry;
  bool cached = false;
};

// ---------------------------------------------------------------------------
// Unit compiler options

// The warning state of one compilation as the options' warning texts set it.
void apply_warning_option(cc_core::CompileOptions& options, std::string_view text);
// Adds a directory to the base directories: not empty, not the root, once.
void add_base_dir(std::vector<std::string>& base_dirs, std::string_view dir);

// The compile options of the settings; `unit_path` is the unit's source
// for its own compilation, nothing for a target's. The error is the
// message text.
base::Result<cc_core::CompileOptions, std::string> unit_compiler_options(
    const zmk::EffectiveSettings& settings, const std::optional<std::string>& unit_path, bool verbose,
    DriverContext& ctx);
// Whether two settings give one compilation (paths compared by components).
bool unit_options_eq(const zmk::EffectiveSettings& a, const zmk::EffectiveSettings& b);

// ---------------------------------------------------------------------------
// Units

// The identity of the running program: its version and the digest of its
// own file (the version alone when the file cannot be read); the stat
// index spares reading the file again while its size and time hold.
std::string program_identity(DriverContext& ctx, cas::StatIndex& index);

// The name a unit's object goes by: "{stem}.o", or "unit.o".
std::string unit_object_name(std::string_view path);

// One unit to its object; the error is the whole rendered failure.
base::Result<UnitOutcome, std::string> compile_unit_cached(const zmk::BuildUnit& unit,
                                                           const BuildRequest& request,
                                                           DriverContext& ctx, RunState& run);

// The unit road a target build takes; tests put their own in its place.
using UnitCompiler = std::function<base::Result<UnitOutcome, std::string>(
    const zmk::BuildUnit&, const BuildRequest&, DriverContext&, RunState&)>;

// ---------------------------------------------------------------------------
// Link and target

struct LinkFiles {
  std::vector<std::string> libraries;   // found in lib_dirs, in order
  std::vector<std::string> side_files;  // the map and symbol files written
};

// The archive of runtime library `index` (0 "libc.a" ... 5 "libposix.a")
// for a key; the error is the whole message.
using RuntimeArchives = std::function<base::Result<Bytes, std::string>(std::uint8_t index, RuntimeKey key)>;
// The process-wide runtime builder's archives.
RuntimeArchives process_runtime_archives();
// The run's store of runtime archives in its cache, built there once per
// variant by the process-wide builder.
RuntimeArchives cached_runtime_archives(DriverContext& ctx, const RunState& run);

// Whether the target asks for link-time optimisation: its `lto` setting,
// else "-flto" or "--lto" among its cflags or ldflags.
bool lto_wanted(const zmk::EffectiveSettings& s);

// What a link is given: the inputs in order, the options, and whether a
// link that misses symbols is tried once more with the C runtime.
struct LinkPlan {
  std::vector<LinkInput> inputs;
  link_core::LinkOptions options;
  bool retry = false;
  RuntimeKey key = 0;
  std::vector<std::string> libraries;
};

base::Result<LinkPlan, std::string> plan_link(const zmk::TargetDef& target,
                                              const std::vector<std::pair<std::string, Bytes>>& objects,
                                              const RunState& run, DriverContext& ctx,
                                              const RuntimeArchives& runtime);

// Links an executable target's objects (name, bytes) into its program.
base::Result<LinkFiles, std::string> link_target(const zmk::TargetDef& target,
                                                 const std::vector<std::pair<std::string, Bytes>>& objects,
                                                 const RunState& run, DriverContext& ctx,
                                                 const RuntimeArchives& runtime = process_runtime_archives());

// Builds one target: its units side by side on the work pool, then the
// program, archive or object.
zmk::BuildResult<TargetOutputs> build_target(const zmk::TargetDef& target, const BuildRequest& request,
                                            DriverContext& ctx, RunState& run, BuildSummary& summary,
                                            const UnitCompiler& compile = compile_unit_cached);

}  // namespace cc::lib::build
