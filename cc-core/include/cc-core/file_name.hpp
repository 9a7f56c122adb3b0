// A source file's name as the syntax tree carries it: every declaration and
// function definition names its file, and a large unit has tens of thousands
// of them, so they share one immutable string built once per file instead of
// each owning a copy (which, past the short-string size, costs an allocation
// apiece). Reads go through a `const std::string&` view.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace cc_core {

class FileName {
 public:
  FileName() = default;
  // Implicit so that a plain name can stand where a FileName is wanted;
  // each such conversion builds a new shared string.
  FileName(std::string name)  // NOLINT(google-explicit-constructor)
      : name_(std::make_shared<const std::string>(std::move(name))) {}
  FileName(std::string_view name) : FileName(std::string(name)) {}  // NOLINT
  FileName(const char* name) : FileName(std::string(name)) {}       // NOLINT

  const std::string& str() const { return name_ ? *name_ : none(); }
  operator const std::string&() const { return str(); }  // NOLINT
  operator std::string_view() const { return str(); }    // NOLINT

  bool empty() const { return str().empty(); }
  std::size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }

  friend bool operator==(const FileName& a, const FileName& b) {
    return a.name_ == b.name_ || a.str() == b.str();
  }
  friend bool operator==(const FileName& a, std::string_view b) { return a.str() == b; }

 private:
  static const std::string& none() {
    static const std::string none;
    return none;
  }
  std::shared_ptr<const std::string> name_;
};

}  // namespace cc_core

template <>
struct fmt::formatter<cc_core::FileName> : fmt::formatter<std::string_view> {
  auto format(const cc_core::FileName& f, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(f.str(), ctx);
  }
};
