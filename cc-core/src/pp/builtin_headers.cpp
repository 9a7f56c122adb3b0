// The three groups of built-in headers, in their fixed order. The texts are
// embedded by the runtime component; this file only fixes the names, the
// groups and their lookup.
#include "cc-core/pp.hpp"
#include "runtime/embedded.hpp"

namespace cc_core::pp {

namespace {

// Each name is looked up under "headers/", so "sys/stat.h" becomes "headers/sys/stat.h". A name
// with no embedded text still gets an entry, with empty text, so a later lookup finds it and
// returns an empty view, not nullopt. The entries hold views: the names must be string literals,
// as they are below, and the text must not point into the local path.
std::vector<BuiltinHeader> group(std::initializer_list<std::string_view> names) {
  std::vector<BuiltinHeader> out;
  for (auto n : names) {
    std::string path = "headers/" + std::string(n);
    auto text = runtime::embedded_file(path);
    out.push_back(BuiltinHeader{n, text.value_or(std::string_view())});
  }
  return out;
}

// Linear search for an exact, case-sensitive name. Nullopt means the name is not in this group,
// which differs from a header whose text is empty.
std::optional<std::string_view> find(const std::vector<BuiltinHeader>& g, std::string_view name) {
  for (const auto& h : g)
    if (h.name.size() == name.size() && h.name == name) return h.text;
  return std::nullopt;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// and the views handed out by the lookups below stay usable. The order of the list is the order
// callers see.
const std::vector<BuiltinHeader>& builtin_headers() {
  static const std::vector<BuiltinHeader> g = group(
      {"stdint.h",   "stddef.h",      "stdbool.h",    "stdalign.h", "stdnoreturn.h", "iso646.h",
       "complex.h",  "stdarg.h",      "alloca.h",     "inttypes.h", "limits.h",      "float.h",
       "time.h",     "wchar.h",       "strings.h",    "osbind.h",   "tos.h",         "gemdos.h",
       "bios.h",     "xbios.h",       "mint/osbind.h", "linea.h",   "mint/linea.h",  "ext.h",
       "aes.h",      "vdi.h",         "gem.h",        "gemx.h",     "mt_gem.h",      "mt_gemx.h",
       "sys/stat.h", "sys/types.h",   "vt52.h",       "kz_bench.h", "compiler.h",    "math_881.h",
       "math_040.h", "math_060.h"});
  return g;
}

const std::vector<BuiltinHeader>& freestanding_headers() {
  static const std::vector<BuiltinHeader> g =
      group({"fenv.h", "locale.h", "math.h", "signal.h", "tgmath.h", "wctype.h"});
  return g;
}

const std::vector<BuiltinHeader>& hosted_headers() {
  static const std::vector<BuiltinHeader> g =
      group({"stdio.h", "stdlib.h", "string.h", "assert.h", "unistd.h", "fcntl.h", "errno.h",
             "ctype.h", "setjmp.h"});
  return g;
}

std::optional<std::string_view> builtin_header_text(std::string_view name) {
  return find(builtin_headers(), name);
}
std::optional<std::string_view> freestanding_header_text(std::string_view name) {
  return find(freestanding_headers(), name);
}
std::optional<std::string_view> hosted_header_text(std::string_view name) {
  return find(hosted_headers(), name);
}

}  // namespace cc_core::pp
