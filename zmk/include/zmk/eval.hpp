// The evaluation of build-file statements: variables, blocks chosen by
// configuration, platform and conditions, imports, file actions, property
// assignments and the recording of target declarations.
#pragma once

#include <string>
#include <string_view>

#include "zmk/scope.hpp"

namespace zmk::graph {

// Statement lists nest, through blocks and imports, at most this deep in
// one evaluation, and imports at most kMaxImportDepth: past either the
// evaluation stops with "build file nesting is too deep".
inline constexpr std::size_t kMaxEvalDepth = 1100;
inline constexpr std::size_t kMaxImportDepth = 256;

// Runs `stmts` against `scope`; relative paths resolve against `dir`, errors
// name `file`. Target declarations are recorded in the context when
// `allow_targets`, else they are an error.
base::Result<void, BuildError> eval_build_file(EvalContext& ctx, const StmtList& stmts, TargetScope& scope,
                                               std::string_view dir, const std::string& file, bool allow_targets);

// The root scope of a build: default settings and the built-in variables
// (platform, config, project and build-file directories, host) followed by
// the command line's variable overrides.
TargetScope make_root_scope(const GraphOptions& options, std::string_view project_dir);

// The name of the host system as build files see it.
std::string host_os_name();

}  // namespace zmk::graph
