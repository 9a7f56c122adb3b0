// The error of the build-file language and the build graph.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace zmk {

// A position in a build file; line and column count from 1.
struct Span {
  std::uint64_t line = 1;
  std::uint64_t col = 1;
  friend bool operator==(const Span&, const Span&) = default;
};

struct BuildError {
  std::string message;
  std::optional<Span> pos;
  std::optional<std::string> file;

  BuildError() = default;
  explicit BuildError(std::string message) : message(std::move(message)) {}
  BuildError(std::string message, Span at) : message(std::move(message)), pos(at) {}

  // "zmk error: M", "<zmk>:L:C: error: M", "F: error: M", "F:L:C: error: M".
  std::string display() const;
  friend bool operator==(const BuildError&, const BuildError&) = default;
};

// An error at a position of a build file.
inline BuildError error_at(std::string message, Span at, const std::string& file) {
  BuildError e(std::move(message), at);
  e.file = file;
  return e;
}

template <class T>
using BuildResult = base::Result<T, BuildError>;

}  // namespace zmk
