// Tests of RealEnvironment against the test process's own environment:
// variables (also one that is not UTF-8), the executable and working
// directory, and the XDG and HOME rules for the user's directories.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "env/environment.hpp"

namespace {

using env::EnvErrorKind;
using env::RealEnvironment;

// Sets or unsets a variable for one test and puts the old value back.
class ScopedVar {
 public:
  // A null value unsets the variable for the scope, while "" sets it to empty, which the tests
  // treat as a different state.
  ScopedVar(const char* name, const char* value) : name_(name) {
    // The old text is copied before the change, because setenv or unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVar() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty when the variable was not set before, so the destructor unsets it rather than leaving it
  // as an empty string.
  std::optional<std::string> old_;
};

TEST(RealEnvironment, Identity) {
  const RealEnvironment e;
  EXPECT_TRUE(e.is_real());
  EXPECT_EQ(e.os(), "linux");
#if defined(__x86_64__)
  EXPECT_EQ(e.arch(), "x64");
#endif
}

TEST(RealEnvironment, Variables) {
  const RealEnvironment e;
  // The value holds an equals sign and a two-byte UTF-8 character, so a listing that splits
  // entries must cut at the first '=' only.
  ScopedVar set("KZ_ENV_TEST_SET", "v=1 \xC3\xBC");
  ScopedVar empty("KZ_ENV_TEST_EMPTY", "");
  ScopedVar absent("KZ_ENV_TEST_ABSENT", nullptr);

  EXPECT_EQ(e.var("KZ_ENV_TEST_SET").value(), "v=1 \xC3\xBC");
  EXPECT_EQ(e.var_opt("KZ_ENV_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_TRUE(e.is_set("KZ_ENV_TEST_EMPTY"));

  auto missing = e.var("KZ_ENV_TEST_ABSENT");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, EnvErrorKind::NotFound);
  EXPECT_EQ(missing.error().text(), "environment variable not found: KZ_ENV_TEST_ABSENT");
  EXPECT_FALSE(e.is_set("KZ_ENV_TEST_ABSENT"));
  EXPECT_EQ(e.var_opt("KZ_ENV_TEST_ABSENT"), std::nullopt);

  // Names the host cannot hold are simply absent.
  for (const char* name : {"", "A=B", "=X"}) {
    EXPECT_FALSE(e.is_set(name)) << name;
    EXPECT_EQ(e.var(name).error().kind, EnvErrorKind::NotFound) << name;
  }
  // The length 17 counts the 15 letters of the name, the NUL and the X. A lookup that stopped at
  // the NUL would find the variable set above.
  EXPECT_FALSE(e.is_set(std::string_view("KZ_ENV_TEST_SET\0X", 17)));

  // Counting the matches catches both a missing entry and a duplicate one.
  int seen = 0;
  for (const auto& [name, value] : e.vars()) {
    if (name == "KZ_ENV_TEST_SET") {
      EXPECT_EQ(value, "v=1 \xC3\xBC");
      ++seen;
    }
    EXPECT_NE(name, "KZ_ENV_TEST_ABSENT");
  }
  EXPECT_EQ(seen, 1);
}

TEST(RealEnvironment, ValueThatIsNotUnicode) {
  const RealEnvironment e;
  ScopedVar bad("KZ_ENV_TEST_BAD", "a\xFF\xFE");
  EXPECT_TRUE(e.is_set("KZ_ENV_TEST_BAD"));
  // The optional form cannot tell bad text from absence, although is_set reports the variable as
  // present; only var gives the reason.
  EXPECT_EQ(e.var_opt("KZ_ENV_TEST_BAD"), std::nullopt);
  auto v = e.var("KZ_ENV_TEST_BAD");
  ASSERT_FALSE(v);
  // Each of the two bad bytes becomes its own U+FFFD, EF BF BD, after the intact "a".
  EXPECT_EQ(v.error().kind, EnvErrorKind::InvalidUnicode);
  EXPECT_EQ(v.error().text(),
            "environment variable 'KZ_ENV_TEST_BAD' contains invalid unicode: "
            "a\xEF\xBF\xBD\xEF\xBF\xBD");
  for (const auto& [name, value] : e.vars()) EXPECT_NE(name, "KZ_ENV_TEST_BAD");
}

TEST(RealEnvironment, ExecutableAndWorkingDirectory) {
  const RealEnvironment e;
  auto exe = e.current_exe();
  ASSERT_TRUE(exe) << exe.error().text();
  // Tied to the name of the test binary: renaming that target breaks this check.
  EXPECT_EQ(std::filesystem::path(*exe).filename(), "env_tests");
  auto dir = e.current_dir();
  ASSERT_TRUE(dir) << dir.error().text();
  EXPECT_EQ(*dir, std::filesystem::current_path().string());
}

TEST(RealEnvironment, WorkingDirectoryThatIsGone) {
  const RealEnvironment e;
  // Taken first, since the working directory can no longer be named once it is removed.
  const auto before = std::filesystem::current_path();
  const auto gone =
      std::filesystem::temp_directory_path() / ("kz-env-gone-" + std::to_string(::getpid()));
  std::filesystem::create_directory(gone);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  std::filesystem::remove(gone);
  // The result is only stored here. The process returns to its old directory before any check of
  // it, as a failing ASSERT leaves the test at once and later tests would run in a removed
  // directory.
  auto dir = e.current_dir();
  ASSERT_EQ(::chdir(before.c_str()), 0);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind, EnvErrorKind::CurrentDir);
  EXPECT_EQ(dir.error().text(),
            "failed to determine current working directory: No such file or directory (os error "
            "2)");
}

TEST(RealEnvironment, UserDirectories) {
  const RealEnvironment e;
  // A null variable is unset for the case; the last three fields are the expected results.
  struct Case {
    const char* home;
    const char* xdg_config;
    const char* xdg_data;
    std::optional<std::string> config, data, home_dir;
  } cases[] = {
      {"/home/u", nullptr, nullptr, "/home/u/.config", "/home/u/.local/share", "/home/u"},
      {"/home/u/", nullptr, nullptr, "/home/u/.config", "/home/u/.local/share", "/home/u/"},
      {"/home/u", "/xdg/conf", "/xdg/data", "/xdg/conf", "/xdg/data", "/home/u"},
      // Relative and empty XDG values do not count.
      {"/home/u", "rel/conf", "", "/home/u/.config", "/home/u/.local/share", "/home/u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    // These three are restored at the end of each pass, so no case sees another's values.
    ScopedVar home("HOME", c.home);
    ScopedVar conf("XDG_CONFIG_HOME", c.xdg_config);
    ScopedVar data("XDG_DATA_HOME", c.xdg_data);
    EXPECT_EQ(e.config_dir(), c.config);
    EXPECT_EQ(e.data_dir(), c.data);
    // HOME comes back as written: "/home/u/" keeps its slash here, yet joins to "/home/u/.config"
    // without doubling it.
    EXPECT_EQ(e.home_dir(), c.home_dir);
  }
  // Without HOME the password database answers.
  ScopedVar home("HOME", nullptr);
  auto h = e.home_dir();
  // The user may have no entry there, so no result is accepted too; only an empty path fails.
  if (h) {
    EXPECT_FALSE(h->empty());
  }
}

}  // namespace
