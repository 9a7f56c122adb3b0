// The records of the evaluation of a build file: variable values, the
// scope that property assignments change, source and dependency entries,
// the recorded target declarations and the state shared by one build.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "fs/file_system.hpp"
#include "zmk/ast.hpp"
#include "zmk/records.hpp"

namespace zmk {

// A variable's value: one text or a list of texts.
struct BuildValue {
  std::variant<std::string, std::vector<std::string>> v;
  bool is_list() const { return v.index() == 1; }
  friend bool operator==(const BuildValue&, const BuildValue&) = default;
};
using Variables = std::map<std::string, BuildValue>;

struct SourceEntry {
  std::string path;  // resolved, or "!" and a name for an exclusion
  std::string base_dir;
  std::optional<StmtList> overrides;
};

struct DepEntry {
  std::string name;
  std::optional<StmtList> overrides;
  Span span;
};

// What property assignments change.
struct TargetScope {
  EffectiveSettings settings;
  std::vector<SourceEntry> sources;
  std::vector<DepEntry> deps;
  std::vector<FileAction> actions;
  std::vector<StageEntry> files_stage;
  std::vector<std::string> glob_dirs;
  std::vector<std::string> own_includes;
  std::vector<std::string> export_includes;
  std::vector<std::string> export_defines;
  std::optional<std::string> filename;
  std::optional<std::string> ext;
  std::optional<std::string> output_dir;
  Variables vars;
  std::optional<bool> default_;
  std::optional<OutputFormat> format;
};

// A target declaration as the evaluation recorded it.
struct TargetTemplate {
  std::string name;
  StmtList body;
  TargetScope scope;
  std::string decl_dir;
  std::string file;
  std::optional<std::string> imported_project;
  Span span;
  TargetKind kind = TargetKind::Executable;
};

// The state shared by all evaluations of one build.
struct EvalContext {
  std::string project_name;
  std::string project_dir;
  std::vector<std::string> imported_files;
  std::vector<std::string> import_stack;
  std::vector<TargetTemplate> templates;
  std::optional<std::string> imported_project;
  std::shared_ptr<fs::FileSystem> fs;
  std::shared_ptr<const GraphOptions> options;
  // Statement lists being evaluated, innermost counted last.
  std::size_t depth = 0;
  // Variants being resolved: a variant that asks (through its own
  // dependencies) for itself is named, not made again without end, and
  // the cycle check then refuses the graph.
  std::set<std::string> variants_in_progress;
};

}  // namespace zmk
