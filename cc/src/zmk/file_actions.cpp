/*
 * Turns the file actions and staging entries of a build graph into files on disk. run_file_actions
 * and stage_files read the sources and hand the finished bytes to write_if_changed, the one place
 * where contents are written. Templates first pass through configure_text, which works line by
 * line and leaves the placeholders to substitute_vars. Nothing is kept between calls, and the
 * first failure ends a call with the files already written left in place.
 */
#include "zmk/file_actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "zmk/cas/stat_index.hpp"
#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace cc::actions {
namespace {

// The span points into the text and owns nothing, so the text must outlive it; a temporary passed
// within a call's arguments lives until that call returns.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Status fail(std::string message) { return base::err(zmk::BuildError(std::move(message))); }

// The words of a text, split at white space.
std::vector<std::string_view> split_words(std::string_view t) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < t.size()) {
    if (const std::size_t n = zmk::leading_space_length(t.substr(i)); n > 0) {
      i += n;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && zmk::leading_space_length(t.substr(i)) == 0) ++i;
    words.push_back(t.substr(start, i - start));
  }
  return words;
}

// Empty, "0" and "false" in upper or lower case turn a name off; other values turn it on, "no" and
// "00" included.
bool enables(const std::string& value) { return !value.empty() && value != "0" && !zmk::ascii_iequals(value, "false"); }

// With WIDTH=320, "#cmakedefine WIDTH" gives "#define WIDTH 320" and "#cmakedefine WIDTH
// (@WIDTH@+1)" gives "#define WIDTH (320+1)"; with WIDTH=0 or no such variable both give the
// #undef comment.
std::string configured_line(std::string_view line, const ConfigureVars& vars) {
  constexpr std::string_view kDirective = "#cmakedefine";
  const std::string_view t = zmk::trim(line);
  if (!t.starts_with(kDirective)) return substitute_vars(line, vars);
  const std::vector<std::string_view> words = split_words(t.substr(kDirective.size()));
  if (words.empty()) return substitute_vars(line, vars);
  // The split words carry no line ending, so it is taken from the untrimmed line: CRLF stays CRLF,
  // and a last line without a newline gains none.
  const std::string_view ending = line.ends_with("\r\n") ? "\r\n" : line.ends_with("\n") ? "\n" : "";
  const std::string_view name = words.front();
  const auto var = vars.find(name);
  if (var == vars.end() || !enables(var->second)) return fmt::format("/* #undef {} */{}", name, ending);
  if (words.size() == 1) return fmt::format("#define {} {}{}", name, var->second, ending);
  std::string rest;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (i > 1) rest += ' ';
    rest += words[i];
  }
  return fmt::format("#define {} {}{}", name, substitute_vars(rest, vars), ending);
}

}  // namespace

// A file that cannot be read, for whatever reason, counts as different and goes on to the write,
// whose own failure is the one reported.
Status write_if_changed(fs::FileSystem& fs, const std::string& path, std::span<const std::uint8_t> bytes) {
  if (auto old = fs.read(path); old && std::ranges::equal(*old, bytes)) return base::ok;
  if (const std::string parent = zmk::graph::parent_path(path); !parent.empty()) {
    if (auto made = fs.create_dir_all(parent); !made)
      return fail(fmt::format("failed to create directory '{}': {}", parent, made.error().text()));
  }
  // Through a temporary beside the file and a rename: a full disk or an
  // interrupted build leaves the old file or the new one, never a mixture.
  if (auto written = cas::write_file_atomic(fs, path, bytes); !written)
    return fail(fmt::format("failed to write '{}': {}", path, written.error().text()));
  return base::ok;
}

std::string substitute_vars(std::string_view text, const ConfigureVars& vars) {
  if (vars.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // "@NAME@" or "${NAME}" starting here, when NAME is a variable.
    std::size_t name_at = std::string_view::npos;
    char close = 0;
    if (text[i] == '@') {
      name_at = i + 1;
      close = '@';
    } else if (text.substr(i).starts_with("${")) {
      name_at = i + 2;
      close = '}';
    }
    if (name_at != std::string_view::npos) {
      const std::size_t end = text.find(close, name_at);
      if (end != std::string_view::npos) {
        // An unknown name costs only its opening mark: that character is copied and the scan goes
        // on behind it, so a closing "@" can open the next name. With X=1, "@b@X@" becomes "@b1".
        if (const auto var = vars.find(text.substr(name_at, end - name_at)); var != vars.end()) {
          out += var->second;
          i = end + 1;
          continue;
        }
      }
    }
    out += text[i++];
  }
  return out;
}

// Each piece keeps its newline. Substitution sees one line at a time, so a placeholder whose marks
// stand on two lines is left as it is.
std::string configure_text(std::string_view text, const ConfigureVars& vars) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    out += configured_line(text.substr(start, end - start), vars);
    start = end;
  }
  return out;
}

Status run_file_actions(fs::FileSystem& fs, const zmk::FileAction& action) {
  if (const auto* c = std::get_if<zmk::ConfigureFile>(&action)) {
    auto text = fs.read_to_string(c->src);
    if (!text)
      return fail(fmt::format("file_configure: failed to read template '{}': {}", c->src, text.error().text()));
    ConfigureVars vars;
    for (const auto& [name, value] : c->vars) vars.insert_or_assign(name, value);
    return write_if_changed(fs, c->dst, bytes_of(configure_text(*text, vars)));
  }
  if (const auto* w = std::get_if<zmk::WriteFile>(&action)) return write_if_changed(fs, w->dst, bytes_of(w->content));
  const auto& copy = std::get<zmk::CopyFiles>(action);
  // Created before the loop, so the directory exists even when the action lists no sources.
  if (auto made = fs.create_dir_all(copy.dst_dir); !made)
    return fail(fmt::format("files_copy: failed to create destination directory '{}': {}", copy.dst_dir,
                            made.error().text()));
  for (const std::string& source : copy.sources) {
    auto bytes = fs.read(source);
    if (!bytes) return fail(fmt::format("files_copy: failed to read '{}': {}", source, bytes.error().text()));
    const std::optional<std::string> rel = zmk::copy_destination(copy, source);
    if (!rel) return fail(fmt::format("files_copy: source '{}' has no filename", source));
    const std::string dst = zmk::graph::join_path(copy.dst_dir, *rel);
    // The relative name may hold directories of its own. write_if_changed would create them too,
    // but a failure here is reported as one of files_copy.
    if (const std::string parent = zmk::graph::parent_path(dst); !parent.empty()) {
      if (auto made_parent = fs.create_dir_all(parent); !made_parent)
        return fail(fmt::format("files_copy: failed to create directory '{}': {}", parent, made_parent.error().text()));
    }
    if (auto written = write_if_changed(fs, dst, *bytes); !written) return written;
  }
  return base::ok;
}

// Unlike a copy, staging keeps only the file name of a source: "a/x.prg" and "b/x.prg" both go to
// "x.prg" in the destination, and the later one stays.
Status stage_files(fs::FileSystem& fs, const zmk::StageEntry& entry) {
  if (auto made = fs.create_dir_all(entry.dst_dir); !made)
    return fail(fmt::format("files_stage: failed to create directory '{}': {}", entry.dst_dir, made.error().text()));
  for (const std::string& source : entry.sources) {
    auto bytes = fs.read(source);
    if (!bytes) return fail(fmt::format("files_stage: failed to read '{}': {}", source, bytes.error().text()));
    const std::string name = zmk::graph::file_name(source);
    if (name.empty()) return fail(fmt::format("files_stage: source '{}' has no file name", source));
    if (auto written = write_if_changed(fs, zmk::graph::join_path(entry.dst_dir, name), *bytes); !written)
      return written;
  }
  return base::ok;
}

}  // namespace cc::actions
