// Loading a build file named without a folder, and a build file that
// cannot be read.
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

}  // namespace
