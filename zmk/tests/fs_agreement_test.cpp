// The same project, a main build file importing two in subdirectories with
// globs in each, evaluates to the same source lists on the in-memory file
// system and on the host's.
#include <gtest/gtest.h>

#include <memory>

#include "fs/mem_fs.hpp"
#include "fs/real_fs.hpp"
#include "support/render.hpp"
#include "zmk/eval.hpp"
#include "zmk/parser.hpp"
#include "zmk/paths.hpp"

namespace {

// Paths are relative to the project folder. Two entries must stay out of the source lists:
// lib/gen/skip.c through the exclude, and app/start.S because "*.s" matches case exactly.
const std::pair<const char*, const char*> kTree[] = {
    {"build.zmk",
     "import \"lib/build.zmk\"\nimport \"app/build.zmk\"\nsources = glob(\"*.c\")\nexecutable top { }\n"},
    {"main.c", "int main(void){return 0;}\n"},
    {"z.c", ""},
    {"lib/build.zmk", "library util { sources = glob(\"**/*.c\", exclude = \"gen/**\") }\n"},
    {"lib/a.c", ""},
    {"lib/deep/b.c", ""},
    {"lib/deep/er/c.c", ""},
    {"lib/gen/skip.c", ""},
    {"app/build.zmk", "executable game { sources = glob(\"{src,more}/*.c\", \"*.s\") deps = [util] }\n"},
    {"app/src/m.c", ""},
    {"app/src/n.c", ""},
    {"app/more/o.c", ""},
    {"app/start.s", ""},
    {"app/start.S", ""},
};

// The evaluated project as text, paths relative to the project directory.
std::string evaluate(const std::shared_ptr<fs::FileSystem>& fsys, const std::string& dir) {
  const std::string file = zmk::graph::join_path(dir, "build.zmk");
  auto text = fsys->read_to_string(file);
  // Failures come back as text, so the comparisons in the test show them.
  if (!text) return "unreadable";
  auto stmts = zmk::parser::parse_build_file(*text);
  if (!stmts) return stmts.error().display();
  auto options = std::make_shared<zmk::GraphOptions>();
  zmk::EvalContext ctx;
  ctx.project_dir = dir;
  ctx.imported_files = {file};
  ctx.import_stack = {file};
  ctx.fs = fsys;
  ctx.options = options;
  zmk::TargetScope root = zmk::graph::make_root_scope(*options, dir);
  auto r = zmk::graph::eval_build_file(ctx, *stmts, root, dir, file, true);
  if (!r) return r.error().display();
  std::string out;
  for (const auto& t : ctx.templates) {
    out += t.name + "\n";
    zmk::TargetScope scope = t.scope;
    // The first pass only collects the targets; their bodies run here, each in its own declaring
    // folder, so the glob in lib/build.zmk starts at /lib. The scope is a copy, which leaves the
    // template as it was. The empty body of top still lists main.c and z.c, since the root scope's
    // sources are already in its template.
    auto body = zmk::graph::eval_build_file(ctx, t.body, scope, t.decl_dir, t.file, false);
    if (!body) return body.error().display();
    // Sources are the lists of interest; both trees must also record the
    // same directories.
    for (const auto& s : scope.sources) out += "  " + s.path.substr(dir.size()) + "\n";
    // Cutting off dir leaves "/lib" for a subfolder and nothing for the project folder itself,
    // hence the bare "dir " line expected for top.
    for (const auto& g : scope.glob_dirs) out += "  dir " + g.substr(dir.size()) + "\n";
  }
  return out;
}

void write_tree(fs::FileSystem& f, const std::string& dir) {
  for (const auto& [path, text] : kTree) {
    std::string full = zmk::graph::join_path(dir, path);
    // Runs once per file, so it must also succeed for a folder that an earlier entry created. A
    // failed assertion leaves only this function, not the calling test.
    ASSERT_TRUE(f.create_dir_all(zmk::graph::parent_path(full)).ok()) << full;
    ASSERT_TRUE(f.write(full, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text),
                                                            std::strlen(text)))
                    .ok());
  }
}

TEST(FsAgreement, MemFsAndHostGiveTheSameSources) {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  write_tree(*mem, "/work/proj");
  std::string on_mem = evaluate(mem, "/work/proj");

  auto real = std::make_shared<fs::RealFs>();
  auto tmp = real->create_temp_dir(fs::TempSpec{"zmk-agree-", "", std::nullopt});
  ASSERT_TRUE(tmp.ok());
  // evaluate strips dir by length, so it must have the same normalised form as the paths that
  // evaluation returns.
  std::string dir = zmk::graph::normalize_path(tmp->path());
  write_tree(*real, dir);
  std::string on_disk = evaluate(real, dir);

  EXPECT_EQ(on_mem, on_disk);
  // Agreement alone would also hold if both runs gave the same error text, so the exact result is
  // checked too. Targets of imported files come first, in import order.
  EXPECT_EQ(on_mem,
            "util\n  /lib/a.c\n  /lib/deep/b.c\n  /lib/deep/er/c.c\n  dir /lib\n  dir /lib/gen\n  dir /lib/deep\n"
            "  dir /lib/deep/er\n"
            "game\n  /app/more/o.c\n  /app/src/m.c\n  /app/src/n.c\n  /app/start.s\n  dir /app/src\n"
            "  dir /app/more\n  dir /app\n"
            "top\n  /main.c\n  /z.c\n  dir \n");
}

}  // namespace
