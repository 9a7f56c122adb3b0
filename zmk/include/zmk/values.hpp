// Build values: expressions converted to texts, integers, flags, lists,
// source and staging entries, `${name}` interpolation and `when`
// conditions. Every failure carries the expression's position and the
// build file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zmk/scope.hpp"

namespace zmk::graph {

// What a conversion that may expand `glob(...)` or resolve paths needs.
struct ValueEnv {
  EvalContext& ctx;
  TargetScope& scope;  // its vars are read, its glob_dirs grow
  std::string_view base_dir;
  const std::string& file;
};

// "${name}" replaced by the variable (a list joined by blanks, a missing
// name by nothing), "\$" by "$"; a dot before an inserted ".x" is kept once.
std::string interpolate(std::string_view text, const Variables& vars);

BuildResult<std::string> expect_string(const BuildExpr& e, const Variables& vars, const std::string& file);
BuildResult<std::string> expect_text_or_int(const BuildExpr& e, const Variables& vars, const std::string& file);
BuildResult<std::int64_t> expect_int(const BuildExpr& e, const Variables& vars, const std::string& file);
BuildResult<bool> expect_bool(const BuildExpr& e, const Variables& vars, const std::string& file);
BuildResult<std::vector<std::string>> expect_string_list(const ValueEnv& env, const BuildExpr& e);
BuildResult<std::vector<std::string>> expect_path_list(const ValueEnv& env, const BuildExpr& e);
BuildResult<std::vector<std::string>> eval_glob_call(const ValueEnv& env, const ExprCall& call);
BuildResult<std::vector<SourceEntry>> expect_sources(const ValueEnv& env, const BuildExpr& e);
BuildResult<std::vector<StageEntry>> expect_files_stage(const ValueEnv& env, const BuildExpr& e);

// The text a condition compares: a variable's value, else the name itself
// interpolated.
std::string condition_operand_text(std::string_view name, const Variables& vars);
bool eval_condition(const BuildCondition& c, const Variables& vars);

// Signed 64-bit in radix 10 or 16, one leading sign allowed.
std::optional<std::int64_t> parse_int_radix(std::string_view text, int radix);
std::string int_to_text(std::int64_t v);

}  // namespace zmk::graph
