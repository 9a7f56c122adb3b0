// The process's surroundings: environment variables, the running
// executable, the working directory, the user's configuration, data and home
// directories, and the names of the operating system and architecture.
//
// Every component reads the environment only through Environment, held as
// std::shared_ptr<Environment>. RealEnvironment asks the live process on
// every call; MockEnvironment answers from a stored host profile, so whole
// runs can be made against an invented machine. Both are safe to call from
// any number of threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace env {

enum class EnvErrorKind : std::uint8_t {
  NotFound = 0,
  InvalidUnicode = 1,
  CurrentExe = 2,
  CurrentDir = 3,
  Io = 4,
  Other = 5,
};

// The failure of an Environment operation. The fields in use depend on the
// kind: `name` for NotFound and InvalidUnicode, `value` (with every invalid
// part replaced by U+FFFD) for InvalidUnicode, `message` for the others.
struct EnvError {
  EnvErrorKind kind = EnvErrorKind::Other;
  std::string name;
  std::string value;
  std::string message;

  static EnvError not_found(std::string name);
  static EnvError invalid_unicode(std::string name, std::string value);
  static EnvError current_exe(std::string message);
  static EnvError current_dir(std::string message);
  static EnvError io(std::string message);
  static EnvError other(std::string message);

  // "environment variable not found: PATH" and the like.
  std::string text() const;

  friend bool operator==(const EnvError&, const EnvError&) = default;
};

template <class T>
using EnvResult = base::Result<T, EnvError>;

using VarList = std::vector<std::pair<std::string, std::string>>;

class Environment {
 public:
  virtual ~Environment() = default;

  virtual bool is_real() const = 0;                                     // 0
  virtual EnvResult<std::string> var(std::string_view name) const = 0;  // 1
  // `var` with every error turned into none.
  virtual std::optional<std::string> var_opt(std::string_view name) const;  // 2
  virtual bool is_set(std::string_view name) const = 0;                     // 3
  virtual VarList vars() const = 0;                                         // 4
  virtual EnvResult<std::string> current_exe() const = 0;                   // 5
  virtual EnvResult<std::string> current_dir() const = 0;                   // 6
  virtual std::optional<std::string> config_dir() const = 0;                // 7
  virtual std::optional<std::string> data_dir() const = 0;                  // 8
  virtual std::optional<std::string> home_dir() const = 0;                  // 9
  // Texts that live as long as the program.
  virtual std::string_view os() const = 0;    // 10
  virtual std::string_view arch() const = 0;  // 11
};

// The live process. Variables whose name or value is not UTF-8 are left out
// of `vars`, and `var` of such a value fails with InvalidUnicode. The user's
// directories follow the XDG variables (absolute values only) and HOME.
class RealEnvironment final : public Environment {
 public:
  bool is_real() const override { return true; }
  EnvResult<std::string> var(std::string_view name) const override;
  bool is_set(std::string_view name) const override;
  VarList vars() const override;
  EnvResult<std::string> current_exe() const override;
  EnvResult<std::string> current_dir() const override;
  std::optional<std::string> config_dir() const override;
  std::optional<std::string> data_dir() const override;
  std::optional<std::string> home_dir() const override;
  std::string_view os() const override;
  std::string_view arch() const override;
};

// A made-up host. The value is a handle: copies share one state behind a
// reader-writer lock, so a change through one copy shows through all.
// Variables are kept in byte order of their names, matched exactly.
class MockEnvironment final : public Environment {
 public:
  // The Linux profile, as new_mock_environment gives it.
  MockEnvironment();
  static MockEnvironment windows();
  static MockEnvironment macos();
  // No paths at all; os "linux", arch "x64".
  static MockEnvironment empty();
  // The real process's paths and its variables that are UTF-8, with the
  // host's operating-system and architecture names.
  static MockEnvironment from_host();

  bool is_real() const override { return false; }
  EnvResult<std::string> var(std::string_view name) const override;
  bool is_set(std::string_view name) const override;
  VarList vars() const override;
  EnvResult<std::string> current_exe() const override;
  EnvResult<std::string> current_dir() const override;
  std::optional<std::string> config_dir() const override;
  std::optional<std::string> data_dir() const override;
  std::optional<std::string> home_dir() const override;
  std::string_view os() const override;
  std::string_view arch() const override;

  // Changes, each under the write lock.
  void set_var(std::string_view name, std::string_view value);
  // The removed value, or none when the name was absent.
  std::optional<std::string> remove_var(std::string_view name);
  void clear_vars();
  // The text is kept for the rest of the program, so any text will do.
  void set_os(std::string_view os);
  void set_arch(std::string_view arch);
  // set_os and set_arch, giving the same handle back for chaining.
  MockEnvironment with_os(std::string_view os) const;
  MockEnvironment with_arch(std::string_view arch) const;

 private:
  struct State;
  explicit MockEnvironment(std::shared_ptr<State> state) : state_(std::move(state)) {}
  struct Profile;
  static std::shared_ptr<State> make_state(const Profile& profile);

  std::shared_ptr<State> state_;
};

// A mock with the Linux profile.
MockEnvironment new_mock_environment();

}  // namespace env
