#include "zmk/project.hpp"

#include <fmt/format.h>

#include "zmk/graph.hpp"
#include "zmk/paths.hpp"
#include "zmk/prj.hpp"
#include "zmk/text.hpp"

namespace zmk {

bool is_prj_path(std::string_view path) {
  std::string name = graph::file_name(path);
  std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && ascii_iequals(std::string_view(name).substr(dot + 1), "prj");
}

BuildResult<BuildGraph> load_project(const std::shared_ptr<fs::FileSystem>& fs, std::string_view path,
                                     const GraphOptions& options) {
  if (is_prj_path(path)) return prj::import_prj(fs, path, options);
  return graph::load_build_file(fs, path, options);
}

std::vector<std::string> list_target_lines(const BuildGraph& g) {
  std::vector<std::string> out;
  for (const TargetDef& t : g.targets) {
    if (t.name.find('#') != std::string::npos) continue;
    const char* marker = t.default_ ? " (default)" : "";
    if (t.kind == TargetKind::Group) {
      std::string deps;
      for (std::size_t i = 0; i < t.deps.size(); ++i) deps += (i ? ", " : "") + t.deps[i];
      out.push_back(fmt::format("{:<20} {:<12} deps=[{}]{}", t.name, kind_word(t.kind), deps, marker));
    } else {
      out.push_back(
          fmt::format("{:<20} {:<12} -> {}{}", t.name, kind_word(t.kind), graph::to_slash_path(t.output), marker));
    }
  }
  return out;
}

}  // namespace zmk
