// Loading a build file named without a folder, a build file that cannot be
// read, and units sharing their target's settings.
#include <gtest/gtest.h>

#include <memory>

#include "fs/mem_fs.hpp"
#include "zmk/graph.hpp"

namespace {

TEST(Graph, BareFileNameHasAnEmptyProjectDirectory) {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  (void)mem->create_dir_all("/w");
  ASSERT_TRUE(mem->set_current_dir("/w").ok());
  const std::string text = "executable app { defines = [\"D=${project_dir}|${ROOT}|${zmk_dir}|${DIR}\"] }\n";
  (void)mem->write("/w/build.zmk", std::span<const std::uint8_t>(
                                       reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  auto g = zmk::graph::load_build_file(mem, "build.zmk", zmk::GraphOptions{});
  ASSERT_TRUE(g.ok()) << g.error().display();
  EXPECT_EQ(g->project_dir, "");
  EXPECT_EQ(g->project_name, "build");
  ASSERT_EQ(g->targets.size(), 1u);
  EXPECT_EQ(g->targets[0].settings.defines, std::vector<std::string>{"D=|||"});
  EXPECT_EQ(g->targets[0].output, "APP.PRG");
}

TEST(Graph, UnreadableBuildFile) {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  auto g = zmk::graph::load_build_file(mem, "/nowhere/./build.zmk", zmk::GraphOptions{});
  ASSERT_FALSE(g.ok());
  EXPECT_FALSE(g.error().pos.has_value());
  EXPECT_FALSE(g.error().file.has_value());
  EXPECT_EQ(g.error().message.substr(0, 37), "failed to read '/nowhere/build.zmk': ");
}

// A project's units without settings of their own hold one record of
// their target's settings, also after a dependency's exported include
// directory is added to them; a unit with its own settings keeps them.
TEST(Graph, UnitsShareTheirTargetsSettings) {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  (void)mem->create_dir_all("/w");
  const std::string text =
      "library lib { export_includes = [\"inc\"] sources = [\"l1.c\", \"l2.c\"] }\n"
      "executable app { deps = [lib] sources = [\"a.c\", \"b.c\" { defines += [\"ONLY\"] }, \"c.c\"] }\n";
  (void)mem->write("/w/build.zmk", std::span<const std::uint8_t>(
                                       reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  auto g = zmk::graph::load_build_file(mem, "/w/build.zmk", zmk::GraphOptions{});
  ASSERT_TRUE(g.ok()) << g.error().display();
  ASSERT_EQ(g->targets.size(), 2u);
  const auto& lib = g->targets[0].units;
  const auto& app = g->targets[1].units;
  ASSERT_EQ(lib.size(), 2u);
  ASSERT_EQ(app.size(), 3u);
  EXPECT_EQ(lib[0].settings.get(), lib[1].settings.get());
  EXPECT_EQ(app[0].settings.get(), app[2].settings.get());
  EXPECT_NE(app[0].settings.get(), app[1].settings.get());
  for (const auto& u : app) EXPECT_EQ(u.settings->includes, std::vector<std::string>{"/w/inc"}) << u.path;
  EXPECT_EQ(app[1].settings->defines, std::vector<std::string>{"ONLY"});
  EXPECT_TRUE(app[0].settings->defines.empty());
}

}  // namespace
