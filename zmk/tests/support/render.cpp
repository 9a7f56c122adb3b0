/*
 * Turns settings, scopes, file actions and whole build graphs into fixed text that tests can
 * compare as strings. The graph and scope renderers build on the settings and action renderers,
 * and all of them append through a small writer that leaves out unset or default values. Because
 * defaults are skipped, a short text means an ordinary record. The order of the calls is the order
 * of the lines, so moving a call or changing a label changes the expected texts.
 */
#include "support/render.hpp"

#include <fmt/format.h>

#include "fs/file_system.hpp"
#include "zmk/paths.hpp"

namespace zmk_test {

namespace {

std::string q(const std::string& s) {
  return fs::debug_str(s);
}

// An empty list gives "[]", and the separator is written before every item but the first.
std::string list(const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + q(v[i]);
  return out + "]";
}

// Holds references only, so the string and the indent must outlive it. Since it appends to the
// caller's own string, its calls can be mixed freely with direct appends to that string.
struct Out {
  std::string& out;
  const std::string& indent;
  void line(const char* name, const std::string& value) { out += indent + name + ": " + value + "\n"; }
  // The caller passes the default, which has to agree with the record's initial value; otherwise
  // fresh records would print the field and records holding the wrong default would hide it.
  void text(const char* name, const std::string& v, const std::string& def) {
    if (v != def) line(name, q(v));
  }
  // Presence decides, not content: an optional that holds an empty string still gets its line.
  void opt(const char* name, const std::optional<std::string>& v) {
    if (v) line(name, q(*v));
  }
  void flag(const char* name, bool v, bool def) {
    if (v != def) line(name, v ? "true" : "false");
  }
  // Keeps three states apart: unset prints nothing, while an explicit false prints "false".
  void tri(const char* name, const std::optional<bool>& v) {
    if (v) line(name, *v ? "true" : "false");
  }
  void texts(const char* name, const std::vector<std::string>& v) {
    if (!v.empty()) line(name, list(v));
  }
};

}  // namespace

// A fresh record renders as an empty string. A field without a call here stays invisible: two
// records that differ only in it give the same text.
std::string render_settings(const zmk::EffectiveSettings& s, const std::string& indent) {
  std::string out;
  Out o{out, indent};
  o.text("cpu", s.cpu, "68000");
  o.opt("fpu", s.fpu);
  o.opt("std_mode", s.std_mode);
  o.opt("dialect", s.dialect);
  o.opt("asm_dialect", s.asm_dialect);
  o.opt("opt", s.opt);
  o.tri("opt_size", s.opt_size);
  o.opt("opt_size_list", s.opt_size_list);
  o.tri("lto", s.lto);
  o.tri("common", s.common);
  o.tri("hosted", s.hosted);
  o.flag("debug", s.debug, false);
  o.flag("vice_labels", s.vice_labels, false);
  o.flag("small_data", s.small_data, false);
  o.flag("short_int", s.short_int, false);
  o.flag("unsigned_char", s.unsigned_char, false);
  // This flag is on in a fresh record, so it appears only when it has been turned off.
  o.flag("fastcall", s.fastcall, true);
  o.tri("frame_pointer", s.frame_pointer);
  o.tri("strict_aliasing", s.strict_aliasing);
  o.opt("soft_float", s.soft_float);
  // Tests for presence, so an explicit size of 0 is printed as well.
  if (s.stack_size) o.line("stack_size", std::to_string(*s.stack_size));
  o.texts("prg_flags", s.prg_flags);
  o.flag("nostartfiles", s.nostartfiles, false);
  o.flag("nodefaultlibs", s.nodefaultlibs, false);
  o.flag("nolibc", s.nolibc, false);
  o.flag("nostdinc", s.nostdinc, false);
  o.flag("strip", s.strip, false);
  o.flag("relocatable", s.relocatable, false);
  o.opt("linker_script", s.linker_script);
  o.opt("map_file", s.map_file);
  o.texts("defines", s.defines);
  o.texts("includes", s.includes);
  o.texts("sys_includes", s.sys_includes);
  o.texts("quote_includes", s.quote_includes);
  o.texts("idirafter_includes", s.idirafter_includes);
  o.texts("force_includes", s.force_includes);
  o.texts("warnings", s.warnings);
  o.texts("cflags", s.cflags);
  o.texts("ppflags", s.ppflags);
  o.texts("asflags", s.asflags);
  o.texts("ldflags", s.ldflags);
  o.texts("arflags", s.arflags);
  o.texts("lib_dirs", s.lib_dirs);
  o.texts("libs", s.libs);
  o.texts("objects", s.objects);
  o.opt("compiler", s.compiler);
  o.opt("archiver", s.archiver);
  o.opt("linker", s.linker);
  return out;
}

std::string render_action(const zmk::FileAction& a) {
  if (const auto* c = std::get_if<zmk::ConfigureFile>(&a)) {
    std::string vars;
    for (const auto& [k, v] : c->vars) vars += (vars.empty() ? "" : ", ") + k + "=" + q(v);
    return fmt::format("ConfigureFile {} -> {} [{}]", q(c->src), q(c->dst), vars);
  }
  // A missing base prints as a bare None, which cannot be confused with a quoted path.
  if (const auto* c = std::get_if<zmk::CopyFiles>(&a))
    return fmt::format("CopyFiles {} -> {} base {} flatten {}", list(c->sources), q(c->dst_dir),
                       c->base_dir ? q(*c->base_dir) : "None", c->flatten);
  // The last alternative is taken without a test. If FileAction gained a fourth kind, std::get
  // would throw std::bad_variant_access here until a branch was added above.
  const auto& w = std::get<zmk::WriteFile>(a);
  return fmt::format("WriteFile {} content {}", q(w.dst), q(w.content));
}

// Settings come first, then what the scope has collected, then its variables. Sources and
// dependencies add an "overrides" part only when they carry some.
std::string render_scope(const zmk::TargetScope& s, const zmk::Variables& base_vars, const std::string& indent) {
  std::string out = render_settings(s.settings, indent);
  Out o{out, indent};
  for (const auto& e : s.sources) {
    std::string ov = e.overrides ? " overrides " + zmk::debug(*e.overrides) : "";
    o.line("source", q(e.path) + " in " + q(e.base_dir) + ov);
  }
  for (const auto& d : s.deps) {
    std::string ov = d.overrides ? " overrides " + zmk::debug(*d.overrides) : "";
    o.line("dep", q(d.name) + " at " + zmk::debug(d.span) + ov);
  }
  for (const auto& a : s.actions) o.line("action", render_action(a));
  for (const auto& f : s.files_stage) o.line("files_stage", list(f.sources) + " -> " + q(f.dst_dir));
  o.texts("glob_dirs", s.glob_dirs);
  o.texts("own_includes", s.own_includes);
  o.texts("export_includes", s.export_includes);
  o.texts("export_defines", s.export_defines);
  o.opt("filename", s.filename);
  o.opt("ext", s.ext);
  o.opt("output_dir", s.output_dir);
  for (const auto& [name, value] : s.vars) {
    auto it = base_vars.find(name);
    // Skips a variable only if the base has the same name with an equal value, so new and changed
    // ones are shown. A base variable that the scope lacks leaves no line.
    if (it != base_vars.end() && it->second == value) continue;
    std::string v = value.is_list() ? list(std::get<std::vector<std::string>>(value.v))
                                    : q(std::get<std::string>(value.v));
    // The temporary label lives until the end of the full expression, so its c_str() stays valid
    // during the call.
    o.line(("var " + name).c_str(), v);
  }
  o.tri("default", s.default_);
  if (s.format) o.line("format", std::string(zmk::name(*s.format)));
  return out;
}

// Targets and their units are printed in the graph's own order, without sorting, so a change in
// evaluation order shows up in the text.
std::string render_graph(const zmk::BuildGraph& g) {
  std::string out = fmt::format("project {} dir {} platform {} config {}\n", g.project_name, q(g.project_dir),
                                g.platform, g.config);
  for (const auto& f : g.build_files) out += "build_file " + q(f) + "\n";
  for (const auto& a : g.actions) out += "action " + render_action(a) + "\n";
  if (!g.glob_dirs.empty()) out += "glob_dirs " + list(g.glob_dirs) + "\n";
  // Indexed by the numeric value of UnitKind, so the words must stay in the order of the
  // enumerators, and a new kind needs a word here or the lookup runs past the end.
  static const char* kUnitKinds[] = {"c", "asm_pp", "asm_raw", "obj", "ar"};
  for (const auto& t : g.targets) {
    out += fmt::format("target {} {} {} -> {} ({}{})\n", std::string(zmk::kind_word(t.kind)), t.name,
                       std::string(zmk::name(t.format)), q(t.output), q(t.filename) + " " + q(t.ext),
                       t.default_ ? ", default" : "");
    // The indent member binds to a temporary string, whose life is extended to that of `o` only
    // because this is aggregate initialisation with braces. Giving Out a constructor would leave
    // the reference dangling.
    Out o{out, "  "};
    // Printed only when the directory is not simply the parent of the output path.
    if (t.output_dir != zmk::graph::parent_path(t.output)) o.line("output_dir", q(t.output_dir));
    o.texts("deps", t.deps);
    o.texts("export_includes", t.export_includes);
    o.texts("export_defines", t.export_defines);
    o.texts("glob_dirs", t.glob_dirs);
    for (const auto& a : t.actions) o.line("action", render_action(a));
    for (const auto& f : t.files_stage) o.line("files_stage", list(f.sources) + " -> " + q(f.dst_dir));
    out += render_settings(t.settings, "  ");
    for (const auto& u : t.units) {
      out += fmt::format("  unit {} {}\n", kUnitKinds[static_cast<int>(u.kind)], q(u.path));
      // Units that share the target's settings stay on one line. When they differ, the deeper
      // block lists what differs from a fresh record, not from the target, so a value the unit
      // resets to its default shows up by its absence. Each unit must have settings, as they are
      // dereferenced without a test.
      if (!(*u.settings == t.settings)) out += render_settings(*u.settings, "    ");
    }
  }
  return out;
}

}  // namespace zmk_test
