// Targets of the platforms other than the Atari, built with the host's own
// programs: the compiler named by the target's settings for every unit,
// then its linker, its archiver or a copy of the one object, all run
// through the driver's process host in the project folder. Each compile
// also writes a make-style dependency file beside its object (-MD -MF), and
// the headers listed there are the target's further inputs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cc/driver_context.hpp"
#include "lib/project_build.hpp"
#include "lib/target_build.hpp"
#include "zmk/build_error.hpp"
#include "zmk/records.hpp"

namespace cc::actions {

// The folder of a target's objects: <project>/.zmk-cache/ext-obj/<platform>/<config>/<target>.
std::string external_object_dir(const zmk::BuildGraph& graph, const zmk::TargetDef& target);
// The object of unit number `index`: "<index>_<stem>.o" in that folder.
std::string external_object_path(const std::string& object_dir, std::size_t index, std::string_view unit_path);

// The files a make-style dependency rule lists after its target, in order
// (continued lines joined, "\ " kept as a blank in a name), each relative
// name taken against `dir`.
std::vector<std::string> read_make_dependencies(std::string_view text, std::string_view dir);

// Compiles one unit: its object path, empty when syntax-only, or the
// failure message. Units that are objects or archives give their own path.
base::Result<std::string, std::string> run_external_compiler(std::size_t index, const zmk::BuildUnit& unit,
                                                             const zmk::TargetDef& target,
                                                             const zmk::BuildGraph& graph,
                                                             const lib::BuildRequest& request, DriverContext& ctx);

zmk::BuildResult<lib::build::TargetOutputs> build_external_target(const zmk::TargetDef& target,
                                                                  const zmk::BuildGraph& graph,
                                                                  const lib::BuildRequest& request,
                                                                  DriverContext& ctx, lib::BuildSummary& summary);

}  // namespace cc::actions
