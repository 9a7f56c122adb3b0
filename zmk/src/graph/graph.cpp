#include "zmk/graph.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "zmk/eval.hpp"
#include "zmk/parser.hpp"
#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace zmk::graph {

namespace {

// The targets in dependency order, as pointers into the map.
BuildResult<std::vector<const TargetDef*>> dependency_order(const std::vector<std::string>& roots,
                                                            const TargetMap& targets) {
  enum Mark : std::uint8_t { Visiting = 1, Done = 2 };
  std::map<std::string, Mark> marks;
  std::vector<const TargetDef*> ordered;
  ordered.reserve(targets.size());
  // The depth-first walk with an explicit stack: each frame is a target and
  // the index of its next dependency.
  struct Frame {
    const TargetDef* target;
    std::size_t next;
  };
  auto enter = [&](const std::string& name, std::vector<Frame>& stack) -> base::Result<void, BuildError> {
    auto m = marks.find(name);
    if (m != marks.end()) {
      if (m->second == Visiting) return base::err(BuildError(fmt::format("circular target dependency involving '{}'", name)));
      return base::ok;
    }
    marks[name] = Visiting;
    auto it = targets.find(name);
    if (it == targets.end()) return base::err(BuildError(fmt::format("unknown dependency target '{}'", name)));
    stack.push_back({&it->second, 0});
    return base::ok;
  };
  for (const std::string& root : roots) {
    std::vector<Frame> stack;
    if (auto r = enter(root, stack); !r) return base::err(std::move(r).error());
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next < f.target->deps.size()) {
        const std::string& dep = f.target->deps[f.next++];
        if (auto r = enter(dep, stack); !r) return base::err(std::move(r).error());
        continue;
      }
      marks[f.target->name] = Done;
      ordered.push_back(f.target);
      stack.pop_back();
    }
  }
  return ordered;
}

}  // namespace

BuildResult<std::vector<TargetDef>> order_targets(const std::vector<std::string>& roots, const TargetMap& targets) {
  auto order = dependency_order(roots, targets);
  if (!order) return base::err(std::move(order).error());
  std::vector<TargetDef> ordered;
  ordered.reserve(order->size());
  for (const TargetDef* t : *order) ordered.push_back(*t);
  return ordered;
}

BuildResult<std::vector<TargetDef>> order_targets(const std::vector<std::string>& roots, TargetMap&& targets) {
  auto order = dependency_order(roots, targets);
  if (!order) return base::err(std::move(order).error());
  std::vector<TargetDef> ordered;
  ordered.reserve(order->size());
  for (const TargetDef* t : *order) ordered.push_back(std::move(*const_cast<TargetDef*>(t)));
  return ordered;
}

namespace {

std::string define_key(std::string_view s) {
  return std::string(s.substr(0, s.find('=')));
}

// Appends each path not yet in the list.
void add_paths(std::vector<std::string>& list, const std::vector<std::string>& more) {
  if (more.empty()) return;
  std::set<std::string> keys;
  for (const std::string& p : list) keys.insert(path_key(p));
  for (const std::string& p : more)
    if (keys.insert(path_key(p)).second) list.push_back(p);
}

// Appends each definition whose name the list does not define yet.
void add_defines(std::vector<std::string>& list, const std::vector<std::string>& more) {
  if (more.empty()) return;
  std::set<std::string> keys;
  for (const std::string& d : list) keys.insert(define_key(d));
  for (const std::string& d : more)
    if (keys.insert(define_key(d)).second) list.push_back(d);
}

std::string file_stem(std::string_view path) {
  std::string name = file_name(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace

BuildResult<BuildGraph> build_target_graph(const std::shared_ptr<fs::FileSystem>& fs, const StmtList& stmts,
                                           std::string_view path_in, const GraphOptions& options) {
  const std::string path = normalize_path(path_in);
  const std::string project_dir = parent_path(path);
  auto opts = std::make_shared<const GraphOptions>(options);
  TargetScope defaults = make_root_scope(options, project_dir);

  EvalContext ctx;
  std::string stem = file_stem(path);
  ctx.project_name = (stem.empty() || !fs::is_valid_utf8(stem)) ? "project" : stem;
  ctx.project_dir = project_dir;
  ctx.imported_files = {path};
  ctx.import_stack = {path};
  ctx.fs = fs;
  ctx.options = opts;
  if (auto r = eval_build_file(ctx, stmts, defaults, project_dir, path, true); !r) return base::err(std::move(r).error());

  // Declarations by name, first declaration wins; a second one of a name
  // is an error unless it is the same declaration met again (a file
  // imported twice).
  TemplateMap defs;
  std::vector<std::string> order;
  for (TargetTemplate& t : ctx.templates) {
    auto it = defs.find(t.name);
    if (it == defs.end()) {
      order.push_back(t.name);
      defs.emplace(t.name, std::move(t));
      continue;
    }
    if (paths_equal(it->second.file, t.file) && it->second.span == t.span) continue;
    BuildError e(fmt::format("duplicate target definition '{}'", t.name), t.span);
    e.file = to_slash_path(t.file);
    return base::err(std::move(e));
  }
  ctx.templates.clear();

  TargetMap resolved;
  std::vector<std::string> variants;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string name = order[i];
    if (resolved.count(name)) continue;
    auto it = defs.find(name);
    if (it == defs.end()) return base::err(BuildError(fmt::format("internal error: missing target definition '{}'", name)));
    TargetTemplate copy = it->second;
    auto r = resolve_target(ctx, copy, std::nullopt, defs, variants, resolved);
    if (!r) return base::err(std::move(r).error());
    resolved.insert_or_assign(name, std::move(*r));
  }
  // Variants are targets of the graph too, after the declared ones.
  for (const std::string& v : variants) order.push_back(v);

  auto ordered_r = order_targets(order, std::move(resolved));
  if (!ordered_r) return base::err(std::move(ordered_r).error());
  std::vector<TargetDef> ordered = std::move(*ordered_r);
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < ordered.size(); ++i) index.emplace(ordered[i].name, i);

  for (TargetDef& t : ordered) {
    const std::vector<std::string> direct = t.deps;
    // Inherited include directories and definitions, in dependency order,
    // each once; membership goes through sets of keys, so a target with
    // thousands of dependencies costs no pairwise comparisons.
    std::vector<std::string> inc, defines;
    std::set<std::string> inc_keys, define_texts;
    for (const std::string& d : direct) {
      auto at = index.find(d);
      if (at == index.end()) continue;
      const TargetDef& dep = ordered[at->second];
      for (const std::string& p : dep.export_includes)
        if (inc_keys.insert(path_key(p)).second) inc.push_back(p);
      for (const std::string& s : dep.export_defines)
        if (define_texts.insert(s).second) defines.push_back(s);
    }
    // The closure in link order: each name once, at its last place.
    std::vector<std::string> closure;
    std::map<std::string, std::size_t> place;  // name -> position in `stamps`
    std::vector<std::pair<std::size_t, std::string>> stamps;
    std::size_t clock = 0;
    auto put_last = [&](const std::string& name) {
      place[name] = clock;
      stamps.emplace_back(clock++, name);
    };
    for (const std::string& d : direct) {
      if (!place.count(d)) put_last(d);
      auto at = index.find(d);
      if (at == index.end()) continue;
      for (const std::string& e : ordered[at->second].deps) put_last(e);
    }
    for (const auto& [stamp, name] : stamps)
      if (place[name] == stamp) closure.push_back(name);
    t.deps = std::move(closure);
    add_paths(t.export_includes, inc);
    add_paths(t.settings.includes, inc);
    add_defines(t.export_defines, defines);
    add_defines(t.settings.defines, defines);
    edit_unit_settings(t.units, [&](EffectiveSettings& s) {
      add_paths(s.includes, inc);
      add_defines(s.defines, defines);
    });
  }

  // Forced includes that name files the actions generate.
  PathSet global;
  collect_action_outputs(defaults.actions, global);
  std::vector<PathSet> generated(ordered.size());
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    PathSet g = global;
    collect_action_outputs(ordered[i].actions, g);
    for (const std::string& d : ordered[i].deps) {
      auto at = index.find(d);
      if (at != index.end() && at->second < i) g.insert(generated[at->second].begin(), generated[at->second].end());
    }
    generated[i] = std::move(g);
  }
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (generated[i].empty()) continue;
    rebase_known_paths(project_dir, generated[i], ordered[i].settings.force_includes);
    edit_unit_settings(ordered[i].units,
                       [&](EffectiveSettings& s) { rebase_known_paths(project_dir, generated[i], s.force_includes); });
  }

  BuildGraph g;
  g.project_name = std::move(ctx.project_name);
  g.project_dir = project_dir;
  g.build_files = std::move(ctx.imported_files);
  g.platform = options.platform;
  g.config = options.config;
  g.actions = std::move(defaults.actions);
  g.glob_dirs = std::move(defaults.glob_dirs);
  g.targets = std::move(ordered);
  return g;
}

BuildResult<BuildGraph> load_build_file(const std::shared_ptr<fs::FileSystem>& fs, std::string_view path_in,
                                        const GraphOptions& options) {
  const std::string path = normalize_path(path_in);
  auto text = fs->read_to_string(path);
  if (!text) return base::err(BuildError(fmt::format("failed to read '{}': {}", path, text.error().text())));
  auto stmts = parser::parse_build_file(*text);
  if (!stmts) {
    BuildError e = std::move(stmts).error();
    if (!e.file) e.file = to_slash_path(path);
    return base::err(std::move(e));
  }
  return build_target_graph(fs, *stmts, path, options);
}

std::optional<std::size_t> find_target(const std::vector<TargetDef>& targets, std::string_view name) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (targets[i].name == name) return i;
    std::string f = file_name(targets[i].output);
    if (!f.empty() && fs::is_valid_utf8(f) && ascii_iequals(f, name)) return i;
  }
  return std::nullopt;
}

BuildResult<std::vector<std::size_t>> select_targets(const std::vector<TargetDef>& targets,
                                                     const std::vector<std::string>& names) {
  std::vector<std::size_t> stack;
  if (!names.empty()) {
    for (const std::string& n : names) {
      auto at = find_target(targets, n);
      if (!at) {
        std::string all;
        for (std::size_t i = 0; i < targets.size(); ++i) all += (i ? ", " : "") + targets[i].name;
        return base::err(BuildError(fmt::format("unknown target '{}' (available targets: {})", n, all)));
      }
      stack.push_back(*at);
    }
  } else {
    for (std::size_t i = 0; i < targets.size(); ++i)
      if (targets[i].default_) stack.push_back(i);
  }
  std::map<std::string_view, std::size_t> by_name;
  for (std::size_t i = 0; i < targets.size(); ++i) by_name.emplace(targets[i].name, i);
  std::vector<bool> visited(targets.size(), false);
  while (!stack.empty()) {
    std::size_t p = stack.back();
    stack.pop_back();
    if (visited[p]) continue;
    visited[p] = true;
    for (const std::string& d : targets[p].deps) {
      auto it = by_name.find(d);
      if (it != by_name.end()) stack.push_back(it->second);
    }
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < targets.size(); ++i)
    if (visited[i]) out.push_back(i);
  return out;
}

}  // namespace zmk::graph
