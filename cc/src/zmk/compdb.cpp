// The compilation database and the editor files beside it. The entries are
// the commands the build runs, as a GCC toolchain's database holds them;
// what clangd needs on top of them (it knows neither da-zo's options nor
// where its headers are) goes into the .clangd file, so other readers of
// the database see only the real commands.
#include "zmk/compdb.hpp"

#include <fmt/format.h>

#include <span>

#include "fs/output.hpp"
#include "lib/run.hpp"
#include "zmk/file_actions.hpp"
#include "zmk/graph.hpp"
#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace cc::actions {

namespace {

bool is_atari(const zmk::BuildGraph& graph) { return zmk::platform_matches(graph.platform, "atari"); }

// Builds the command in the order program, -c, options, assembler options, source. The source
// comes last, in the same spelling as the entry's "file" field.
std::vector<std::string> unit_arguments(const zmk::BuildUnit& unit, bool atari, const std::string& file) {
  std::vector<std::string> args;
  args.push_back(atari ? "da-zo" : unit.settings->compiler.value_or("cc"));
  args.emplace_back("-c");
  const auto options = atari ? zmk::graph::render_compdb_arguments(*unit.settings)
                             : zmk::graph::render_settings_options(*unit.settings);
  args.insert(args.end(), options.begin(), options.end());
  // On the Atari platform the assembler's settings are added here, for assembly units only. For
  // other platforms the line holds just what render_settings_options gives.
  if (atari && (unit.kind == zmk::UnitKind::AsmPp || unit.kind == zmk::UnitKind::Asm)) {
    if (unit.settings->asm_dialect) {
      // A dialect of blanks alone counts as unset, so no bare "--dialect=" is written; " motorola
      // " becomes "--dialect=motorola".
      const std::string_view dialect = zmk::trim(*unit.settings->asm_dialect);
      if (!dialect.empty()) args.push_back("--dialect=" + std::string(dialect));
    }
    args.insert(args.end(), unit.settings->asflags.begin(), unit.settings->asflags.end());
  }
  args.push_back(file);
  return args;
}

std::string quoted(std::string_view text) { return "\"" + json_escape(text) + "\""; }

// The macros da-zo defines for its target that clang's m68k target does
// not (the CPU's own ones come with the -m options of the entries).
constexpr std::string_view kTargetMacros[] = {"-D__kz_cc__", "-D__TOS__", "-D__atari__", "-D__atarist__"};
// The options of the entries that only da-zo knows (the floating-point
// unit ones included, which clang's m68k target takes from the CPU), as
// clangd's patterns.
constexpr std::string_view kDazoOnly[] = {"-mfastcall",        "--abi=*",       "-mshort",        "-msmall-data",
                                          "-mfast-soft-float", "--dialect=*",   "--opt-size-list=*", "--flags=*",
                                          "-gvice-labels",     "--hosted",      "-m68881",        "-m68882",
                                          "-mfpu=*"};

}  // namespace

std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
          out += c;
    }
  }
  return out;
}

std::string write_compile_commands(const zmk::BuildGraph& graph) {
  // Only escaped, not quoted: the entry's format string supplies the quotes for this field, while
  // the file and the arguments arrive with theirs.
  const std::string directory = json_escape(zmk::graph::to_slash_path(graph.project_dir));
  const bool atari = is_atari(graph);
  std::vector<std::string> entries;
  for (const zmk::TargetDef& target : graph.targets) {
    if (target.name.find('#') != std::string::npos) continue;
    for (const zmk::BuildUnit& unit : target.units) {
      const std::string file = zmk::graph::to_slash_path(unit.path);
      std::string args;
      for (const std::string& a : unit_arguments(unit, atari, file)) {
        if (!args.empty()) args += ", ";
        args += actions::quoted(a);
      }
      entries.push_back(fmt::format("  {{\n    \"directory\": \"{}\",\n    \"file\": {},\n    \"arguments\": [{}]\n  }}",
                                    directory, actions::quoted(file), args));
    }
  }
  std::string out = "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The comma goes before each entry but the first, since JSON allows none after the last. With
    // no entries the text is "[", an empty line and "]", which is still a valid empty array.
    if (i > 0) out += ",\n";
    out += entries[i];
  }
  out += "\n]\n";
  return out;
}

std::string clangd_flags(std::string_view headers_dir) {
  std::string out = "CompileFlags:\n  Add:\n";
  // JSON's escapes are also valid in YAML's double-quoted strings, so the same quoting serves
  // here. It also keeps characters such as "*" and ":" from being read as YAML syntax.
  const auto item = [&out](std::string_view text) { out += "    - " + actions::quoted(text) + "\n"; };
  item("--target=m68k-unknown-elf");
  item("-nostdinc");
  // The option and its directory are two arguments and so two items; nothing may come between
  // them.
  item("-isystem");
  item(zmk::graph::to_slash_path(headers_dir));
  for (const std::string_view m : kTargetMacros) item(m);
  out += "  Remove:\n";
  for (const std::string_view o : kDazoOnly) item(o);
  return out;
}

// Works in the order database, headers, .clangd, and a failure leaves the earlier steps' files in
// place. A .clangd of the user's own is no failure: its note comes back as a successful result,
// while an empty optional means there is nothing to tell.
base::Result<std::optional<std::string>, zmk::BuildError> write_compdb_files(fs::FileSystem& fs,
                                                                               const zmk::BuildGraph& graph,
                                                                               const std::string& path,
                                                                               const std::string& headers_dir) {
  // A bare file name has no parent, so there is no directory to create, and the .clangd is then
  // named relative to the current directory. For build/compile_commands.json it is build/.clangd.
  const std::string parent = zmk::graph::parent_path(path);
  if (!parent.empty())
    if (auto made = fs.create_dir_all(parent); !made.ok())
      return base::err(zmk::BuildError(fmt::format("failed to create directory '{}': {}", parent, made.error().text())));
  if (auto written = fs::replace_file(fs, path, std::string_view(write_compile_commands(graph))); !written.ok())
    return base::err(
        zmk::BuildError(fmt::format("failed to write compilation database '{}': {}", path, written.error().text())));
  if (!is_atari(graph)) return std::optional<std::string>();

  // The export comes before the look at the .clangd, so the headers are in place even when the
  // user's file is kept and the note tells them which lines to add.
  if (auto exported = lib::main_emit_headers(headers_dir, fs); !exported.ok())
    return base::err(zmk::BuildError(fmt::format("cannot export the built-in headers: {}", exported.error())));
  const std::string clangd = parent.empty() ? std::string(".clangd") : zmk::graph::join_path(parent, ".clangd");
  const std::string flags = clangd_flags(headers_dir);
  if (fs.exists(clangd)) {
    auto text = fs.read_to_string(clangd);
    // The mark must be the whole first line: the file either ends right after it or goes on with a
    // newline, and a longer line that merely starts with it is the user's. The size test also
    // guards the index behind it. A file that exists but cannot be read counts as the user's too
    // and is kept.
    const bool ours = text.ok() && text->starts_with(kClangdMark) &&
                      (text->size() == kClangdMark.size() || (*text)[kClangdMark.size()] == '\n');
    if (!ours)
      return std::optional<std::string>(
          fmt::format("{} is not da-zo's and stays as it is; for clangd to read the units as da-zo "
                      "compiles them, it needs these lines:\n{}",
                      clangd, flags));
  }
  // The mark goes first so that the next run recognises the file and may rewrite it.
  const std::string text = std::string(kClangdMark) + "\n" + flags;
  if (auto written = write_if_changed(
          fs, clangd, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      !written)
    return base::err(written.error());
  return std::optional<std::string>();
}

}  // namespace cc::actions
