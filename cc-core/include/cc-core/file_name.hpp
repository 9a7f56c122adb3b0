// A source file's name as the syntax tree carries it: every declaration and
// function definition names its file, and a large unit has tens of thousands
// of them, so a record keeps one pointer to the name's text instead of a
// copy (which, past the short-string size, costs an allocation apiece) or a
// counted share (an atomic add and subtract for each record copied and
// dropped). Reads go through a `const std::string&` view.
//
// The texts sit in one table for the program, each spelling once, never
// changed or let go: a handle is a plain pointer, valid on any thread for
// as long as the program runs, so a record can be copied, kept and dropped
// anywhere without a count. Only making a handle from a spelling takes the
// table's lock; a unit makes one per file and its records copy it. The
// table holds as many texts as the run has distinct file names.
#pragma once

#include <fmt/format.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace cc_core {

class FileName {
 public:
  FileName() = default;
  // Implicit so that a plain name can stand where a FileName is wanted;
  // each such conversion looks the spelling up in the table.
  FileName(std::string_view name) : name_(&entry(name)) {}         // NOLINT
  FileName(const std::string& name) : FileName(std::string_view(name)) {}  // NOLINT
  FileName(const char* name) : FileName(std::string_view(name)) {}  // NOLINT

  const std::string& str() const { return *name_; }
  operator const std::string&() const { return str(); }  // NOLINT
  operator std::string_view() const { return str(); }    // NOLINT

  bool empty() const { return str().empty(); }
  std::size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }

  // One spelling has one entry: equal names are equal handles.
  friend bool operator==(const FileName& a, const FileName& b) { return a.name_ == b.name_; }
  friend bool operator==(const FileName& a, std::string_view b) { return a.str() == b; }

 private:
  static const std::string& none() {
    static const std::string none;
    return none;
  }
  // The table's entry of a spelling, entered when it has none; the empty
  // spelling is the default handle's.
  static const std::string& entry(std::string_view name) {
    if (name.empty()) return none();
    static std::mutex lock;
    static std::set<std::string, std::less<>> texts;  // nodes never move
    const std::lock_guard<std::mutex> held(lock);
    auto it = texts.find(name);
    if (it == texts.end()) it = texts.emplace(name).first;
    return *it;
  }
  const std::string* name_ = &none();
};

}  // namespace cc_core

template <>
struct fmt::formatter<cc_core::FileName> : fmt::formatter<std::string_view> {
  auto format(const cc_core::FileName& f, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(f.str(), ctx);
  }
};
