// lib::run on inputs a careless build hands it: a source that starts with a
// UTF-8 byte-order mark compiles as GCC compiles it, an include that names
// a directory is refused for what it is, and a linker error names the
// object it is about.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "env/environment.hpp"
#include "fs/mem_fs.hpp"
#include "lib/run.hpp"

namespace cc::lib {
namespace {

// The tests call the driver's run function in process on a small in-memory workspace and check its
// exit code and the text it writes to standard error. One helper lays out the workspace, another
// builds the options, and a third runs the driver with standard error captured.
constexpr const char* kDir = "/home/user/workspace";

// The mock environment keeps the host's variables out of the run. The capture must start before
// the run and be fetched after it, since fetching also ends it.
std::pair<int, std::string> run_in(const std::shared_ptr<fs::MemFs>& fs, const DriverOptions& opts) {
  auto env = std::make_shared<env::MockEnvironment>();
  DriverContext ctx{std::vector<std::uint8_t>{}, fs, env, nullptr};
  testing::internal::CaptureStderr();
  const int code = lib::run(opts, ctx);
  return {code, testing::internal::GetCapturedStderr()};
}

// Making "headers" also makes the workspace directory above it, which the writes need. The empty
// directory is itself the target of the include that must be refused.
std::shared_ptr<fs::MemFs> workspace(const std::vector<std::pair<std::string, std::string>>& files) {
  auto fs = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  (void)fs->create_dir_all(std::string(kDir) + "/headers");
  for (const auto& [name, text] : files)
    (void)fs->write(std::string(kDir) + "/" + name,
                    std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return fs;
}

DriverOptions syntax_only(const std::string& name) {
  DriverOptions o;
  o.syntax_only = true;
  o.inputs = {std::string(kDir) + "/" + name};
  return o;
}

TEST(BadInput, AByteOrderMarkIsSkippedInASourceAndAnInclude) {
  // Both files start with the mark's three bytes EF BB BF. Y comes from the header, so the
  // initialiser compiles only when the directives after both marks are recognised.
  auto fs = workspace({{"s.c", "\xEF\xBB\xBF#include \"/home/user/workspace/h.h\"\nint x = Y;\n"}, {"h.h", "\xEF\xBB\xBF#define Y 1\n"}});
  const auto [code, err] = run_in(fs, syntax_only("s.c"));
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(err, "");
}

TEST(BadInput, AnIncludeThatIsNoRegularFileIsRefused) {
  auto fs = workspace({{"s.c", "#include \"/home/user/workspace/headers\"\nint x;\n"}});
  const auto [code, err] = run_in(fs, syntax_only("s.c"));
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("cannot read include \"/home/user/workspace/headers\": not a regular file"),
            std::string::npos)
      << err;
}

TEST(BadInput, ALinkErrorNamesTheObject) {
  std::string bad(60, '\0');
  // The literal is split after "\x7f" because a hex escape takes in every hex digit that follows,
  // and "E" is one. These are the ELF magic and the class and data bytes for 32-bit big-endian;
  // the rest stays zero, so the section header entry size reads as 0 and is refused.
  bad.replace(0, 6, "\x7f" "ELF\x01\x02");
  auto fs = workspace({{"bad.o", bad}});
  DriverOptions o;
  o.nostdlib = true;
  o.inputs = {std::string(kDir) + "/bad.o"};
  o.output = std::string(kDir) + "/prog.tos";
  const auto [code, err] = run_in(fs, o);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "da-zo: link error: /home/user/workspace/bad.o: ELF section header entry too small\n");
  // A failed link must leave no program behind.
  EXPECT_FALSE(fs->exists(std::string(kDir) + "/prog.tos"));
}

}  // namespace
}  // namespace cc::lib
