// The environment of the live process on a POSIX host.
//
// Nothing is cached: every question goes to the process, so a variable set
// by the program itself is seen at once. Texts handed out must be UTF-8;
// a variable that is not is still "set" but has no usable value. The
// user's directories follow the XDG base-directory rules: an XDG variable
// counts only when it holds an absolute path, else the folder under HOME.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "env/environment.hpp"
#include "fs/file_system.hpp"

extern char** environ;

namespace env {
namespace {

// What getenv can look up: a name that is not empty and has no '=' or NUL.
bool is_valid_name(std::string_view name) {
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

const char* raw_var(std::string_view name) {
  if (!is_valid_name(name)) return nullptr;
  return std::getenv(std::string(name).c_str());
}

std::string os_error_text(int code) {
  return fs::IoError::from_os(code).text();
}

// An absolute path from the variable, else none.
std::optional<std::string> absolute_var(const char* name) {
  const char* v = raw_var(name);
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return std::string(v);
}

std::optional<std::string> under_home(const Environment& e, const char* xdg, const char* rel) {
  if (auto dir = absolute_var(xdg)) return dir;
  auto home = e.home_dir();
  if (!home) return std::nullopt;
  if (home->empty() || home->back() != '/') *home += '/';
  return *home + rel;
}

}  // namespace

EnvResult<std::string> RealEnvironment::var(std::string_view name) const {
  const char* v = raw_var(name);
  if (v == nullptr) return base::err(EnvError::not_found(std::string(name)));
  std::string_view value(v);
  if (!fs::is_valid_utf8(value)) {
    return base::err(EnvError::invalid_unicode(
        std::string(name),
        fs::utf8_lossy({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()})));
  }
  return std::string(value);
}

bool RealEnvironment::is_set(std::string_view name) const {
  return raw_var(name) != nullptr;
}

VarList RealEnvironment::vars() const {
  VarList out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.empty()) continue;
    // The name runs to the first '=' after its first character.
    const std::size_t eq = entry.find('=', 1);
    if (eq == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, eq);
    const std::string_view value = entry.substr(eq + 1);
    if (!fs::is_valid_utf8(name) || !fs::is_valid_utf8(value)) continue;
    out.emplace_back(std::string(name), std::string(value));
  }
  return out;
}

EnvResult<std::string> RealEnvironment::current_exe() const {
  std::vector<char> buf(256);
  while (true) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return base::err(EnvError::current_exe(os_error_text(errno)));
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

EnvResult<std::string> RealEnvironment::current_dir() const {
  std::vector<char> buf(256);
  while (true) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    if (errno != ERANGE) return base::err(EnvError::current_dir(os_error_text(errno)));
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::string> RealEnvironment::config_dir() const {
  return under_home(*this, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> RealEnvironment::data_dir() const {
  return under_home(*this, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::string> RealEnvironment::home_dir() const {
  if (const char* home = raw_var("HOME"); home != nullptr && home[0] != '\0') {
    return std::string(home);
  }
  // No HOME: the password database's entry for the real user.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 1024);
  while (true) {
    passwd pw;
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || pw.pw_dir == nullptr || pw.pw_dir[0] == '\0') {
      return std::nullopt;
    }
    return std::string(pw.pw_dir);
  }
}

std::string_view RealEnvironment::os() const {
  return "linux";
}

std::string_view RealEnvironment::arch() const {
#if defined(__x86_64__)
  return "x64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

}  // namespace env
