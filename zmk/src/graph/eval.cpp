/*
 * Runs the statements of a parsed build file in order against a scope: assignments, variables and
 * file actions change the scope, and a block whose condition holds runs its body in that same
 * scope. Target declarations are not evaluated here but copied, with the scope, into the templates
 * of the shared context once their list has run. An import parses another file and runs it with a
 * nested evaluator on the importer's scope, while a project inside an imported file gets a scope
 * of its own. The first error ends the run and is passed up; changes made before it stay.
 */
#include "zmk/eval.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "zmk/parser.hpp"
#include "zmk/paths.hpp"
#include "zmk/properties.hpp"
#include "zmk/text.hpp"
#include "zmk/values.hpp"

namespace zmk::graph {

namespace {

using Void = base::Result<void, BuildError>;

// Bound to one scope, one directory and one file; an import or an imported project makes a further
// evaluator on the same context. It owns none of them, so the scope, the directory text and the
// file name must outlive it.
class Evaluator {
 public:
  Evaluator(EvalContext& ctx, TargetScope& scope, std::string_view dir, const std::string& file, bool allow)
      : ctx_(ctx), scope_(scope), dir_(dir), file_(file), allow_(allow) {}

  // Blocks nest as deep as the parser allows, and each level is one call
  // of `list` and one of `statement`: both keep small frames, the work of
  // every other statement is done in routines of its own.
  Void list(const StmtList& stmts) {
    // The destructor takes the level back on each way out, errors included. The counter sits in
    // the context, so nesting adds up across imported files.
    struct Level {
      std::size_t& depth;
      explicit Level(std::size_t& d) : depth(d) { ++depth; }
      ~Level() { --depth; }
    } level(ctx_.depth);
    // Targets wait until the rest of their list has run, so they see what is written after them.
    // With x = "1", a target "${x}", then x = "2", the target is named "2". The pointers stay
    // valid because the statement list is not changed meanwhile.
    std::vector<const StmtTarget*> deferred;
    for (const BuildStmt& s : stmts) {
      if (const auto* t = std::get_if<StmtTarget>(&s.v)) {
        if (!allow_) return nested_target(*t);
        deferred.push_back(t);
        continue;
      }
      if (auto r = statement(s); !r) return r;
    }
    // An earlier return skips this, so a list that fails records none of its own targets, though
    // inner blocks that had already finished keep theirs. A target inside a block is recorded when
    // that block ends and misses later statements of the outer list.
    record(deferred);
    return base::ok;
  }

 private:
  // Whatever is not an assignment or a variable counts, file actions too, so a list at the depth
  // limit can still set properties and variables.
  static bool opens_level(const BuildStmt& s) {
    return !std::holds_alternative<StmtAssign>(s.v) && !std::holds_alternative<StmtVar>(s.v);
  }
  [[gnu::noinline]] Void too_deep(const BuildStmt& s) { return fail("build file nesting is too deep", s.span()); }

  [[gnu::noinline]] Void nested_target(const StmtTarget& t) {
    return fail("nested target declarations are not permitted here", t.span);
  }

  // Each template takes its own copy of the scope and of the unevaluated body, so later changes to
  // the scope do not reach it. The name is interpolated now, with the variables as they stand at
  // the end of the list.
  [[gnu::noinline]] void record(const std::vector<const StmtTarget*>& deferred) {
    for (const StmtTarget* t : deferred) {
      ctx_.templates.push_back(TargetTemplate{interpolate(t->id, scope_.vars), t->body, scope_, std::string(dir_),
                                              file_, ctx_.imported_project, t->span, t->kind});
    }
  }

  // The name may hold variables, so it is interpolated at the moment the block is reached; letter
  // case is ignored, and "Debug" selects the configuration "debug".
  [[gnu::noinline]] bool config_matches(const StmtConfig& c) {
    return ascii_iequals(interpolate(c.name, scope_.vars), ctx_.options->config);
  }
  // Goes through platform_matches rather than a plain comparison, so a block for "atarist" is also
  // taken when the platform is "atari".
  [[gnu::noinline]] bool platform_selected(const StmtPlatform& p) {
    return platform_matches(interpolate(p.name, scope_.vars), ctx_.options->platform);
  }
  [[gnu::noinline]] Void assign(const StmtAssign& a) { return set_target_property(ctx_, a, scope_, dir_, file_); }
  Void fail(std::string message, Span at) { return base::err(error_at(std::move(message), at, file_)); }
  ValueEnv env() { return ValueEnv{ctx_, scope_, dir_, file_}; }

  Void statement(const BuildStmt& s) {
    // The test comes before any dispatch, so the recursion through `list` stops with a build error
    // instead of using up the call stack.
    if (ctx_.depth >= kMaxEvalDepth && opens_level(s)) return too_deep(s);
    if (const auto* v = std::get_if<StmtVar>(&s.v)) return var(*v);
    if (const auto* i = std::get_if<StmtImport>(&s.v)) return import(*i);
    if (const auto* p = std::get_if<StmtProject>(&s.v)) return project(*p);
    if (const auto* c = std::get_if<StmtConfig>(&s.v)) return config_matches(*c) ? list(c->body) : Void(base::ok);
    if (const auto* p = std::get_if<StmtPlatform>(&s.v))
      return platform_selected(*p) ? list(p->body) : Void(base::ok);
    if (const auto* w = std::get_if<StmtWhen>(&s.v)) {
      if (eval_condition(w->cond, scope_.vars)) return list(w->body);
      return base::ok;
    }
    if (const auto* a = std::get_if<StmtConfigureFile>(&s.v)) return configure_file(*a);
    if (const auto* a = std::get_if<StmtCopyFiles>(&s.v)) return copy_files(*a);
    if (const auto* a = std::get_if<StmtWriteFile>(&s.v)) return write_file(*a);
    return assign(std::get<StmtAssign>(s.v));
  }

  // A variable also defined in the graph options keeps the value make_root_scope gave it. The
  // return comes before the expression is looked at, so an error in the ignored value is not
  // reported.
  [[gnu::noinline]] Void var(const StmtVar& v) {
    const auto& overrides = ctx_.options->defines;
    if (std::any_of(overrides.begin(), overrides.end(), [&](const auto& d) { return d.first == v.name; }))
      return base::ok;
    const BuildExpr& e = v.value;
    BuildValue value;
    if (const auto* s = std::get_if<ExprString>(&e.v)) {
      value.v = interpolate(s->text, scope_.vars);
    } else if (const auto* n = std::get_if<ExprInt>(&e.v)) {
      value.v = int_to_text(n->value);
    } else if (const auto* b = std::get_if<ExprBool>(&e.v)) {
      value.v = std::string(b->value ? "true" : "false");
    } else if (const auto* id = std::get_if<ExprIdent>(&e.v)) {
      // A known variable is copied whole, so a list stays a list; an unknown name stands for its
      // own text, so that `var mode = fast` stores "fast" when no variable has that name.
      auto it = scope_.vars.find(id->name);
      value = it != scope_.vars.end() ? it->second : BuildValue{id->name};
    } else if (const auto* m = std::get_if<ExprMap>(&e.v)) {
      return fail("map literals cannot be assigned to 'var' directly", m->span);
    } else {
      // The remaining forms are read as a list, which may expand a glob and so add to the glob
      // directories of the scope.
      auto r = expect_string_list(env(), e);
      if (!r) return base::err(std::move(r).error());
      value.v = std::move(*r);
    }
    // Stored after the conversion has succeeded: a failing expression leaves the old value, and
    // one that names the variable itself still reads the old value.
    scope_.vars[v.name] = std::move(value);
    return base::ok;
  }

  [[gnu::noinline]] Void import(const StmtImport& imp) {
    // Relative to the directory of the importing file. Normalising makes different spellings of
    // one path, such as "a/../b.zmk" and "b.zmk", compare equal in the cycle check and in the list
    // of imported files.
    std::string path = normalize_path(resolve_path(dir_, interpolate(imp.path, scope_.vars)));
    auto& stack = ctx_.import_stack;
    if (stack.size() >= kMaxImportDepth) return fail("build file nesting is too deep", imp.span);
    // The stack holds the files being evaluated now, not all that were seen, so importing a file
    // twice in a row is allowed, while a file that reaches itself through its imports is refused.
    if (std::any_of(stack.begin(), stack.end(), [&](const std::string& p) { return paths_equal(p, path); }))
      return fail(fmt::format("circular import detected for '{}'", path), imp.span);
    auto text = ctx_.fs->read_to_string(path);
    if (!text) return fail(fmt::format("failed to import '{}': {}", path, text.error().text()), imp.span);
    auto stmts = parser::parse_build_file(*text);
    if (!stmts) {
      // The parser gets the text without its path, so an error that names no file is given the
      // imported one here; otherwise its position could be taken for one in the importing file.
      BuildError e = std::move(stmts).error();
      if (!e.file) e.file = path;
      return base::err(std::move(e));
    }
    std::string parent = parent_path(path);
    if (parent.empty()) parent = ".";
    // While the imported file runs, both names mean its own directory. The importer's values are
    // kept here and put back afterwards, whether or not the import succeeds.
    std::optional<BuildValue> saved_zmk_dir, saved_dir;
    if (auto it = scope_.vars.find("zmk_dir"); it != scope_.vars.end()) saved_zmk_dir = it->second;
    if (auto it = scope_.vars.find("DIR"); it != scope_.vars.end()) saved_dir = it->second;
    scope_.vars["zmk_dir"] = BuildValue{to_slash_path(parent)};
    scope_.vars["DIR"] = BuildValue{to_slash_path(parent)};
    auto& files = ctx_.imported_files;
    if (std::none_of(files.begin(), files.end(), [&](const std::string& p) { return paths_equal(p, path); }))
      files.push_back(path);
    stack.push_back(path);
    // The evaluator refers to `parent`, `path` and the statements, all locals that live until it
    // is done. Its targets are recorded inside this call, before the variables are restored, so
    // they keep the imported file's directory.
    Void r = Evaluator(ctx_, scope_, parent, path, allow_).list(*stmts);
    stack.pop_back();
    if (saved_zmk_dir) scope_.vars["zmk_dir"] = *saved_zmk_dir;
    if (saved_dir) scope_.vars["DIR"] = *saved_dir;
    return r;
  }

  // One entry on the import stack means the top-level file, so the caller must have pushed that
  // file before evaluation starts. There the body runs in the given scope and names the whole
  // build.
  [[gnu::noinline]] Void project(const StmtProject& p) {
    std::string name = interpolate(p.name, scope_.vars);
    if (ctx_.import_stack.size() == 1) {
      ctx_.project_name = std::move(name);
      return list(p.body);
    }
    // An imported project starts from the variables alone: settings of the importing file do not
    // reach its targets, and its own assignments do not leak back. The scope is dropped at the
    // end; what lasts are the templates, which carry their own copies.
    TargetScope fresh;
    fresh.vars = scope_.vars;
    // Saved and restored around the body so that a project within a project gives the outer name
    // back to the declarations after it.
    std::optional<std::string> saved = ctx_.imported_project;
    ctx_.imported_project = std::move(name);
    Void r = Evaluator(ctx_, fresh, dir_, file_, allow_).list(p.body);
    ctx_.imported_project = std::move(saved);
    return r;
  }

  [[gnu::noinline]] Void configure_file(const StmtConfigureFile& a) {
    std::optional<std::string> src, dst;
    std::vector<std::pair<std::string, std::string>> vars;
    for (const NamedExpr& arg : a.args) {
      if (arg.first == "src" || arg.first == "dst") {
        auto r = expect_string(arg.second, scope_.vars, file_);
        if (!r) return base::err(std::move(r).error());
        (arg.first == "src" ? src : dst) = resolve_path(dir_, *r);
      } else if (arg.first == "vars") {
        const auto* m = std::get_if<ExprMap>(&arg.second.v);
        if (!m) return fail("file_configure 'vars' must be a map '{ KEY = VAL, ... }'", arg.second.span());
        for (const NamedExpr& kv : m->entries) {
          if (const auto* n = std::get_if<ExprInt>(&kv.second.v)) {
            vars.emplace_back(kv.first, int_to_text(n->value));
            continue;
          }
          // The text reading is tried first and its error dropped; if the flag reading fails as
          // well, that second error is the one reported. A flag becomes "1" or "0" here, unlike in
          // `var`, where it becomes "true" or "false".
          auto s = expect_string(kv.second, scope_.vars, file_);
          if (s) {
            vars.emplace_back(kv.first, std::move(*s));
            continue;
          }
          auto b = expect_bool(kv.second, scope_.vars, file_);
          if (!b) return base::err(std::move(b).error());
          vars.emplace_back(kv.first, *b ? "1" : "0");
        }
      } else {
        return fail(fmt::format("unknown argument '{}' in file_configure(...)", arg.first), a.span);
      }
    }
    if (!src) return fail("file_configure(...) missing 'src' argument", a.span);
    if (!dst) return fail("file_configure(...) missing 'dst' argument", a.span);
    // Added after all arguments have been checked, so a failing call leaves no half-filled action.
    // If src or dst is repeated the last one counts, while vars add up.
    scope_.actions.push_back(ConfigureFile{std::move(*src), std::move(*dst), std::move(vars)});
    return base::ok;
  }

  [[gnu::noinline]] Void copy_files(const StmtCopyFiles& a) {
    CopyFiles c;
    // Flattening is the default for the statement, although the record itself starts with false.
    c.flatten = true;
    bool have_dst = false;
    for (const NamedExpr& arg : a.args) {
      const std::string& n = arg.first;
      if (n == "src" || n == "sources") {
        auto r = expect_path_list(env(), arg.second);
        if (!r) return base::err(std::move(r).error());
        for (const std::string& t : *r) c.sources.push_back(resolve_path(dir_, t));
      } else if (n == "dst" || n == "dst_dir" || n == "from" || n == "base_dir") {
        auto r = expect_string(arg.second, scope_.vars, file_);
        if (!r) return base::err(std::move(r).error());
        if (n == "dst" || n == "dst_dir") {
          c.dst_dir = resolve_path(dir_, *r);
          have_dst = true;
        } else {
          c.base_dir = resolve_path(dir_, *r);
        }
      } else if (n == "flatten") {
        auto r = expect_bool(arg.second, scope_.vars, file_);
        if (!r) return base::err(std::move(r).error());
        c.flatten = *r;
      } else {
        return fail(fmt::format("unknown argument '{}' in files_copy(...)", n), a.span);
      }
    }
    if (!have_dst) return fail("files_copy(...) missing 'dst_dir' argument", a.span);
    scope_.actions.push_back(std::move(c));
    return base::ok;
  }

  [[gnu::noinline]] Void write_file(const StmtWriteFile& a) {
    std::optional<std::string> dst, content;
    for (const NamedExpr& arg : a.args) {
      if (arg.first != "dst" && arg.first != "content")
        return fail(fmt::format("unknown argument '{}' in file_write(...)", arg.first), a.span);
      auto r = expect_string(arg.second, scope_.vars, file_);
      if (!r) return base::err(std::move(r).error());
      if (arg.first == "dst") {
        dst = resolve_path(dir_, *r);
      } else {
        content = std::move(*r);
      }
    }
    if (!dst) return fail("file_write(...) missing 'dst' argument", a.span);
    // Tests for presence, not length: an empty text is valid content.
    if (!content) return fail("file_write(...) missing 'content' argument", a.span);
    scope_.actions.push_back(WriteFile{std::move(*dst), std::move(*content)});
    return base::ok;
  }

  EvalContext& ctx_;
  TargetScope& scope_;
  std::string_view dir_;
  const std::string& file_;
  bool allow_;
};

}  // namespace

base::Result<void, BuildError> eval_build_file(EvalContext& ctx, const StmtList& stmts, TargetScope& scope,
                                               std::string_view dir, const std::string& file, bool allow_targets) {
  return Evaluator(ctx, scope, dir, file, allow_targets).list(stmts);
}

// Decided when the tool is compiled; any host that is neither Windows nor Apple is called "linux".
std::string host_os_name() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

// Platform and configuration come in two spellings: "Release" gives config = "release" and CONFIG
// = "RELEASE".
TargetScope make_root_scope(const GraphOptions& options, std::string_view project_dir) {
  TargetScope s;
  auto set = [&](const char* name, std::string v) { s.vars[name] = BuildValue{std::move(v)}; };
  set("platform", ascii_lower(options.platform));
  set("PLATFORM", ascii_upper(options.platform));
  set("config", ascii_lower(options.config));
  set("CONFIG", ascii_upper(options.config));
  std::string dir = to_slash_path(project_dir);
  // All four begin as the project directory. Imports later change zmk_dir and DIR, while
  // project_dir and ROOT are left at this value by them.
  for (const char* n : {"project_dir", "ROOT", "zmk_dir", "DIR"}) set(n, dir);
  std::string host = host_os_name();
  set("host_os", host);
  set("HOST_OS", host);
  // Comes last so that a define from the options replaces a built-in variable of the same name.
  for (const auto& [name, value] : options.defines) s.vars[name] = BuildValue{value};
  return s;
}

}  // namespace zmk::graph
