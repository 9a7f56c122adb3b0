// The error values of the Environment operations and their texts.
//
// An error owns its texts; the text form is what a caller puts in front of
// the user, so each kind's wording is fixed here and nowhere else.
#include "env/environment.hpp"

namespace env {

EnvError EnvError::not_found(std::string name) {
  return {EnvErrorKind::NotFound, std::move(name), {}, {}};
}

EnvError EnvError::invalid_unicode(std::string name, std::string value) {
  return {EnvErrorKind::InvalidUnicode, std::move(name), std::move(value), {}};
}

EnvError EnvError::current_exe(std::string message) {
  return {EnvErrorKind::CurrentExe, {}, {}, std::move(message)};
}

EnvError EnvError::current_dir(std::string message) {
  return {EnvErrorKind::CurrentDir, {}, {}, std::move(message)};
}

EnvError EnvError::io(std::string message) {
  return {EnvErrorKind::Io, {}, {}, std::move(message)};
}

EnvError EnvError::other(std::string message) {
  return {EnvErrorKind::Other, {}, {}, std::move(message)};
}

std::string EnvError::text() const {
  switch (kind) {
    case EnvErrorKind::NotFound:
      return "environment variable not found: " + name;
    case EnvErrorKind::InvalidUnicode:
      return "environment variable '" + name + "' contains invalid unicode: " + value;
    case EnvErrorKind::CurrentExe:
      return "failed to determine current executable: " + message;
    case EnvErrorKind::CurrentDir:
      return "failed to determine current working directory: " + message;
    case EnvErrorKind::Io:
      return "environment I/O error: " + message;
    case EnvErrorKind::Other:
      break;
  }
  return message;
}

std::optional<std::string> Environment::var_opt(std::string_view name) const {
  auto v = var(name);
  if (!v) return std::nullopt;
  return std::move(v).value();
}

}  // namespace env
