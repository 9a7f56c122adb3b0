// Tests of MockEnvironment: the five profiles, the variable map and its
// order, the changes through shared handles, and the error texts a caller
// shows when the mock lacks a path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "env/environment.hpp"

namespace {

using env::EnvErrorKind;
using env::MockEnvironment;

// One row of the table: a mock and the answers expected from it. An expected path of none stands
// for a missing directory or a failed `current_exe` or `current_dir`.
struct Profile {
  const char* name;
  MockEnvironment mock;
  std::optional<std::string> exe, dir, config, data, home;
  const char* os;
  const char* arch;
};

TEST(MockEnvironment, Profiles) {
  // The first two rows expect the same values, which pins the free function and the default
  // constructor to one profile.
  const Profile profiles[] = {
      {"linux", env::new_mock_environment(), "/usr/local/bin/ri-dure", "/home/user/workspace",
       "/home/user/.config", "/home/user/.local/share", "/home/user", "linux", "x64"},
      {"default", MockEnvironment(), "/usr/local/bin/ri-dure", "/home/user/workspace",
       "/home/user/.config", "/home/user/.local/share", "/home/user", "linux", "x64"},
      {"windows", MockEnvironment::windows(), "C:\\Program Files\\ri-dure\\ri-dure.exe",
       "C:\\Users\\user\\workspace", "C:\\Users\\user\\AppData\\Roaming",
       "C:\\Users\\user\\AppData\\Roaming", "C:\\Users\\user", "windows", "x64"},
      {"macos", MockEnvironment::macos(), "/Applications/ri-dure.app/Contents/MacOS/ri-dure",
       "/Users/user/workspace", "/Users/user/Library/Application Support",
       "/Users/user/Library/Application Support", "/Users/user", "macos", "arm64"},
      {"empty", MockEnvironment::empty(), {}, {}, {}, {}, {}, "linux", "x64"},
  };
  for (const Profile& p : profiles) {
    SCOPED_TRACE(p.name);
    // Calls go through the base class, so the virtual overrides are what is tested.
    const env::Environment& e = p.mock;
    EXPECT_FALSE(e.is_real());
    auto exe = e.current_exe();
    // Any error is folded into none here, so the "empty" row can be compared like the others; the
    // error's kind and text are checked in the next test.
    EXPECT_EQ(exe ? std::optional<std::string>(*exe) : std::nullopt, p.exe);
    auto dir = e.current_dir();
    EXPECT_EQ(dir ? std::optional<std::string>(*dir) : std::nullopt, p.dir);
    EXPECT_EQ(e.config_dir(), p.config);
    EXPECT_EQ(e.data_dir(), p.data);
    EXPECT_EQ(e.home_dir(), p.home);
    EXPECT_EQ(e.os(), p.os);
    EXPECT_EQ(e.arch(), p.arch);
    // No profile brings variables along, nor do any leak in from the process running the test.
    EXPECT_TRUE(e.vars().empty());
  }
}

TEST(MockEnvironment, MissingThingsAndTheirTexts) {
  const MockEnvironment linux_mock;
  auto path = linux_mock.var("PATH");
  // ASSERT rather than EXPECT: the lines below read `error()`, which only makes sense on a failed
  // result.
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind, EnvErrorKind::NotFound);
  EXPECT_EQ(path.error().text(), "environment variable not found: PATH");
  // `var_opt` is not overridden by the mock; the base version calls `var` and discards the error.
  EXPECT_EQ(linux_mock.var_opt("PATH"), std::nullopt);
  EXPECT_FALSE(linux_mock.is_set("PATH"));

  const MockEnvironment empty = MockEnvironment::empty();
  auto exe = empty.current_exe();
  ASSERT_FALSE(exe);
  EXPECT_EQ(exe.error().kind, EnvErrorKind::CurrentExe);
  // The text has two sources: the prefix comes from `EnvError::text`, the rest from the mock's
  // message.
  EXPECT_EQ(exe.error().text(),
            "failed to determine current executable: current_exe not set in MockEnvironment");
  auto dir = empty.current_dir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind, EnvErrorKind::CurrentDir);
  EXPECT_EQ(dir.error().text(),
            "failed to determine current working directory: current_dir not set in "
            "MockEnvironment");
}

TEST(MockEnvironment, ErrorTexts) {
  using env::EnvError;
  // The bytes EF BF BD are U+FFFD in UTF-8. `text` appends the value unchanged; replacing invalid
  // parts is up to whoever builds the error.
  EXPECT_EQ(EnvError::invalid_unicode("N", "a\xEF\xBF\xBD").text(),
            "environment variable 'N' contains invalid unicode: a\xEF\xBF\xBD");
  EXPECT_EQ(EnvError::io("disk on fire").text(), "environment I/O error: disk on fire");
  // The Other kind adds no prefix.
  EXPECT_EQ(EnvError::other("just this").text(), "just this");
}

TEST(MockEnvironment, VariablesThroughSharedHandles) {
  MockEnvironment a;
  MockEnvironment b = a;  // the same state
  // A third handle, copied onto the heap as components hold it, still reaches the same state.
  auto shared = std::make_shared<MockEnvironment>(a);
  a.set_var("KZ_CC_OPT_FLAGS", "+inline");
  b.set_var("NO_COLOR", "");
  a.set_var("B", "2");
  a.set_var("a", "3");
  a.set_var("A", "1");
  a.set_var("AB", "4");
  EXPECT_EQ(shared->var("KZ_CC_OPT_FLAGS").value(), "+inline");
  EXPECT_TRUE(shared->is_set("NO_COLOR"));
  // Set but empty must come back as an empty string, not as none.
  EXPECT_EQ(shared->var_opt("NO_COLOR"), std::optional<std::string>(""));
  EXPECT_FALSE(b.is_set("no_color"));  // exact names only

  // Byte order of the names: A, AB, B, KZ_CC_OPT_FLAGS, NO_COLOR, a.
  const env::VarList want = {{"A", "1"},       {"AB", "4"},
                             {"B", "2"},       {"KZ_CC_OPT_FLAGS", "+inline"},
                             {"NO_COLOR", ""}, {"a", "3"}};
  // "A" precedes "AB" because a prefix sorts first, and "a" (0x61) comes after every capital. The
  // insertion order above is deliberately different from this one.
  EXPECT_EQ(b.vars(), want);

  b.set_var("B", "two");
  EXPECT_EQ(a.var("B").value(), "two");
  EXPECT_EQ(a.remove_var("B"), std::optional<std::string>("two"));
  // The removal through `a` already took the entry from the shared map, so `b` finds nothing.
  EXPECT_EQ(b.remove_var("B"), std::nullopt);
  // Six variables were set and "B" is gone, which leaves five.
  EXPECT_EQ(a.vars().size(), want.size() - 1);
  b.clear_vars();
  EXPECT_TRUE(shared->vars().empty());
  b.clear_vars();
  EXPECT_TRUE(a.vars().empty());
}

TEST(MockEnvironment, OsAndArchThroughEveryCopy) {
  MockEnvironment a;
  // Copied before any change, so whatever `b` reports below can only have come through the shared
  // state.
  const MockEnvironment b = a;
  {
    std::string name = "haiku";  // gone before the name is read back
    // The "m68k" string dies at the end of this statement and `name` at the closing brace; the
    // checks below hold because the setters interned both texts.
    a = a.with_os(name).with_arch(std::string("m68k"));
  }
  EXPECT_EQ(b.os(), "haiku");
  EXPECT_EQ(b.arch(), "m68k");
  a.set_os("tos");
  a.set_arch("ppc");
  EXPECT_EQ(b.os(), "tos");
  EXPECT_EQ(b.arch(), "ppc");
  // A fresh mock has a state of its own.
  EXPECT_EQ(MockEnvironment().os(), "linux");
}

TEST(MockEnvironment, FromHost) {
  ::setenv("KZ_ENV_B", "b", 1);
  ::setenv("KZ_ENV_A", "a", 1);
  ::setenv("KZ_ENV_a", "lower", 1);
  ::setenv("KZ_ENV_BAD", "\xFF", 1);
  ::setenv("Path", "/only/by/this/name", 1);
  // The snapshot is taken while the five variables exist. They are unset right after, yet the mock
  // keeps its copies.
  const MockEnvironment m = MockEnvironment::from_host();
  ::unsetenv("KZ_ENV_B");
  ::unsetenv("KZ_ENV_A");
  ::unsetenv("KZ_ENV_a");
  ::unsetenv("KZ_ENV_BAD");
  ::unsetenv("Path");

  const env::RealEnvironment host;
  EXPECT_FALSE(m.is_real());
  EXPECT_EQ(m.os(), host.os());
  EXPECT_EQ(m.arch(), host.arch());
  EXPECT_EQ(m.current_exe().value(), host.current_exe().value());
  EXPECT_EQ(m.current_dir().value(), host.current_dir().value());
  EXPECT_EQ(m.home_dir(), host.home_dir());
  EXPECT_EQ(m.config_dir(), host.config_dir());

  const env::VarList vars = m.vars();
  // Strictly less, so this rules out duplicate names as well as a wrong order.
  for (std::size_t i = 1; i < vars.size(); ++i) EXPECT_LT(vars[i - 1].first, vars[i].first);
  std::string order;
  for (const auto& [name, value] : vars) {
    // `rfind` with position 0 tests for a prefix. "KZ_ENV_" has 7 characters, so "KZ_ENV_A" adds
    // "A,".
    if (name.rfind("KZ_ENV_", 0) == 0) order += name.substr(7) + ",";
  }
  // "BAD" would fall between "B" and "a", but its value FF is not UTF-8 and the host's `vars`
  // leaves it out.
  EXPECT_EQ(order, "A,B,a,");
  EXPECT_FALSE(m.is_set("KZ_ENV_BAD"));
  EXPECT_EQ(m.var("Path").value(), "/only/by/this/name");
  // "Path" must not answer for "PATH". That can be checked only where the host has no PATH of its
  // own.
  if (!host.is_set("PATH")) {
    EXPECT_EQ(m.var("PATH").error().kind, EnvErrorKind::NotFound);
  }
}

}  // namespace
