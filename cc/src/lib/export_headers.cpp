// Export of the built-in headers (--emit-headers): every header of the
// three groups, in their fixed order, written byte for byte below the
// directory; names with "/" make their subdirectories.
#include <fmt/format.h>

#include "cc-core/pp.hpp"
#include "fs/file_system.hpp"
#include "fs/output.hpp"
#include "lib/run.hpp"

namespace cc::lib {

// Writes every header and returns how many files were written. The first failure ends the export
// with a message, and files written before it stay on disk.
base::Result<std::size_t, std::string> main_emit_headers(const std::string& dir,
                                                         fs::FileSystem& fs) {
  if (auto r = fs.create_dir_all(dir); !r.ok())
    return base::err(fmt::format("cannot create directory {}: {}", dir, r.error().text()));
  std::size_t written = 0;
  for (const auto* group : {&cc_core::pp::builtin_headers(), &cc_core::pp::freestanding_headers(),
                            &cc_core::pp::hosted_headers()}) {
    for (const auto& h : *group) {
      // The slash is added just where it is missing: "out" and "sys/types.h" give
      // "out/sys/types.h". An empty directory gets no slash, since "/sys/types.h" would point at
      // the root.
      std::string target = dir.empty() || dir.back() == '/' ? dir + std::string(h.name)
                                                            : dir + "/" + std::string(h.name);
      auto slash = target.rfind('/');
      // A slash at position 0, as in "/stdio.h" from the directory "/", would leave an empty
      // parent, so no directory is made for it.
      if (slash != std::string::npos && slash > 0) {
        std::string parent = target.substr(0, slash);
        if (auto r = fs.create_dir_all(parent); !r.ok())
          return base::err(fmt::format("cannot create directory {}: {}", parent, r.error().text()));
      }
      auto bytes = std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(h.text.data()), h.text.size());
      if (auto r = fs::replace_file(fs, target, bytes); !r.ok())
        return base::err(fmt::format("cannot write {}: {}", target, r.error().text()));
      ++written;
    }
  }
  return written;
}

}  // namespace cc::lib
