// Export of the start-up object and the runtime archives (--emit-runtime):
// crt0.o, the integer and the two soft-float archives from their process
// cells, then the six C runtime libraries built for the 68000 with the
// soft-float FPU code, fastcall and 32-bit int. The first failure ends the
// export; what was written before it stays.
#include <fmt/format.h>

#include <span>

#include "fs/file_system.hpp"
#include "fs/output.hpp"
#include "lib/run.hpp"
#include "lib/runtime_build.hpp"
#include "runtime/sources.hpp"

namespace cc::lib {

namespace {

constexpr RuntimeKey kExportKey = 0x1000000;

base::Result<void, std::string> write_file(fs::FileSystem& fs, const std::string& dir,
                                           std::string_view name,
                                           const std::vector<std::uint8_t>& bytes) {
  const std::string target =
      dir.empty() || dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
  if (auto r = fs::replace_file(fs, target, std::span<const std::uint8_t>(bytes)); !r.ok())
    return base::err(fmt::format("cannot write {}: {}", name, r.error().text()));
  return {};
}

}  // namespace

base::Result<void, std::string> main_emit_runtime(const std::string& dir, fs::FileSystem& fs) {
  if (auto r = fs.create_dir_all(dir); !r.ok())
    return base::err(fmt::format("cannot create directory {}: {}", dir, r.error().text()));
  struct Made {
    std::string_view name;
    base::Result<std::vector<std::uint8_t>, std::string> (*make)();
  };
  static constexpr Made kMade[] = {
      {"crt0.o", [] { return default_crt0(false); }},
      {"libintrt.a", [] { return intrt_archive(); }},
      {"libsoftfloat-fast.a", [] { return softfloat_archive(false); }},
      {"libsoftfloat-correct.a", [] { return softfloat_archive(true); }},
  };
  for (const Made& m : kMade) {
    auto bytes = m.make();
    if (!bytes.ok()) return base::err(std::move(bytes).error());
    if (auto w = write_file(fs, dir, m.name, *bytes); !w.ok()) return w;
  }
  for (const std::uint8_t index : {4, 5, 2, 3, 1, 0}) {
    const std::string_view name = runtime::runtime_libraries()[index].file_name;
    auto bytes = rtlib::build_runtime_library(index, kExportKey);
    if (!bytes.ok()) return base::err(fmt::format("cannot build {}: {}", name, bytes.error().text()));
    if (auto w = write_file(fs, dir, name, *bytes); !w.ok()) return w;
  }
  return {};
}

}  // namespace cc::lib
